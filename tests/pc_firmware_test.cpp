// The firmware and DOS as a program uses them: video modes and their palettes, teletype output,
// files, vectors, the heap, random numbers, the exit chain and the error stop, the console.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "pc/dos/console.h"
#include "pc/dos/dos.h"
#include "pc/dos/runtime.h"
#include "pc/firmware/video_bios.h"
#include "pc/hardware/monitor.h"
#include "pc/machine.h"
#include "pc/system.h"
#include "tests/support/intro_runs.h"
#include "tests/support/program_runs.h"

namespace {

pc::Registers Call(std::uint8_t number, std::uint16_t ax, std::uint16_t bx = 0,
                   std::uint16_t cx = 0, std::uint16_t dx = 0) {
    pc::Registers r;
    r.AX = ax;
    r.BX = bx;
    r.CX = cx;
    r.DX = dx;
    pc::Intr(number, r);
    return r;
}

TEST(VideoBios, ModeSetLoadsTheModesDefaultPalette) {
    pc::Machine machine;
    Call(0x10, 0x0013);
    const auto& dac = machine.Video().Dac();
    auto entry = [&](int i) {
        return std::array<int, 3>{dac[i * 3], dac[i * 3 + 1], dac[i * 3 + 2]};
    };
    EXPECT_EQ(entry(7), (std::array<int, 3>{42, 42, 42}));
    EXPECT_EQ(entry(15), (std::array<int, 3>{63, 63, 63}));
    EXPECT_EQ(entry(31), (std::array<int, 3>{63, 63, 63}));  // end of the grey ramp
    EXPECT_EQ(entry(32), (std::array<int, 3>{0, 0, 63}));    // the hue rings start at blue
    EXPECT_EQ(entry(40), (std::array<int, 3>{63, 0, 0}));
    EXPECT_EQ(entry(255), (std::array<int, 3>{0, 0, 0}));
    Call(0x10, 0x0003);
    // Text: the EGA palette, brown at 14h, reached through the attribute controller.
    EXPECT_EQ(entry(0x14), (std::array<int, 3>{42, 21, 0}));
    EXPECT_EQ(machine.Video().AttributeRegister(6), 0x14);
    EXPECT_EQ(entry(0x3F), (std::array<int, 3>{63, 63, 63}));
}

TEST(VideoBios, FiftyLineFontAndBackTo25WithAModeSet) {
    pc::MachineSettings settings;
    settings.Video = {3, true};
    pc::Machine machine(settings);
    EXPECT_EQ(machine.VideoBiosServices().Rows(), 50);
    EXPECT_EQ(machine.Video().Format().CharHeight, 8);
    Call(0x10, 0x0003);
    EXPECT_EQ(machine.VideoBiosServices().Rows(), 25);
    EXPECT_EQ(machine.Video().Format().CharHeight, 16);
}

// A mode set clears the screen unless AL bit 7 asks it to keep memory, in text and in mode 13h.
TEST(VideoBios, ModeSetKeepsMemoryWhenAlBit7IsSet) {
    struct Case {
        std::uint16_t Ax;
        std::uint32_t Address;
        std::uint16_t Cleared;  // the word a clearing mode set leaves there
    };
    const Case cases[] = {{0x0003, 0xB8000 + 2 * 80 * 12, 0x0720},
                          {0x0013, 0xA0000 + 320 * 100, 0x0000}};
    for (const Case& c : cases) {
        pc::Machine machine;
        Call(0x10, c.Ax);
        machine.Mem().Write16(c.Address, 0x4E41);
        Call(0x10, c.Ax | 0x0080);
        EXPECT_EQ(machine.Mem().Read16(c.Address), 0x4E41) << std::hex << c.Ax;
        EXPECT_EQ(machine.Mem().BiosByte(0x49), c.Ax & 0x7F) << "the mode is set all the same";
        Call(0x10, c.Ax);
        EXPECT_EQ(machine.Mem().Read16(c.Address), c.Cleared) << std::hex << c.Ax;
    }
}

// The monitor's cursor blinks with a period of 16 frames, on for the first 8; characters with
// the blink attribute with a period of 32, shown for the first 16.
TEST(Monitor, CursorAndBlinkingCharactersBlinkAtTheirPeriods) {
    pc::Machine machine;
    Call(0x10, 0x0003);                          // cursor at 0:0, blink enabled
    machine.Mem().Write16(0xB8000, 0x0720);      // a blank under the cursor
    machine.Mem().Write16(0xB8000 + 4, 0x87DB);  // a blinking full block at column 2
    const pc::VgaTiming& timing = machine.Video().Timing();
    int cursorLine = machine.Video().CursorStartLine();
    for (int frame = 0; frame < 64; ++frame) {
        machine.Advance(timing.LineStart(frame, 200) - machine.Now());
        pc::IndexedImage image = pc::CaptureScreen(machine);
        auto lit = [&](int x, int y) { return image.Pixels[y * image.Width + x] != 0; };
        EXPECT_EQ(lit(3, cursorLine), frame % 16 < 8) << "cursor, frame " << frame;
        EXPECT_EQ(lit(2 * 9 + 3, 8), frame % 32 < 16) << "blinking block, frame " << frame;
    }
}

TEST(VideoBios, TeletypeInMode13hDrawsTheGlyphInTheColour) {
    pc::Machine machine;
    Call(0x10, 0x0013);
    Call(0x10, 0x0E33, 0x0007);  // "3" in colour 7
    std::set<int> colours;
    int ink = 0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            std::uint8_t p = machine.Mem().Read8(0xA0000 + y * 320 + x);
            colours.insert(p);
            ink += p == 7;
        }
    }
    EXPECT_EQ(colours, (std::set<int>{0, 7}));
    EXPECT_GT(ink, 8);
    EXPECT_EQ(machine.Mem().BiosWord(pc::VideoBios::CursorField), 0x0001);
}

