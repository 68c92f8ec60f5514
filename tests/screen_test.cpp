// The display operations and the keyboard hook, driven one by one on a test machine.
#include <gtest/gtest.h>

#include <algorithm>

#include "intro/assets/picture.h"
#include "intro/screen/keyboard_hook.h"
#include "intro/screen/vga_screen.h"
#include "pc/firmware/bios.h"
#include "pc/hardware/vga.h"
#include "pc/machine.h"
#include "pc/system.h"
#include "tests/support/bus_recorder.h"
#include "tests/support/intro_runs.h"

namespace {

using intro::BasePalette;

// BasePalette holding every component value 0..63 in turn.
void RampBasePalette() {
    for (int i = 0; i < 768; ++i) BasePalette[i] = static_cast<std::uint8_t>(i % 64);
}

TEST(SetPalette, LevelsScaleEveryComponentDroppingTheRemainder) {
    auto machine = test::LoadedMachine();
    RampBasePalette();
    struct Case {
        std::uint16_t Level;
        int Of63;
        int Of1;
    };
    for (Case c :
         {Case{256, 63, 1}, Case{128, 31, 0}, Case{0, 0, 0}, Case{4, 0, 0}, Case{252, 62, 0}}) {
        test::BusRecorder recorder(*machine);
        intro::SetPalette(0, 255, c.Level);
        std::vector<std::uint8_t> data = recorder.Writes(0x3C9);
        ASSERT_EQ(data.size(), 768u);
        EXPECT_EQ(recorder.Writes(0x3C8), std::vector<std::uint8_t>{0});
        for (int i = 0; i < 768; ++i) {
            ASSERT_EQ(data[i], (i % 64) * c.Level / 256) << "level " << c.Level << " byte " << i;
        }
        EXPECT_EQ(data[63], c.Of63);
        EXPECT_EQ(data[1], c.Of1);
    }
    intro::SetPalette(0, 255, 256);
    EXPECT_TRUE(std::equal(BasePalette.begin(), BasePalette.end(), machine->Video().Dac().begin()));
}

TEST(SetPalette, WritesOnlyTheEntriesAsked) {
    auto machine = test::LoadedMachine();
    RampBasePalette();
    test::BusRecorder recorder(*machine);
    intro::SetPalette(77, 77, 256);
    EXPECT_EQ(recorder.PortLines(),
              (std::vector<std::string>{"out 3c8 4d", "out 3c9 27", "out 3c9 28", "out 3c9 29"}));
    recorder.Clear();
    intro::SetPalette(10, 20, 256);
    EXPECT_EQ(recorder.Writes(0x3C9).size(), 33u);
}

TEST(WaitRetrace, ReturnsAtTheStartOfTheNextRetraceAWholePeriodApart) {
    auto machine = test::LoadedMachine();
    intro::WaitRetrace();
    pc::Nanoseconds first = machine->Now();
    EXPECT_EQ(pc::VgaTiming().LineInFrame(first), pc::VgaTiming::RetraceStartLine);
    // Called again at once, during that retrace: it waits for the next one.
    intro::WaitRetrace();
    pc::Nanoseconds second = machine->Now();
    pc::Nanoseconds period = pc::VgaTiming().LineStart(1, 0);
    EXPECT_NEAR(static_cast<double>(second - first), static_cast<double>(period),
                static_cast<double>(pc::PortAccessCost));
    EXPECT_EQ(pc::VgaTiming().FrameAt(second), pc::VgaTiming().FrameAt(first) + 1);
}

TEST(InitScreen, SetsUpAddressesPaletteAndTheHook) {
    auto machine = test::LoadedMachine();
    pc::FarPtr biosHandler = machine->Mem().ReadFar(9 * 4);
    intro::InitScreen();
    EXPECT_EQ(intro::ScreenBase, (pc::FarPtr{0x0000, 0xA000}));
    for (int y : {0, 1, 100, 199}) {
        EXPECT_EQ(intro::RowAddress[y], (pc::FarPtr{static_cast<std::uint16_t>(320 * y), 0xA000}));
    }
    EXPECT_TRUE(std::equal(BasePalette.begin(), BasePalette.end(), machine->Video().Dac().begin()));
    EXPECT_EQ(intro::SavedKeyVector, biosHandler);
    EXPECT_EQ(machine->Mem().ReadFar(9 * 4), pc::CodeAddress(&intro::KeyHandler));
    intro::RestoreKeyboard();
    EXPECT_EQ(machine->Mem().ReadFar(9 * 4), biosHandler);
}

TEST(ShowPicture, FillsTheFrameBufferAndBasePaletteButNotTheDac) {
    auto machine = test::LoadedMachine();
    intro::InitScreen();
    pc::Registers r;
    r.AX = 0x0013;
    pc::Intr(0x10, r);
    intro::SetPalette(0, 255, 0);
    auto blackDac = machine->Video().Dac();
    intro::ShowPicture();
    EXPECT_EQ(machine->Video().Dac(), blackDac);
    EXPECT_TRUE(std::equal(BasePalette.begin(), BasePalette.end(), intro::PicturePalette));
    const std::uint8_t* screen = machine->Mem().At(0xA0000);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            std::uint8_t expected = (x < 38 && y < 33) ? 0 : intro::PicturePixels[y * 320 + x];
            ASSERT_EQ(screen[y * 320 + x], expected) << x << "," << y;
        }
    }
}

