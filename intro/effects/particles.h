// The particle fountain: up to 100 single pixels flying out in all directions from column 160,
// row 85, speeding up geometrically and brightening through the grey ramp 248..255 as they age.
// Particles are drawn straight into the visible frame buffer, only onto black pixels, and erased
// on the next frame before they move if their pixel still shows a particle colour.
#pragma once

#include <array>
#include <cstdint>

namespace intro {

struct Particle {
    std::int32_t PosX;  // 16.16 pixels from FountainX; -1 marks a free record
    std::int32_t PosY;  // 16.16 pixels from FountainY, growing downwards
    std::int32_t VelX;  // 16.16 pixels per frame
    std::int32_t VelY;
    std::uint16_t Divisor;  // each move each velocity grows by itself div Divisor
    std::uint16_t Glow;     // colour = 248 + Glow div 256
    std::uint16_t Life;     // moves left
    std::uint16_t DrawnAt;  // frame-buffer offset drawn on the last move; FFFFh = none
};

inline constexpr int ParticleCount = 100;
inline constexpr std::int32_t FreeParticle = -1;
inline constexpr std::uint16_t NotDrawn = 0xFFFF;
inline constexpr std::int16_t FountainX = 160;
inline constexpr std::int16_t FountainY = 85;
inline constexpr int SpawnAttempts = 5;
inline constexpr std::uint8_t FirstParticleColour = 248;

extern std::array<Particle, ParticleCount> Particles;
// 4096 x cos(i x 2 pi / 256); entry (i + 64) mod 256 is -4096 x sin of entry i's angle.
extern std::array<std::int16_t, 256> CosTable;

// Frees every record and builds CosTable; the particle unit's start-up.
void ResetParticles();
// One frame: moves, draws and erases the live particles, then tries to start new ones.
void ParticleStep();
void MoveParticles();
// A uniform integer 0..n-1 from the runtime's generator.
std::uint16_t RandomBelow(std::uint16_t n);

// Puts the unit's globals back to the values the program's image holds at load time.
void ReloadParticleGlobals();

}  // namespace intro
