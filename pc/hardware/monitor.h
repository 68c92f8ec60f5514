// What the monitor shows: the picture the VGA sends out, as palette indices into its DAC, and
// the text of a text screen. It reads only what the display shows (memory, DAC, attribute
// controller, font, cursor) and changes nothing.
//
// Text modes are 720 x 400: 9-dot character cells (the ninth dot repeats the eighth for the
// line-drawing characters C0h..DFh when the attribute controller's line graphics bit is set,
// else it is background), 40-column modes with every dot doubled. The cursor blinks every 16
// frames (on for 8), characters with the blink attribute every 32 (on for 16). Mode 13h is
// 320 x 200.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

class Machine;

struct IndexedImage {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Pixels;  // DAC indices, row-major
    // The DAC at the time of capture, scaled to 8 bits per component.
    std::array<std::uint8_t, 768> Palette{};
};

IndexedImage CaptureScreen(const Machine& machine);
// The same into `image`, reusing its pixels' storage: a host that shows every frame allocates
// nothing once it has held the largest picture.
void CaptureScreenInto(const Machine& machine, IndexedImage& image);

// A text screen's blink state in frame `frame`: whether the cursor shows, and whether
// characters with the blink attribute show their foreground.
struct TextBlink {
    bool CursorOn;
    bool CharactersOn;
    friend constexpr bool operator==(TextBlink, TextBlink) = default;
};
constexpr TextBlink TextBlinkAt(std::int64_t frame) {
    return {(frame / 8) % 2 == 0, (frame / 16) % 2 == 0};
}

// The text screen's rows as UTF-8, trailing blanks removed; empty in a graphics mode.
std::vector<std::string> ScreenText(const Machine& machine);

// Scales a 6-bit DAC component to 8 bits.
constexpr std::uint8_t DacTo8Bit(std::uint8_t v) {
    return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

}  // namespace pc
