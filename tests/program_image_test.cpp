// The program's image: one call puts every module-level global of every unit of the intro back
// to its load-time value, so that a second run in the same process (a test after another, the
// page's power-cycle) starts exactly as the first did.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/headless/headless_host.h"
#include "host/session/options.h"
#include "intro/effects/particles.h"
#include "intro/effects/scroller.h"
#include "intro/flow/intro_main.h"
#include "intro/flow/setup_dialogue.h"
#include "intro/module/module_loader.h"
#include "intro/module/song.h"
#include "intro/player/mix_loop.h"
#include "intro/player/mixer.h"
#include "intro/player/pacing.h"
#include "intro/player/sequencer.h"
#include "intro/screen/keyboard_hook.h"
#include "intro/screen/vga_screen.h"
#include "intro/shared_state.h"
#include "intro/soundblaster/sb_setup.h"
#include "intro/soundblaster/sb_streaming.h"
#include "pc/machine.h"
#include "tests/support/bus_recorder.h"
#include "tests/support/intro_runs.h"
#include "tests/support/program_runs.h"

namespace {

// A global of the program and its bytes as the process started with them.
struct Global {
    std::string Name;
    const volatile std::uint8_t* Address;
    std::size_t Size;
    std::vector<std::uint8_t> LoadTime;

