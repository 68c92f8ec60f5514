#include "intro/effects/scroller.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "intro/assets/font_sheet.h"
#include "intro/assets/picture.h"
#include "intro/assets/scroll_text.h"
#include "intro/screen/vga_screen.h"
#include "pc/system.h"

namespace intro {

std::array<std::array<std::uint8_t, LineLength>, LineCount> LineBuffer{};
std::array<std::uint8_t, LineCount * 24> BlankGlyph{};
const std::uint8_t* TextCursor = nullptr;
std::int16_t CharCountdown = 1;
std::uint16_t WavePhase = 0;
std::array<std::uint8_t, 256> WaveTable{};
std::array<std::uint16_t, 320> ColumnAddress{};

namespace {

constexpr double Pi = 3.1415926;

// Offsets in the frame buffer: rows 0..169 end at 54,400, rows 170..179 at 57,600.
constexpr std::uint16_t TransparentFrom = 320 * 170;
constexpr std::uint16_t DarkFrom = 320 * 180;
constexpr std::uint8_t DarkShift = 64;

}  // namespace

void StartScrollerUnit() {
    pc::SetDirectVideo(false);
    InitScroller();
}

void InitScroller() {
    for (auto& line : LineBuffer) line.fill(0);
    BlankGlyph.fill(0);
    for (int i = 0; i < 256; ++i) {
        WaveTable[i] =
            static_cast<std::uint8_t>(std::round(46.0 * std::sin(i * Pi / 128.0) + 46.0));
    }
    TextCursor = ScrollText.data();
}

void ScrollerStep() {
    if (CharCountdown <= 0) {
        std::uint8_t ch = *TextCursor;
        // The width replaces what is left, so a negative remainder is dropped.
        CharCountdown = CharWidth(ch);
        FetchGlyph(ch);
        ++TextCursor;
        if (*TextCursor == 0) TextCursor = ScrollText.data();
    }
    CharCountdown = static_cast<std::int16_t>(CharCountdown - ScrollPixelsPerFrame);
    DrawScroller();
}

void FetchGlyph(std::uint8_t ch) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<std::uint8_t>(ch - 0x20);
    const auto* found = std::find(GlyphCharset.begin(), GlyphCharset.end(), ch);
    if (found == GlyphCharset.end()) {
        for (int line = 0; line < LineCount; ++line) {
            std::memcpy(&LineBuffer[line][IncomingColumn], &BlankGlyph[line * 24], 24);
        }
        return;
    }
    int k = static_cast<int>(found - GlyphCharset.begin());
    const std::uint8_t* cell = FontSheet.data() +
                               (k / FontCellsPerRow) * FontCellSize * FontSheetWidth +
                               (k % FontCellsPerRow) * FontCellSize;
    for (int row = 0; row < FontGlyphHeight; ++row) {
        std::memcpy(&LineBuffer[FirstGlyphLine + row][IncomingColumn], cell + row * FontSheetWidth,
                    FontCellSize);
    }
}

void DrawScroller() {
    WavePhase = static_cast<std::uint16_t>(WavePhase + WaveFrameStep);
    for (int x = 0; x < 320; ++x) {
        auto phase = static_cast<std::uint16_t>(WavePhase + x * WaveColumnStep);
        int top = StripTop + WaveTable[phase >> 8];
        ColumnAddress[x] = static_cast<std::uint16_t>(RowAddress[top].Offset + x);
    }
    std::uint8_t* screen = pc::Pointer(ScreenBase);
    for (const auto& line : LineBuffer) {
        for (int x = 0; x < 320; ++x) {
            std::uint8_t b = line[x];
            std::uint16_t o = ColumnAddress[x];
            ColumnAddress[x] = static_cast<std::uint16_t>(o + 320);
            if (o < TransparentFrom) {
                screen[o] = b;  // opaque: the strip's background paints colour 0
            } else if (b == 0) {
                screen[o] = PicturePixels[o];  // see-through: the picture's own pixel
            } else if (o >= DarkFrom) {
                screen[o] = static_cast<std::uint8_t>(b - DarkShift);
            } else {
                screen[o] = b;
            }
        }
    }
    for (int line = FirstGlyphLine; line < FirstGlyphLine + FontGlyphHeight; ++line) {
        std::memmove(&LineBuffer[line][0], &LineBuffer[line][ScrollPixelsPerFrame],
                     LineLength - ScrollPixelsPerFrame);
        std::fill_n(&LineBuffer[line][LineLength - ScrollPixelsPerFrame], ScrollPixelsPerFrame, 0);
    }
}

void ReloadScrollerGlobals() {
    LineBuffer = {};
    BlankGlyph = {};
    TextCursor = nullptr;
    CharCountdown = 1;
    WavePhase = 0;
    WaveTable = {};
    ColumnAddress = {};
}

}  // namespace intro
