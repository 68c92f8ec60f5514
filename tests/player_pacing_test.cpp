// The pacing: PumpMusic's gate and its one or two ticks, and ReadDmaProgress's reading of the
// DMA count against a count register scripted here.
#include <gtest/gtest.h>

#include <vector>

#include "intro/player/player.h"
#include "intro/shared_state.h"
#include "pc/device.h"
#include "pc/machine.h"
#include "pc/system.h"
#include "tests/support/bus_recorder.h"
#include "tests/support/module_builder.h"

namespace {

// Stands in for DMA channel 1's count register: each reading (the flip-flop clear, then low and
// high byte) gives the next of `Counts`, the last one for ever. A reading listed in `Torn` gives
// its low byte from that count and its high byte from the next one, as when a transfer carries
// between the two reads.
class ScriptedCount : public pc::IoDevice {
public:
    std::vector<std::uint16_t> Counts;
    std::vector<int> Torn;
    std::vector<bool> FlagAtReads;
    int RaiseLineAtRead = -1;  // raise IRQ 2 at this read of port 03h
    int Readings = 0;

    std::uint8_t Read(std::uint16_t, pc::Nanoseconds) override {
        FlagAtReads.push_back(pc::InterruptsEnabled());
        if (static_cast<int>(FlagAtReads.size()) - 1 == RaiseLineAtRead) {
            pc::Machine::Current().InterruptController().Raise(2);
        }
        int reading = Readings;
        bool high = HighNext;
        HighNext = !HighNext;
        if (high) ++Readings;
        bool torn = std::find(Torn.begin(), Torn.end(), reading) != Torn.end();
        std::uint16_t count = CountOf(high && torn ? reading + 1 : reading);
        return static_cast<std::uint8_t>(high ? count >> 8 : count);
    }
    void Write(std::uint16_t port, std::uint8_t, pc::Nanoseconds) override {
        if (port == intro::DmaClearFlipFlopPort) HighNext = false;
    }

private:
    std::uint16_t CountOf(int reading) const {
        if (Counts.empty()) return 0xFFFF;
        return Counts[std::min<std::size_t>(reading, Counts.size() - 1)];
    }
    bool HighNext = false;
};

struct PacingTest : ::testing::Test {
    void SetUp() override {
        test::ModuleBuilder builder;
        builder.Sample(1, test::MakeSample(test::SawtoothBytes(2000)))
            .Note(0, 0, 0, {1, 428, 0, 0});
        machine = test::MachineWithModule(builder.Bytes());
        machine->AttachPorts(intro::DmaChannel1CountPort, intro::DmaChannel1CountPort, &count);
        machine->AttachPorts(intro::DmaClearFlipFlopPort, intro::DmaClearFlipFlopPort, &count);
        intro::MixRateText.Assign("16000");
    }

    // How many ticks one PumpMusic mixes from `ahead`, with nothing consumed.
    int TicksFrom(std::int16_t ahead) {
        count.Counts = {0x0400};
        intro::DmaQueuedBytes = 0x0400;
        intro::SamplesAhead = ahead;
        std::uint16_t before = intro::MixWritePos;
        intro::PumpMusic();
        return ((intro::MixWritePos - before) & intro::MixRingMask) / intro::SamplesPerTick;
    }

