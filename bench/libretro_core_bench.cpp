// The libretro core's costs, through the tests' frontend (the core opened with dlopen): a
// retro_run while the picture shows and the music plays (target: at most 0.3 ms on average, and
// no allocation; counted with a replaced operator new, the core's own included), saving a state,
// and loading one saved 10, 30 and 60 s into the intro (target at 60 s: at most 100 ms), which
// runs the machine again from power-on. The times are wall-clock: the machine runs on the core's
// own thread (the CPU column counts the calling thread's only).
#include <benchmark/benchmark.h>

#include <vector>

#include "tests/main/counted_allocations.h"
#include "tests/support/retro_frontend.h"

namespace {

// The dialogue answered by the options: Sound Blaster, detect, 23000 Hz.
std::map<std::string, std::string> Options() {
    return {{"zorbitex_setup", "options"}, {"zorbitex_time_of_day", "12:00:00"}};
}

void RunWhileThePictureShows(benchmark::State& state) {
    test::RetroFrontend f(Options());
    f.CopyPicture = false;
    // 14 s in: the picture, the scroller, the fountain and the music.
    f.RunFrames(1000);
    test::CountAllocations(true);
    std::int64_t frames = 0;
    for (auto _ : state) {
        f.RunFrame();
        ++frames;
    }
    test::CountAllocations(false);
    state.counters["allocations_per_frame"] =
        static_cast<double>(test::AllocationsCounted()) / static_cast<double>(frames);
    state.counters["picture_width"] = f.Width;
}
BENCHMARK(RunWhileThePictureShows)->Unit(benchmark::kMicrosecond);

// A state saved `state.range(0)` seconds in, loaded again and again.
void LoadAState(benchmark::State& state) {
    test::RetroFrontend f(Options());
    f.CopyPicture = false;
    f.RunFrames(static_cast<int>(static_cast<double>(state.range(0)) * 70.086));
    std::vector<std::uint8_t> saved(f.Core().SerializeSize());
    if (!f.Core().Serialize(saved.data(), saved.size())) state.SkipWithError("no state");
    for (auto _ : state) {
        if (!f.Core().Unserialize(saved.data(), saved.size())) state.SkipWithError("refused");
    }
    state.counters["state_bytes"] = static_cast<double>(saved.size());
}
BENCHMARK(LoadAState)->Arg(10)->Arg(30)->Arg(60)->Unit(benchmark::kMillisecond);

void SaveAState(benchmark::State& state) {
    test::RetroFrontend f(Options());
    f.CopyPicture = false;
    f.RunFrames(1000);
    std::vector<std::uint8_t> saved(f.Core().SerializeSize());
    for (auto _ : state) benchmark::DoNotOptimize(f.Core().Serialize(saved.data(), saved.size()));
}
BENCHMARK(SaveAState)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
