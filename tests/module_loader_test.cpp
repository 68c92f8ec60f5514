// The module loader on generated files: both layouts, the song's numbers and their rules, the
// sample records, the IFF strip, the heap blocks, and every way a load can fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intro/module/module_loader.h"
#include "pc/dos/runtime.h"
#include "pc/machine.h"
#include "pc/system.h"
#include "tests/support/module_builder.h"

namespace {

using intro::ReadSampleRecord;
using intro::SampleTable;
using test::MachineWithFiles;
using test::MachineWithModule;
using test::MakeSample;
using test::ModuleBuilder;

std::vector<std::uint8_t> SampleBytes(int n) {
    intro::SampleRecord record = ReadSampleRecord(SampleTable[n]);
    const std::uint8_t* data = pc::Pointer(intro::SampleData(SampleTable[n]));
    return {data, data + record.Length};
}

std::vector<std::uint8_t> Counting(std::size_t bytes, int from = 0) {
    std::vector<std::uint8_t> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(from + i);
    return data;
}

// Loads `bytes` as SONG.MOD without the header check, into a heap full of stale bytes.
std::unique_ptr<pc::Machine> MachineWithStaleHeap(const std::vector<std::uint8_t>& bytes) {
    auto machine = MachineWithFiles({{"SONG.MOD", bytes}});
    std::uint32_t start = machine->LoadedProgram().HeapStartSegment() * 16u;
    std::uint32_t end = machine->LoadedProgram().HeapEndSegment() * 16u;
    machine->Mem().Fill(start, 0xA5, end - start);
    intro::ModuleFileName.Assign("SONG.MOD");
    intro::LoadModuleFile(std::nullopt);
    return machine;
}

// Loads `bytes` as SONG.MOD without the header check and returns the exit code (-1: loaded).
int LoadExitCode(const std::vector<std::uint8_t>& bytes, pc::MachineSettings settings = {}) {
    settings.MemoryFiles["SONG.MOD"] = bytes;
    pc::Machine machine(settings);
    machine.LoadProgram();
    pc::StartRuntime();
    intro::StartMusicUnit();
    intro::ModuleFileName.Assign("SONG.MOD");
    return test::ExitCodeOf([] { intro::LoadModuleFile(std::nullopt); });
}

TEST(ModuleLoader, SignatureChoosesTheLayout) {
    struct Case {
        std::string Signature;
        std::string Type;
    };
    const std::vector<Case> cases = {
        {"M.K.", "31 M.K."},
        {"FLT4", "31 FLT4"},
        {"FLT8", "31 FLT8"},
        {"m.k.", "15     "},
        {"M.K ", "15     "},
        {"flt4", "15     "},
        {std::string(4, '\0'), "15     "},
        {"M!K!", "15     "},
    };
    for (const Case& c : cases) {
        auto machine = MachineWithModule(ModuleBuilder(c.Signature).Bytes());
        EXPECT_EQ(intro::ModuleType.View(), c.Type) << "signature " << c.Signature;
    }
}

TEST(ModuleLoader, ThirtyOneSampleLayoutFillsTheSong) {
    ModuleBuilder builder("M.K.");
    builder.Title("zorbi test\x01\x02")
        .SongLength(3)
        .TempoByte(125)
        .Orders({2, 0, 1, 2})
        .Sample(1, MakeSample(Counting(10), 40, 1, 3))
        .Sample(31, MakeSample(Counting(6, 100), 64))
        .Note(2, 63, 3, {0x1F, 0x123, 0xA, 0x5B});
    auto machine = MachineWithModule(builder.Bytes());

    std::string title("zorbi test\x01\x02", 12);
    title.resize(20, '\0');
    EXPECT_EQ(intro::SongTitle.View(), title);
    EXPECT_EQ(intro::SongLength, 3);
    EXPECT_EQ(intro::Tempo, 125);
    EXPECT_EQ(intro::HighestPattern, 2);
    EXPECT_EQ(intro::OrderList[0], 2);
    EXPECT_EQ(intro::OrderList[3], 2);

    intro::SampleRecord first = ReadSampleRecord(SampleTable[1]);
    EXPECT_EQ(first.Length, 10);
    EXPECT_EQ(first.BlockSize, 64);  // 10 + 63 rounded down to 16
    EXPECT_EQ(first.Volume, 40);
    EXPECT_EQ(first.LoopStart, 2);
    EXPECT_EQ(first.LoopLength, 4);  // (3 - 1) x 2
    EXPECT_EQ(first.Name.Size(), 22u);
    EXPECT_EQ(first.Name.View().substr(0, 11), "test sample");
    EXPECT_EQ(SampleBytes(1), Counting(10));
    EXPECT_EQ(SampleBytes(31), Counting(6, 100));

    // Notes as two words in the processor's byte order.
    pc::FarPtr note{static_cast<std::uint16_t>(intro::PatternTable[2].Offset + 63 * 16 + 12),
                    intro::PatternTable[2].Segment};
    EXPECT_EQ(pc::ReadWord(note), 0x1123);
    EXPECT_EQ(pc::ReadWord({static_cast<std::uint16_t>(note.Offset + 2), note.Segment}), 0xFA5B);
}

TEST(ModuleLoader, FifteenSampleLayoutFillsTheSongAndBlanksTheOtherSamples) {
    ModuleBuilder builder("");
    builder.Title("fifteen")
        .SongLength(2)
        .TempoByte(0)
        .Orders({1, 0})
        .Sample(1, MakeSample(Counting(8), 30))
        .Sample(15, MakeSample(Counting(4, 200), 70))
        .Note(1, 0, 0, {0x0F, 0x1AC, 0xC, 0x20});
    auto machine = MachineWithModule(builder.Bytes());

    EXPECT_EQ(intro::ModuleType.View(), "15     ");
    EXPECT_EQ(intro::SongTitle.View().substr(0, 8), std::string_view("fifteen\0", 8));
    EXPECT_EQ(intro::SongLength, 2);
    EXPECT_EQ(intro::Tempo, 120);
    EXPECT_EQ(intro::HighestPattern, 1);
    EXPECT_EQ(SampleBytes(1), Counting(8));
    EXPECT_EQ(SampleBytes(15), Counting(4, 200));
    EXPECT_EQ(ReadSampleRecord(SampleTable[15]).Volume, 64);
    pc::FarPtr note = intro::PatternTable[1];
    EXPECT_EQ(pc::ReadWord(note), 0x01AC);
    for (int n = 16; n <= 31; ++n) {
        intro::SampleRecord blank = ReadSampleRecord(SampleTable[n]);
        EXPECT_EQ(blank.Length, 0) << n;
        EXPECT_EQ(blank.Volume, 0) << n;
        EXPECT_EQ(blank.BlockSize, 48) << n;
        EXPECT_EQ(blank.Name.View(), std::string(21, ' ') + std::string(1, '\0')) << n;
    }
}

TEST(ModuleLoader, SongLengthReachesTheFirstPositionOfTheHighestPattern) {
    struct Case {
        std::uint8_t SongLength;
        std::vector<std::uint8_t> Orders;
        int Expected;
        int Highest;
    };
    std::vector<std::uint8_t> late(101, 0);
    late[100] = 7;
    const std::vector<Case> cases = {
        {0, {0}, 1, 0},             // 0 becomes at least 1
        {2, {0, 1, 2, 3}, 4, 3},    // raised to the highest pattern's position + 1
        {10, {0, 5, 1, 5}, 10, 5},  // already past its first position
        {1, {3, 0, 3}, 1, 3},       // the first position counts, not the last
        {200, {0, 1}, 200, 1},      // above 128 stays as it is
        {1, late, 101, 7},          // entries beyond the song length count too
    };
    for (const Case& c : cases) {
        auto machine =
            MachineWithModule(ModuleBuilder().SongLength(c.SongLength).Orders(c.Orders).Bytes());
        EXPECT_EQ(intro::SongLength, c.Expected) << "song length " << int{c.SongLength};
        EXPECT_EQ(intro::HighestPattern, c.Highest);
        for (int p = 0; p < 256; ++p) {
            EXPECT_EQ(intro::IsNone(intro::PatternTable[p]), p > c.Highest) << "pattern " << p;
        }
    }
}

TEST(ModuleLoader, TempoBelowSixteenBecomes120) {
    const std::vector<std::pair<std::uint8_t, int>> cases = {{0, 120}, {1, 120},   {15, 120},
                                                             {16, 16}, {125, 125}, {255, 255}};
    for (const auto& [tempo, expected] : cases) {
        for (std::string signature : {"M.K.", ""}) {
            auto machine = MachineWithModule(ModuleBuilder(signature).TempoByte(tempo).Bytes());
            EXPECT_EQ(intro::Tempo, expected) << int{tempo} << " layout '" << signature << "'";
        }
    }
}

TEST(ModuleLoader, VolumesAndLoopsAreClampedAndConverted) {
    struct Case {
        std::uint8_t Volume;
        std::uint16_t LoopStartWords;
        std::uint16_t LoopLengthWords;
        int ExpectedVolume;
        int ExpectedLoopStart;
        int ExpectedLoopLength;
    };
    const std::vector<Case> cases = {
        {64, 0, 0, 64, 0, 0},     {65, 5, 1, 64, 10, 0},          {255, 7, 2, 64, 14, 2},
        {0, 0x8000, 9, 0, 0, 16}, {12, 1, 0xFFFF, 12, 2, 0xFFFC},
    };
    ModuleBuilder builder;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        test::ModuleSample sample = MakeSample(Counting(20), cases[i].Volume,
                                               cases[i].LoopStartWords, cases[i].LoopLengthWords);
        builder.Sample(static_cast<int>(i) + 1, sample);
    }
    auto machine = MachineWithModule(builder.Bytes());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        intro::SampleRecord record = ReadSampleRecord(SampleTable[i + 1]);
        EXPECT_EQ(record.Volume, cases[i].ExpectedVolume) << "case " << i;
        EXPECT_EQ(record.LoopStart, cases[i].ExpectedLoopStart) << "case " << i;
        EXPECT_EQ(record.LoopLength, cases[i].ExpectedLoopLength) << "case " << i;
    }
}

