#include "pc/system.h"

#include <algorithm>

#include "pc/dos/console.h"
#include "pc/dos/runtime.h"
#include "pc/machine.h"

namespace pc {

namespace {

Machine& Pc() {
    return Machine::Current();
}
Runtime& Library() {
    return Pc().ProgramRuntime();
}
Console& Crt() {
    return Pc().ProgramConsole();
}

}  // namespace

std::uint8_t In(std::uint16_t port) {
    return Pc().In(port);
}
void Out(std::uint16_t port, std::uint8_t value) {
    Pc().Out(port, value);
}
void Intr(std::uint8_t number, Registers& r) {
    Pc().Interrupt(number, r);
}
void DisableInterrupts() {
    Pc().SetInterruptFlag(false);
}
void EnableInterrupts() {
    Pc().SetInterruptFlag(true);
}
bool InterruptsEnabled() {
    return Pc().InterruptFlag();
}
void SetInterruptFlag(bool enabled) {
    Pc().SetInterruptFlag(enabled);
}
void FarJump(FarPtr target) {
    Pc().Jump(target);
}

std::uint8_t ReadUntil(std::uint16_t port, std::uint8_t mask, std::uint8_t expected) {
    return Pc().InUntil(port, mask, expected, std::numeric_limits<std::uint64_t>::max()).Value;
}
std::optional<std::uint8_t> ReadUntil(std::uint16_t port, std::uint8_t mask, std::uint8_t expected,
                                      std::uint32_t maxReads) {
    Machine::PollResult result = Pc().InUntil(port, mask, expected, maxReads);
    if (!result.Matched) return std::nullopt;
    return result.Value;
}

std::uint64_t RunPollingPasses(std::uint64_t maxPasses) {
    Machine& machine = Pc();
    std::uint64_t run = std::min(machine.PassesBeforeNextEvent(), maxPasses);
    machine.Advance(static_cast<Nanoseconds>(run) * PollPassCost);
    machine.SafePoint();
    return run;
}

std::uint8_t* Pointer(FarPtr address) {
    return Pc().Mem().At(address);
}
std::uint16_t ReadWord(FarPtr address) {
    return Pc().Mem().Read16(Linear(address));
}
void WriteWord(FarPtr address, std::uint16_t value) {
    Pc().Mem().Write16(Linear(address), value);
}
FarPtr CodeAddress(HardwareHandler procedure) {
    return Pc().ProgramCodeAddress(procedure);
}
std::uint16_t DataSegment() {
    return Pc().LoadedProgram().DataSegment();
}

void StartRuntime() {
    Library().Start();
}
void StartConsole() {
    Crt().Start();
}
void Halt(std::uint8_t code) {
    Library().Halt(code);
}
void RunError(std::uint8_t code) {
    Library().RunError(code);
}
void AddExitProc(void (*procedure)()) {
    Library().AddExitProc(procedure);
}
std::uint8_t ExitCode() {
    return Library().ExitCode;
}
std::uint32_t MaxAvail() {
    return Library().MaxAvail();
}
FarPtr GetMem(std::uint16_t size) {
    return Library().GetMem(size);
}
void Randomize() {
    Library().Randomize();
}
std::uint16_t Random(std::uint16_t n) {
    return Library().Random(n);
}
std::int32_t Val(std::string_view text, int& errorPosition) {
    return Runtime::Val(text, errorPosition);
}

std::uint16_t OpenForReading(FileVariable& file, std::string_view name) {
    return Library().OpenForReading(file, name);
}
std::uint16_t BlockRead(FileVariable& file, FarPtr buffer, std::uint16_t count) {
    return Library().BlockRead(file, buffer, count);
}
void Seek(FileVariable& file, std::uint32_t position) {
    Library().Seek(file, position);
}
void Close(FileVariable& file) {
    Library().Close(file);
}

void ClrScr() {
    Crt().ClrScr();
}
void Write(std::string_view text) {
    Crt().Write(text);
}
void Write(char c) {
    Crt().Write(c);
}
void WriteLn(std::string_view text) {
    Crt().WriteLn(text);
}
void WriteNumber(long value) {
    Crt().WriteNumber(value);
}
std::uint8_t StartupVideoMode() {
    return Crt().StartupVideoMode;
}
void SetDirectVideo(bool direct) {
    Crt().DirectVideo = direct;
}

}  // namespace pc
