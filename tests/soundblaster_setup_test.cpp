// Finding and setting up the card: the port scan and its order, the probe's results, the set-up
// codes, the interrupt line detection and the hooks it makes.
#include <gtest/gtest.h>

#include <vector>

#include "intro/shared_state.h"
#include "intro/soundblaster/sb_setup.h"
#include "pc/hardware/pic.h"
#include "pc/machine.h"
#include "pc/system.h"
#include "tests/support/bus_recorder.h"
#include "tests/support/intro_runs.h"
#include "tests/support/sb_fixtures.h"

namespace {

using pc::SoundCardFault;
using test::CardSettings;

// The base ports the probes tried, in order: each probe starts with a write to base+6.
std::vector<std::uint16_t> ProbedPorts(const test::BusRecorder& recorder) {
    std::vector<std::uint16_t> ports;
    for (const test::BusEvent& e : recorder.Events) {
        // Masking the port to its low digit accepts any base, so 256h counts as a probe of 250h.
        // The value matters too: a DSP reset also writes to base+6, but with 01h and 00h.
        if (e.What == test::BusEvent::Kind::Write && (e.Port & 0xF) == 6 && e.Value == 0xC6) {
            ports.push_back(static_cast<std::uint16_t>(e.Port - 6));
        }
    }
    return ports;
}

// Each Probed list ends with the card's own port, so a scan that went on after an answer would
// fail. The order is not numeric: 210h comes last, after 270h.
TEST(DetectSoundBlaster, TriesTheUsualPortsInOrderAndKeepsTheFirstThatAnswers) {
    struct Row {
        std::uint16_t CardAt;
        std::vector<std::uint16_t> Probed;
    };
    const std::vector<Row> rows = {
        {0x220, {0x220}},
        {0x250, {0x220, 0x230, 0x240, 0x250}},
        {0x210, {0x220, 0x230, 0x240, 0x250, 0x260, 0x270, 0x210}},
    };
    for (const Row& row : rows) {
        auto machine = test::LoadedMachine(CardSettings(row.CardAt));
        test::BusRecorder recorder(*machine);
        intro::SbBasePort = 1;
        intro::DetectSoundBlaster();
        EXPECT_EQ(intro::SbBasePort, row.CardAt);
        EXPECT_EQ(ProbedPorts(recorder), row.Probed);
    }
}

TEST(DetectSoundBlaster, KeepsTheLowerOfTwoCardsAndGivesZeroWithoutAny) {
    {
        auto machine = test::LoadedMachine(CardSettings(0x240));
        // The machine's settings describe one card, so the second is built by hand on the same
        // interrupt controller and DMA controller. It sits at 220h, which the scan reaches before
        // 240h.
        pc::SoundBlaster second(CardSettings(0x220).SoundCard, machine->InterruptController(),
                                machine->Dma());
        // The card is attached one port at a time, at its own offsets only, so the other addresses
        // from 220h up stay as they were.
        for (std::uint16_t offset : pc::SoundBlaster::PortOffsets) {
            auto port = static_cast<std::uint16_t>(0x220 + offset);
            machine->AttachPorts(port, port, &second);
        }
        intro::DetectSoundBlaster();
        EXPECT_EQ(intro::SbBasePort, 0x220);
    }
    {
        auto machine = test::LoadedMachine(test::NoCardSettings());
        test::BusRecorder recorder(*machine);
        intro::SbBasePort = 1;
        intro::DetectSoundBlaster();
        EXPECT_EQ(intro::SbBasePort, 0);
        // Zero may come only after every candidate has been tried: the six ports from 220h to
        // 270h, then 210h.
        EXPECT_EQ(ProbedPorts(recorder).size(), 7u);
    }
}

// The results add up by source: the latch alone gives 1, the FM chip alone 2, and both together 3.
// A card whose DSP works gives 7.
TEST(ProbeSbPort, ResultTellsWhatAnswered) {
    struct Row {
        const char* What;
        SoundCardFault Fault;
        bool Present;
        bool Echo;
        std::uint16_t Result;
    };
    const std::vector<Row> rows = {
        {"card", SoundCardFault::None, true, false, 7},
        {"card whose DSP is silent", SoundCardFault::SilentDsp, true, false, 2},
        {"nothing", SoundCardFault::None, false, false, 0},
        {"echo only", SoundCardFault::None, false, true, 1},
        {"echo over the FM chip", SoundCardFault::SilentDsp, true, true, 3},
    };
    for (const Row& row : rows) {
        pc::MachineSettings settings = CardSettings(0x220, 7, 0x0201, row.Fault);
        // Taking the card away here leaves the rest of the settings equal between rows, so the
        // "echo only" row has nothing but the latch at 220h.
        settings.SoundCard.Present = row.Present;
        auto machine = test::LoadedMachine(settings);
        test::EchoLatch echo;
        if (row.Echo) echo.Attach(*machine, 0x220);
        intro::SbBasePort = 0x220;
        EXPECT_EQ(intro::ProbeSbPort(), row.Result) << row.What;
    }
}

// A port where only the FM timer answers is accepted; the set-up then finds the DSP silent.
TEST(DetectSoundBlaster, AcceptsAPortWhereOnlyTheFmTimerAnswers) {
    auto machine = test::LoadedMachine(CardSettings(0x230, 7, 0x0201, SoundCardFault::SilentDsp));
    intro::SbBasePort = 1;
    intro::DetectSoundBlaster();
    // The probe gives 2 for such a card, as in the table above. The scan takes that as an answer
    // and keeps the port, so only the set-up's DSP reset can tell that the card is unusable.
    EXPECT_EQ(intro::SbBasePort, 0x230);
    EXPECT_EQ(intro::SetupSoundBlaster(), intro::SbNoAnswer);
}

// The FM register writes: index, five status reads, data, five status reads.
TEST(ProbeSbPort, WritesFmRegistersWithFiveStatusReadsAfterIndexAndData) {
    auto machine = test::LoadedMachine(CardSettings());
    intro::SbBasePort = 0x220;
    test::BusRecorder recorder(*machine);
    intro::WriteFmRegister(0x02, 0xFF);
    // The index goes to base+8 and the data to base+9, while the status is read at base+8 both
    // times. The whole list is compared, so one read more or less fails.
    std::vector<std::string> expected = {"out 228 02"};
    for (int i = 0; i < 5; ++i) expected.push_back("in 228 06");
    expected.push_back("out 229 ff");
    for (int i = 0; i < 5; ++i) expected.push_back("in 228 06");
    EXPECT_EQ(recorder.PortLines(), expected);
}

TEST(SetupSoundBlaster, VersionBelow101GivesCodeOne) {
    struct Row {
        std::uint16_t Version;
        std::uint16_t Code;
    };
    // The version word has the major number in its high byte and the minor in its low byte, so
    // 0101h is 1.01, the lowest version accepted.
    for (Row row : {Row{0x0100, 1}, Row{0x0101, 0}, Row{0x0200, 0}, Row{0x0201, 0}}) {
        auto machine = test::LoadedMachine(CardSettings(0x220, 5, row.Version));
        intro::SbBasePort = 0x220;
        intro::SbIrq = 7;
        EXPECT_EQ(intro::SetupSoundBlaster(), row.Code) << std::hex << row.Version;
        // Code 1 stops before the interrupt line is looked for.
        EXPECT_EQ(intro::SbIrq, row.Code == 0 ? 5 : 7) << std::hex << row.Version;
        EXPECT_EQ(machine->SoundCard()->SpeakerOn(), row.Code == 0);
    }
}

TEST(SetupSoundBlaster, SilentDspGivesCodeTwoAndMissingInterruptCodeThree) {
    {
        auto machine =
            test::LoadedMachine(CardSettings(0x220, 5, 0x0201, SoundCardFault::SilentDsp));
        test::BusRecorder recorder(*machine);
        intro::SbBasePort = 0x220;
        intro::SbIrq = 7;
        EXPECT_EQ(intro::SetupSoundBlaster(), intro::SbNoAnswer);
        EXPECT_EQ(intro::SbIrq, 7);
        EXPECT_TRUE(recorder.Writes(0x22C).empty());  // no command after the failed reset
        // The reset pulse is completed, 1 and then 0, even though no answer follows.
        EXPECT_EQ(recorder.Writes(0x226), (std::vector<std::uint8_t>{0x01, 0x00}));
    }
    {
        auto machine =
            test::LoadedMachine(CardSettings(0x220, 5, 0x0201, SoundCardFault::NoInterrupt));
        std::vector<pc::FarPtr> before;
        for (int line : {2, 3, 5, 7}) before.push_back(machine->Mem().ReadFar((8 + line) * 4u));
        std::uint8_t mask = machine->InterruptController().Mask();
        intro::SbBasePort = 0x220;
        EXPECT_EQ(intro::SetupSoundBlaster(), intro::SbNoInterrupt);
        EXPECT_EQ(intro::SbIrq, 0);
        EXPECT_FALSE(machine->SoundCard()->SpeakerOn());
        for (int i = 0; i < 4; ++i) {
            // The saved vectors are matched by index, so SbProbeLines has to list the lines in the
            // order used above: 2, 3, 5, 7.
            int line = intro::SbProbeLines[static_cast<std::size_t>(i)];
            EXPECT_EQ(machine->Mem().ReadFar((8 + line) * 4u), before[static_cast<std::size_t>(i)]);
        }
        EXPECT_EQ(machine->InterruptController().Mask(), mask);  // line 2 open as before
    }
}

TEST(ResetDsp, AcceptsAaAmongTheFirst32BytesRead) {
    struct Row {
        int Others;  // bytes before AAh
        std::uint16_t Result;
    };
    // With 31 bytes in front, AAh is the 32nd byte read and still counts. With 32 in front it
    // would be the 33rd, so the reset gives up with code 2.
    for (Row row : {Row{0, 0}, Row{5, 0}, Row{31, 0}, Row{32, 2}}) {
        auto machine = test::LoadedMachine(test::NoCardSettings());
        std::vector<std::uint8_t> answer(static_cast<std::size_t>(row.Others), 0x00);
        // The filler counts up from 0 to 31 at most, so it can never contain AAh itself.
        for (std::size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<std::uint8_t>(i);
        answer.push_back(0xAA);
        test::ScriptedDsp dsp(0x220, answer);
        dsp.Attach(*machine);
        intro::SbBasePort = 0x220;
        EXPECT_EQ(intro::ResetDsp(), row.Result) << row.Others;
    }
}

TEST(DetectSbIrq, FindsEachLineTheCardIsSetTo) {
    for (int line : {2, 3, 5, 7}) {
        auto machine = test::LoadedMachine(CardSettings(0x220, line));
        intro::SbBasePort = 0x220;
        // DetectSbIrq does not stand alone here: the DSP is reset first, as it has to accept the
        // command that requests the interrupt.
        ASSERT_EQ(intro::ResetDsp(), 0);
        EXPECT_EQ(intro::DetectSbIrq(), 0);
        EXPECT_EQ(intro::SbIrq, line);
        EXPECT_FALSE(machine->SoundCard()->InterruptLineHigh());  // the probe handler acknowledged
        // A line still in service would mean the handler sent no end of interrupt, and the
        // controller would then hold back that line and those of lower priority.
        EXPECT_EQ(machine->InterruptController().InService(), 0);
    }
}

// When DetectSbIrq writes F2h on a machine with these settings, found by a run of its own (the
// machine is deterministic, so a second run writes it at the same moment).
pc::Nanoseconds F2hWriteTime(const pc::MachineSettings& settings) {
    auto machine = test::LoadedMachine(settings);
    test::BusRecorder recorder(*machine);
    intro::SbBasePort = 0x220;
    // These calls must stay the same as the ones in the test that uses the time, in the same
    // order, or the two runs drift apart.
    intro::ResetDsp();
    intro::DetectSbIrq();
    for (const test::BusEvent& e : recorder.Events) {
        if (e.What == test::BusEvent::Kind::Write && e.Port == 0x22C && e.Value == 0xF2) {
            return e.Time;
        }
    }
    ADD_FAILURE() << "no F2h";
    return 0;
}

// Another device's interrupts at the moment the card's arrives (or instead of it): the lines
// run in priority order, and the handler that runs last decides.
TEST(DetectSbIrq, LatestHandlerWinsAndAnotherDevicesLineCounts) {
    struct Row {
        int CardLine;  // 0: the card's interrupt never arrives
        std::vector<int> OtherLines;
        int Found;
    };
    const std::vector<Row> rows = {
        {7, {3}, 7}, {3, {7}, 7}, {2, {5}, 5}, {0, {3}, 3}, {0, {5, 2}, 5},
    };
    for (const Row& row : rows) {
        pc::MachineSettings settings =
            CardSettings(0x220, row.CardLine ? row.CardLine : 7, 0x0201,
                         row.CardLine ? SoundCardFault::None : SoundCardFault::NoInterrupt);
        // Raising the other lines at the very moment the card's rises makes them all pending
        // together, so priority and not arrival decides which handler is last.
        pc::Nanoseconds cardAnswer = F2hWriteTime(settings) + pc::SoundBlaster::InterruptDelay;
        auto machine = test::LoadedMachine(settings);
        // Each raiser is held by pointer because the machine is given its address, which must not
        // change when the vector grows.
        std::vector<std::unique_ptr<test::LineRaiser>> others;
        for (int line : row.OtherLines) {
            others.push_back(
                std::make_unique<test::LineRaiser>(machine->InterruptController(), line));
            others.back()->RaiseAt(cardAnswer);
            machine->AttachTimed(others.back().get());
        }
        intro::SbBasePort = 0x220;
        ASSERT_EQ(intro::ResetDsp(), 0);
        EXPECT_EQ(intro::DetectSbIrq(), 0);
        EXPECT_EQ(intro::SbIrq, row.Found) << row.CardLine;
    }
}

TEST(SetSpeaker, ZeroSendsD3AnyOtherValueD1) {
    auto machine = test::LoadedMachine(CardSettings());
    intro::SbBasePort = 0x220;
    ASSERT_EQ(intro::ResetDsp(), 0);
    test::BusRecorder recorder(*machine);
    // 80h has its lowest bit clear and must still switch the speaker on, so the whole byte is
    // tested. The last value leaves it on for the check below.
    for (std::uint8_t on : {1, 0, 0x80, 0, 0xFF}) intro::SetSpeaker(on);
    EXPECT_EQ(recorder.Writes(0x22C), (std::vector<std::uint8_t>{0xD1, 0xD3, 0xD1, 0xD3, 0xD1}));
    EXPECT_TRUE(machine->SoundCard()->SpeakerOn());
}

// Vectors and the mask are changed with interrupts disabled, and interrupts are on afterwards.
class FlagWatch : public test::BusRecorder {
public:
    using BusRecorder::BusRecorder;
    void PortWrite(pc::Nanoseconds t, std::uint16_t port, std::uint8_t value) override {
        // The flag is sampled during the write itself, the only moment that shows whether an
        // interrupt could have come between the vector and the mask change.
        if (port == 0x21) FlagAtMaskWrites.push_back(pc::InterruptsEnabled());
        BusRecorder::PortWrite(t, port, value);
    }
    std::vector<bool> FlagAtMaskWrites;
};

void TestHandler() {}

TEST(HookIrq, SwapsTheVectorAndTheMaskBitWithInterruptsDisabled) {
    auto machine = test::LoadedMachine(CardSettings());
    FlagWatch watch(*machine);
    pc::FarPtr original = machine->Mem().ReadFar(0x0D * 4u);
    std::uint8_t mask = machine->InterruptController().Mask();
    pc::FarPtr saved{};
    intro::HookIrq(5, &TestHandler, saved);
    EXPECT_EQ(saved, original);
    EXPECT_EQ(machine->Mem().ReadFar(0x0D * 4u), pc::CodeAddress(&TestHandler));
    EXPECT_EQ(machine->InterruptController().Mask(), mask & ~0x20);
    EXPECT_TRUE(pc::InterruptsEnabled());
    intro::UnhookIrq(5, saved);
    EXPECT_EQ(machine->Mem().ReadFar(0x0D * 4u), original);
    EXPECT_EQ(machine->InterruptController().Mask(), mask);
    EXPECT_TRUE(mask & 0x20);
    // A line that was open before the hook is left open.
    intro::HookIrq(2, &TestHandler, saved);
    intro::UnhookIrq(2, saved);
    EXPECT_EQ(machine->InterruptController().Mask(), mask);
    EXPECT_FALSE(mask & 0x04);
    // One mask write for each hook and each unhook makes four, all with interrupts off. The length
    // is compared too, so an extra write fails.
    EXPECT_EQ(watch.FlagAtMaskWrites, (std::vector<bool>(4, false)));
    EXPECT_TRUE(pc::InterruptsEnabled());
}

}  // namespace
