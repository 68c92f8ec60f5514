// The effects in a running intro: frames shown during the showing phase, checked pixel by pixel
// against the scroller's write rules and the fountain's particles.
#include <gtest/gtest.h>

#include "intro/assets/picture.h"
#include "intro/effects/particles.h"
#include "intro/effects/scroller.h"
#include "intro/screen/vga_screen.h"
#include "pc/hardware/vga.h"
#include "tests/support/intro_runs.h"

namespace {

// At a display start, the frame buffer holds what the last frame drew: the strip as
// DrawScroller wrote it (LineBuffer has since been shifted by two columns) and the particles
// drawn after it.
class FrameChecker : public pc::HostLink {
public:
    void DisplayStart(pc::Machine& machine) override {
        if (machine.Now() < test::Ms(8000) || Checked >= 3) return;
        if (machine.Now() > test::Ms(8000) + Checked * test::Ms(1000)) {
            Check(machine);
            ++Checked;
        }
    }

    void Check(pc::Machine& machine) {
        const std::uint8_t* screen = machine.Mem().At(0xA0000);
        int stripPixels = 0;
        int glyphPixels = 0;
        for (int x = 0; x < 320; ++x) {
            // The column's top as the last frame drew it: ColumnAddress ends 22 rows below it.
            int top = intro::ColumnAddress[x] / 320 - 22;
            ASSERT_GE(top, 86);
            ASSERT_LE(top, 178);
            for (int j = 0; j < intro::LineCount; ++j) {
                bool glyphLine = j >= intro::FirstGlyphLine && j < intro::FirstGlyphLine + 16;
                // Glyph lines moved two columns left after drawing, so what columns 0 and 1
                // showed has left the buffer: those are not checked.
                if (glyphLine && x < 2) continue;
                std::uint8_t b = glyphLine ? intro::LineBuffer[j][x - 2] : std::uint8_t{0};
                int row = top + j;
                std::uint8_t p = screen[row * 320 + x];
                ++stripPixels;
                if (row < 170) {
                    // Opaque; a particle may have landed on its black since.
                    if (b == 0 && p >= intro::FirstParticleColour) continue;
                    ASSERT_EQ(p, b) << x << "," << row;
                } else if (b == 0) {
                    ASSERT_EQ(p, intro::PicturePixels[row * 320 + x]) << x << "," << row;
                } else if (row >= 180) {
                    ASSERT_EQ(p, b - 64) << x << "," << row;
                } else {
                    ASSERT_EQ(p, b) << x << "," << row;
                }
                glyphPixels += b != 0;
            }
        }
        EXPECT_EQ(stripPixels, 320 * 22 - 2 * 16);
        EXPECT_GT(glyphPixels, 200);  // letters are passing
        int live = 0;
        for (const intro::Particle& particle : intro::Particles) {
            if (particle.PosX == intro::FreeParticle) continue;
            ++live;
            if (particle.DrawnAt == intro::NotDrawn) continue;
            EXPECT_LT(particle.DrawnAt, 320 * 170);
            EXPECT_NE(particle.DrawnAt % 320, 319);
            EXPECT_EQ(screen[particle.DrawnAt], 248 + (particle.Glow >> 8));
        }
        EXPECT_GT(live, 30);
    }

    int Checked = 0;
};

TEST(EffectsOnScreen, ShownFramesFollowTheStripRulesAndShowTheParticles) {
    pc::Machine machine;
    FrameChecker checker;
    machine.SetHost(&checker);
    EXPECT_EQ(test::RunIntro(machine, {{2500, test::Digit(2)}, {12000, test::Escape}}), 0);
    EXPECT_EQ(checker.Checked, 3);
}

}  // namespace
