// The runtime library and the console text driver as the program calls them.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/dos/console.h"
#include "pc/machine.h"
#include "pc/dos/runtime.h"

namespace pc {

inline Runtime& System() {
    return Machine::Current().ProgramRuntime();
}
inline Console& Crt() {
    return Machine::Current().ProgramConsole();
}

// The start-ups, in the order the program's units come.
inline void StartRuntime() {
    System().Start();
}
inline void StartConsole() {
    Crt().Start();
}

[[noreturn]] inline void Halt(std::uint8_t code) {
    System().Halt(code);
}
inline void AddExitProc(void (*procedure)()) {
    System().AddExitProc(procedure);
}
inline std::uint8_t ExitCode() {
    return System().ExitCode;
}
inline std::uint32_t MaxAvail() {
    return System().MaxAvail();
}
inline FarPtr GetMem(std::uint16_t size) {
    return System().GetMem(size);
}

inline void Randomize() {
    System().Randomize();
}
inline std::uint16_t Random(std::uint16_t n) {
    return System().Random(n);
}

inline void ClrScr() {
    Crt().ClrScr();
}
inline void Write(std::string_view text) {
    Crt().Write(text);
}
inline void Write(char c) {
    Crt().Write(c);
}
inline void WriteLn(std::string_view text = {}) {
    Crt().WriteLn(text);
}
inline void WriteNumber(long value) {
    Crt().WriteNumber(value);
}
inline std::uint8_t StartupVideoMode() {
    return Crt().StartupVideoMode;
}
inline void SetDirectVideo(bool direct) {
    Crt().DirectVideo = direct;
}

}  // namespace pc
