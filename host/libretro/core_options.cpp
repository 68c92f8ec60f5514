#include "host/libretro/core_options.h"

#include <array>
#include <cstring>
#include <string>

namespace host::libretro {

namespace {

// Each option's key and its values, the first the default; the choice a value stands for is its
// place in the dialogue's own numbering.
struct Choice {
    const char* Value;
    int Number;
};

constexpr std::array<Choice, 2> SetupChoices{{{"keyboard", 0}, {"options", 1}}};
constexpr std::array<Choice, 2> SoundChoices{{{"soundblaster", 1}, {"none", 2}}};
constexpr std::array<Choice, PortChoices> PortList{{{"detect", 0},
                                                    {"210", 1},
                                                    {"220", 2},
                                                    {"230", 3},
                                                    {"240", 4},
                                                    {"250", 5},
                                                    {"260", 6},
                                                    {"270", 7}}};
constexpr std::array<Choice, RateChoices> RateList{
    {{"23000", 6}, {"20000", 5}, {"17000", 4}, {"14000", 3}, {"11000", 2}, {"8000", 1}}};

constexpr const char* SetupKey = "zorbitex_setup";
constexpr const char* SoundKey = "zorbitex_sound";
constexpr const char* PortKey = "zorbitex_port";
constexpr const char* RateKey = "zorbitex_rate";
constexpr const char* TimeKey = "zorbitex_time_of_day";
constexpr const char* FixedTime = "12:00:00";

constexpr std::array<::libretro::Variable, 6> Variables{{
    {SetupKey, "Setup dialogue (at power-on); keyboard|options"},
    {SoundKey, "Sound system, when the options answer; soundblaster|none"},
    {PortKey,
     "Sound Blaster base port, when the options answer; "
     "detect|210|220|230|240|250|260|270"},
    {RateKey, "Mixing rate in Hz, when the options answer; 23000|20000|17000|14000|11000|8000"},
    {TimeKey, "Time of day at power-on (seeds the fountain); host|12:00:00"},
    {nullptr, nullptr},
}};

template <std::size_t N>
std::optional<int> Lookup(const std::array<Choice, N>& choices, const char* value) {
    if (!value) return std::nullopt;
    for (const Choice& choice : choices) {
        if (std::strcmp(choice.Value, value) == 0) return choice.Number;
    }
    return std::nullopt;
}

}  // namespace

std::span<const ::libretro::Variable> OptionVariables() {
    return Variables;
}

CoreSettings ReadSettings(const std::function<const char*(const char*)>& value) {
    CoreSettings settings;
    settings.AnswerFromOptions = Lookup(SetupChoices, value(SetupKey)).value_or(0) == 1;
    settings.SoundBlaster = Lookup(SoundChoices, value(SoundKey)).value_or(1) == 1;
    settings.PortChoice = Lookup(PortList, value(PortKey)).value_or(settings.PortChoice);
    settings.RateChoice = Lookup(RateList, value(RateKey)).value_or(settings.RateChoice);
    const char* time = value(TimeKey);
    if (time && std::strcmp(time, FixedTime) == 0) {
        settings.TimeOfDaySeconds =
            ParseOptions({"--time-of-day", FixedTime}).Parsed.TimeOfDaySeconds;
    }
    return settings;
}

std::vector<KeyPress> AnswerKeys(const CoreSettings& settings, std::int64_t firstMs) {
    // Written as the headless host's key timeline and read by its parser, so that the keys are
    // the same to the nanosecond.
    std::string list = std::to_string(firstMs) + ":" + (settings.SoundBlaster ? "1" : "2");
    if (settings.SoundBlaster) {
        list += "," + std::to_string(firstMs + 1000) + ":" + std::to_string(settings.PortChoice);
        list += "," + std::to_string(firstMs + 2000) + ":" + std::to_string(settings.RateChoice);
    }
    ParseResult parsed = ParseOptions({"--keys", list});
    if (!parsed.Error.empty()) return {};
    return parsed.Parsed.Keys;
}

}  // namespace host::libretro
