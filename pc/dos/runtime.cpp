#include "pc/dos/runtime.h"

#include <string>

#include "pc/dos/console.h"
#include "pc/firmware/video_bios.h"
#include "pc/machine.h"

namespace pc {

void Runtime::Start() {
    HeapStart = Pc.LoadedProgram().HeapStartSegment();
    HeapPointer = HeapStart;
    HeapEnd = Pc.LoadedProgram().HeapEndSegment();
    ExitCode = 0;
    ExitProcedures.clear();
    StopMessage.clear();
}

std::uint32_t Runtime::MaxAvail() const {
    return (std::uint32_t{HeapEnd} - HeapPointer) * 16;
}

FarPtr Runtime::GetMem(std::uint16_t size) {
    std::uint32_t paragraphs = (std::uint32_t{size} + 15) / 16;
    if (paragraphs * 16 > MaxAvail()) RunError(203);  // heap overflow
    FarPtr block{0, HeapPointer};
    HeapPointer = static_cast<std::uint16_t>(HeapPointer + paragraphs);
    return block;
}

void Runtime::AddExitProc(void (*procedure)()) {
    ExitProcedures.push_back(procedure);
}

void Runtime::RunExitProcedures() {
    // Each procedure leaves the chain before it runs, so one that ends the process again does
    // not run twice.
    while (!ExitProcedures.empty()) {
        void (*procedure)() = ExitProcedures.back();
        ExitProcedures.pop_back();
        procedure();
    }
}

void Runtime::Halt(std::uint8_t code) {
    ExitCode = code;
    RunExitProcedures();
    Registers r;
    r.AX = MakeWord(0x4C, code);
    Pc.Interrupt(0x21, r);
    throw ProcessEnded{code};  // not reached: DOS ends the process
}

void Runtime::RunError(std::uint8_t code) {
    ExitCode = code;
    RunExitProcedures();
    StopMessage = "Runtime error " + std::to_string(code) + ".";
    for (char c : StopMessage + "\r\n") {
        Registers r;
        r.AX = MakeWord(0x0E, static_cast<std::uint8_t>(c));
        r.BX = 0x0007;
        Pc.Interrupt(0x10, r);
    }
    Registers r;
    r.AX = MakeWord(0x4C, code);
    Pc.Interrupt(0x21, r);
    throw ProcessEnded{code};
}

std::uint16_t Runtime::OpenForReading(FileVariable& file, std::string_view name) {
    // The name goes to DOS as an ASCIIZ string in the program segment prefix's spare area.
    FarPtr buffer{0x80, Pc.LoadedProgram().PrefixSegment()};
    std::string asciiz(name.substr(0, 127));
    Pc.Mem().CopyIn(Linear(buffer), asciiz.c_str(), static_cast<std::uint32_t>(asciiz.size() + 1));
    Registers r;
    r.AX = 0x3D00;
    r.DS = buffer.Segment;
    r.DX = buffer.Offset;
    Pc.Interrupt(0x21, r);
    if (r.Carry) {
        file.IsOpen = false;
        return r.AX;
    }
    file.Handle = r.AX;
    file.IsOpen = true;
    return 0;
}

std::uint16_t Runtime::BlockRead(FileVariable& file, FarPtr buffer, std::uint16_t count) {
    if (!file.IsOpen) RunError(103);  // file not open
    Registers r;
    r.AX = 0x3F00;
    r.BX = file.Handle;
    r.CX = count;
    r.DS = buffer.Segment;
    r.DX = buffer.Offset;
    Pc.Interrupt(0x21, r);
    if (r.Carry) RunError(static_cast<std::uint8_t>(r.AX));
    return r.AX;
}

void Runtime::Seek(FileVariable& file, std::uint32_t position) {
    if (!file.IsOpen) RunError(103);
    Registers r;
    r.AX = 0x4200;
    r.BX = file.Handle;
    r.CX = static_cast<std::uint16_t>(position >> 16);
    r.DX = static_cast<std::uint16_t>(position);
    Pc.Interrupt(0x21, r);
    if (r.Carry) RunError(static_cast<std::uint8_t>(r.AX));
}

void Runtime::Close(FileVariable& file) {
    if (!file.IsOpen) RunError(103);
    Registers r;
    r.AX = 0x3E00;
    r.BX = file.Handle;
    Pc.Interrupt(0x21, r);
    file.IsOpen = false;
    if (r.Carry) RunError(static_cast<std::uint8_t>(r.AX));
}

void Runtime::Randomize() {
    Registers r;
    r.AX = 0x2C00;
    Pc.Interrupt(0x21, r);
    RandSeed = (std::uint32_t{r.CX} << 16) | r.DX;
}

std::uint16_t Runtime::Random(std::uint16_t n) {
    RandSeed = RandSeed * 134775813u + 1u;
    return static_cast<std::uint16_t>((std::uint64_t{RandSeed} * n) >> 32);
}

std::int32_t Runtime::Val(std::string_view text, int& errorPosition) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::int64_t value = 0;
    std::size_t digits = 0;
    for (; i < text.size(); ++i, ++digits) {
        char c = text[i];
        if (c < '0' || c > '9' || value > 0x7FFFFFFF) break;
        value = value * 10 + (c - '0');
    }
    if (i < text.size() || digits == 0 || value > 0x7FFFFFFF) {
        errorPosition = static_cast<int>(i) + 1;
        return 0;
    }
    errorPosition = 0;
    return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace pc
