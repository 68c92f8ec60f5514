#include "pc/hardware/monitor.h"

#include "pc/cp437.h"
#include "pc/machine.h"

namespace pc {

namespace {

constexpr int CellWidth = 9;

std::uint8_t DacIndex(const Vga& vga, int colour) {
    std::uint8_t select = vga.AttributeRegister(Vga::ColourSelectRegister);
    return static_cast<std::uint8_t>(((select & 0x0C) << 4) |
                                     (vga.AttributeRegister(colour) & 0x3F));
}

void RenderText(const Machine& machine, IndexedImage& image) {
    const Vga& vga = machine.Video();
    const DisplayFormat& format = vga.Format();
    const Memory& mem = machine.Mem();
    int scale = format.DoubleWidth ? 2 : 1;
    image.Width = format.Columns * CellWidth * scale;
    image.Height = format.Rows * format.CharHeight;
    image.Pixels.assign(static_cast<std::size_t>(image.Width) * image.Height, 0);

    TextBlink blink = TextBlinkAt(vga.Timing().FrameAt(machine.Now()));
    bool cursorOn = blink.CursorOn;
    bool blinkOn = blink.CharactersOn;
    std::uint8_t mode = vga.AttributeRegister(Vga::ModeControlRegister);
    bool blinkEnabled = (mode & Vga::BlinkEnableBit) != 0;
    bool lineGraphics = (mode & Vga::LineGraphicsBit) != 0;
    const auto& glyphs = vga.CharacterGenerator();

    for (int row = 0; row < format.Rows; ++row) {
        for (int column = 0; column < format.Columns; ++column) {
            int cell = row * format.Columns + column;
            std::uint8_t character = mem.Read8(format.MemoryBase + cell * 2);
            std::uint8_t attribute = mem.Read8(format.MemoryBase + cell * 2 + 1);
            int foreground = attribute & 0x0F;
            int background = attribute >> 4;
            if (blinkEnabled) {
                background &= 0x07;
                if ((attribute & 0x80) && !blinkOn) foreground = background;
            }
            bool underline = format.Monochrome && (attribute & 0x07) == 0x01;
            bool cursorHere = !vga.CursorDisabled() && cursorOn && vga.CursorLocation() == cell;
            std::uint8_t fg = DacIndex(vga, foreground);
            std::uint8_t bg = DacIndex(vga, background);
            for (int line = 0; line < format.CharHeight; ++line) {
                std::uint8_t bits = glyphs[character * 32 + line];
                bool solid =
                    (cursorHere && line >= vga.CursorStartLine() && line <= vga.CursorEndLine()) ||
                    (underline && line == format.CharHeight - 2);
                for (int dot = 0; dot < CellWidth; ++dot) {
                    bool set;
                    if (dot < 8) {
                        set = (bits >> (7 - dot)) & 1;
                    } else {
                        set = lineGraphics && character >= 0xC0 && character <= 0xDF && (bits & 1);
                    }
                    std::uint8_t index = (set || solid) ? fg : bg;
                    int x = (column * CellWidth + dot) * scale;
                    int y = row * format.CharHeight + line;
                    for (int s = 0; s < scale; ++s) image.Pixels[y * image.Width + x + s] = index;
                }
            }
        }
    }
}

}  // namespace

IndexedImage CaptureScreen(const Machine& machine) {
    IndexedImage image;
    CaptureScreenInto(machine, image);
    return image;
}

void CaptureScreenInto(const Machine& machine, IndexedImage& image) {
    const auto& dac = machine.Video().Dac();
    for (int i = 0; i < 768; ++i) image.Palette[i] = DacTo8Bit(dac[i]);
    if (machine.Video().Format().Kind == DisplayKind::Graphics256) {
        image.Width = 320;
        image.Height = 200;
        image.Pixels.resize(320 * 200);
        machine.Mem().CopyOut(0xA0000, image.Pixels.data(), 320 * 200);
    } else {
        RenderText(machine, image);
    }
}

std::vector<std::string> ScreenText(const Machine& machine) {
    const DisplayFormat& format = machine.Video().Format();
    std::vector<std::string> lines;
    if (format.Kind != DisplayKind::Text) return lines;
    for (int row = 0; row < format.Rows; ++row) {
        std::string bytes;
        for (int column = 0; column < format.Columns; ++column) {
            bytes.push_back(static_cast<char>(
                machine.Mem().Read8(format.MemoryBase + (row * format.Columns + column) * 2)));
        }
        while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == 0)) bytes.pop_back();
        lines.push_back(Cp437ToUtf8(bytes));
    }
    return lines;
}

}  // namespace pc
