// The built-in title picture against what the program draws on top of it: the palette entries
// it uses for the error number, the fountain and the scroller, and the rows it takes over.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "intro/assets/picture.h"

namespace {

struct Colour {
    int R;
    int G;
    int B;
};

Colour Entry(int index) {
    const std::uint8_t* p = intro::PicturePalette + index * 3;
    return {p[0], p[1], p[2]};
}

int Luma(Colour c) {
    return 30 * c.R + 59 * c.G + 11 * c.B;
}

int Pixel(int x, int y) {
    return intro::PicturePixels[y * intro::PictureWidth + x];
}

TEST(PicturePalette, ComponentsAreSixBitDacValues) {
    for (int i = 0; i < intro::PicturePaletteBytes; ++i) {
        EXPECT_LE(intro::PicturePalette[i], 63) << "palette byte " << i;
    }
}

TEST(PicturePalette, BackgroundIsBlackAndErrorColourLightGrey) {
    const Colour black = Entry(0);
    EXPECT_EQ(black.R + black.G + black.B, 0);
    const Colour grey = Entry(7);
    EXPECT_EQ(grey.R, grey.G);
    EXPECT_EQ(grey.G, grey.B);
    EXPECT_GE(grey.R, 36);
    EXPECT_LE(grey.R, 48);
}

TEST(PicturePalette, ParticleGreysRunFromDarkToAlmostWhite) {
    for (int i = 248; i <= 255; ++i) {
        const Colour c = Entry(i);
        EXPECT_EQ(c.R, c.G) << "entry " << i;
        EXPECT_EQ(c.G, c.B) << "entry " << i;
        if (i > 248) {
            EXPECT_GT(c.R, Entry(i - 1).R) << "entry " << i;
        }
    }
    EXPECT_LE(Entry(248).R, 26);
    EXPECT_GE(Entry(255).R, 56);
}

TEST(PicturePalette, FontRampBrightensFromFirstToLast) {
    for (int i = 225; i <= 243; ++i) {
        EXPECT_GT(Luma(Entry(i)), Luma(Entry(i - 1))) << "entry " << i;
    }
}

TEST(PicturePalette, DarkFontRampIsTheFontRampAtAboutHalfBrightness) {
    for (int i = 0; i < 20; ++i) {
        const Colour bright = Entry(224 + i);
        const Colour dark = Entry(160 + i);
        EXPECT_LE(dark.R, bright.R) << "entry " << 160 + i;
        EXPECT_LE(dark.G, bright.G) << "entry " << 160 + i;
        EXPECT_LE(dark.B, bright.B) << "entry " << 160 + i;
        // Between a third and two thirds of the brightness: darker, but still the same letters.
        EXPECT_LT(3 * Luma(dark), 2 * Luma(bright)) << "entry " << 160 + i;
        EXPECT_GT(3 * Luma(dark), Luma(bright)) << "entry " << 160 + i;
    }
}

TEST(PicturePixels, FountainSkyRowsAreColourZero) {
    int lit = 0;
    for (int y = 86; y <= 169; ++y) {
        for (int x = 0; x < intro::PictureWidth; ++x) {
            if (Pixel(x, y) != 0) ++lit;
        }
    }
    EXPECT_EQ(lit, 0);
}

// The logo band and the scroller's backdrop hold a real picture: a good share of their pixels
// drawn, in many colours, across the whole width; and the logo band keeps black sky too, for the
// particles to show against.
TEST(PicturePixels, LogoBandAndScrollerBackdropHoldAPicture) {
    struct Band {
        int FirstRow;
        int LastRow;
        int MinPercentDrawn;
        int MaxPercentDrawn;
        int MinColours;
    };
    for (const Band band : {Band{0, 85, 15, 70, 32}, Band{170, 199, 60, 100, 16}}) {
        int drawn = 0;
        std::set<int> colours;
        std::set<int> drawnColumns;
        for (int y = band.FirstRow; y <= band.LastRow; ++y) {
            for (int x = 0; x < intro::PictureWidth; ++x) {
                if (Pixel(x, y) == 0) continue;
                ++drawn;
                colours.insert(Pixel(x, y));
                drawnColumns.insert(x / 32);
            }
        }
        const int total = (band.LastRow - band.FirstRow + 1) * intro::PictureWidth;
        SCOPED_TRACE("rows " + std::to_string(band.FirstRow) + ".." + std::to_string(band.LastRow));
        EXPECT_GE(100 * drawn, band.MinPercentDrawn * total);
        EXPECT_LE(100 * drawn, band.MaxPercentDrawn * total);
        EXPECT_GE(static_cast<int>(colours.size()), band.MinColours);
        EXPECT_EQ(drawnColumns.size(), 10u) << "every 32-pixel column strip has something";
    }
}

}  // namespace