TEST(VideoBios, StartUpScreenEndsWithThePromptAndTheCommand) {
    pc::Machine machine;
    std::vector<std::string> rows = test::TextRows(machine);
    auto cursor = machine.Mem().BiosWord(pc::VideoBios::CursorField);
    int row = cursor >> 8;
    ASSERT_GT(row, 0);
    EXPECT_EQ(rows[row - 1].substr(0, 27), "C:\\INTROS\\ZORBITEX>zorbitex");
    EXPECT_EQ(cursor & 0xFF, 0);
    EXPECT_EQ(machine.Mem().Read8(0xB8000 + row * 160 + 1), 0x07);  // attribute at the cursor
}

class DosFiles : public ::testing::Test {
protected:
    void SetUp() override {
        Folder = test::ScratchFolder();
        std::ofstream(Folder / "Song.Ned", std::ios::binary) << "0123456789";
    }
    std::filesystem::path Folder;
};

TEST_F(DosFiles, NamesResolveOnlyAsPlainNamesInTheFolder) {
    struct Case {
        const char* Name;
        std::uint16_t Error;  // 0 = found
    };
    const Case cases[] = {{"SONG.NED", 0},
                          {"song.ned", 0},
                          {"song.mod", pc::Dos::FileNotFound},
                          {"..\\song.ned", pc::Dos::PathNotFound},
                          {"../song.ned", pc::Dos::PathNotFound},
                          {"C:SONG.NED", pc::Dos::PathNotFound},
                          {"/etc/passwd", pc::Dos::PathNotFound},
                          {"longername.ned", pc::Dos::PathNotFound},
                          {"song.nedx", pc::Dos::PathNotFound},  // four letters after the dot
                          {"so ng.ned", pc::Dos::PathNotFound},
                          {"", pc::Dos::PathNotFound}};
    for (const Case& c : cases) {
        std::uint16_t error = 0;
        auto path = pc::Dos::Resolve(Folder, {}, c.Name, error);
        EXPECT_EQ(path.has_value(), c.Error == 0) << c.Name;
        if (!path) {
            EXPECT_EQ(error, c.Error) << c.Name;
        }
    }
}

