// A saved state of the core. It holds not the machine (its memory, its devices, the intro's own
// stack) but what made the run: the settings the machine was powered on with, every key that
// went to its keyboard and when, and the display start it had reached. Loading one runs the
// machine again from power-on to that display start, without showing it: the machine is
// deterministic, so the run is the same to the sample. A fingerprint of the machine at that
// display start, taken when the state was saved, is compared with the replay's.
//
// The bytes (all numbers little-endian):
//   0  8  "ZBXSTATE"
//   8  4  the format, 1
//  12 16  the core's version, zero-padded ASCII: a state of another version is refused
//  28  8  the display start reached, counted from 0 at power-on
//  36  8  the fingerprint at that display start
//  44  4  the time of day at power-on, seconds after midnight
//  48  4  the setup dialogue's answers: by keyboard (0) or options (1); sound system (1 Sound
//         Blaster, 2 none); port (0 detect, 1..7 210h..270h); rate (1..6, 8000..23000 Hz)
//  52  4  the number of keys logged, at most MaxLoggedKeys
//  56     the keys, 10 bytes each: the virtual time in ns (8), the scan code (1), and 1 for a
//         press or 0 for a release, plus 2 for an extended key (1)
// and zeros to StateSize, the size of every state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/libretro/core_options.h"
#include "pc/hardware/keyboard.h"
#include "pc/time.h"

namespace host::libretro {

struct LoggedKey {
    pc::Nanoseconds Time;
    pc::Key Which;
    bool Down;

    friend bool operator==(const LoggedKey&, const LoggedKey&) = default;
};

struct RunRecord {
    // As the machine was powered on: TimeOfDaySeconds is the clock it was given.
    CoreSettings Settings;
    std::vector<LoggedKey> Keys;  // in the order they went to the keyboard
    std::int64_t Frame = 0;
    std::uint64_t Fingerprint = 0;

    friend bool operator==(const RunRecord&, const RunRecord&) = default;
};

// A run holds at most this many key changes (presses and releases); past it, its state can no
// longer be saved (a person pressing a key a second for half an hour).
inline constexpr std::size_t MaxLoggedKeys = 2048;
inline constexpr std::size_t StateHeaderSize = 56;
inline constexpr std::size_t LoggedKeySize = 10;
inline constexpr std::size_t StateSize = StateHeaderSize + MaxLoggedKeys * LoggedKeySize;

// The latest display start and key time a state may name: those of the latest time an option
// may name (about 11.6 days of virtual time), a little more for a key's release.
inline constexpr pc::Nanoseconds LatestStateTime = (LatestOptionMs + 10'000) * pc::Millisecond;

// Writes the record into `out` (at least StateSize bytes; the rest zero). The record must hold
// at most MaxLoggedKeys keys.
void WriteState(const RunRecord& record, std::string_view coreVersion, std::span<std::uint8_t> out);

struct StateReading {
    std::optional<RunRecord> Record;
    std::string Problem;  // why there is none
};

// Reads a state written by WriteState for `coreVersion`; anything else (another version, bytes
// that cannot be a state) is refused with the reason, never half read.
StateReading ReadState(std::span<const std::uint8_t> bytes, std::string_view coreVersion);

// A fingerprint of bytes, to be combined: FNV-1a over 64-bit words.
class Fingerprint {
public:
    void Add(std::span<const std::uint8_t> bytes);
    void Add(std::uint64_t value);
    std::uint64_t Value() const { return Hash; }

private:
    std::uint64_t Hash = 14695981039346656037ull;
};

}  // namespace host::libretro
