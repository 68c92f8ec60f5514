// Test support: the program on a test machine, whole or in parts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pc/hardware/keyboard.h"
#include "pc/machine.h"

namespace test {

inline constexpr pc::Key Escape{0x01, false};
// The top-row digit key for digit d (0..9).
constexpr pc::Key Digit(int d) {
    return {static_cast<std::uint8_t>(d == 0 ? 0x0B : d + 1), false};
}

struct TimedKey {
    double TimeMs;
    pc::Key Which;
    double HoldMs = 100;
};

// DOS's current directory for a test machine that must see no host folder: a path naming none,
// so that DOS finds only the machine's memory and extra files, whatever folder the test runs in
// (the default, ".", is the process's working directory).
inline const std::filesystem::path NoHostFolder;

// Schedules presses on the machine's keyboard.
void PressKeys(pc::Machine& machine, const std::vector<TimedKey>& keys);

// A machine with the program loaded but not started, current, for driving single operations.
std::unique_ptr<pc::Machine> LoadedMachine(const pc::MachineSettings& settings = {});

// The program's start-ups (runtime, console, the units) as the loader runs them.
void StartUnits();

// Runs the whole intro with the key timeline; returns the exit code.
int RunIntro(pc::Machine& machine, const std::vector<TimedKey>& keys);

// The text screen's rows as code page 437 bytes (all columns).
std::vector<std::string> TextRows(const pc::Machine& machine);

pc::Nanoseconds Ms(double ms);

}  // namespace test
