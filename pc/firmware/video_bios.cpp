#include "pc/firmware/video_bios.h"

#include <algorithm>

#include "pc/firmware/rom_fonts.h"
#include "pc/machine.h"

namespace pc {

namespace {

struct ModeInfo {
    std::uint8_t Mode;
    DisplayFormat Format;
};

constexpr std::array<ModeInfo, 6> Modes = {{
    {0x00, {DisplayKind::Text, 40, 25, 16, true, false, 0xB8000}},
    {0x01, {DisplayKind::Text, 40, 25, 16, true, false, 0xB8000}},
    {0x02, {DisplayKind::Text, 80, 25, 16, false, false, 0xB8000}},
    {0x03, {DisplayKind::Text, 80, 25, 16, false, false, 0xB8000}},
    {0x07, {DisplayKind::Text, 80, 25, 16, false, true, 0xB0000}},
    {0x13, {DisplayKind::Graphics256, 40, 25, 8, false, false, 0xA0000}},
}};

const ModeInfo* FindMode(std::uint8_t mode) {
    for (const ModeInfo& info : Modes) {
        if (info.Mode == mode) return &info;
    }
    return nullptr;
}

// The attribute controller's registers 00h..14h after a mode set: the sixteen palette
// registers, mode control, overscan, colour plane enable, horizontal panning, colour select.
constexpr std::array<std::uint8_t, 21> ColourTextAttributes = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00};
constexpr std::array<std::uint8_t, 21> MonoTextAttributes = {
    0x00, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x10, 0x18, 0x18,
    0x18, 0x18, 0x18, 0x18, 0x18, 0x0E, 0x00, 0x0F, 0x08, 0x00};
constexpr std::array<std::uint8_t, 21> Graphics256Attributes = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
    0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00};

struct Rgb {
    std::uint8_t R, G, B;
};

// The 64 colours of the EGA palette: bits 2, 1, 0 are red, green and blue at two thirds,
// bits 5, 4, 3 add one third.
Rgb EgaColour(int i) {
    auto component = [i](int primary, int secondary) {
        return static_cast<std::uint8_t>(42 * ((i >> primary) & 1) + 21 * ((i >> secondary) & 1));
    };
    return {component(2, 5), component(1, 4), component(0, 3)};
}

void Put(std::array<std::uint8_t, 768>& palette, int entry, Rgb c) {
    palette[entry * 3] = c.R;
    palette[entry * 3 + 1] = c.G;
    palette[entry * 3 + 2] = c.B;
}