TEST(ModuleLoader, IffHeaderIsStrippedWithinTheFirst128Positions) {
    struct Case {
        std::size_t Bytes;
        std::size_t TagAt;  // where "BODY" is written
        std::uint16_t LoopStartWords;
        std::size_t Removed;
        int ExpectedLoopStart;
    };
    const std::vector<Case> cases = {
        {40, 0, 10, 4, 16},        // at the start: the tag goes
        {300, 127, 100, 131, 69},  // the last position searched
        {300, 128, 100, 0, 200},   // one further: left alone
        {300, 127, 0, 131, 0},     // LoopStart 0 stays 0
        {300, 127, 25, 131, 0},    // a loop start inside the removed bytes becomes 0
        {130, 126, 0, 130, 0},     // the tag ends at the last byte: nothing is left
        {130, 127, 0, 0, 0},       // the tag would run past the data: not found
    };
    ModuleBuilder builder;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::vector<std::uint8_t> data = Counting(cases[i].Bytes, 1);
        std::copy_n("BODY", std::min<std::size_t>(4, cases[i].Bytes - cases[i].TagAt),
                    data.begin() + cases[i].TagAt);
        builder.Sample(static_cast<int>(i) + 1, MakeSample(data, 64, cases[i].LoopStartWords, 0));
    }
    // Two tags: the first one counts.
    std::vector<std::uint8_t> twice = Counting(100, 1);
    std::copy_n("BODY", 4, twice.begin() + 10);
    std::copy_n("BODY", 4, twice.begin() + 20);
    builder.Sample(20, MakeSample(twice));
    auto machine = MachineWithModule(builder.Bytes());

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        std::vector<std::uint8_t> data = Counting(c.Bytes, 1);
        std::copy_n("BODY", std::min<std::size_t>(4, c.Bytes - c.TagAt), data.begin() + c.TagAt);
        std::vector<std::uint8_t> kept(data.begin() + static_cast<std::ptrdiff_t>(c.Removed),
                                       data.end());
        EXPECT_EQ(SampleBytes(static_cast<int>(i) + 1), kept) << "case " << i;
        EXPECT_EQ(ReadSampleRecord(SampleTable[i + 1]).LoopStart, c.ExpectedLoopStart)
            << "case " << i;
    }
    EXPECT_EQ(ReadSampleRecord(SampleTable[20]).Length, 86);
    EXPECT_EQ(SampleBytes(20)[6], 'B');
}

