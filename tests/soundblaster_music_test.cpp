// The music's start with the card set up at an explicit port or found by the scan, and its
// failures: the code written as a bare number, sound off, nothing hooked or started.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "intro/player/player.h"
#include "intro/screen/vga_screen.h"
#include "intro/shared_state.h"
#include "intro/soundblaster/sb_setup.h"
#include "intro/soundblaster/sb_streaming.h"
#include "pc/hardware/pic.h"
#include "pc/machine.h"
#include "pc/system.h"
#include "tests/support/bus_recorder.h"
#include "tests/support/intro_runs.h"
#include "tests/support/sb_fixtures.h"

namespace {

using pc::SoundCardFault;

pc::MachineSettings WithTune(pc::MachineSettings settings) {
    settings.DosDirectory = ZBX_BINARY_DIR;
    return settings;
}

// How the set-ups and probes show on the bus, in order: "reset" for a DSP reset pulse, "probe"
// for a probe's first write, "version" for a version query, "open" for the module's opening,
// "write c" for a character the console draws through the video BIOS.
std::vector<std::string> Milestones(const test::BusRecorder& recorder) {
    std::vector<std::string> seen;
    for (const test::BusEvent& e : recorder.Events) {
        if (e.What == test::BusEvent::Kind::Write && e.Port == 0x226 && e.Value == 0x01) {
            seen.emplace_back("reset");
        } else if (e.What == test::BusEvent::Kind::Write && e.Port == 0x226 && e.Value == 0xC6) {
            seen.emplace_back("probe");
        } else if (e.What == test::BusEvent::Kind::Write && e.Port == 0x22C && e.Value == 0xE1) {
            seen.emplace_back("version");
        } else if (e.What == test::BusEvent::Kind::SoftwareInterrupt && e.Number == 0x21 &&
                   e.Regs.AH() == 0x3D) {
            seen.emplace_back("open");
        } else if (e.What == test::BusEvent::Kind::SoftwareInterrupt && e.Number == 0x10 &&
                   e.Regs.AH() == 0x09) {
            seen.push_back(std::string("write ") + static_cast<char>(e.Regs.AL()));
        }
    }
    return seen;
}

TEST(StartMusic, ExplicitPortIsSetUpBeforeAndAfterTheLoad) {
    auto machine = test::StartedMachine(WithTune(test::CardSettings(0x220, 5)));
    test::BusRecorder recorder(*machine);
    intro::SbBasePort = 0x220;
    intro::StartMusic("zorbitex.ned");
    EXPECT_EQ(Milestones(recorder),
              (std::vector<std::string>{"reset", "version", "open", "reset", "version"}));
    EXPECT_EQ(intro::StreamActive, 1);
    EXPECT_EQ(intro::SbIrq, 5);
    EXPECT_EQ(machine->Mem().ReadFar(0x0D * 4u), pc::CodeAddress(&intro::StreamIrqHandler));
    EXPECT_TRUE(machine->SoundCard()->SpeakerOn());
    EXPECT_TRUE(machine->SoundCard()->Transferring());
    EXPECT_EQ(machine->SoundCard()->TimeConstant(), 0xC2);  // the default "16000"
}

TEST(StartMusic, AutodetectionProbesBeforeTheLoadAndSetsUpOnceAfter) {
    auto machine = test::StartedMachine(WithTune(test::CardSettings(0x220, 3)));
    test::BusRecorder recorder(*machine);
    intro::SbBasePort = 1;
    intro::StartMusic("zorbitex.ned");
    EXPECT_EQ(Milestones(recorder),
              (std::vector<std::string>{"probe", "reset", "open", "reset", "version"}));
    EXPECT_EQ(intro::SbBasePort, 0x220);
    EXPECT_EQ(intro::SbIrq, 3);
    EXPECT_EQ(intro::StreamActive, 1);
}

// Whether the 8 x 8 cell at the top left of the mode-13h screen shows anything.
bool TopLeftCellDrawn(const pc::Machine& machine) {
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            if (machine.Mem().Read8(0xA0000 + y * 320 + x) != 0) return true;
        }
    }
    return false;
}

TEST(StartMusic, FailedSetUpWritesItsCodeAndLeavesTheMusicSilent) {
    struct Row {
        const char* What;
        std::uint16_t Port;
        SoundCardFault Fault;
        std::vector<std::string> Milestones;
    };
    const std::vector<Row> rows = {
        // Fails before the load with code 2, so there is no second set-up.
        {"explicit port, silent DSP",
         0x220,
         SoundCardFault::SilentDsp,
         {"reset", "write 2", "open"}},
        // Fails twice with code 3.
        {"explicit port, no interrupt",
         0x220,
         SoundCardFault::NoInterrupt,
         {"reset", "version", "write 3", "open"}},
        // The scan finds the card; the one set-up after the load fails with code 3.
        {"autodetected, no interrupt",
         1,
         SoundCardFault::NoInterrupt,
         {"probe", "reset", "open", "reset", "version", "write 3"}},
    };
    for (const Row& row : rows) {
        auto machine =
            test::StartedMachine(WithTune(test::CardSettings(0x220, 7, 0x0201, row.Fault)));
        intro::SetVideoMode(0x13);
        test::BusRecorder recorder(*machine);
        std::uint8_t mask = machine->InterruptController().Mask();
        intro::SbBasePort = row.Port;
        intro::StreamActive = 0;
        intro::StartMusic("zorbitex.ned");
        EXPECT_EQ(intro::SbBasePort, 0) << row.What;
        EXPECT_EQ(intro::StreamActive, 0) << row.What;
        EXPECT_EQ(Milestones(recorder), row.Milestones) << row.What;
        EXPECT_TRUE(recorder.Writes(0x0B).empty()) << row.What;  // no DMA transfer
        EXPECT_EQ(machine->InterruptController().Mask(), mask) << row.What;
        EXPECT_EQ(intro::PlayerNotStarted, 0) << row.What;  // the player still runs
        EXPECT_TRUE(TopLeftCellDrawn(*machine)) << row.What;
        intro::StopMusic();  // with no card in use, nothing more happens
    }
}

}  // namespace
