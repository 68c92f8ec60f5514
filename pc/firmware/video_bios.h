// The video BIOS, interrupt 10h. The functions a DOS program of 1992 uses:
//
//   AH=00h set video mode AL (bit 7 set: keep the memory): clears the screen, loads the mode's
//          default DAC palette and attribute registers and the 8 x 16 font, homes the cursor.
//          Modes: 0, 1 (40 x 25 text), 2, 3 (80 x 25 text; 0 and 2 in grey), 7 (80 x 25
//          monochrome text), 13h (320 x 200, 256 colours). Other numbers are ignored.
//   AH=01h cursor shape CH (start line, bit 5 = off), CL (end line)
//   AH=02h set the cursor of page BH to row DH, column DL;  AH=03h read it (and the shape)
//   AH=06h / 07h scroll the window CH,CL..DH,DL up / down by AL lines (0 = clear), filling with
//          attribute BH (colour BH in mode 13h)
//   AH=08h read the character and attribute at the cursor (AL, AH)
//   AH=09h write character AL with attribute BL CX times at the cursor; AH=0Ah the same keeping
//          the attribute. In mode 13h both draw the 8 x 8 glyph in colour BL on colour 0.
//   AH=0Eh teletype output of AL (colour BL in mode 13h): bell, backspace, line feed and carriage
//          return act, other bytes are written and the cursor advances, wrapping and scrolling
//   AH=0Fh current mode (AL), columns (AH), page (BH)
//   AH=11h AL=12h / 14h load the 8 x 8 / 8 x 16 font in a text mode: 50 / 25 lines
//   AH=12h BL=10h and AH=1Ah AL=00h: report a VGA with colour display
// Only page 0 exists.
#pragma once

#include <array>
#include <cstdint>

#include "pc/registers.h"

namespace pc {

class Machine;

class VideoBios {
public:
    // The BIOS data area fields this BIOS keeps (offsets in segment 0040h).
    static constexpr std::uint16_t ModeField = 0x49;
    static constexpr std::uint16_t ColumnsField = 0x4A;
    static constexpr std::uint16_t PageSizeField = 0x4C;
    static constexpr std::uint16_t CursorField = 0x50;  // column, row of page 0
    static constexpr std::uint16_t CursorShapeField = 0x60;
    static constexpr std::uint16_t RowsField = 0x84;  // rows - 1
    static constexpr std::uint16_t CharHeightField = 0x85;

    explicit VideoBios(Machine& machine) : Pc(machine) {}

    void Call(Registers& r);

    void SetMode(std::uint8_t mode, bool clear = true);
    void LoadTextFont(int height);
    void WriteTeletype(std::uint8_t character, std::uint8_t colour);

    std::uint8_t Mode() const;
    int Columns() const;
    int Rows() const;
    static bool IsTextMode(std::uint8_t mode);

    static std::array<std::uint8_t, 768> DefaultPalette(std::uint8_t mode);

private:
    struct Cursor {
        int Column;
        int Row;
    };
    Cursor CursorPosition() const;
    void SetCursorPosition(int column, int row);
    void WriteCell(int column, int row, std::uint8_t character, std::uint8_t attribute,
                   bool keepAttribute);
    std::uint16_t ReadCell(int column, int row) const;
    void Scroll(int lines, bool up, std::uint8_t fill, int top, int left, int bottom, int right);
    void DrawGlyph(int column, int row, std::uint8_t character, std::uint8_t colour);

    Machine& Pc;
};

}  // namespace pc