TEST(ModuleLoader, LongSampleIsShortenedAndTheNextOneStillReadFromItsPlace) {
    ModuleBuilder builder;
    test::ModuleSample longest = MakeSample(Counting(131070, 3));
    builder.Sample(1, longest).Sample(2, MakeSample(Counting(16, 77)));
    auto machine = MachineWithModule(builder.Bytes());
    intro::SampleRecord record = ReadSampleRecord(SampleTable[1]);
    EXPECT_EQ(record.Length, intro::LongestSample);
    EXPECT_EQ(record.BlockSize, 65520);
    EXPECT_EQ(SampleBytes(1), Counting(intro::LongestSample, 3));
    EXPECT_EQ(SampleBytes(2), Counting(16, 77));
}

TEST(ModuleLoader, BytesMissingFromTheFileAreZero) {
    ModuleBuilder builder;
    builder.Orders({0, 1})
        .Note(1, 0, 0, {1, 0x1AC, 0, 0})
        .Note(1, 63, 3, {1, 0x1AC, 0, 0})
        .Sample(1, MakeSample(Counting(64, 1)));
    std::vector<std::uint8_t> whole = builder.Bytes();

    // The file ends 32 bytes into sample 1's data.
    std::vector<std::uint8_t> shortSample(whole.begin(), whole.end() - 32);
    {
        auto machine = MachineWithStaleHeap(shortSample);
        std::vector<std::uint8_t> expected = Counting(32, 1);
        expected.resize(64, 0);
        EXPECT_EQ(SampleBytes(1), expected);
    }
    // The file ends inside pattern 1, whose last row is gone.
    std::vector<std::uint8_t> shortPattern(whole.begin(), whole.begin() + 1084 + 1024 + 100);
    {
        auto machine = MachineWithStaleHeap(shortPattern);
        EXPECT_EQ(pc::ReadWord(intro::PatternTable[1]), 0x01AC);
        const std::uint8_t* pattern = pc::Pointer(intro::PatternTable[1]);
        EXPECT_TRUE(std::all_of(pattern + 100, pattern + 1024, [](auto b) { return b == 0; }));
        EXPECT_EQ(ReadSampleRecord(SampleTable[1]).Length, 64);
        EXPECT_EQ(SampleBytes(1), std::vector<std::uint8_t>(64, 0));
    }
}

