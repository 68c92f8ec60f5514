#include "intro/effects/particles.h"

#include <cmath>

#include "intro/screen/vga_screen.h"
#include "pc/system.h"

namespace intro {

std::array<Particle, ParticleCount> Particles{};
std::array<std::int16_t, 256> CosTable{};

namespace {

// The constant the tables are built with: the decimal 3.1415926, not full-precision pi.
constexpr double Pi = 3.1415926;

constexpr int StartLife = 330;
constexpr std::uint16_t GlowStep = 15;
constexpr std::uint16_t GlowLimit = 1792;
constexpr std::uint16_t DivisorFloor = 32;
constexpr std::uint16_t DivisorStep = 9;
// Particles live in columns 0..318 and rows 0..169.
constexpr std::uint16_t ColumnLimit = 319;
constexpr std::uint16_t RowLimit = 170;

std::int16_t IntegerPart(std::int32_t fixed) {
    return static_cast<std::int16_t>(fixed >> 16);
}

void Spawn() {
    std::uint16_t slot = RandomBelow(ParticleCount);
    Particle& p = Particles[slot];
    if (p.PosX != FreeParticle) return;
    std::uint16_t direction = RandomBelow(256);
    std::int32_t distance = RandomBelow(800) + 128;
    std::int32_t cosine = CosTable[direction];
    std::int32_t sine = CosTable[(direction + 64) % 256];
    p.PosX = cosine * distance;
    p.PosY = sine * distance;
    std::int32_t d = RandomBelow(400) + 500;
    p.VelX = cosine * 4096 / d;
    p.VelY = sine * 4096 / d;
    p.Divisor = static_cast<std::uint16_t>(RandomBelow(256) + 256);
    // One particle in a hundred starts almost at rest and lingers before it accelerates.
    if (RandomBelow(100) == 42) {
        p.Divisor = static_cast<std::uint16_t>(p.Divisor / 3);
        p.VelX /= 128;
        p.VelY /= 128;
    }
    p.Glow = 0;
    p.Life = StartLife;
    p.DrawnAt = NotDrawn;
}

}  // namespace

std::uint16_t RandomBelow(std::uint16_t n) {
    return pc::Random(n);
}

void ResetParticles() {
    for (Particle& p : Particles) {
        // Divisor and Life are left as they are: every spawn sets them.
        p.PosX = FreeParticle;
        p.PosY = 0;
        p.VelX = 0;
        p.VelY = 0;
        p.Glow = 0;
        p.DrawnAt = 0;
    }
    for (int i = 0; i < 256; ++i) {
        CosTable[i] = static_cast<std::int16_t>(std::round(4096.0 * std::cos(i * Pi / 128.0)));
    }
}

void MoveParticles() {
    std::uint8_t* screen = pc::Pointer(ScreenBase);
    for (Particle& p : Particles) {
        if (p.PosX == FreeParticle) continue;

        // Erase last frame's pixel unless something else has painted it since.
        std::uint16_t drawn = p.DrawnAt;
        p.DrawnAt = NotDrawn;
        if (drawn != NotDrawn && screen[drawn] >= FirstParticleColour) screen[drawn] = 0;

        p.PosX += p.VelX;
        p.VelX += p.VelX / p.Divisor;
        // Unsigned, so columns left of 0 fail the test too.
        if (static_cast<std::uint16_t>(IntegerPart(p.PosX) + FountainX) >= ColumnLimit) {
            p.PosX = FreeParticle;
            continue;
        }
        p.PosY += p.VelY;
        p.VelY += p.VelY / p.Divisor;
        if (static_cast<std::uint16_t>(IntegerPart(p.PosY) + FountainY) >= RowLimit ||
            --p.Life == 0) {
            p.PosX = FreeParticle;
            continue;
        }
        if (p.Divisor > DivisorFloor)
            p.Divisor = static_cast<std::uint16_t>(p.Divisor - DivisorStep);
        if (p.Glow < GlowLimit) p.Glow = static_cast<std::uint16_t>(p.Glow + GlowStep);

        // Draw only onto black.
        auto offset = static_cast<std::uint16_t>(
            RowAddress[IntegerPart(p.PosY) + FountainY].Offset + IntegerPart(p.PosX) + FountainX);
        if (screen[offset] == 0) {
            p.DrawnAt = offset;
            screen[offset] = static_cast<std::uint8_t>(FirstParticleColour + (p.Glow >> 8));
        }
    }
}

void ParticleStep() {
    MoveParticles();
    for (int attempt = 0; attempt < SpawnAttempts; ++attempt) Spawn();
}

void ReloadParticleGlobals() {
    CosTable = {};
    Particles = {};
}

}  // namespace intro