    std::vector<std::uint8_t> Now() const {
        std::vector<std::uint8_t> bytes(Size);
        for (std::size_t i = 0; i < Size; ++i) bytes[i] = Address[i];
        return bytes;
    }
};

template <typename T>
Global Entry(const char* name, T& object) {
    Global global{name, reinterpret_cast<const volatile std::uint8_t*>(&object), sizeof object, {}};
    global.LoadTime = global.Now();
    return global;
}

// Taken while the process starts, before any of the program's code has run: every global is
// constant-initialised, so these are the values of the program's image.
const std::vector<Global> Globals = {
    Entry("CosTable", intro::CosTable),
    Entry("Particles", intro::Particles),
    Entry("LineBuffer", intro::LineBuffer),
    Entry("BlankGlyph", intro::BlankGlyph),
    Entry("TextCursor", intro::TextCursor),
    Entry("CharCountdown", intro::CharCountdown),
    Entry("WavePhase", intro::WavePhase),
    Entry("WaveTable", intro::WaveTable),
    Entry("ColumnAddress", intro::ColumnAddress),
    Entry("RateAnswer", intro::RateAnswer),
    Entry("LoaderMessage", intro::LoaderMessage),
    Entry("ModuleFileName", intro::ModuleFileName),
    Entry("ModuleType", intro::ModuleType),
    Entry("SongTitle", intro::SongTitle),
    Entry("SongLength", intro::SongLength),
    Entry("Tempo", intro::Tempo),
    Entry("OrderList", intro::OrderList),
    Entry("HighestPattern", intro::HighestPattern),
    Entry("PatternTable", intro::PatternTable),
    Entry("SampleTable", intro::SampleTable),
    Entry("MixRate", intro::MixRate),
    Entry("SamplesPerTick", intro::SamplesPerTick),
    Entry("MixWritePos", intro::MixWritePos),
    Entry("SamplesAhead", intro::SamplesAhead),
    Entry("RepeatedLoops", intro::RepeatedLoops),
    Entry("WalkedLoop", intro::WalkedLoop),
    Entry("DmaQueuedBytes", intro::DmaQueuedBytes),
    Entry("PlayerNotStarted", intro::PlayerNotStarted),
    Entry("ChannelState", intro::ChannelState),
    Entry("OrderPos", intro::OrderPos),
    Entry("CurPattern", intro::CurPattern),
    Entry("RowIndex", intro::RowIndex),
    Entry("BreakFlag", intro::BreakFlag),
    Entry("TickCountdown", intro::TickCountdown),
    Entry("Speed", intro::Speed),
    Entry("SongEnded", intro::SongEnded),
    Entry("StepConstant", intro::StepConstant),
    Entry("EffectTable", intro::EffectTable),
    Entry("VibratoTable", intro::VibratoTable),
    Entry("LastScanCode", intro::LastScanCode),
    Entry("SavedKeyVector", intro::SavedKeyVector),
    Entry("ScreenBase", intro::ScreenBase),
    Entry("RowAddress", intro::RowAddress),
    Entry("BasePalette", intro::BasePalette),
    Entry("FadeTable", intro::FadeTable),
    Entry("FadeLevel", intro::FadeLevel),
    Entry("MasterVolume", intro::MasterVolume),
    Entry("SoundChoice", intro::SoundChoice),
    Entry("SbBasePort", intro::SbBasePort),
    Entry("MixRateText", intro::MixRateText),
    Entry("SbIrq", intro::SbIrq),
    Entry("SavedProbeVectors", intro::SavedProbeVectors),
    Entry("StreamActive", intro::StreamActive),
    Entry("StreamRingSize", intro::StreamRingSize),
    Entry("StreamBlockSize", intro::StreamBlockSize),
    Entry("NextBlockOffset", intro::NextBlockOffset),
    Entry("DmaAddress", intro::DmaAddress),
    Entry("DmaPage", intro::DmaPage),
    Entry("DmaCount", intro::DmaCount),
    Entry("BlockCount", intro::BlockCount),
    Entry("SplitPending", intro::SplitPending),
    Entry("SavedSbVector", intro::SavedSbVector),
};

// A run with the card, the music and every effect: the Sound Blaster found by its scan, rate
// 23000, the picture for a few seconds.
pc::MachineSettings MusicMachine() {
    pc::MachineSettings settings;
    settings.SoundCard.Present = true;
    settings.ExtraFiles["ZORBITEX.NED"] = std::filesystem::path(ZBX_BINARY_DIR) / "zorbitex.ned";
    return settings;
}
const std::vector<test::TimedKey> MusicKeys = {
    {2500, test::Digit(1)}, {3500, test::Digit(0)}, {4500, test::Digit(6)}, {9000, test::Escape}};

struct RunResult {
    int ExitCode;
    std::vector<std::string> Ports;
    std::uint64_t Samples;
};
RunResult RunOnce(const pc::MachineSettings& settings, const std::vector<test::TimedKey>& keys) {
    pc::Machine machine(settings);
    test::BusRecorder recorder(machine);
    int code = test::RunIntro(machine, keys);
    std::uint64_t samples = machine.SoundCard() ? machine.SoundCard()->SamplesProduced() : 0;
    return {code, recorder.PortLines(), samples};
}

TEST(ProgramImage, ReloadPutsEveryGlobalBackToItsLoadTimeBytes) {
    // The test programs' main reloads the image before each case.
    for (const Global& global : Globals) ASSERT_EQ(global.Now(), global.LoadTime) << global.Name;

    ASSERT_EQ(RunOnce(MusicMachine(), MusicKeys).ExitCode, 0);
    std::set<std::string> changed;
    for (const Global& global : Globals) {
        if (global.Now() != global.LoadTime) changed.insert(global.Name);
    }
    // The run leaves its marks in most of them (the setup's answers, the song, the tables).
    for (const char* name : {"SoundChoice", "MixRateText", "SongTitle", "PatternTable",
                             "ChannelState", "WaveTable", "BasePalette", "SavedSbVector"}) {
        EXPECT_TRUE(changed.count(name)) << name;
    }
    EXPECT_GT(changed.size(), Globals.size() / 2);

    intro::ReloadProgramImage();
    for (const Global& global : Globals) EXPECT_EQ(global.Now(), global.LoadTime) << global.Name;
}

// A run after other runs in the same process, the image reloaded before each, is the first run
// over again: the same port accesses at the same times, the same sound. Between them a run that
// ends in a loading error and one without a card leave the unit-private state in other shapes.
TEST(ProgramImage, RunAfterOtherRunsRepeatsTheFirst) {
    RunResult first = RunOnce(MusicMachine(), MusicKeys);
    ASSERT_EQ(first.ExitCode, 0);
    ASSERT_GT(first.Samples, 0u);

    intro::ReloadProgramImage();
    pc::MachineSettings noModule = MusicMachine();
    noModule.ExtraFiles.clear();
    noModule.DosDirectory = test::NoHostFolder;
    EXPECT_EQ(RunOnce(noModule, MusicKeys).ExitCode, 1);
    intro::ReloadProgramImage();
    EXPECT_EQ(RunOnce({}, {{2500, test::Digit(2)}, {6000, test::Escape}}).ExitCode, 0);

    intro::ReloadProgramImage();
    RunResult again = RunOnce(MusicMachine(), MusicKeys);
    EXPECT_EQ(again.ExitCode, first.ExitCode);
    EXPECT_EQ(again.Samples, first.Samples);
    EXPECT_TRUE(again.Ports == first.Ports) << "the port accesses differ";
}

// The DOS loader reads the image before the program runs, whatever the globals held.
std::uint16_t PortSeenAtStart = 0;
void RecordingMain() {
    PortSeenAtStart = intro::SbBasePort;
}

TEST(ProgramImage, TheLoaderReloadsTheImageBeforeTheProgramRuns) {
    intro::SbBasePort = 0x260;
    pc::Machine machine;
    EXPECT_EQ(machine.RunProgram({&RecordingMain, &intro::ReloadProgramImage}), 0);
    EXPECT_EQ(PortSeenAtStart, 0x220);
}

// Headless runs one after another in one process, as a page power-cycling its machine makes
// them: the same options give the same trace and sound every time.
TEST(ProgramImage, HeadlessRunsInOneProcessRepeat) {
    std::filesystem::path folder = test::ScratchFolder();
    auto run = [&](const std::string& keys, const std::string& name) {
        host::ParseResult parsed = host::ParseOptions({"--headless", "--keys", keys, "--trace",
                                                       (folder / (name + ".txt")).string(), "--wav",
                                                       (folder / (name + ".wav")).string()});
        EXPECT_TRUE(parsed.Error.empty()) << parsed.Error;
        EXPECT_EQ(host::RunHeadless(parsed.Parsed, ZBX_BINARY_DIR), 0) << name;
    };
    const std::string keys = "2500:1,3500:0,4500:6,9000:esc";
    run(keys, "first");
    run("2500:2,5000:esc", "between");
    run(keys, "again");
    auto bytes = [&](const std::string& file) { return test::ReadBytes(folder / file); };
    EXPECT_GT(bytes("first.wav").size(), 44u);
    EXPECT_TRUE(bytes("again.txt") == bytes("first.txt")) << "the traces differ";
    EXPECT_TRUE(bytes("again.wav") == bytes("first.wav")) << "the sound differs";
}

// The writable globals the intro's library defines, by unit (object file), as nm lists them:
// .data and .bss, not the read-only data of constants.
std::map<std::string, std::set<std::string>> WritableGlobals() {
    std::string command =
        "nm -C --defined-only --format=sysv " ZBX_BINARY_DIR "/intro/libzbx_intro.a 2>/dev/null";
    std::map<std::string, std::set<std::string>> globals;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return globals;
    std::string unit;
    char buffer[1024];
    const std::regex unitLine(R"(^Symbols from .*\[(.*)\.cpp\.o\]:)");
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        std::string line(buffer);
        std::smatch match;
        if (std::regex_search(line, match, unitLine)) {
            unit = match[1];
            continue;
        }
        // name | value | class | type | size | line | section
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '|');) fields.push_back(field);
        if (fields.size() < 7) continue;
        auto trim = [](std::string s) {
            s.erase(0, s.find_first_not_of(" \t\n"));
            s.erase(s.find_last_not_of(" \t\n") + 1);
            return s;
        };
        std::string name = trim(fields[0]);
        std::string section = trim(fields[6]);
        bool writable = section.rfind(".bss", 0) == 0 ||
                        (section.rfind(".data", 0) == 0 && section.rfind(".data.rel.ro", 0) != 0);
        if (!writable || name.rfind("intro::", 0) != 0 || name.find("guard variable") == 0) {
            continue;
        }
        globals[unit].insert(name.substr(name.rfind("::") + 2));
    }
    pclose(pipe);
    return globals;
}