TEST(ModuleLoader, BlocksComeFromTheHeapInFileOrder) {
    ModuleBuilder builder;
    builder.Orders({0, 1}).Sample(1, MakeSample(Counting(10))).Sample(2, MakeSample(Counting(100)));
    auto machine = MachineWithModule(builder.Bytes());
    auto linear = [](pc::FarPtr p) { return pc::Linear(p); };
    std::uint32_t origin = linear(pc::Machine::Current().ProgramRuntime().HeapOrigin());
    EXPECT_EQ(linear(intro::PatternTable[0]), origin);
    EXPECT_EQ(linear(intro::PatternTable[1]), origin + 1024);
    EXPECT_EQ(linear(SampleTable[1]), origin + 2048);
    EXPECT_EQ(linear(SampleTable[2]), origin + 2048 + 64);
    EXPECT_EQ(linear(SampleTable[3]), origin + 2048 + 64 + 160);
    // 29 more blocks of 48 bytes for the empty samples.
    std::uint32_t heap =
        (machine->LoadedProgram().HeapEndSegment() - machine->LoadedProgram().HeapStartSegment()) *
        16u;
    EXPECT_EQ(pc::MaxAvail(), heap - (2048 + 64 + 160 + 29 * 48));
}

TEST(ModuleLoader, ALoadAfterAnotherLeavesNothingOfTheFirst) {
    auto machine = MachineWithFiles(
        {{"BIG.MOD",
          ModuleBuilder().Orders({0, 1, 2, 3, 4}).Sample(5, MakeSample(Counting(50))).Bytes()},
         {"SMALL.MOD", ModuleBuilder("").Orders({0, 1}).Bytes()}});
    intro::ModuleFileName.Assign("BIG.MOD");
    intro::LoadModuleFile(std::nullopt);
    intro::ModuleFileName.Assign("SMALL.MOD");
    intro::LoadModuleFile(std::nullopt);
    EXPECT_EQ(intro::HighestPattern, 1);
    EXPECT_EQ(intro::ModuleType.View(), "15     ");
    EXPECT_TRUE(intro::IsNone(intro::PatternTable[2]));
    EXPECT_TRUE(intro::IsNone(intro::PatternTable[4]));
    EXPECT_EQ(ReadSampleRecord(SampleTable[5]).Length, 0);
    EXPECT_TRUE(intro::IsNone(SampleTable[0]));
}

TEST(ModuleLoaderFailure, MissingFileEndsWithTheNotFoundMessage) {
    auto machine = MachineWithFiles({});
    intro::ModuleFileName.Assign("NOSUCH.NED");
    EXPECT_EQ(test::ExitCodeOf([] { intro::LoadModuleFile(std::nullopt); }), 1);
    EXPECT_EQ(intro::LoaderMessage.View(), "NOSUCH.NED nicht gefunden!");
}

