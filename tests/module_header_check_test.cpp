// The intro's own load: the header sum against the value built from the shipped tune, the
// restart on any other sum, and the loader's failures on the program's way out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "intro/assets/module_check_value.h"
#include "intro/flow/intro_main.h"
#include "intro/module/module_loader.h"
#include "intro/shared_state.h"
#include "intro/soundblaster/sb_streaming.h"
#include "pc/dos/runtime.h"
#include "pc/machine.h"
#include "pc/system.h"
#include "tests/support/bus_recorder.h"
#include "tests/support/intro_runs.h"
#include "tests/support/module_builder.h"

namespace {

using test::ModuleBuilder;

bool ExitProcedureRan = false;

// Runs the program's start-ups, then LoadModule on SONG.MOD, on a machine holding `bytes`.
struct LoadRun {
    int ExitCode = -1;
    bool Reset = false;
};
LoadRun RunLoad(const std::vector<std::uint8_t>& bytes,
                std::vector<test::BusEvent>* events = nullptr) {
    pc::MachineSettings settings;
    settings.MemoryFiles["SONG.MOD"] = bytes;
    pc::Machine machine(settings);
    test::BusRecorder recorder(machine);
    ExitProcedureRan = false;
    LoadRun run;
    try {
        run.ExitCode = machine.RunProgram([] {
            pc::StartRuntime();
            intro::StartMusicUnit();
            pc::AddExitProc([] { ExitProcedureRan = true; });
            intro::ModuleFileName.Assign("SONG.MOD");
            intro::LoadModule();
        });
    } catch (const pc::MachineReset&) {
        run.Reset = true;
    }
    if (events) *events = recorder.Events;
    return run;
}

TEST(HeaderCheck, ModuleWithTheBuiltInSumLoads) {
    for (std::string signature : {"M.K.", ""}) {
        std::vector<std::uint8_t> bytes = ModuleBuilder(signature).Title("balanced").Bytes();
        test::BalanceHeaderSum(bytes, intro::ModuleCheckValue);
        LoadRun run = RunLoad(bytes);
        EXPECT_FALSE(run.Reset) << "layout '" << signature << "'";
        EXPECT_EQ(run.ExitCode, 0);
        EXPECT_TRUE(ExitProcedureRan);
    }
}

TEST(HeaderCheck, AnyOtherSumRestartsTheMachineAndRunsNothingOfTheProgram) {
    struct Case {
        std::string Signature;
        std::size_t ChangedByte;
        int Change;
    };
    // In the 15-sample layout the sum also covers the first 484 bytes of pattern data.
    const std::vector<Case> cases = {
        {"M.K.", 19, 1}, {"M.K.", 19, 255}, {"M.K.", 1083, 1}, {"", 700, 1}, {"", 1083, 128}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = ModuleBuilder(c.Signature).Bytes();
        test::BalanceHeaderSum(bytes, intro::ModuleCheckValue);
        bytes[c.ChangedByte] = static_cast<std::uint8_t>(bytes[c.ChangedByte] + c.Change);
        std::vector<test::BusEvent> events;
        LoadRun run = RunLoad(bytes, &events);
        EXPECT_TRUE(run.Reset) << "byte " << c.ChangedByte;
        EXPECT_FALSE(ExitProcedureRan);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().What, test::BusEvent::Kind::Reset);
        EXPECT_TRUE(intro::LoaderMessage.Empty());
    }
}

TEST(HeaderCheck, TheShippedTuneCarriesTheBuiltInSum) {
    std::filesystem::path tune = std::filesystem::path(ZBX_BINARY_DIR) / "zorbitex.ned";
    ASSERT_TRUE(std::filesystem::exists(tune));
    pc::MachineSettings settings;
    settings.ExtraFiles["ZORBITEX.NED"] = tune;
    auto machine = test::LoadedMachine(settings);
    pc::StartRuntime();
    intro::StartMusicUnit();
    intro::ModuleFileName.Assign(intro::MusicFileName);
    EXPECT_NO_THROW(intro::LoadModule());
    EXPECT_EQ(intro::ModuleType.View(), "31 M.K.");
}

// StartMusic on a machine without a card, with the program's exit procedure in place.
struct FailureRun {
    int ExitCode;
    std::vector<std::string> Screen;
};
FailureRun StartMusicOn(pc::MachineSettings settings) {
    pc::Machine machine(settings);
    int code = machine.RunProgram([] {
        test::StartUnits();
        pc::AddExitProc(&intro::ProgramExit);
        intro::SbBasePort = 0;
        intro::StartMusic("SONG.MOD");
    });
    return {code, test::TextRows(machine)};
}

bool ScreenShows(const std::vector<std::string>& rows, const std::string& text) {
    for (const std::string& row : rows) {
        if (row.find(text) != std::string::npos) return true;
    }
    return false;
}

TEST(LoaderFailure, MessageIsShownOnTheWayOutWithExitCodeOne) {
    ModuleBuilder big;
    for (int n = 1; n <= 3; ++n) big.Sample(n, test::MakeSample(std::vector<std::uint8_t>(65472)));
    std::vector<std::uint8_t> tooBig = big.Bytes();
    test::BalanceHeaderSum(tooBig, intro::ModuleCheckValue);
    struct Case {
        std::vector<std::uint8_t> File;  // empty: no file
        std::uint32_t Heap;
        std::string Message;
    };
    const std::vector<Case> cases = {
        {{}, 0, "SONG.MOD nicht gefunden!"},
        {std::vector<std::uint8_t>(1000, 1), 0, "SONG.MOD ist kein MOD-File!"},
        {tooBig, pc::Runtime::MinimumHeap,
         "Zu wenig verf\x81gbarer Hauptspeicher f\x81r \"SONG.MOD\"!"},
    };
    for (const Case& c : cases) {
        pc::MachineSettings settings;
        settings.DosDirectory = test::NoHostFolder;
        if (!c.File.empty()) settings.MemoryFiles["SONG.MOD"] = c.File;
        settings.HeapBytes = c.Heap;
        FailureRun run = StartMusicOn(settings);
        EXPECT_EQ(run.ExitCode, 1) << c.Message;
        EXPECT_TRUE(ScreenShows(run.Screen, c.Message)) << c.Message;
    }
}

TEST(LoaderFailure, FailedReadEndsThroughTheRuntimeErrorStop) {
    std::vector<std::uint8_t> bytes = ModuleBuilder().Bytes();
    test::BalanceHeaderSum(bytes, intro::ModuleCheckValue);
    pc::MachineSettings settings;
    settings.MemoryFiles["SONG.MOD"] = bytes;
    settings.Fault = pc::DosFault::Read;
    settings.FaultAfter = 1;  // the header read succeeds, the first pattern's fails
    FailureRun run = StartMusicOn(settings);
    EXPECT_EQ(run.ExitCode, 30);
    EXPECT_TRUE(ScreenShows(run.Screen, "Runtime error 30."));
}

}  // namespace
