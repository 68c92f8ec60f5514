// Scales the monitor's picture to a window: an integer upscale (nearest neighbour, to at least
// the target size) followed by a linear scale to the target, so pixels stay sharp and the
// picture keeps 4:3. Done as a separable filter on the upscaled image: away from the edges of
// the source pixels every output pixel is a single source pixel, so most of the work is lookups
// and row copies.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/hardware/monitor.h"

namespace host {

// A rectangle of a target, in its pixels.
struct PictureArea {
    int X, Y, Width, Height;
};

// The largest 4:3 rectangle inside width x height, centred, where the monitor's picture goes in a
// window or on a video's canvas. With `alignment` 2 its size and corner are even (for video
// whose colour planes have half the resolution); 1 takes it to the pixel.
PictureArea LargestFourByThree(int width, int height, int alignment = 1);

// What target pixel i of a line `target` long samples from a source line `source` long, on the
// source upscaled by the smallest whole factor k with source x k >= target: the two source pixels
// that lie on either side of its centre, and the weight of the second, 0..256 (0 inside a source
// pixel, where both upscaled pixels are the same). The one rule for the window and the videos.
struct ScaleTap {
    int First;             // source pixel
    int Second;            // the next source pixel, for the blend
    std::uint32_t Weight;  // of Second, 0..256
};
std::vector<ScaleTap> ScaleTaps(int source, int target);

// The monitor's palette as 0RGB colours.
std::array<std::uint32_t, 256> PaletteColours(const std::array<std::uint8_t, 768>& palette);
// The blend of two 0RGB colours, `weight` 0..256 of b, each component rounded down, as the
// scaler blends them.
std::uint32_t BlendColours(std::uint32_t a, std::uint32_t b, std::uint32_t weight);

class ScreenScaler {
public:
    // Writes `image` scaled to width x height into `target` (32-bit 0RGB pixels, `pitch` bytes a
    // row). When `incremental`, `target` still holds the previous call's result and only the
    // rows that the changed source rows reach are written again.
    void Scale(const pc::IndexedImage& image, std::uint32_t* target, int pitch, int width,
               int height, bool incremental = false);
    // The target rows the last call wrote, as runs of consecutive rows.
    struct RowRun {
        int First;
        int Count;
    };
    const std::vector<RowRun>& WrittenRows() const { return Written; }

private:
    using Tap = ScaleTap;
    // Consecutive target columns that sample the same source pixels with the same weight.
    struct Run {
        Tap Sample;
        int Count;
    };

    int SourceWidth = 0, SourceHeight = 0, TargetWidth = 0, TargetHeight = 0;
    std::vector<Run> Columns;
    int ExactColumns = 0;  // target pixels per source pixel when the width is a whole multiple
    std::vector<Tap> Rows;
    std::vector<std::uint32_t> ScaledRows;  // each source row scaled across
    pc::IndexedImage Previous;              // what the scaled rows were made from
    std::vector<bool> Changed;              // per source row, in this call
    std::vector<RowRun> Written;
};

}  // namespace host
