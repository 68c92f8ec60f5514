// The machine as the program's code sees it, and all of it the program may use: the processor's
// port instructions, its interrupt flag, software interrupts and far jumps; memory at far
// addresses (the interrupt vector table is memory at 0000:0000); the polling loops; and the
// runtime library and console text driver the program is linked with (heap, files, Val, the
// error stop, the exit chain, random numbers, text output).
//
// A polling loop that waits for a device reads its port through ReadUntil; a loop that waits for
// a byte of memory that only an interrupt handler changes runs its passes through PollUntil.
// Both behave exactly like the loop written out read by read or pass by pass (the same reads, the
// same virtual time at the end), and let the machine skip stretches in which nothing can change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "pc/dos/short_string.h"
#include "pc/far_ptr.h"
#include "pc/registers.h"

namespace pc {

// The processor.
std::uint8_t In(std::uint16_t port);
void Out(std::uint16_t port, std::uint8_t value);
void Intr(std::uint8_t number, Registers& r);
void DisableInterrupts();
void EnableInterrupts();
bool InterruptsEnabled();
void SetInterruptFlag(bool enabled);
// A far jump, from which nothing returns. The processor's reset entry FFFF:0000 restarts the
// machine: the program and everything it set up are gone.
inline constexpr FarPtr ResetEntry{0x0000, 0xFFFF};
[[noreturn]] void FarJump(FarPtr target);

// Reads `port` until (value & mask) == expected and returns that value; no limit.
std::uint8_t ReadUntil(std::uint16_t port, std::uint8_t mask, std::uint8_t expected);
// The same with at most maxReads reads; nothing when none of them matched.
std::optional<std::uint8_t> ReadUntil(std::uint16_t port, std::uint8_t mask, std::uint8_t expected,
                                      std::uint32_t maxReads);

// Runs the passes of a polling loop over memory up to the first one whose safe point reaches the
// machine's next event (before it nothing can change what the loop reads), at most maxPasses;
// returns how many ran.
std::uint64_t RunPollingPasses(std::uint64_t maxPasses);

// Runs passes of a polling loop until done() is true, at most maxPasses times; returns whether
// it became true. done() must read only memory that interrupt handlers change.
template <typename Condition>
bool PollUntil(Condition done,
               std::uint64_t maxPasses = std::numeric_limits<std::uint64_t>::max()) {
    std::uint64_t passes = 0;
    for (;;) {
        if (done()) return true;
        if (passes >= maxPasses) return false;
        passes += RunPollingPasses(maxPasses - passes);
    }
}

// Memory at a far address.
std::uint8_t* Pointer(FarPtr address);
std::uint16_t ReadWord(FarPtr address);
void WriteWord(FarPtr address, std::uint16_t value);

// The far address of one of the program's own procedures.
FarPtr CodeAddress(HardwareHandler procedure);
// The program's data segment, where its global data lie.
std::uint16_t DataSegment();

// A block of the program's data segment that a device reads by physical address (the DMA
// controller reads the mixing ring there). The loader places the data segment (see
// MachineSettings::LoadSegment), so where such a block lies in physical memory depends on it,
// as on a real machine.
template <std::size_t Size>
class DataSegmentBlock {
public:
    static_assert(Size <= 0x10000);

    // The block's offset in the program's data segment.
    explicit constexpr DataSegmentBlock(std::uint16_t offset) : Offset(offset) {}

    FarPtr Address() const { return {Offset, DataSegment()}; }
    std::uint8_t* Data() const { return Pointer(Address()); }
    std::uint8_t& operator[](std::size_t index) const { return Data()[index]; }
    static constexpr std::size_t size() { return Size; }

private:
    std::uint16_t Offset;
};

// The runtime library. The start-ups come in the order the program's units come.
void StartRuntime();
void StartConsole();
// Ends the process with an exit code: the exit procedures, then DOS.
[[noreturn]] void Halt(std::uint8_t code);
// The error stop: "Runtime error N at ...", then the exit procedures and DOS.
[[noreturn]] void RunError(std::uint8_t code);
void AddExitProc(void (*procedure)());
// The code the process is ending with, for the exit procedures to see; 0 until then.
std::uint8_t ExitCode();
std::uint32_t MaxAvail();
FarPtr GetMem(std::uint16_t size);
void Randomize();
std::uint16_t Random(std::uint16_t n);
// Decimal text to a 32-bit integer; errorPosition is 0 on success, else the 1-based position of
// the first character that does not belong.
std::int32_t Val(std::string_view text, int& errorPosition);

// Files. An open (or not) file of the program.
struct FileVariable {
    std::uint16_t Handle = 0;
    bool IsOpen = false;
};
// Opens an existing file for reading; returns 0 or the DOS error code (no stop).
std::uint16_t OpenForReading(FileVariable& file, std::string_view name);
// Reads up to count bytes to buffer; returns the number read. A failure stops the program.
std::uint16_t BlockRead(FileVariable& file, FarPtr buffer, std::uint16_t count);
void Seek(FileVariable& file, std::uint32_t position);
void Close(FileVariable& file);

// The console text driver.
void ClrScr();
void Write(std::string_view text);
void Write(char c);
void WriteLn(std::string_view text = {});
void WriteNumber(long value);
std::uint8_t StartupVideoMode();
void SetDirectVideo(bool direct);

}  // namespace pc
