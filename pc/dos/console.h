// The console text driver of the runtime: text output at a cursor inside a window, in one text
// attribute, either straight into text memory or through the video BIOS.
//
// Its start-up records the video mode in force as StartupVideoMode, switching to mode 3 first
// when that mode is not one of the text modes 0..3 and 7; takes the attribute of the character
// at the cursor, blink bit cleared, as the attribute of all later text; and takes the screen's
// size as its window. The window stays as measured then, whatever modes the program sets later.
//
// Output through the video BIOS (DirectVideo off): each call reads the cursor (function 03h);
// each character is written at the cursor with function 09h after a cursor move (02h); carriage
// return, line feed, backspace and bell are handled by the driver; a line feed or a wrap below
// the window scrolls it up by one line (function 06h) in the text attribute; at the end the
// cursor is set (02h).
#pragma once

#include <cstdint>
#include <string_view>

namespace pc {

class Machine;

class Console {
public:
    explicit Console(Machine& machine) : Pc(machine) {}

    void Start();

    std::uint8_t StartupVideoMode = 3;
    std::uint8_t TextAttr = 0x07;
    bool DirectVideo = true;

    void ClrScr();
    void Write(std::string_view text);
    void Write(char c) { Write(std::string_view(&c, 1)); }
    void WriteLn(std::string_view text = {});
    void WriteNumber(long value);

    int WindowColumns() const { return Columns; }
    int WindowRows() const { return Rows; }

private:
    Machine& Pc;
    int Columns = 80;
    int Rows = 25;
};

}  // namespace pc
