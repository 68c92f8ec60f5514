// The core's options, as the frontend's menu shows them, and what they make of the machine: how
// the setup dialogue is answered, and the time of day at power-on. They take effect at the next
// power-on (loading the core, or a reset), and a saved state keeps the ones it began with.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "host/libretro/libretro_api.h"
#include "host/session/options.h"

namespace host::libretro {

struct CoreSettings {
    // The dialogue waits for keys, or is answered from the three settings below.
    bool AnswerFromOptions = false;
    bool SoundBlaster = true;
    // The base port's choice: 0 to detect the card, 1..7 for 210h..270h (the dialogue's key).
    int PortChoice = 0;
    // The mixing rate's choice: 1..6 for 8000..23000 Hz (the dialogue's key).
    int RateChoice = 6;
    // The machine's clock at power-on in seconds after midnight (the fountain's random seed), or
    // none for the host's clock.
    std::optional<int> TimeOfDaySeconds;

    friend bool operator==(const CoreSettings&, const CoreSettings&) = default;
};

// The options for the frontend (RETRO_ENVIRONMENT_SET_VARIABLES), ended by {null, null}.
std::span<const ::libretro::Variable> OptionVariables();

// The settings from the options' values; `value` gives an option's value by key, or null. A
// value that is missing or not one of the option's own leaves that setting at its default.
CoreSettings ReadSettings(const std::function<const char*(const char*)>& value);

// Every choice a setting can take, for checking a saved state's.
inline constexpr int PortChoices = 8;  // 0..7
inline constexpr int RateChoices = 6;  // 1..6

// The dialogue's answers as keys a person types: the sound system at `firstMs`, and with the
// Sound Blaster the port 1000 ms and the rate 2000 ms later, each held 100 ms. At 2500 ms from
// power-on this is the headless host's --keys 2500:2 or --keys 2500:1,3500:P,4500:R.
std::vector<KeyPress> AnswerKeys(const CoreSettings& settings, std::int64_t firstMs);

// The moment the dialogue's answers go in when the options answer it.
inline constexpr std::int64_t AnswerFromOptionsMs = 2500;

}  // namespace host::libretro
