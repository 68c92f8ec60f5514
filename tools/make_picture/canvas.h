// The 320 x 200 picture being drawn, one palette index per pixel, with a clip rectangle that
// every drawing command respects. Also the small integer helpers the drawing shares: a 4 x 4
// ordered-dither threshold and a fixed pseudo-random sequence.
#pragma once

#include <array>
#include <cstdint>

namespace make_picture {

inline constexpr int Width = 320;
inline constexpr int Height = 200;

struct Rect {
    int X0 = 0;
    int Y0 = 0;
    int X1 = Width - 1;  // inclusive
    int Y1 = Height - 1;
    bool Contains(int x, int y) const { return x >= X0 && x <= X1 && y >= Y0 && y <= Y1; }
};

class Canvas {
public:
    std::array<std::uint8_t, Width * Height> Pixels{};
    Rect Clip;

    void Plot(int x, int y, int colour) {
        if (Clip.Contains(x, y)) Pixels[y * Width + x] = static_cast<std::uint8_t>(colour);
    }
    int At(int x, int y) const { return Pixels[y * Width + x]; }
};

// Threshold 0..15 of the 4 x 4 Bayer matrix at (x, y).
int DitherThreshold(int x, int y);

// Picks entry first + (value / 16), rounded up or down by the dither threshold at (x, y):
// `value` is a position along a ramp in sixteenths of an entry.
int DitheredEntry(int first, int count, int value, int x, int y);

// Integer square root, floor.
int SquareRoot(int value);

// Division rounding towards minus infinity.
int FloorDiv(int a, int b);

// A 32-bit xorshift sequence: the same numbers for a given seed on every machine.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : State(seed == 0 ? 0x9E3779B9u : seed) {}
    std::uint32_t Next();
    // Uniform enough in low..high inclusive for drawing purposes.
    int Between(int low, int high);

private:
    std::uint32_t State;
};

}  // namespace make_picture