// A file offered under a DOS name is found by it; a folder offered so is no file to open.
TEST_F(DosFiles, OfferedFilesMustBeFiles) {
    std::filesystem::create_directories(Folder / "sub");
    const std::map<std::string, std::filesystem::path> offered = {{"TUNE.MOD", Folder / "Song.Ned"},
                                                                  {"DIR.MOD", Folder / "sub"}};
    std::uint16_t error = 0;
    EXPECT_EQ(pc::Dos::Resolve(Folder, offered, "tune.mod", error), Folder / "Song.Ned");
    EXPECT_FALSE(pc::Dos::Resolve(Folder, offered, "dir.mod", error).has_value());
    EXPECT_EQ(error, pc::Dos::FileNotFound);
}

TEST_F(DosFiles, OpenReadSeekClose) {
    pc::MachineSettings settings;
    settings.DosDirectory = Folder;
    pc::Machine machine(settings);
    machine.LoadProgram();
    pc::StartRuntime();
    pc::FileVariable file;
    ASSERT_EQ(pc::OpenForReading(file, "song.ned"), 0);
    pc::FarPtr buffer{0, 0x3000};
    EXPECT_EQ(pc::BlockRead(file, buffer, 4), 4);
    EXPECT_EQ(machine.Mem().Read8(0x30003), '3');
    pc::Seek(file, 8);
    EXPECT_EQ(pc::BlockRead(file, buffer, 100),
              2);  // a short read is no error
    EXPECT_EQ(machine.Mem().Read8(0x30000), '8');
    pc::Close(file);
    pc::FileVariable missing;
    EXPECT_EQ(pc::OpenForReading(missing, "nothere.ned"), pc::Dos::FileNotFound);
}

// Each fault ends the program through the error stop: exit procedures, one line, the code.
bool ExitProcedureRan = false;
pc::FileVariable FaultyFile;
void ReadTwice() {
    pc::StartRuntime();
    pc::StartConsole();
    pc::AddExitProc([] { ExitProcedureRan = true; });
    pc::OpenForReading(FaultyFile, "SONG.NED");
    pc::BlockRead(FaultyFile, {0, 0x3000}, 2);
    pc::Seek(FaultyFile, 1);
    pc::Close(FaultyFile);
}

TEST_F(DosFiles, FaultsEndTheProgramThroughTheErrorStop) {
    struct Case {
        pc::DosFault Fault;
        int Code;
    };
    for (Case c : {Case{pc::DosFault::Read, 30}, Case{pc::DosFault::Seek, 25},
                   Case{pc::DosFault::Close, 6}}) {
        pc::MachineSettings settings;
        settings.DosDirectory = Folder;
        settings.Fault = c.Fault;
        pc::Machine machine(settings);
        ExitProcedureRan = false;
        EXPECT_EQ(machine.RunProgram(&ReadTwice), c.Code);
        EXPECT_TRUE(ExitProcedureRan);
        EXPECT_EQ(machine.ProgramRuntime().ErrorStopMessage(),
                  "Runtime error " + std::to_string(c.Code) + ".");
    }
}

TEST(Dos, GetAndSetVector) {
    pc::Machine machine;
    pc::Registers r;
    r.AX = 0x2560;
    r.DS = 0x1234;
    r.DX = 0x5678;
    pc::Intr(0x21, r);
    pc::Registers get = Call(0x21, 0x3560);
    EXPECT_EQ(get.ES, 0x1234);
    EXPECT_EQ(get.BX, 0x5678);
    EXPECT_EQ(machine.Mem().ReadFar(0x60 * 4), (pc::FarPtr{0x5678, 0x1234}));
}

TEST(Dos, TimeOfDayFollowsTheClock) {
    pc::MachineSettings settings;
    settings.TimeOfDaySeconds = 23 * 3600 + 59 * 60 + 59;
    pc::Machine machine(settings);
    machine.Advance(1500 * pc::Millisecond);
    pc::Registers r = Call(0x21, 0x2C00);
    EXPECT_EQ(r.CH(), 0);  // past midnight
    EXPECT_EQ(r.CL(), 0);
    EXPECT_EQ(r.DH(), 0);
    EXPECT_EQ(r.DL(), 50);
}