// Mode 13h: the sixteen EGA colours, sixteen greys, then nine rings of 24 hues (three
// intensities, each at three saturations), then eight black entries.
std::array<std::uint8_t, 768> Graphics256Palette() {
    std::array<std::uint8_t, 768> palette{};
    constexpr std::array<int, 16> Text16 = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                            0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    for (int i = 0; i < 16; ++i) Put(palette, i, EgaColour(Text16[i]));
    constexpr std::array<std::uint8_t, 16> Greys = {0,  5,  8,  11, 14, 17, 20, 24,
                                                    28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i) Put(palette, 16 + i, {Greys[i], Greys[i], Greys[i]});
    // Five levels from the ring's lowest to its highest value.
    constexpr std::array<std::array<std::uint8_t, 5>, 9> Levels = {{
        {0, 16, 31, 47, 63},
        {31, 39, 47, 55, 63},
        {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},
        {14, 17, 21, 24, 28},
        {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},
        {8, 10, 12, 14, 16},
        {11, 12, 13, 15, 16},
    }};
    // The hue ring from blue through magenta, red, yellow, green and cyan, as level indices.
    constexpr std::array<std::array<int, 3>, 24> Ring = {{
        {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
        {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
        {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
    }};
    for (int ring = 0; ring < 9; ++ring) {
        for (int hue = 0; hue < 24; ++hue) {
            const auto& level = Levels[ring];
            Put(palette, 32 + ring * 24 + hue,
                {level[Ring[hue][0]], level[Ring[hue][1]], level[Ring[hue][2]]});
        }
    }
    return palette;
}

}  // namespace

bool VideoBios::IsTextMode(std::uint8_t mode) {
    const ModeInfo* info = FindMode(mode);
    return info && info->Format.Kind == DisplayKind::Text;
}

std::array<std::uint8_t, 768> VideoBios::DefaultPalette(std::uint8_t mode) {
    if (mode == 0x13) return Graphics256Palette();
    std::array<std::uint8_t, 768> palette{};
    for (int i = 0; i < 64; ++i) {
        Rgb c = EgaColour(i);
        if (mode == 0x07) {
            // Monochrome: bit 3 gives normal, bit 4 adds the intense part.
            auto v = static_cast<std::uint8_t>(((i & 0x08) ? 42 : 0) + ((i & 0x10) ? 21 : 0));
            c = {v, v, v};
        } else if (mode == 0x00 || mode == 0x02) {
            // Colour burst off: each colour summed to its grey (30 % red, 59 % green, 11 % blue).
            auto v = static_cast<std::uint8_t>((c.R * 30 + c.G * 59 + c.B * 11 + 50) / 100);
            c = {v, v, v};
        }
        Put(palette, i, c);
    }
    return palette;
}

std::uint8_t VideoBios::Mode() const {
    return Pc.Mem().BiosByte(ModeField);
}
int VideoBios::Columns() const {
    return Pc.Mem().BiosWord(ColumnsField);
}
int VideoBios::Rows() const {
    return Pc.Mem().BiosByte(RowsField) + 1;
}

void VideoBios::SetMode(std::uint8_t mode, bool clear) {
    const ModeInfo* info = FindMode(mode);
    if (!info) return;
    Memory& mem = Pc.Mem();
    Vga& vga = Pc.Video();
    const DisplayFormat& format = info->Format;
    vga.SetFormat(format);
    if (format.Kind == DisplayKind::Graphics256) {
        if (clear) mem.Fill(format.MemoryBase, 0, 0x10000);
        vga.LoadAttributeRegisters(Graphics256Attributes);
        vga.SetCursorShape(0, 0, true);
    } else {
        if (clear) {
            // Blanks in attribute 07h; text memory lies well inside the address space.
            std::uint8_t* cells = mem.At(format.MemoryBase);
            for (std::uint32_t i = 0; i < 0x8000; i += 2) {
                cells[i] = 0x20;
                cells[i + 1] = 0x07;
            }
        }
        vga.LoadAttributeRegisters(format.Monochrome ? MonoTextAttributes : ColourTextAttributes);
        vga.LoadFont(RomFont8x16.data(), 16);
        vga.SetCursorShape(13, 14, false);
    }
    vga.LoadDac(DefaultPalette(mode));
    mem.SetBiosByte(ModeField, mode);
    mem.SetBiosWord(ColumnsField, static_cast<std::uint16_t>(format.Columns));
    mem.SetBiosWord(PageSizeField, static_cast<std::uint16_t>(format.Kind == DisplayKind::Text
                                                                  ? format.Columns * format.Rows * 2
                                                                  : 0xFA00));
    mem.SetBiosByte(RowsField, static_cast<std::uint8_t>(format.Rows - 1));
    mem.SetBiosWord(CharHeightField, static_cast<std::uint16_t>(format.CharHeight));
    mem.SetBiosWord(CursorShapeField, 0x0607);
    mem.SetBiosByte(0x62, 0);
    mem.SetBiosWord(0x63, format.Monochrome ? 0x3B4 : 0x3D4);
    SetCursorPosition(0, 0);
}

void VideoBios::LoadTextFont(int height) {
    if (!IsTextMode(Mode())) return;
    Vga& vga = Pc.Video();
    DisplayFormat format = vga.Format();
    format.CharHeight = height;
    format.Rows = 400 / height;
    vga.SetFormat(format);
    vga.LoadFont(height == 8 ? RomFont8x8.data() : RomFont8x16.data(), height);
    vga.SetCursorShape(height - 2, height - 1, false);
    Memory& mem = Pc.Mem();
    mem.SetBiosByte(RowsField, static_cast<std::uint8_t>(format.Rows - 1));
    mem.SetBiosWord(CharHeightField, static_cast<std::uint16_t>(height));
    mem.SetBiosWord(PageSizeField, static_cast<std::uint16_t>(format.Columns * format.Rows * 2));
}

VideoBios::Cursor VideoBios::CursorPosition() const {
    std::uint16_t word = Pc.Mem().BiosWord(CursorField);
    return {LowByte(word), HighByte(word)};
}

void VideoBios::SetCursorPosition(int column, int row) {
    Pc.Mem().SetBiosWord(
        CursorField, MakeWord(static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column)));
    Pc.Video().SetCursor(static_cast<std::uint16_t>(row * Columns() + column));
}

std::uint16_t VideoBios::ReadCell(int column, int row) const {
    const DisplayFormat& format = Pc.Video().Format();
    if (format.Kind != DisplayKind::Text) return 0;
    return Pc.Mem().Read16(format.MemoryBase + (row * format.Columns + column) * 2);
}

void VideoBios::DrawGlyph(int column, int row, std::uint8_t character, std::uint8_t colour) {
    Memory& mem = Pc.Mem();
    bool exclusive = (colour & 0x80) != 0;
    for (int y = 0; y < 8; ++y) {
        std::uint8_t bits = RomFont8x8[character * 8 + y];
        std::uint32_t line = 0xA0000 + (row * 8 + y) * 320 + column * 8;
        for (int x = 0; x < 8; ++x) {
            bool set = (bits >> (7 - x)) & 1;
            if (exclusive) {
                if (set) mem.Write8(line + x, mem.Read8(line + x) ^ (colour & 0x7F));
            } else {
                mem.Write8(line + x, set ? colour : 0);
            }
        }
    }
}

void VideoBios::WriteCell(int column, int row, std::uint8_t character, std::uint8_t attribute,
                          bool keepAttribute) {
    const DisplayFormat& format = Pc.Video().Format();
    if (column >= format.Columns || row >= format.Rows) return;
    if (format.Kind == DisplayKind::Graphics256) {
        DrawGlyph(column, row, character, attribute);
        return;
    }
    std::uint32_t address = format.MemoryBase + (row * format.Columns + column) * 2;
    Pc.Mem().Write8(address, character);
    if (!keepAttribute) Pc.Mem().Write8(address + 1, attribute);
}

void VideoBios::Scroll(int lines, bool up, std::uint8_t fill, int top, int left, int bottom,
                       int right) {
    const DisplayFormat& format = Pc.Video().Format();
    right = std::min(right, format.Columns - 1);
    bottom = std::min(bottom, format.Rows - 1);
    if (top > bottom || left > right) return;
    int height = bottom - top + 1;
    if (lines == 0 || lines > height) lines = height;
    Memory& mem = Pc.Mem();
    if (format.Kind == DisplayKind::Graphics256) {
        // In pixels: each character row is 8 pixel rows.
        int width = (right - left + 1) * 8;
        for (int i = 0; i < height * 8; ++i) {
            int y = up ? top * 8 + i : bottom * 8 + 7 - i;
            int source = up ? y + lines * 8 : y - lines * 8;
            bool inside = up ? source <= bottom * 8 + 7 : source >= top * 8;
            std::uint32_t target = 0xA0000 + y * 320 + left * 8;
            for (int x = 0; x < width; ++x) {
                mem.Write8(target + x,
                           inside ? mem.Read8(0xA0000 + source * 320 + left * 8 + x) : fill);
            }
        }
        return;
    }
    for (int i = 0; i < height; ++i) {
        int row = up ? top + i : bottom - i;
        int source = up ? row + lines : row - lines;
        bool inside = up ? source <= bottom : source >= top;
        for (int column = left; column <= right; ++column) {
            std::uint16_t cell = inside ? ReadCell(column, source) : MakeWord(fill, ' ');
            mem.Write16(format.MemoryBase + (row * format.Columns + column) * 2, cell);
        }
    }
}

void VideoBios::WriteTeletype(std::uint8_t character, std::uint8_t colour) {
    auto [column, row] = CursorPosition();
    int columns = Columns();
    int rows = Rows();
    switch (character) {
        case 0x07:
            return;
        case 0x08:
            if (column > 0) --column;
            break;
        case 0x0A:
            ++row;
            break;
        case 0x0D:
            column = 0;
            break;
        default:
            WriteCell(column, row, character, colour,
                      Pc.Video().Format().Kind == DisplayKind::Text);
            ++column;
            if (column >= columns) {
                column = 0;
                ++row;
            }
            break;
    }
    if (row >= rows) {
        // The new line takes the attribute found at the cursor.
        std::uint8_t fill = Pc.Video().Format().Kind == DisplayKind::Text
                                ? HighByte(ReadCell(column, rows - 1))
                                : 0;
        Scroll(1, true, fill, 0, 0, rows - 1, columns - 1);
        row = rows - 1;
    }
    SetCursorPosition(column, row);
}

void VideoBios::Call(Registers& r) {
    switch (r.AH()) {
        case 0x00:
            SetMode(r.AL() & 0x7F, (r.AL() & 0x80) == 0);
            break;
        case 0x01:
            Pc.Mem().SetBiosWord(CursorShapeField, r.CX);
            Pc.Video().SetCursorShape(r.CH() & 0x1F, r.CL() & 0x1F, (r.CH() & 0x20) != 0);
            break;
        case 0x02:
            SetCursorPosition(r.DL(), r.DH());
            break;
        case 0x03: {
            auto [column, row] = CursorPosition();
            r.DX = MakeWord(static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column));
            r.CX = Pc.Mem().BiosWord(CursorShapeField);
            break;
        }
        case 0x06:
        case 0x07:
            Scroll(r.AL(), r.AH() == 0x06, r.BH(), r.CH(), r.CL(), r.DH(), r.DL());
            break;
        case 0x08: {
            auto [column, row] = CursorPosition();
            r.AX = ReadCell(column, row);  // AH the attribute, AL the character
            break;
        }
        case 0x09:
        case 0x0A: {
            auto [column, row] = CursorPosition();
            for (int i = 0; i < r.CX; ++i) {
                WriteCell(column + i, row, r.AL(), r.BL(), r.AH() == 0x0A);
            }
            break;
        }
        case 0x0E:
            WriteTeletype(r.AL(), r.BL());
            break;
        case 0x0F:
            r.AX = MakeWord(static_cast<std::uint8_t>(Columns()), Mode());
            r.SetBH(0);
            break;
        case 0x11:
            if (r.AL() == 0x12) LoadTextFont(8);
            if (r.AL() == 0x14) LoadTextFont(16);
            break;
        case 0x12:
            if (r.BL() == 0x10) r.BX = 0x0003;
            break;
        case 0x1A:
            if (r.AL() == 0x00) {
                r.SetAL(0x1A);
                r.BX = 0x0008;
            }
            break;
        default:
            break;
    }
}

}  // namespace pc