    std::unique_ptr<pc::Machine> machine;
    ScriptedCount count;
};

TEST_F(PacingTest, NothingHappensBeforeThePlayerHasStarted) {
    test::BusRecorder recorder(*machine);
    intro::PumpMusic();
    EXPECT_TRUE(recorder.Events.empty());
    EXPECT_EQ(intro::MixWritePos, 0);
    EXPECT_EQ(intro::SamplesAhead, 0);
    EXPECT_EQ(intro::PlayerNotStarted, 1);
}

TEST_F(PacingTest, NothingHappensOnceTheSongHasEnded) {
    intro::InitPlayer();
    intro::SongEnded = 1;
    intro::SamplesAhead = -5000;
    intro::MixRing[100] = 0x42;
    test::BusRecorder recorder(*machine);
    intro::PumpMusic();
    EXPECT_TRUE(recorder.Events.empty());
    EXPECT_EQ(intro::MixRing[100], 0x42);
    EXPECT_EQ(intro::SamplesAhead, -5000);
}

TEST_F(PacingTest, MixesUntilOneBlockIsAheadAtTwoTicksACall) {
    intro::InitPlayer();
    const int perTick = intro::SamplesPerTick;
    struct Case {
        int Ahead;
        int Ticks;
    };
    for (Case c : {Case{2047, 1}, Case{2048, 0}, Case{5000, 0}, Case{2047 - perTick + 1, 1},
                   Case{2047 - perTick, 2}, Case{-30000, 2}, Case{0, 2}}) {
        EXPECT_EQ(TicksFrom(static_cast<std::int16_t>(c.Ahead)), c.Ticks) << "ahead " << c.Ahead;
        EXPECT_EQ(intro::SamplesAhead, c.Ahead + c.Ticks * perTick);
    }
}

TEST_F(PacingTest, SecondTickStillRunsWhenTheFirstEndsTheSong) {
    intro::InitPlayer();
    intro::SongLength = 1;
    intro::RowIndex = 64;  // the next tick moves past the last position
    intro::TickCountdown = 3;
    EXPECT_EQ(TicksFrom(0), 2);
    EXPECT_EQ(intro::SongEnded, 1);
    EXPECT_EQ(TicksFrom(0), 0);
}

TEST_F(PacingTest, ConsumedBytesAreTheQueueLessTheCount) {
    intro::InitPlayer();
    struct Case {
        std::uint16_t Queued;
        std::uint16_t Count;
        std::uint16_t Consumed;
    };
    // A new piece of 800h bytes: one byte more than moved on the first reading; the count
    // after the last byte, FFFFh, counts the whole rest; a queue of 0 with no transfer ever.
    for (Case c :
         {Case{0x0800, 0x07FF, 1}, Case{0x0800, 0x03FF, 0x401}, Case{0x0400, 0xFFFF, 0x401},
          Case{0x0000, 0xFFFF, 1}, Case{0xFFFF, 0xFFFF, 0}, Case{0x0C00, 0x07F0, 0x410}}) {
        count.Counts = {c.Count};
        count.Readings = 0;
        intro::DmaQueuedBytes = c.Queued;
        EXPECT_EQ(intro::ReadDmaProgress(), c.Consumed) << std::hex << c.Queued << " " << c.Count;
        EXPECT_EQ(intro::DmaQueuedBytes, c.Count);
    }
}

TEST_F(PacingTest, CountIsReadWithInterruptsDisabledUntilTwoReadingsAgree) {
    intro::InitPlayer();
    for (bool flag : {true, false}) {
        count = {};
        count.Counts = {0x0123};
        pc::SetInterruptFlag(flag);
        test::BusRecorder recorder(*machine);
        intro::DmaQueuedBytes = 0x0200;
        EXPECT_EQ(intro::ReadDmaProgress(), 0xDD);
        EXPECT_EQ(recorder.PortLines(),
                  (std::vector<std::string>{"out c 00", "in 3 23", "in 3 01", "out c 00", "in 3 23",
                                            "in 3 01"}));
        EXPECT_EQ(count.FlagAtReads, std::vector<bool>(4, false));
        EXPECT_EQ(pc::InterruptsEnabled(), flag);
    }
    pc::EnableInterrupts();
}

TEST_F(PacingTest, TornAndMovingReadingsAreReadAgain) {
    intro::InitPlayer();
    struct Case {
        std::vector<std::uint16_t> Counts;
        std::vector<int> Torn;
        std::uint16_t Current;
        int Readings;
    };
    const std::vector<Case> cases = {
        // The low byte read at 0100h, the high one after the carry: 0000h, then 00FFh twice.
        {{0x0100, 0x00FF}, {0}, 0x00FF, 3},
        // A count that moves by one between readings settles when it stops.
        {{0x0500, 0x04FF, 0x04FE, 0x04FE}, {}, 0x04FE, 4},
        // One that never agrees: the last of five readings is taken.
        {{0x0700, 0x06FF, 0x06FE, 0x06FD, 0x06FC, 0x06FB}, {}, 0x06FC, 5},
    };
    for (const Case& c : cases) {
        count = {};
        count.Counts = c.Counts;
        count.Torn = c.Torn;
        intro::DmaQueuedBytes = 0x0800;
        EXPECT_EQ(intro::ReadDmaProgress(), static_cast<std::uint16_t>(0x0800 - c.Current));
        EXPECT_EQ(intro::DmaQueuedBytes, c.Current);
        EXPECT_EQ(count.Readings, c.Readings);
    }
}

void AddOneBlock() {
    intro::DmaQueuedBytes = static_cast<std::uint16_t>(intro::DmaQueuedBytes + 0x800);
    pc::Out(0x20, 0x20);
}

TEST_F(PacingTest, AnInterruptDuringTheReadingWaitsAndItsAdditionIsKept) {
    intro::InitPlayer();
    machine->Mem().WriteFar((pc::Pic::VectorBase + 2) * 4, pc::CodeAddress(&AddOneBlock));
    count.Counts = {0x0300};
    count.RaiseLineAtRead = 0;
    intro::DmaQueuedBytes = 0x0400;
    EXPECT_EQ(intro::ReadDmaProgress(), 0x100);
    // The handler ran when the flag came back, after the accounting: its 800h are kept.
    EXPECT_EQ(intro::DmaQueuedBytes, 0x0B00);
    EXPECT_EQ(machine->InterruptController().InService(), 0);
}

}  // namespace