TEST(Runtime, HeapHandsOutParagraphsUntilItIsGone) {
    pc::MachineSettings settings;
    settings.HeapBytes = 200'000;
    pc::Machine machine(settings);
    machine.LoadProgram();
    pc::StartRuntime();
    EXPECT_EQ(pc::MaxAvail(), 200'000u);
    pc::FarPtr first = pc::GetMem(1000);
    pc::FarPtr second = pc::GetMem(10);
    EXPECT_EQ(pc::Linear(second) - pc::Linear(first), 1008u);
    EXPECT_EQ(pc::MaxAvail(), 200'000u - 1008 - 16);
}

TEST(Runtime, DefaultHeapIsAllThatIsLeftBelow640K) {
    pc::Machine machine;
    machine.LoadProgram();
    pc::StartRuntime();
    EXPECT_GE(pc::MaxAvail(), pc::Runtime::MinimumHeap);
    EXPECT_EQ(pc::Linear(pc::FarPtr{0, machine.LoadedProgram().HeapEndSegment()}), 0xA0000u);
}

TEST(Runtime, RandomIsTheDocumentedGenerator) {
    pc::MachineSettings settings;
    settings.TimeOfDaySeconds = 12 * 3600;
    pc::Machine machine(settings);
    machine.LoadProgram();
    pc::Randomize();
    EXPECT_EQ(pc::Machine::Current().ProgramRuntime().RandSeed,
              0x0C000000u);  // 12:00:00.00 as CX:DX
    std::uint32_t seed = pc::Machine::Current().ProgramRuntime().RandSeed;
    for (int i = 0; i < 100; ++i) {
        seed = seed * 134775813u + 1u;
        std::uint16_t expected = static_cast<std::uint16_t>((std::uint64_t{seed} * 800) >> 32);
        ASSERT_EQ(pc::Random(800), expected);
    }
}

TEST(Runtime, ValReadsDecimalText) {
    int error = 0;
    EXPECT_EQ(pc::Runtime::Val("23000", error), 23000);
    EXPECT_EQ(error, 0);
    pc::Runtime::Val("12x", error);
    EXPECT_EQ(error, 3);
    pc::Runtime::Val("", error);
    EXPECT_NE(error, 0);
}

std::vector<int> ExitOrder;
void ExitChainProgram() {
    pc::StartRuntime();
    pc::AddExitProc([] { ExitOrder.push_back(1); });
    pc::AddExitProc([] {
        ExitOrder.push_back(2);
        pc::Halt(9);  // an exit procedure that ends the process again
    });
    pc::Halt(5);
}

TEST(Runtime, ExitProceduresRunInReverseOrderOnce) {
    ExitOrder.clear();
    pc::Machine machine;
    EXPECT_EQ(machine.RunProgram(&ExitChainProgram), 9);
    EXPECT_EQ(ExitOrder, (std::vector<int>{2, 1}));
}

TEST(Console, StartUpInAGraphicsModeSwitchesToMode3) {
    pc::MachineSettings settings;
    settings.Video = {0x13, false};
    pc::Machine machine(settings);
    machine.LoadProgram();
    pc::StartConsole();
    EXPECT_EQ(pc::StartupVideoMode(), 3);
    EXPECT_EQ(machine.VideoBiosServices().Mode(), 3);
}

TEST(Console, TakesTheAttributeAtTheCursorWithoutBlink) {
    pc::Machine machine;
    machine.LoadProgram();
    auto cursor = machine.Mem().BiosWord(pc::VideoBios::CursorField);
    machine.Mem().Write8(0xB8000 + (cursor >> 8) * 160 + (cursor & 0xFF) * 2 + 1, 0x9E);
    pc::StartConsole();
    EXPECT_EQ(pc::Machine::Current().ProgramConsole().TextAttr, 0x1E);
    pc::SetDirectVideo(false);
    pc::ClrScr();
    pc::Write("Hi");
    EXPECT_EQ(machine.Mem().Read16(0xB8000), 0x1E48);
    EXPECT_EQ(machine.Mem().Read16(0xB8002), 0x1E69);
}

}  // namespace
