// The sine scroller: the scroll text runs right to left across the screen, 2 pixels a frame, in
// a 16-pixel bitmap font; every column of the text strip is lifted or lowered by a travelling
// sine wave. Above row 170 the strip is opaque; from row 170 its background shows the picture,
// and from row 180 its letters take the darker colours 64 entries lower.
#pragma once

#include <array>
#include <cstdint>

namespace intro {

inline constexpr int LineCount = 22;    // 3 blank lines, 16 glyph lines, 3 blank lines
inline constexpr int LineLength = 344;  // 320 visible columns and a 24-column incoming area
inline constexpr int IncomingColumn = 320;
inline constexpr int FirstGlyphLine = 3;
inline constexpr int StripTop = 86;
inline constexpr std::uint16_t WaveFrameStep = 373;
inline constexpr std::uint16_t WaveColumnStep = 121;
// How far the strip moves each frame, in pixels.
inline constexpr int ScrollPixelsPerFrame = 2;

extern std::array<std::array<std::uint8_t, LineLength>, LineCount> LineBuffer;
extern std::array<std::uint8_t, LineCount * 24> BlankGlyph;
extern const std::uint8_t* TextCursor;
extern std::int16_t CharCountdown;
extern std::uint16_t WavePhase;
extern std::array<std::uint8_t, 256> WaveTable;
extern std::array<std::uint16_t, 320> ColumnAddress;

// The widths table, by the byte as stored (so "i" is narrow like "I", but no other lower-case
// letter is).
inline constexpr std::array<std::int16_t, 256> CharWidths = [] {
    std::array<std::int16_t, 256> widths{};
    widths.fill(20);
    widths['1'] = 14;
    widths['I'] = 7;
    widths['i'] = 7;
    widths['<'] = 11;
    for (std::uint8_t narrow : {'`', ',', '.', '!', ':'}) widths[narrow] = 7;
    return widths;
}();

// The width of a text byte as stored: what the countdown to the next character starts from.
constexpr std::int16_t CharWidth(std::uint8_t ch) {
    return CharWidths[ch];
}
// How far the text moves on after a character: the next one is fetched on the first frame on
// which the countdown is no longer above 0, so the width rounded up to whole frames' moves.
constexpr int CharAdvance(std::uint8_t ch) {
    return (CharWidth(ch) + ScrollPixelsPerFrame - 1) / ScrollPixelsPerFrame * ScrollPixelsPerFrame;
}

// The scroller unit's start-up: console output through the video BIOS, then InitScroller.
void StartScrollerUnit();
void InitScroller();
// One frame: fetches the next character when it is due, then draws the strip.
void ScrollerStep();
void FetchGlyph(std::uint8_t ch);
void DrawScroller();

// Puts the unit's globals back to the values the program's image holds at load time.
void ReloadScrollerGlobals();

}  // namespace intro
