// The .mp4's planes drawn straight from the monitor's palette indices: the .mkv's 0RGB canvas in
// BT.709 limited range with centred 4:2:0 chroma, against that canvas converted pixel by pixel in
// floating point and against libswscale's conversion of it (what the .mp4 held before); drawn
// again after a change, the planes are those of a drawing from scratch.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "host/present/screen_scaler.h"
#include "host/recorder/yuv_canvas.h"
#include "pc/hardware/monitor.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

using host::Drawing;

// Y, U and V samples, U and V at half the size.
using Planes = std::array<std::vector<double>, 3>;
constexpr const char* PlaneNames[] = {"Y", "U", "V"};

Planes FromFrame(const AVFrame& frame) {
    Planes planes;
    for (int plane = 0; plane < 3; ++plane) {
        int w = plane == 0 ? frame.width : frame.width / 2;
        int h = plane == 0 ? frame.height : frame.height / 2;
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* row = frame.data[plane] + std::ptrdiff_t{y} * frame.linesize[plane];
            planes[plane].insert(planes[plane].end(), row, row + w);
        }
    }
    return planes;
}

// The .mkv's canvas: 0RGB, black, the picture scaled into its 4:3 area.
std::vector<std::uint32_t> RgbCanvas(const pc::IndexedImage& image, int width, int height) {
    host::PictureArea area = host::LargestFourByThree(width, height, 2);
    std::vector<std::uint32_t> canvas(std::size_t(width) * height, 0);
    host::ScreenScaler scaler;
    scaler.Scale(image, canvas.data() + std::size_t(area.Y) * width + area.X, width * 4, area.Width,
                 area.Height);
    return canvas;
}

// The canvas converted in real numbers: BT.709 limited range, each chroma sample the mean of its
// two columns over four rows weighed 1, 3, 3, 1, the edge row repeated beyond the canvas.
Planes Converted(const std::vector<std::uint32_t>& canvas, int width, int height) {
    Planes planes;
    std::vector<double> u, v;
    for (std::uint32_t p : canvas) {
        double r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
        double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        planes[0].push_back(16 + 219 * luma / 255);
        u.push_back(224 * (b - luma) / (1.8556 * 255));
        v.push_back(224 * (r - luma) / (1.5748 * 255));
    }
    constexpr double eighths[] = {1, 3, 3, 1};
    for (int j = 0; j < height / 2; ++j) {
        for (int i = 0; i < width / 2; ++i) {
            double su = 0, sv = 0;
            for (int k = 0; k < 4; ++k) {
                auto row = std::size_t(std::clamp(2 * j - 1 + k, 0, height - 1)) * width;
                for (std::size_t x = 2 * i; x <= std::size_t(2 * i + 1); ++x) {
                    su += eighths[k] / 16 * u[row + x];
                    sv += eighths[k] / 16 * v[row + x];
                }
            }
            planes[1].push_back(128 + su);
            planes[2].push_back(128 + sv);
        }
    }
    return planes;
}

