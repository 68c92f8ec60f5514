#include "pc/dos/console.h"

#include <string>

#include "pc/firmware/video_bios.h"
#include "pc/machine.h"

namespace pc {

namespace {

Registers Video(Machine& pc, std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0,
                std::uint16_t dx = 0) {
    Registers r;
    r.AX = ax;
    r.BX = bx;
    r.CX = cx;
    r.DX = dx;
    pc.Interrupt(0x10, r);
    return r;
}

}  // namespace

void Console::Start() {
    std::uint8_t mode = Video(Pc, 0x0F00).AL();
    if (!VideoBios::IsTextMode(mode)) {
        Video(Pc, 0x0003);
        mode = 3;
    }
    StartupVideoMode = mode;
    TextAttr = Video(Pc, 0x0800).AH() & 0x7F;
    Columns = Pc.Mem().BiosWord(VideoBios::ColumnsField);
    Rows = Pc.Mem().BiosByte(VideoBios::RowsField) + 1;
    DirectVideo = true;
}

void Console::ClrScr() {
    auto corner =
        MakeWord(static_cast<std::uint8_t>(Rows - 1), static_cast<std::uint8_t>(Columns - 1));
    Video(Pc, 0x0600, MakeWord(TextAttr, 0), 0, corner);
    Video(Pc, 0x0200, 0, 0, 0);
}

void Console::Write(std::string_view text) {
    Registers cursor = Video(Pc, 0x0300);
    int column = cursor.DL();
    int row = cursor.DH();
    auto corner =
        MakeWord(static_cast<std::uint8_t>(Rows - 1), static_cast<std::uint8_t>(Columns - 1));
    for (char c : text) {
        auto byte = static_cast<std::uint8_t>(c);
        switch (byte) {
            case 0x07:
                break;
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
                if (DirectVideo && VideoBios::IsTextMode(Pc.VideoBiosServices().Mode())) {
                    // Text memory as the driver finds it from the mode: monochrome at B000h.
                    std::uint32_t base = Pc.VideoBiosServices().Mode() == 0x07 ? Linear(MonoTextSegment, 0)
                                                                     : Linear(ColourTextSegment, 0);
                    std::uint32_t address = base + (row * Pc.VideoBiosServices().Columns() + column) * 2;
                    Pc.Mem().Write8(address, byte);
                    Pc.Mem().Write8(address + 1, TextAttr);
                } else {
                    Video(Pc, 0x0200, 0, 0,
                          MakeWord(static_cast<std::uint8_t>(row),
                                   static_cast<std::uint8_t>(column)));
                    Video(Pc, MakeWord(0x09, byte), TextAttr, 1);
                }
                if (++column >= Columns) {
                    column = 0;
                    ++row;
                }
                break;
        }
        if (row >= Rows) {
            Video(Pc, 0x0601, MakeWord(TextAttr, 0), 0, corner);
            row = Rows - 1;
        }
    }
    Video(Pc, 0x0200, 0, 0,
          MakeWord(static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column)));
}

void Console::WriteLn(std::string_view text) {
    Write(text);
    Write("\r\n");
}

void Console::WriteNumber(long value) {
    Write(std::to_string(value));
}

}  // namespace pc