TEST(ModuleLoaderFailure, FileShorterThanTheHeaderIsNoModule) {
    std::vector<std::uint8_t> whole = ModuleBuilder().Bytes();
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1083}}) {
        auto machine = MachineWithFiles({{"SONG.MOD", {whole.begin(), whole.begin() + size}}});
        intro::ModuleFileName.Assign("SONG.MOD");
        EXPECT_EQ(test::ExitCodeOf([] { intro::LoadModuleFile(std::nullopt); }), 1) << size;
        EXPECT_EQ(intro::LoaderMessage.View(), "SONG.MOD ist kein MOD-File!") << size;
    }
    // 1,084 bytes are enough (all the rest is missing, so 0).
    EXPECT_EQ(LoadExitCode({whole.begin(), whole.begin() + 1084}), -1);
}

TEST(ModuleLoaderFailure, TooLittleMemoryNamesTheModuleFile) {
    // Three samples of 65,472 bytes need more than the smallest heap the program runs with.
    ModuleBuilder builder;
    for (int n = 1; n <= 3; ++n) builder.Sample(n, MakeSample(std::vector<std::uint8_t>(65472)));
    auto machine = MachineWithFiles({{"SONG.MOD", builder.Bytes()}}, pc::Runtime::MinimumHeap);
    intro::ModuleFileName.Assign("SONG.MOD");
    EXPECT_EQ(test::ExitCodeOf([] { intro::LoadModuleFile(std::nullopt); }), 1);
    EXPECT_EQ(intro::LoaderMessage.View(),
              "Zu wenig verf\x81gbarer Hauptspeicher f\x81r \"SONG.MOD\"!");
}

TEST(ModuleLoaderFailure, CheckedAllocTakesTheLargestFreeBlockExactly) {
    auto machine = MachineWithFiles({}, pc::Runtime::MinimumHeap);
    intro::ModuleFileName.Assign("X.NED");
    while (pc::MaxAvail() > 0xFFF0) intro::CheckedAlloc(0xFFF0);
    auto rest = static_cast<std::uint16_t>(pc::MaxAvail());
    EXPECT_EQ(test::ExitCodeOf([rest] { intro::CheckedAlloc(rest); }), -1);
    EXPECT_EQ(pc::MaxAvail(), 0u);
    EXPECT_EQ(test::ExitCodeOf([] { intro::CheckedAlloc(0); }), -1);
    EXPECT_EQ(test::ExitCodeOf([] { intro::CheckedAlloc(1); }), 1);
    EXPECT_EQ(intro::LoaderMessage.View(),
              "Zu wenig verf\x81gbarer Hauptspeicher f\x81r \"X.NED\"!");
}

bool ExitProcedureRan = false;

TEST(ModuleLoaderFailure, FailedReadSeekOrCloseStopsThroughTheRuntime) {
    struct Case {
        pc::DosFault Fault;
        int After;
        std::string Signature;
        int ExitCode;
    };
    const std::vector<Case> cases = {
        {pc::DosFault::Read, 0, "M.K.", 30},  // the header
        {pc::DosFault::Read, 1, "M.K.", 30},  // the first pattern
        {pc::DosFault::Read, 2, "M.K.", 30},  // sample 1
        {pc::DosFault::Seek, 0, "", 25},      // the 15-sample layout's move to its patterns
        {pc::DosFault::Close, 0, "M.K.", 6},
    };
    for (const Case& c : cases) {
        pc::MachineSettings settings;
        settings.MemoryFiles["SONG.MOD"] = ModuleBuilder(c.Signature).Bytes();
        settings.Fault = c.Fault;
        settings.FaultAfter = c.After;
        auto machine = std::make_unique<pc::Machine>(settings);
        ExitProcedureRan = false;
        int code = machine->RunProgram([] {
            pc::StartRuntime();
            pc::StartConsole();
            intro::StartMusicUnit();
            pc::AddExitProc([] { ExitProcedureRan = true; });
            intro::ModuleFileName.Assign("SONG.MOD");
            intro::LoadModuleFile(std::nullopt);
        });
        EXPECT_EQ(code, c.ExitCode) << "fault after " << c.After;
        EXPECT_TRUE(ExitProcedureRan);
        EXPECT_EQ(machine->ProgramRuntime().ErrorStopMessage(),
                  "Runtime error " + std::to_string(c.ExitCode) + ".");
        EXPECT_TRUE(intro::LoaderMessage.Empty());
    }
}

}  // namespace
