// Where the monitor's picture goes in a window or on a video's canvas: its largest 4:3
// rectangle, centred, to the pixel or on even coordinates.
#include <gtest/gtest.h>

#include <string>

#include "host/present/screen_scaler.h"

namespace {

TEST(LargestFourByThree, FillsTheWidthOrTheHeightCentred) {
    struct Case {
        int Width, Height, Alignment;
        host::PictureArea Expected;
    };
    const Case cases[] = {
        {1440, 1080, 1, {0, 0, 1440, 1080}},  // 4:3 already
        {1920, 1080, 1, {240, 0, 1440, 1080}},
        {1000, 700, 1, {33, 0, 933, 700}},  // 933.3 wide: rounded down, then centred
        {640, 1000, 1, {0, 260, 640, 480}},
        {1000, 700, 2, {34, 0, 932, 700}},  // even size and corner
        {1000, 702, 2, {32, 0, 936, 702}},
        {641, 1001, 2, {0, 260, 640, 480}},
        {1, 1, 1, {0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + " aligned to " +
                     std::to_string(c.Alignment));
        host::PictureArea area = host::LargestFourByThree(c.Width, c.Height, c.Alignment);
        EXPECT_EQ(area.X, c.Expected.X);
        EXPECT_EQ(area.Y, c.Expected.Y);
        EXPECT_EQ(area.Width, c.Expected.Width);
        EXPECT_EQ(area.Height, c.Expected.Height);
    }
}

}  // namespace
