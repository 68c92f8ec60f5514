// The .mp4's picture: the .mkv's canvas (Canvas: the monitor's picture in the largest 4:3 area on
// even coordinates, black around it, scaled by the window's rule) in yuv420p, BT.709, limited
// range, drawn straight from the monitor's palette indices without the 0RGB canvas in between.
//
// Y is each canvas pixel's, rounded to the nearest step; U and V are those of the 2x2 blocks on
// centred chroma sites, as libswscale's bilinear conversion places them: the mean of each pair of
// columns over four rows weighed 1, 3, 3, 1 (the canvas's edge row standing in for those beyond
// it), rounded once. Most canvas rows are copies of one scaled source row, whose Y, U and V are
// worked out once a source row; only the rows that blend two source rows are converted on their
// own. Drawn again are only the columns of the rows that the changed pixels of each source row
// reach (a row of the fountain changes a few pixels, a row of the scroller all).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/present/screen_scaler.h"
#include "host/recorder/canvas.h"
#include "host/recorder/work_queue.h"
#include "pc/hardware/monitor.h"

struct AVFrame;

namespace host {

class YuvCanvas {
public:
    explicit YuvCanvas(FirstFailure& failure) : Failure(failure) {}
    ~YuvCanvas();
    YuvCanvas(const YuvCanvas&) = delete;
    YuvCanvas& operator=(const YuvCanvas&) = delete;

    // A black canvas (Y 16, U and V 128) of width x height, both even. Returns the reason it
    // cannot be made, or "".
    std::string Open(int width, int height);

    // Puts `image` on the canvas. An encoder may still hold the frame drawn before: that one is
    // left as it is and the canvas moves to a copy first.
    Drawing Draw(const pc::IndexedImage& image);
    // The planes, for the encoder (which stamps the frame's time).
    AVFrame& Frame() { return *Planes; }

private:
    struct ColumnBlend {  // a column of the area that blends two source pixels
        int Column;
        ScaleTap Sample;
    };
    struct RowTap {  // a canvas row in a chroma row: the area's row, in eighths
        int Row;
        std::int32_t Eighths;
    };
    struct Span {  // columns Lo .. Hi - 1 of the area, an even number from an even one
        int Lo = 0, Hi = 0;
        bool Empty() const { return Lo >= Hi; }
        Span operator|(Span other) const;
    };
    void Layout(int sourceWidth, int sourceHeight);
    // The area columns that source pixels first .. last reach.
    Span Reach(int first, int last) const;
    // Those of area row `row`: what its source rows' changes reach.
    Span RowSpan(int row) const;
    void ScaleAcross(const std::uint8_t* source, const std::array<std::uint32_t, 256>& colours,
                     int row, Span span);
    // `count` columns of red, green and blue into their Y, and their U and V at half width.
    void Convert(const std::uint16_t* red, const std::uint16_t* green, const std::uint16_t* blue,
                 std::uint8_t* luma, std::int16_t* u, std::int16_t* v, int count);
    void DrawRow(int row, Span span);
    void DrawChroma(int row, Span span);
    const std::int16_t* ChromaOf(int row, int plane) const;

    FirstFailure& Failure;
    AVFrame* Planes = nullptr;
    PictureArea Area{};

    // The layout for the source size last drawn.
    int SourceWidth = 0, SourceHeight = 0;
    std::vector<int> ColumnSource;  // per area column: its (first) source pixel
    std::vector<int> ColumnLast;    // and its last: the second where it blends two
    std::vector<ColumnBlend> BlendedColumns;
    std::vector<ScaleTap> Rows;      // down the area
    std::vector<int> Blended;        // per area row: its row in BlendedChroma, or -1
    std::vector<int> ChromaFirst;    // per chroma row of the canvas: its first tap in ChromaTaps
    std::vector<RowTap> ChromaTaps;  // (then ChromaFirst[row + 1])

    // Each source row scaled across the area: its red, green and blue (in 256ths), its Y, and
    // its U and V (less 128, in 256ths) as means of pairs of columns.
    std::array<std::vector<std::uint16_t>, 3> RgbRows;
    std::vector<std::uint8_t> LumaRows;
    std::array<std::vector<std::int16_t>, 2> ChromaRows;
    // The same U and V for each area row that blends two source rows.
    std::array<std::vector<std::int16_t>, 2> BlendedChroma;
    // Scratch: one source row's colours; one row across the area of 0RGB pixels, of red, green
    // and blue, of U and V (+128).
    std::vector<std::uint32_t> SourceColours;
    std::vector<std::uint32_t> Packed;
    std::array<std::vector<std::uint16_t>, 3> Rgb;
    std::array<std::vector<std::uint16_t>, 2> FullChroma;

    pc::IndexedImage Shown;     // what the canvas holds
    std::vector<Span> Changed;  // per source row: the area columns its changes reach
    bool Drawn = false;
};

}  // namespace host
