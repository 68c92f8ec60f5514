// The virtual clock, the VGA's timing and the skipping of idle polling.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pc/hardware/vga.h"
#include "pc/machine.h"
#include "pc/system.h"
#include "tests/support/bus_recorder.h"

namespace {

using pc::VgaTiming;
const VgaTiming Standard;

TEST(VgaTiming, FrameIs800DotsBy449LinesAt25175MHz) {
    // 25.175 MHz / (800 x 449) = 70.086 Hz.
    pc::Nanoseconds frame = Standard.LineStart(1, 0);
    EXPECT_EQ(frame, 14'268'124);  // 359,200 dots, rounded up to whole nanoseconds
    EXPECT_NEAR(1e9 / frame, 70.086, 0.001);
    // Without drift: a million frames take 14,268.123 s.
    EXPECT_NEAR(Standard.LineStart(1'000'000, 0) / 1e9, 359200e6 / 25.175e6 / 1e6 * 1e6, 1e-6);
}

TEST(VgaTiming, StatusBitsFollowTheLines) {
    struct Case {
        int Line;
        std::uint8_t Bits;
    };
    const Case cases[] = {{0, 0x00},   {399, 0x00}, {400, 0x01}, {411, 0x01},
                          {412, 0x09}, {413, 0x09}, {414, 0x01}, {448, 0x01}};
    for (const Case& c : cases) {
        pc::Nanoseconds t = Standard.LineStart(5, c.Line);
        EXPECT_EQ(Standard.StatusBits(t), c.Bits) << "line " << c.Line;
        EXPECT_EQ(Standard.StatusBits(t + 1000), c.Bits) << "inside line " << c.Line;
    }
    // The retrace pulse lasts two lines, about 63.6 us.
    EXPECT_NEAR(Standard.LineStart(0, 414) - Standard.LineStart(0, 412), 63'555, 2);
}

TEST(VgaTiming, NextStatusChangeIsTheNextBoundary) {
    pc::Nanoseconds inDisplay = Standard.LineStart(2, 100) + 5;
    EXPECT_EQ(Standard.NextStatusChange(inDisplay), Standard.LineStart(2, 400));
    pc::Nanoseconds inRetrace = Standard.LineStart(2, 412) + 5;
    EXPECT_EQ(Standard.NextStatusChange(inRetrace), Standard.LineStart(2, 414));
    pc::Nanoseconds afterRetrace = Standard.LineStart(2, 430);
    EXPECT_EQ(Standard.NextStatusChange(afterRetrace), Standard.LineStart(3, 0));
    for (pc::Nanoseconds t = inDisplay; t < Standard.NextStatusChange(inDisplay); t += 997) {
        ASSERT_EQ(Standard.StatusBits(t), Standard.StatusBits(inDisplay));
    }
}

TEST(VgaTiming, RetraceCountCountsPulseStarts) {
    EXPECT_EQ(Standard.RetraceCount(0), 0);
    EXPECT_EQ(Standard.RetraceCount(Standard.LineStart(0, 412) - 1), 0);
    EXPECT_EQ(Standard.RetraceCount(Standard.LineStart(0, 412)), 1);
    EXPECT_EQ(Standard.RetraceCount(Standard.LineStart(7, 0)), 7);
}

// The vertical rate is the machine's setting of the dot clock: the lines and their meaning stay,
// every line and frame lasts in proportion, in exact integer time.
TEST(VgaTiming, TheDotClockSetsTheVerticalRate) {
    struct Case {
        std::int64_t MilliHz;
        std::int64_t DotClockHz;
    };
    const Case cases[] = {{50'000, 17'960'000}, {59'940, 21'530'448}, {60'000, 21'552'000},
                          {70'086, 25'174'891}, {72'000, 25'862'400}, {75'000, 26'940'000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.MilliHz);
        EXPECT_EQ(VgaTiming::DotClockForMilliHz(c.MilliHz), c.DotClockHz);
        VgaTiming timing(c.DotClockHz);
        EXPECT_EQ(timing.FrameRateMilliHz(), c.MilliHz);
        // A million frames take exactly 10^6 x 359,200 dots, rounded up once: no drift.
        pc::Nanoseconds million = timing.LineStart(1'000'000, 0);
        long double exact = 359'200e15L / static_cast<long double>(c.DotClockHz);
        EXPECT_GE(static_cast<long double>(million), exact);
        EXPECT_LT(static_cast<long double>(million), exact + 1);
        // The pulse still starts on line 412 and lasts two lines of this clock.
        EXPECT_EQ(timing.LineInFrame(timing.LineStart(9, 412)), 412);
        EXPECT_EQ(timing.StatusBits(timing.LineStart(9, 412)), 0x09);
        EXPECT_NEAR(static_cast<double>(timing.LineStart(9, 414) - timing.LineStart(9, 412)),
                    1600e9 / static_cast<double>(c.DotClockHz), 1.0);
    }
    // At 60 Hz every 60th frame starts on a whole second, a day in as on the first.
    VgaTiming sixty(VgaTiming::DotClockForMilliHz(60'000));
    EXPECT_EQ(sixty.LineStart(60, 0), pc::Second);
    EXPECT_EQ(sixty.LineStart(60 * 86'400, 0), 86'400 * pc::Second);
    EXPECT_EQ(sixty.FrameAt(86'400 * pc::Second - 1), 60 * 86'400 - 1);
    EXPECT_THROW(VgaTiming(0), std::invalid_argument);
    EXPECT_THROW(VgaTiming(VgaTiming::MaximumDotClockHz + 1), std::invalid_argument);
}

// The program sees the rate through port 3DAh: retrace pulses one period apart.
TEST(VgaTiming, TheMachinesRetracesFollowItsDotClock) {
    for (std::int64_t milliHz : {60'000, 70'086, 75'000}) {
        SCOPED_TRACE(milliHz);
        pc::MachineSettings settings;
        settings.VgaDotClockHz = VgaTiming::DotClockForMilliHz(milliHz);
        pc::Machine machine(settings);
        std::vector<pc::Nanoseconds> starts;
        for (int pulse = 0; pulse < 4; ++pulse) {
            pc::ReadUntil(0x3DA, 0x08, 0x00);
            pc::ReadUntil(0x3DA, 0x08, 0x08);
            starts.push_back(machine.Now());
        }
        double period = 1e12 / static_cast<double>(milliHz);
        for (std::size_t i = 1; i < starts.size(); ++i) {
            EXPECT_NEAR(static_cast<double>(starts[i] - starts[i - 1]), period,
                        static_cast<double>(pc::PortAccessCost));
        }
    }
}

// The host sees every display start at line 0 of its frame, with the card's output brought up to
// that moment.
TEST(VgaTiming, DisplayStartsReachTheHostWithTheCardCaughtUp) {
    struct Watcher : pc::HostLink {
        std::vector<pc::Nanoseconds> Times;
        std::vector<std::uint64_t> Samples;
        void DisplayStart(pc::Machine& machine) override {
            Times.push_back(machine.Now());
            Samples.push_back(machine.SoundCard()->SamplesProduced());
        }
    };
    pc::MachineSettings settings;
    settings.SoundCard.Present = true;
    pc::Machine machine(settings);
    Watcher host;
    machine.SetHost(&host);
    machine.Advance(Standard.LineStart(3, 10));
    ASSERT_EQ(host.Times.size(), 4u);
    for (int frame = 0; frame < 4; ++frame) {
        pc::Nanoseconds start = Standard.LineStart(frame, 0);
        EXPECT_EQ(host.Times[frame], start);
        // The card puts out one sample per 125 us from power-on.
        EXPECT_EQ(host.Samples[frame], static_cast<std::uint64_t>(start / (125 * pc::Microsecond)));
    }
}

// A port polled with ReadUntil and the same loop written out read by read see the same reads
// and end at the same time.
TEST(Polling, SkippedReadsAreExactlyTheReadsOfTheLoop) {
    auto trace = [](bool skipping) {
        pc::Machine machine;
        machine.Advance(3'333'333);
        test::BusRecorder recorder(machine);
        for (int frame = 0; frame < 3; ++frame) {
            if (skipping) {
                pc::ReadUntil(0x3DA, 0x08, 0x00);
                pc::ReadUntil(0x3DA, 0x08, 0x08);
            } else {
                while (pc::In(0x3DA) & 0x08) {
                }
                while (!(pc::In(0x3DA) & 0x08)) {
                }
            }
        }
        return std::make_pair(recorder.PortLines(), machine.Now());
    };
    auto [skippedLines, skippedTime] = trace(true);
    auto [plainLines, plainTime] = trace(false);
    EXPECT_EQ(skippedLines, plainLines);
    EXPECT_EQ(skippedTime, plainTime);
    EXPECT_GT(plainLines.size(), 10'000u);
}

// Every read of the bus one by one, a run of equal reads expanded into its reads, and every
// interrupt's entry: what a written-out loop and a skipping one must agree on.
struct ReadLog : pc::BusObserver {
    struct Event {
        pc::Nanoseconds Time;
        int What;  // a port read: the port; an interrupt entry: -1 - line
        std::uint8_t Value;
        friend bool operator==(const Event&, const Event&) = default;
    };
    std::vector<Event> Events;
    void PortRead(pc::Nanoseconds t, std::uint16_t port, std::uint8_t value,
                  std::uint32_t count) override {
        for (std::uint32_t i = 0; i < count; ++i) {
            Events.push_back(
                {t + static_cast<pc::Nanoseconds>(i) * pc::PortAccessCost, port, value});
        }
    }
    void PortWrite(pc::Nanoseconds, std::uint16_t, std::uint8_t) override {}
    void SoftwareInterrupt(pc::Nanoseconds, std::uint8_t, const pc::Registers&) override {}
    void InterruptEntry(pc::Nanoseconds t, int line) override {
        Events.push_back({t, -1 - line, 0});
    }
    void InterruptReturn(pc::Nanoseconds) override {}
    void ProcessExit(pc::Nanoseconds, int) override {}
    void Reset(pc::Nanoseconds) override {}
};

// Waits through the retrace pulse and the rest of the blanking, by ReadUntil or read by read.
void WaitOutTheBlanking(bool skipping) {
    if (skipping) {
        pc::ReadUntil(0x3DA, 0x08, 0x08);
        pc::ReadUntil(0x3DA, 0x08, 0x00);
        pc::ReadUntil(0x3DA, 0x01, 0x00);
    } else {
        while (!(pc::In(0x3DA) & 0x08)) {
        }
        while (pc::In(0x3DA) & 0x08) {
        }
        while (pc::In(0x3DA) & 0x01) {
        }
    }
}

// Where the first read falls within a port access of the status changes decides which read is
// the first to see a change: every start offset within one access period gives the same reads
// at the same times both ways.
TEST(Polling, SkippedReadsMatchTheLoopAtEveryStartOffset) {
    pc::Nanoseconds start = Standard.LineStart(0, 410);
    for (pc::Nanoseconds offset = 0; offset < pc::PortAccessCost; ++offset) {
        std::vector<ReadLog::Event> logs[2];
        pc::Nanoseconds ends[2];
        for (bool skipping : {false, true}) {
            pc::Machine machine;
            machine.Advance(start + offset);
            ReadLog log;
            machine.AddObserver(&log);
            WaitOutTheBlanking(skipping);
            machine.RemoveObserver(&log);
            logs[skipping] = std::move(log.Events);
            ends[skipping] = machine.Now();
        }
        ASSERT_GT(logs[0].size(), 500u);
        ASSERT_TRUE(logs[1] == logs[0]) << "offset " << offset;
        ASSERT_EQ(ends[1], ends[0]) << "offset " << offset;
    }
}

// An interrupt that falls due in the middle of a ReadUntil is taken at the safe point after the
// read during which it came, as in the written-out loop, and the polling goes on after it.
void ReadKeyHandler() {
    pc::In(0x60);
    pc::Out(0x20, 0x20);
}

TEST(Polling, InterruptDueInTheMiddleOfAReadUntilComesAtItsTime) {
    for (pc::Nanoseconds keyAt : {pc::Nanoseconds{2'000'000}, pc::Nanoseconds{5'123'457},
                                  Standard.LineStart(0, 412) - pc::Millisecond - 700}) {
        std::vector<ReadLog::Event> logs[2];
        for (bool skipping : {false, true}) {
            pc::Machine machine;
            machine.LoadProgram();
            machine.Mem().WriteFar(9 * 4, pc::CodeAddress(&ReadKeyHandler));
            machine.Keys().Schedule({0x1E, false}, true, keyAt);
            machine.Advance(1'000'000);
            ReadLog log;
            machine.AddObserver(&log);
            WaitOutTheBlanking(skipping);
            machine.RemoveObserver(&log);
            logs[skipping] = std::move(log.Events);
        }
        ASSERT_TRUE(logs[1] == logs[0]) << "key at " << keyAt;
        // The byte reaches the controller 1 ms after the key; the interrupt is taken after the
        // first read that ends at or after that moment.
        auto entry = std::find_if(logs[1].begin(), logs[1].end(),
                                  [](const ReadLog::Event& e) { return e.What == -2; });
        ASSERT_NE(entry, logs[1].end()) << "key at " << keyAt;
        pc::Nanoseconds due = keyAt + pc::Keyboard::TransferTime;
        EXPECT_GE(entry->Time, due);
        EXPECT_LT(entry->Time, due + pc::PortAccessCost);
        ASSERT_NE(entry + 1, logs[1].end());
        EXPECT_EQ((entry + 1)->What, 0x60);     // the handler's read
        EXPECT_EQ(logs[1].back().What, 0x3DA);  // and the polling went on to its end
    }
}

TEST(Polling, LimitedReadsStopAtTheLimit) {
    pc::Machine machine;
    test::BusRecorder recorder(machine);
    // Line 0: the retrace bit stays clear for far longer than 100 reads.
    EXPECT_FALSE(pc::ReadUntil(0x3DA, 0x08, 0x08, 100).has_value());
    EXPECT_EQ(recorder.ReadCount(0x3DA), 100u);
    EXPECT_EQ(machine.Now(), 100 * pc::PortAccessCost);
}

// A memory poll that only an interrupt can end: the batched passes end where the written-out
// loop's passes would.
TEST(Polling, MemoryPollEndsWhereTheWrittenOutLoopWould) {
    auto endTime = [](bool batched) {
        pc::Machine machine;
        machine.Keys().Schedule({0x1E, false}, true, 2 * pc::Millisecond);
        // The BIOS keyboard handler puts the key into the buffer: poll its tail pointer.
        auto bufferTail = [&] { return machine.Mem().BiosWord(0x1C) != 0x1E; };
        if (batched) {
            pc::PollUntil(bufferTail);
        } else {
            while (!bufferTail()) {
                machine.Advance(pc::PollPassCost);
                machine.SafePoint();
            }
        }
        return machine.Now();
    };
    EXPECT_EQ(endTime(true), endTime(false));
    EXPECT_GT(endTime(true), 2 * pc::Millisecond);
}

TEST(Polling, MemoryPollGivesUpAfterItsPasses) {
    pc::Machine machine;
    EXPECT_FALSE(pc::PollUntil([] { return false; }, 2048));
    EXPECT_EQ(machine.Now(), 2048 * pc::PollPassCost);
}

}  // namespace