// The source file of a unit of the intro, by its name.
std::string SourceOf(const std::string& unit) {
    namespace fs = std::filesystem;
    for (const fs::directory_entry& entry :
         fs::recursive_directory_iterator(fs::path(ZBX_SOURCE_DIR) / "intro")) {
        if (entry.path().filename() != unit + ".cpp") continue;
        std::ifstream file(entry.path());
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    return {};
}

// Every writable global of every unit, the unit-private ones too, is set by its unit's reload.
TEST(ProgramImage, EveryUnitReloadsEveryGlobalItDefines) {
    std::map<std::string, std::set<std::string>> globals = WritableGlobals();
    ASSERT_FALSE(globals.empty()) << "nm found no globals in the intro's library";
    std::size_t count = 0;
    for (const auto& [unit, names] : globals) {
        std::string source = SourceOf(unit);
        std::smatch reload;
        ASSERT_TRUE(std::regex_search(source, reload,
                                      std::regex(R"(void Reload\w+Globals\(\) \{\n([^]*?)\n\})")))
            << unit << " has globals but no reload";
        std::string body = reload[1];
        for (const std::string& name : names) {
            ++count;
            EXPECT_TRUE(std::regex_search(body, std::regex("\\b" + name + " = ")))
                << unit << ": " << name << " is not reloaded";
        }
    }
    EXPECT_GE(count, Globals.size());
}

}  // namespace
