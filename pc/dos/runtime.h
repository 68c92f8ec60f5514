// The program's runtime library: what a 1992 compiler linked into every program and started
// before the program's own units. Its heap, its files, its exit procedures and error stop,
// its random numbers, its number conversion.
//
// Heap: the block between the end of the program's stack and the end of its memory. Blocks are
// handed out in paragraphs (16 bytes), at rising addresses, and never freed; MaxAvail is the
// largest free block, which is all that is left.
//
// Exit procedures: installed in a chain and run in the reverse order of installation on every
// end of the process (the normal end, Halt, and the error stop), each at most once.
//
// Error stop: an input/output error of a file operation ends the process: the exit procedures
// run, "Runtime error N." is written to the screen as one line, and the exit code is N, the
// DOS error code of the failed call (1Eh = 30 for a read fault, 19h = 25 for a seek error,
// 06h = 6 for a bad handle).
//
// Random numbers: a linear congruential generator, the same on every compiler:
// RandSeed := RandSeed x 134775813 + 1 (mod 2^32); Random(n) = (RandSeed x n) div 2^32.
// Randomize seeds it from the DOS time of day: RandSeed = CX x 65536 + DX of function 2Ch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/far_ptr.h"
#include "pc/system.h"

namespace pc {

class Machine;

class Runtime {
public:
    static constexpr std::uint32_t MinimumHeap = 190'000;
    static constexpr std::uint32_t MaximumHeap = 655'360;
    static constexpr std::uint16_t StackParagraphs = 8 * 1024 / 16;

    explicit Runtime(Machine& machine) : Pc(machine) {}

    // The runtime's start-up: takes the heap the loader left the program.
    void Start();

    std::uint32_t MaxAvail() const;
    FarPtr GetMem(std::uint16_t size);
    FarPtr HeapOrigin() const { return {0, HeapStart}; }

    void AddExitProc(void (*procedure)());
    // The code the process is ending with, for the exit procedures to see; 0 until then.
    std::uint8_t ExitCode = 0;
    // Ends the process with an exit code: exit procedures, then DOS.
    [[noreturn]] void Halt(std::uint8_t code);
    // The error stop.
    [[noreturn]] void RunError(std::uint8_t code);
    void RunExitProcedures();

    // Opens an existing file for reading; returns 0 or the DOS error code (no stop).
    std::uint16_t OpenForReading(FileVariable& file, std::string_view name);
    // Reads up to count bytes to buffer; returns the number read. A failure stops the program.
    std::uint16_t BlockRead(FileVariable& file, FarPtr buffer, std::uint16_t count);
    void Seek(FileVariable& file, std::uint32_t position);
    void Close(FileVariable& file);

    void Randomize();
    std::uint16_t Random(std::uint16_t n);
    std::uint32_t RandSeed = 0;

    // Decimal text to a 32-bit integer; errorPosition is 0 on success, else the 1-based
    // position of the first character that does not belong.
    static std::int32_t Val(std::string_view text, int& errorPosition);

    // The message of the last error stop, for the host to repeat.
    const std::string& ErrorStopMessage() const { return StopMessage; }

private:
    Machine& Pc;
    std::uint16_t HeapStart = 0;
    std::uint16_t HeapPointer = 0;
    std::uint16_t HeapEnd = 0;
    std::vector<void (*)()> ExitProcedures;
    std::string StopMessage;
};

}  // namespace pc
