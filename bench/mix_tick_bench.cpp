// MixTick's speed: ticks of four playing channels, in samples mixed per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/play/player_program.h"
#include "intro/player/player.h"
#include "pc/machine.h"
#include "tests/support/module_builder.h"

namespace {

// Four channels with looped samples at four pitches, a note per channel every row.
std::vector<std::uint8_t> BusyModule() {
    test::ModuleBuilder builder;
    const std::uint16_t periods[4] = {428, 320, 254, 113};
    for (int n = 1; n <= 4; ++n) {
        builder.Sample(n, test::MakeSample(test::SawtoothBytes(8000, 16 + n * 8), 64, 1000, 3000));
    }
    for (int row = 0; row < 64; ++row) {
        for (int channel = 0; channel < 4; ++channel) {
            builder.Note(0, row, channel,
                         {static_cast<std::uint8_t>(channel + 1), periods[channel], 0, 0});
        }
    }
    return builder.Bytes();
}

// The song is `tune` when given, else `module`'s bytes.
std::unique_ptr<pc::Machine> Loaded(const std::string& rate, const std::filesystem::path& tune,
                                    const std::vector<std::uint8_t>& module) {
    pc::MachineSettings settings;
    if (tune.empty()) {
        settings.MemoryFiles["SONG.MOD"] = module;
    } else {
        settings.ExtraFiles["SONG.MOD"] = tune;
    }
    auto machine = std::make_unique<pc::Machine>(settings);
    play::LoadPlayerProgram(*machine);
    play::StartUnits();
    play::LoadModule("SONG.MOD");
    play::StartPlayer(rate);
    return machine;
}

void Run(benchmark::State& state, const std::string& rate, const std::filesystem::path& tune,
         const std::vector<std::uint8_t>& module = {}) {
    auto machine = Loaded(rate, tune, module);
    std::int64_t samples = 0;
    for (auto _ : state) {
        intro::MixTick();
        samples += intro::SamplesPerTick;
        // Our tune loops for ever; another module is started again at its end.
        if (intro::SongEnded) intro::InitPlayer();
    }
    state.SetItemsProcessed(samples);
    state.counters["audio_s_per_s"] = benchmark::Counter(
        static_cast<double>(samples) / std::stoi(rate), benchmark::Counter::kIsRate);
}

void BusyChannels(benchmark::State& state, const char* rate) {
    Run(state, rate, {}, BusyModule());
}

// A chip tune whose samples loop every few bytes, and the same song with long loops, at 23000 Hz.
void ChipTune(benchmark::State& state, std::uint16_t loopBytes) {
    Run(state, "23000", {}, test::ChipTuneModule(loopBytes));
}

void OurTune(benchmark::State& state, const char* rate) {
    std::filesystem::path tune = std::filesystem::path(ZBX_BINARY_DIR) / "zorbitex.ned";
    if (!std::filesystem::exists(tune)) {
        state.SkipWithError("zorbitex.ned has not been built");
        return;
    }
    Run(state, rate, tune);
}

BENCHMARK_CAPTURE(BusyChannels, 16000, "16000");
BENCHMARK_CAPTURE(BusyChannels, 23000, "23000");
BENCHMARK_CAPTURE(OurTune, 23000, "23000");
BENCHMARK_CAPTURE(ChipTune, loop2, 2);
BENCHMARK_CAPTURE(ChipTune, loop10, 10);
BENCHMARK_CAPTURE(ChipTune, loop32, 32);
BENCHMARK_CAPTURE(ChipTune, loop4096, 4096);

}  // namespace

BENCHMARK_MAIN();