// libswscale's bilinear conversion of the canvas, full-range RGB to limited-range BT.709.
Planes ThroughLibswscale(const std::vector<std::uint32_t>& canvas, int width, int height) {
    SwsContext* convert =
        sws_getContext(width, height, AV_PIX_FMT_0RGB32, width, height, AV_PIX_FMT_YUV420P,
                       SWS_BILINEAR, nullptr, nullptr, nullptr);
    EXPECT_TRUE(convert);
    sws_setColorspaceDetails(convert, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                             sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    EXPECT_EQ(av_frame_get_buffer(frame, 0), 0);
    const std::uint8_t* source[4] = {reinterpret_cast<const std::uint8_t*>(canvas.data())};
    const int pitch[4] = {width * 4};
    sws_scale(convert, source, pitch, 0, height, frame->data, frame->linesize);
    Planes planes = FromFrame(*frame);
    av_frame_free(&frame);
    sws_freeContext(convert);
    return planes;
}

double LargestDifference(const std::vector<double>& a, const std::vector<double>& b) {
    double largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

// A text screen: 80 x 25 cells of 9 x 16 dots, each cell's dots in one of its two colours of the
// text mode's sixteen.
pc::IndexedImage TextScreen() {
    std::mt19937 random(7);
    pc::IndexedImage image{720, 400, std::vector<std::uint8_t>(720 * 400), {}};
    constexpr std::uint8_t Ega[16][3] = {
        {0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
        {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
        {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
        {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) image.Palette[i * 3 + c] = Ega[i][c];
    }
    for (int cell = 0; cell < 80 * 25; ++cell) {
        std::uint8_t colours[2] = {static_cast<std::uint8_t>(random() % 16),
                                   static_cast<std::uint8_t>(random() % 16)};
        int cx = cell % 80 * 9, cy = cell / 80 * 16;
        for (int y = cy; y < cy + 16; ++y) {
            for (int x = cx; x < cx + 9; ++x) image.Pixels[y * 720 + x] = colours[random() % 2];
        }
    }
    return image;
}

// Mode 13h: 256 colours of the DAC's 6 bits; dots of every colour above flat bands.
pc::IndexedImage Mode13h() {
    std::mt19937 random(13);
    pc::IndexedImage image{320, 200, std::vector<std::uint8_t>(320 * 200), {}};
    for (std::uint8_t& c : image.Palette)
        c = pc::DacTo8Bit(static_cast<std::uint8_t>(random() % 64));
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            image.Pixels[y * 320 + x] =
                static_cast<std::uint8_t>(y < 100 ? random() % 256 : x / 40 + y / 25 * 8);
        }
    }
    return image;
}

// The palette faded to `level` of 63, as a fade steps the DAC.
pc::IndexedImage Faded(pc::IndexedImage image, int level) {
    for (std::uint8_t& c : image.Palette) {
        c = pc::DacTo8Bit(static_cast<std::uint8_t>((c >> 2) * level / 63));
    }
    return image;
}

struct Picture {
    const char* Name;
    pc::IndexedImage Image;
};
const std::vector<Picture>& Pictures() {
    static const std::vector<Picture> pictures = {
        {"text mode", TextScreen()}, {"mode 13h", Mode13h()}, {"fading", Faded(Mode13h(), 20)}};
    return pictures;
}

struct Size {
    int Width, Height;
};
// The default size; bars at the sides, and above and below; the tests' 640x480; a shrink.
constexpr Size Sizes[] = {{1440, 1080}, {1920, 1080}, {720, 576},
                          {1000, 702},  {640, 480},   {64, 48}};

class Canvas {
public:
    explicit Canvas(Size size) : Yuv(Failure) { EXPECT_EQ(Yuv.Open(size.Width, size.Height), ""); }
    Drawing Draw(const pc::IndexedImage& image) { return Yuv.Draw(image); }
    Planes Samples() { return FromFrame(Yuv.Frame()); }

private:
    host::FirstFailure Failure;
    host::YuvCanvas Yuv;
};

std::string Named(const Picture& picture, Size size) {
    return std::string(picture.Name) + " at " + std::to_string(size.Width) + "x" +
           std::to_string(size.Height);
}

TEST(YuvCanvas, IsTheCanvasInBt709RoundedToTheNearestStepAndWithinAStepOfLibswscale) {
    for (const Picture& picture : Pictures()) {
        for (Size size : Sizes) {
            Canvas canvas(size);
            ASSERT_EQ(canvas.Draw(picture.Image), Drawing::New);
            Planes got = canvas.Samples();
            std::vector<std::uint32_t> rgb = RgbCanvas(picture.Image, size.Width, size.Height);
            Planes exact = Converted(rgb, size.Width, size.Height);
            Planes before = ThroughLibswscale(rgb, size.Width, size.Height);
            for (int plane = 0; plane < 3; ++plane) {
                SCOPED_TRACE(Named(picture, size) + ", " + PlaneNames[plane]);
                ASSERT_EQ(got[plane].size(), exact[plane].size());
                // Rounded once: within half a step, and a hair more where the 256ths on the
                // way round the other way.
                EXPECT_LE(LargestDifference(got[plane], exact[plane]), 0.51);
                EXPECT_LE(LargestDifference(got[plane], before[plane]), 1);
            }
        }
    }
}

TEST(YuvCanvas, DrawnAgainAfterAChangeIsTheDrawingFromScratch) {
    const pc::IndexedImage& text = Pictures()[0].Image;
    const pc::IndexedImage& picture = Pictures()[1].Image;
    const pc::IndexedImage& faded = Pictures()[2].Image;
    pc::IndexedImage moved = picture;  // a scroller's band and one row of a fountain changed
    std::rotate(moved.Pixels.begin() + 150 * 320, moved.Pixels.begin() + 150 * 320 + 1,
                moved.Pixels.begin() + 166 * 320);
    moved.Pixels[37 * 320 + 100] ^= 0x55;
    pc::IndexedImage lastRow = picture;
    lastRow.Pixels.back() ^= 1;
    struct Case {
        const char* Name;
        const pc::IndexedImage& Before;
        const pc::IndexedImage& After;
    };
    const Case cases[] = {{"rows moved", picture, moved},
                          {"the last row", picture, lastRow},
                          {"the palette faded", picture, faded},
                          {"text mode to mode 13h", text, moved},
                          {"mode 13h to text mode", moved, text}};
    for (Size size : {Size{1440, 1080}, Size{1000, 702}, Size{64, 48}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + " at " + std::to_string(size.Width) + "x" +
                         std::to_string(size.Height));
            Canvas again(size), fresh(size);
            ASSERT_EQ(again.Draw(c.Before), Drawing::New);
            ASSERT_EQ(again.Draw(c.After), Drawing::New);
            ASSERT_EQ(fresh.Draw(c.After), Drawing::New);
            Planes a = again.Samples(), b = fresh.Samples();
            for (int plane = 0; plane < 3; ++plane)
                EXPECT_EQ(a[plane], b[plane]) << PlaneNames[plane];
            // The same picture again draws nothing.
            EXPECT_EQ(again.Draw(c.After), Drawing::Same);
        }
    }
}

}  // namespace
