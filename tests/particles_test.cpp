// The particle fountain: its table, the order of its random draws, motion, colour, the bounds
// that free a particle and the rules of drawing and erasing.
#include <gtest/gtest.h>

#include <cstdint>

#include "intro/effects/particles.h"
#include "intro/screen/vga_screen.h"
#include "pc/dos/runtime.h"
#include "pc/machine.h"
#include "pc/system.h"
#include "tests/support/intro_runs.h"

namespace {

using intro::CosTable;
using intro::Particle;
using intro::Particles;

// The runtime's generator, written out again: seed x 134775813 + 1, high half of seed x n.
struct Generator {
    std::uint32_t Seed;
    std::uint16_t Next(std::uint16_t n) {
        Seed = Seed * 134775813u + 1u;
        return static_cast<std::uint16_t>((std::uint64_t{Seed} * n) >> 32);
    }
};

class Fountain : public ::testing::Test {
protected:
    void SetUp() override {
        Machine = test::LoadedMachine();
        pc::StartRuntime();
        intro::InitScreen();
        intro::SetVideoMode(0x13);  // an all-black frame buffer
        intro::ResetParticles();
    }
    std::uint8_t& Pixel(int x, int y) { return *Machine->Mem().At(0xA0000u + y * 320 + x); }
    // A live particle at rest at (x, y) on the screen.
    Particle& Place(int index, int x, int y) {
        Particle& p = Particles[index];
        p = {(x - 160) * 65536, (y - 85) * 65536, 0, 0, 256, 0, 330, intro::NotDrawn};
        return p;
    }
    std::unique_ptr<pc::Machine> Machine;
};

TEST_F(Fountain, CosTableFromTheDecimalPi) {
    EXPECT_EQ((std::vector<int>(CosTable.begin(), CosTable.begin() + 8)),
              (std::vector<int>{4096, 4095, 4091, 4085, 4076, 4065, 4052, 4036}));
    EXPECT_EQ((std::vector<int>(CosTable.begin() + 60, CosTable.begin() + 69)),
              (std::vector<int>{401, 301, 201, 101, 0, -101, -201, -301, -401}));
    EXPECT_EQ(CosTable[128], -4096);
    EXPECT_EQ(CosTable[192], 0);
}

TEST_F(Fountain, ResetFreesEveryRecord) {
    for (const Particle& p : Particles) {
        EXPECT_EQ(p.PosX, intro::FreeParticle);
        EXPECT_EQ(p.DrawnAt, 0);
    }
}

TEST_F(Fountain, SpawnDrawsItsNumbersInOrder) {
    // Find a seed whose first attempt finds a free record and, for the second test, one whose
    // one-in-a-hundred draw comes up 42.
    for (bool slow : {false, true}) {
        std::uint32_t seed = 1;
        for (;; ++seed) {
            Generator g{seed};
            g.Next(100), g.Next(256), g.Next(800), g.Next(400), g.Next(256);
            if ((g.Next(100) == 42) == slow) break;
        }
        intro::ResetParticles();
        pc::Machine::Current().ProgramRuntime().RandSeed = seed;
        intro::ParticleStep();
        Generator g{seed};
        std::uint16_t slot = g.Next(100);
        int a = g.Next(256);
        std::int32_t v = g.Next(800) + 128;
        std::int32_t d = g.Next(400) + 500;
        int divisor = g.Next(256) + 256;
        bool lingering = g.Next(100) == 42;
        ASSERT_EQ(lingering, slow);
        const Particle& p = Particles[slot];
        std::int32_t c = CosTable[a];
        std::int32_t s = CosTable[(a + 64) % 256];
        EXPECT_EQ(p.PosX, c * v);
        EXPECT_EQ(p.PosY, s * v);
        EXPECT_EQ(p.VelX, slow ? c * 4096 / d / 128 : c * 4096 / d);
        EXPECT_EQ(p.VelY, slow ? s * 4096 / d / 128 : s * 4096 / d);
        EXPECT_EQ(p.Divisor, slow ? divisor / 3 : divisor);
        EXPECT_EQ(p.Life, 330);
        EXPECT_EQ(p.Glow, 0);
        EXPECT_EQ(p.DrawnAt, intro::NotDrawn);  // not drawn in the frame it is made
    }
}

TEST_F(Fountain, FullTableDrawsFiveNumbersAndStartsNothing) {
    for (int i = 0; i < intro::ParticleCount; ++i) Place(i, 10 + i, 10);
    pc::Machine::Current().ProgramRuntime().RandSeed = 12345;
    Generator g{12345};
    for (int i = 0; i < 5; ++i) g.Next(100);
    intro::ParticleStep();
    EXPECT_EQ(pc::Machine::Current().ProgramRuntime().RandSeed, g.Seed);
}

TEST_F(Fountain, DirectionSixtyFourRisesStraightUp) {
    Particle& p = Place(0, 160, 85);
    p.PosX = CosTable[64] * 500;
    p.PosY = CosTable[128] * 500;
    p.VelX = CosTable[64] * 4096 / 700;
    p.VelY = CosTable[128] * 4096 / 700;
    EXPECT_EQ(p.PosX, 0);
    EXPECT_EQ(p.VelX, 0);
    int previousRow = 85;
    for (int move = 0; move < 60 && p.PosX != intro::FreeParticle; ++move) {
        intro::MoveParticles();
        if (p.PosX == intro::FreeParticle) break;
        ASSERT_EQ(p.DrawnAt % 320, 160);
        ASSERT_LE(static_cast<int>(p.DrawnAt / 320), previousRow);
        previousRow = p.DrawnAt / 320;
    }
    EXPECT_LT(previousRow, 60);
}

TEST_F(Fountain, ColourByMoveNumberAndFreedOnThe330thMove) {
    Particle& p = Place(0, 50, 50);
    const int expected[][2] = {{1, 248},   {17, 248},  {18, 249},  {34, 249},
                               {35, 250},  {52, 251},  {69, 252},  {86, 253},
                               {103, 254}, {119, 254}, {120, 255}, {329, 255}};
    int move = 0;
    for (auto [at, colour] : expected) {
        while (move < at) {
            intro::MoveParticles();
            ++move;
        }
        EXPECT_EQ(Pixel(50, 50), colour) << "move " << at;
    }
    intro::MoveParticles();  // the 330th move frees it
    EXPECT_EQ(p.PosX, intro::FreeParticle);
    EXPECT_EQ(Pixel(50, 50), 0);
    EXPECT_EQ(p.Glow, 1800);
}

TEST_F(Fountain, DivisorFallsBy9ToItsFloor) {
    Particle& p = Place(0, 50, 50);
    p.Divisor = 511;
    for (int i = 0; i < 60; ++i) intro::MoveParticles();
    EXPECT_GE(p.Divisor, 24);
    EXPECT_LE(p.Divisor, 32);
}

TEST_F(Fountain, BoundsFreeAtColumn319AndRow170) {
    struct Case {
        int X, Y;
        bool Drawn;
    };
    for (Case c :
         {Case{318, 20, true}, Case{319, 20, false}, Case{0, 20, true}, Case{-1, 20, false},
          Case{100, 169, true}, Case{100, 170, false}, Case{100, 0, true}, Case{100, -1, false}}) {
        intro::ResetParticles();
        // Placed one pixel short of the target and moved onto it.
        Particle& p = Place(0, c.X - 1, c.Y - 1);
        p.VelX = 65536;
        p.VelY = 65536;
        p.Divisor = 32767;
        intro::MoveParticles();
        EXPECT_EQ(p.PosX != intro::FreeParticle, c.Drawn) << c.X << "," << c.Y;
        if (c.Drawn) {
            EXPECT_EQ(p.DrawnAt, c.Y * 320 + c.X);
        }
    }
}

TEST_F(Fountain, DrawOnlyOntoBlackAndEraseOnlyParticleColours) {
    Particle& p = Place(0, 40, 40);
    Pixel(40, 40) = 17;  // something else there
    intro::MoveParticles();
    EXPECT_EQ(Pixel(40, 40), 17);
    EXPECT_EQ(p.DrawnAt, intro::NotDrawn);
    Pixel(40, 40) = 0;
    intro::MoveParticles();
    EXPECT_EQ(Pixel(40, 40), 248);
    // Painted over by something below 248 since: the erase leaves it.
    Pixel(40, 40) = 240;
    intro::MoveParticles();
    EXPECT_EQ(Pixel(40, 40), 240);
    // A particle colour is erased, whatever particle drew it.
    Pixel(40, 40) = 0;
    intro::MoveParticles();
    p.VelX = 2 * 65536;
    intro::MoveParticles();
    EXPECT_EQ(Pixel(40, 40), 0);
    EXPECT_EQ(Pixel(42, 40), 248);
}

}  // namespace