// The hook, fed by the keyboard: the codes LastScanCode takes, read after each byte.
class KeyHook : public ::testing::Test {
protected:
    void SetUp() override {
        Machine = test::LoadedMachine();
        pc::StartRuntime();
        intro::InitScreen();
    }
    std::uint8_t CodeAt(double ms) {
        Machine->Idle(test::Ms(ms) - Machine->Now());
        return intro::LastScanCode;
    }
    std::unique_ptr<pc::Machine> Machine;
};

TEST_F(KeyHook, LastMakeCodeAndZeroAfterAnyRelease) {
    pc::Key a{0x1E, false};
    pc::Key b{0x30, false};
    Machine->Keys().Schedule(a, true, test::Ms(10));
    Machine->Keys().Schedule(b, true, test::Ms(20));
    Machine->Keys().Schedule(a, false, test::Ms(30));
    EXPECT_EQ(CodeAt(15), 0x1E);
    EXPECT_EQ(CodeAt(25), 0x30);
    EXPECT_EQ(CodeAt(35), 0);  // although B is still down
}

TEST_F(KeyHook, PrefixStoresZeroThenThePlainCode) {
    Machine->Keys().Schedule({0x1E, false}, true, test::Ms(5));
    Machine->Keys().Schedule({0x48, true}, true, test::Ms(10));  // cursor up: E0h, then 48h
    EXPECT_EQ(CodeAt(8), 0x1E);
    EXPECT_EQ(CodeAt(11.5), 0);   // the prefix byte, 1 ms after the press
    EXPECT_EQ(CodeAt(13), 0x48);  // the same code as the keypad's 8
}

TEST_F(KeyHook, HeldKeyRepeatsItsCodeAfterAClear) {
    Machine->Keys().Schedule(test::Digit(1), true, test::Ms(10));
    EXPECT_EQ(CodeAt(20), 2);
    intro::ClearScanCode(2);
    EXPECT_EQ(CodeAt(400), 0);
    EXPECT_EQ(CodeAt(520), 2);  // the first repeat, 500 ms after the press
}

TEST_F(KeyHook, HandlerAcknowledgesWithAPulseOfBit7AndEndsTheInterrupt) {
    test::BusRecorder recorder(*Machine);
    Machine->Keys().Schedule({0x1E, false}, true, test::Ms(1));
    CodeAt(5);
    std::vector<std::string> lines = recorder.PortLines();
    std::vector<std::string> handler(lines.end() - 5, lines.end());
    EXPECT_EQ(handler, (std::vector<std::string>{"in 60 1e", "in 61 0c", "out 61 8c", "out 61 0c",
                                                 "out 20 20"}));
}

TEST_F(KeyHook, SystemKeyboardSeesNothingWhileHooked) {
    pc::Key ctrl{0x1D, false};
    pc::Key alt{0x38, false};
    pc::Key del{0x53, false};
    Machine->Keys().Schedule({0x1E, false}, true, test::Ms(1));
    Machine->Keys().Schedule(ctrl, true, test::Ms(10));
    Machine->Keys().Schedule(alt, true, test::Ms(11));
    Machine->Keys().Schedule(del, true, test::Ms(12));
    EXPECT_NO_THROW(CodeAt(50));
    EXPECT_EQ(Machine->BiosServices().BufferedKeyCount(), 0);
    EXPECT_EQ(Machine->Mem().BiosByte(pc::Bios::ShiftFlagsField), 0);
    // Given back, the keyboard works again, and Ctrl+Alt+Del restarts.
    Machine->Keys().Schedule(del, false, test::Ms(60));
    intro::RestoreKeyboard();
    Machine->Keys().Schedule({0x1E, false}, true, test::Ms(100));
    CodeAt(150);
    EXPECT_EQ(Machine->BiosServices().BufferedKeyCount(), 1);
    Machine->Keys().Schedule(ctrl, false, test::Ms(160));
    Machine->Keys().Schedule(alt, false, test::Ms(161));
    Machine->Keys().Schedule(ctrl, true, test::Ms(170));
    Machine->Keys().Schedule(alt, true, test::Ms(171));
    Machine->Keys().Schedule(del, true, test::Ms(172));
    EXPECT_THROW(CodeAt(200), pc::MachineReset);
}

TEST_F(KeyHook, ClearKeepsACodeStoredAfterTheRead) {
    Machine->Keys().Schedule(test::Digit(1), true, test::Ms(10));
    Machine->Keys().Schedule(test::Digit(1), false, test::Ms(20));
    Machine->Keys().Schedule(test::Digit(2), true, test::Ms(30));
    EXPECT_EQ(CodeAt(15), 2);
    CodeAt(35);  // meanwhile the key was released and another pressed
    intro::ClearScanCode(2);
    EXPECT_EQ(intro::LastScanCode, 3);
}

}  // namespace
