// A long --keys timeline from the command line to the machine's key schedule: the options'
// parse and the session that schedules every press and release. Target: 10,000 keys (about the
// most one argument can hold) well under 0.5 s; the schedule kept in time order by a sort at
// every key took 3.5 s.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "host/session/options.h"
#include "host/session/session.h"

namespace {

// `count` presses 50 ms apart, in time order or (`shuffled`) each pair swapped.
std::string Timeline(int count, bool shuffled) {
    std::string keys;
    for (int i = 0; i < count; ++i) {
        int at = shuffled ? (i ^ 1) : i;
        keys += (keys.empty() ? "" : ",") + std::to_string(100 + at * 50) + ":a";
    }
    return keys;
}

void BM_KeysToTheSchedule(benchmark::State& state) {
    std::vector<std::string> arguments = {
        "--headless", "--keys", Timeline(static_cast<int>(state.range(0)), state.range(1) != 0)};
    for (auto _ : state) {
        host::ParseResult parsed = host::ParseOptions(arguments);
        host::Session session(parsed.Parsed, pc::MachineSettings{});
        benchmark::DoNotOptimize(session.Machine().Keys().NextEvent());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_KeysToTheSchedule)
    ->ArgsProduct({{1'000, 10'000}, {0, 1}})
    ->ArgNames({"keys", "shuffled"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
