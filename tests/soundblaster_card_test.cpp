// The emulated Sound Blaster as a program meets it through its ports: the DSP's reset, answers,
// write status and interrupt, the FM chip's timers, DMA playback and the output stream, and
// the card's failure modes.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "pc/hardware/pic.h"
#include "pc/hardware/sound_blaster.h"
#include "pc/machine.h"
#include "pc/system.h"
#include "tests/support/sb_fixtures.h"

namespace {

using pc::In;
using pc::Out;
using test::Card;
using test::CardSettings;

constexpr std::uint16_t Reset = 0x226;
constexpr std::uint16_t FmIndex = 0x228;
constexpr std::uint16_t FmData = 0x229;
constexpr std::uint16_t ReadData = 0x22A;
constexpr std::uint16_t Write = 0x22C;
constexpr std::uint16_t ReadStatus = 0x22E;

void Dsp(std::uint8_t value) {
    pc::ReadUntil(Write, 0x80, 0x00);
    Out(Write, value);
}

std::optional<std::uint8_t> DspAnswer(std::uint32_t maxReads = 512) {
    if (!pc::ReadUntil(ReadStatus, 0x80, 0x80, maxReads)) return std::nullopt;
    return In(ReadData);
}

void ResetCard() {
    Out(Reset, 1);
    Out(Reset, 0);
    ASSERT_EQ(DspAnswer(), 0xAA);
}

void Fm(std::uint8_t index, std::uint8_t value) {
    Out(FmIndex, index);
    Out(FmData, value);
}

TEST(SoundBlasterDsp, ResetPulseOfOneAccessBringsAaSomeMicrosecondsLater) {
    pc::Machine machine(CardSettings());
    Out(Reset, 1);
    Out(Reset, 0);
    pc::Nanoseconds fall = machine.Now() - pc::PortAccessCost;
    EXPECT_EQ(In(ReadStatus) & 0x80, 0);
    ASSERT_TRUE(pc::ReadUntil(ReadStatus, 0x80, 0x80, 512));
    pc::Nanoseconds seen = machine.Now() - pc::PortAccessCost;
    EXPECT_GE(seen - fall, pc::SoundBlaster::ResetAnswerDelay);
    EXPECT_LT(seen - fall, pc::SoundBlaster::ResetAnswerDelay + pc::PortAccessCost);
    EXPECT_EQ(In(ReadData), 0xAA);
    EXPECT_EQ(In(ReadStatus) & 0x80, 0);
    EXPECT_EQ(In(ReadData), 0xAA);  // nothing new: the last byte again
}

TEST(SoundBlasterDsp, AnswersIdentificationAndVersion) {
    for (std::uint16_t version : {0x0100, 0x0201, 0x0302}) {
        pc::Machine machine(CardSettings(0x220, 7, version));
        ResetCard();
        Dsp(0xE0);
        Dsp(0xAA);
        EXPECT_EQ(DspAnswer(), 0x55);
        Dsp(0xE0);
        Dsp(0xC6);
        EXPECT_EQ(DspAnswer(), 0x39);
        Dsp(0xE1);
        EXPECT_EQ(DspAnswer(), pc::HighByte(version));
        EXPECT_EQ(DspAnswer(), pc::LowByte(version));
        EXPECT_EQ(DspAnswer(), std::nullopt);
    }
}

TEST(SoundBlasterDsp, ResetClearsSpeakerTransferAndWaitingBytes) {
    pc::Machine machine(CardSettings());
    ResetCard();
    Dsp(0xD1);
    Dsp(0x40);
    Dsp(0xD5);
    Dsp(0xE1);
    Out(Reset, 1);
    Out(Reset, 0);
    EXPECT_FALSE(Card().SpeakerOn());
    EXPECT_EQ(Card().TimeConstant(), pc::SoundBlaster::DefaultTimeConstant);
    EXPECT_EQ(DspAnswer(), 0xAA);  // the version bytes are gone
    EXPECT_EQ(DspAnswer(), std::nullopt);
}

// Reads the write status one read at a time for `reads` reads: 1 = busy.
std::vector<int> WriteStatusReads(int reads) {
    std::vector<int> busy;
    for (int i = 0; i < reads; ++i) busy.push_back(In(Write) >> 7);
    return busy;
}

TEST(SoundBlasterDsp, WriteStatusIsBusyWhileTakingAByteAndInShortIdlePhases) {
    pc::Machine machine(CardSettings());
    ResetCard();
    pc::ReadUntil(Write, 0x80, 0x00);
    Out(Write, 0xD1);
    std::vector<int> busy = WriteStatusReads(400);  // 600 us
    EXPECT_EQ(busy[0], 1);
    EXPECT_EQ(busy[1], 1);
    // Every busy phase lasts two reads or more; the idle ones come at least every 50 us.
    int run = 0;
    int ready = 0;
    int longestReady = 0;
    int phases = 0;
    for (std::size_t i = 2; i < busy.size(); ++i) {
        if (busy[i]) {
            ++run;
            ready = 0;
        } else {
            if (run > 0) {
                EXPECT_GE(run, 2) << "busy phase ending at read " << i;
                ++phases;
            }
            run = 0;
            longestReady = std::max(longestReady, ++ready);
        }
    }
    EXPECT_GE(phases, 10);
    EXPECT_LE(longestReady, 34);  // 50 us / 1.5 us
}

// One waiting scenario of the polls, run either read by read or through ReadUntil.
struct PollCase {
    const char* Name;
    std::function<void()> Prepare;
    std::uint16_t Port;
    std::uint8_t Mask;
    std::uint8_t Expected;
    std::uint32_t MaxReads;
};

struct PollOutcome {
    pc::Nanoseconds End;
    std::uint8_t Value;
    bool Matched;
};

PollOutcome PollByReads(const PollCase& c, bool skipping) {
    pc::Machine machine(CardSettings());
    c.Prepare();
    std::uint8_t value = 0;
    bool matched = false;
    if (skipping) {
        pc::Machine::PollResult result = machine.InUntil(c.Port, c.Mask, c.Expected, c.MaxReads);
        value = result.Value;
        matched = result.Matched;
    } else {
        for (std::uint32_t reads = 0; reads < c.MaxReads;) {
            value = In(c.Port);
            ++reads;
            if ((value & c.Mask) == c.Expected) {
                matched = true;
                break;
            }
        }
    }
    return {machine.Now(), value, matched};
}

TEST(SoundBlasterPolling, SkippedPollsEndExactlyAsReadByReadPolls) {
    std::vector<PollCase> cases = {
        {"reset answer",
         [] {
             Out(Reset, 1);
             Out(Reset, 0);
         },
         ReadStatus, 0x80, 0x80, 512},
        {"no answer", [] {}, ReadStatus, 0x80, 0x80, 512},
        {"ready after a byte", [] { Dsp(0xD3); }, Write, 0x80, 0x00, 512},
        {"idle busy phase", [] {}, Write, 0x80, 0x80, 512},
        {"version answer",
         [] {
             ResetCard();
             Dsp(0xE1);
         },
         ReadStatus, 0x80, 0x80, 512},
        {"timer 1 expiry",
         [] {
             Fm(0x04, 0x80);
             Fm(0x02, 0xFF);
             Fm(0x04, 0x21);
         },
         FmIndex, 0xE0, 0xC0, 64},
        {"timer 2 expiry",
         [] {
             Fm(0x04, 0x80);
             Fm(0x03, 0xFE);
             Fm(0x04, 0x42);
         },
         FmIndex, 0xE0, 0xA0, 1000},
        {"masked timer",
         [] {
             Fm(0x04, 0x80);
             Fm(0x04, 0x61);
         },
         FmIndex, 0xE0, 0xC0, 300},
    };
    for (const PollCase& c : cases) {
        PollOutcome plain = PollByReads(c, false);
        PollOutcome skipped = PollByReads(c, true);
        EXPECT_EQ(skipped.End, plain.End) << c.Name;
        EXPECT_EQ(skipped.Value, plain.Value) << c.Name;
        EXPECT_EQ(skipped.Matched, plain.Matched) << c.Name;
    }
}

TEST(SoundBlasterFm, Timer1ExpiresOneEightyMicrosecondStepPerCountPastFfh) {
    struct Row {
        std::uint8_t Start;
        pc::Nanoseconds Expiry;
    };
    for (Row row : {Row{0xFF, 80 * pc::Microsecond}, Row{0xFE, 160 * pc::Microsecond},
                    Row{0x00, 256 * 80 * pc::Microsecond}}) {
        pc::Machine machine(CardSettings());
        Fm(0x02, row.Start);
        Out(FmIndex, 0x04);
        pc::Nanoseconds start = machine.Now();
        Out(FmData, 0x21);
        EXPECT_EQ(In(FmIndex), 0x06);
        machine.Advance(start + row.Expiry - machine.Now() - 1);
        EXPECT_EQ(In(FmIndex) & 0xE0, 0x00) << int(row.Start);
        machine.Advance(start + row.Expiry - machine.Now());
        EXPECT_EQ(In(FmIndex), 0xC6) << int(row.Start);
        Fm(0x04, 0x80);
        EXPECT_EQ(In(FmIndex), 0x06);
        machine.Advance(row.Expiry);  // it keeps running and expires again
        EXPECT_EQ(In(FmIndex), 0xC6);
        Fm(0x04, 0x60);
        Fm(0x04, 0x80);
        machine.Advance(2 * row.Expiry);
        EXPECT_EQ(In(FmIndex), 0x06);  // masked and stopped
    }
}

// A handler of our own on the card's vector, counting interrupts.
int Interrupts = 0;
pc::Nanoseconds LastInterrupt = 0;
bool Acknowledge = true;
void CountingHandler() {
    ++Interrupts;
    LastInterrupt = pc::Machine::Current().Now();
    if (Acknowledge) In(ReadStatus);
    Out(0x20, 0x20);
}

void HookCountingHandler(int line) {
    pc::Machine& machine = pc::Machine::Current();
    machine.Mem().WriteFar((8 + line) * 4u, pc::CodeAddress(&CountingHandler));
    Out(0x21, static_cast<std::uint8_t>(In(0x21) & ~(1 << line)));
    Interrupts = 0;
}

TEST(SoundBlasterInterrupt, F2hInterruptsOnTheCardsLineTenMicrosecondsLater) {
    for (int line : {2, 3, 5, 7}) {
        pc::Machine machine(CardSettings(0x220, line));
        machine.LoadProgram();
        ResetCard();
        HookCountingHandler(line);
        Dsp(0xF2);
        pc::Nanoseconds written = machine.Now() - pc::PortAccessCost;
        ASSERT_TRUE(pc::PollUntil([] { return Interrupts > 0; }, 2048)) << line;
        EXPECT_GE(LastInterrupt - written, pc::SoundBlaster::InterruptDelay);
        EXPECT_LE(LastInterrupt - written, pc::SoundBlaster::InterruptDelay + pc::PollPassCost);
        EXPECT_FALSE(Card().InterruptLineHigh());
    }
}

TEST(SoundBlasterInterrupt, LineStaysHighUntilAcknowledgedAndMakesNoNewRequestMeanwhile) {
    pc::Machine machine(CardSettings());
    machine.LoadProgram();
    ResetCard();
    HookCountingHandler(7);
    Acknowledge = false;
    Dsp(0xF2);
    machine.Advance(100 * pc::Microsecond);
    pc::Machine::Current().SafePoint();
    Dsp(0xF2);
    machine.Advance(100 * pc::Microsecond);
    Dsp(0xD3);  // port accesses are safe points
    EXPECT_EQ(Interrupts, 1);
    EXPECT_TRUE(Card().InterruptLineHigh());
    In(ReadStatus);
    Dsp(0xF2);
    machine.Advance(100 * pc::Microsecond);
    Dsp(0x00);
    EXPECT_EQ(Interrupts, 2);
    Acknowledge = true;
}

// Fills physical memory from `at` with `bytes`.
void Fill(std::uint32_t at, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        pc::Machine::Current().Mem().Write8(at + static_cast<std::uint32_t>(i), bytes[i]);
    }
}

void ProgramChannel1(std::uint32_t physical, std::uint16_t count) {
    Out(0x0C, 0);
    Out(0x0B, 0x49);
    Out(0x02, static_cast<std::uint8_t>(physical));
    Out(0x02, static_cast<std::uint8_t>(physical >> 8));
    Out(0x03, pc::LowByte(count));
    Out(0x03, pc::HighByte(count));
    Out(0x83, static_cast<std::uint8_t>(physical >> 16));
    Out(0x0A, 0x01);
}

const std::vector<std::uint8_t> Tune = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x90, 0xA0, 0xB0};

// The samples from the first one that is not silence.
std::vector<std::uint8_t> FromFirstSound(const std::vector<std::uint8_t>& samples) {
    auto first = std::find_if(samples.begin(), samples.end(), [](auto s) { return s != 0x80; });
    return {first, samples.end()};
}

TEST(SoundBlasterPlayback, PlaysTheTransferAtTheTimeConstantsPeriodThenInterruptsAndRests) {
    pc::Machine machine(CardSettings());
    test::SampleCollector output;
    Card().SetSink(&output);
    Fill(0x31000, Tune);
    ResetCard();
    Dsp(0xD1);
    Dsp(0x40);
    Dsp(0xD5);  // 256 - 213 = 43 us
    ProgramChannel1(0x31000, 9);
    Dsp(0x14);
    Dsp(0x09);
    Dsp(0x00);
    pc::Nanoseconds start = machine.Now();
    pc::Nanoseconds end = Card().NextEvent();
    EXPECT_LE(end - start, 10 * 43 * pc::Microsecond);
    EXPECT_GT(end - start, 8 * 43 * pc::Microsecond);
    machine.Advance(end - machine.Now() - 1);
    EXPECT_EQ(machine.InterruptController().Requests() & 0x80, 0);
    EXPECT_TRUE(Card().Transferring());
    machine.Advance(1);
    EXPECT_EQ(machine.InterruptController().Requests() & 0x80, 0x80);
    EXPECT_FALSE(Card().Transferring());
    machine.Advance(pc::Millisecond);
    Card().FlushOutput();
    std::vector<std::uint8_t> heard = FromFirstSound(output.Kept);
    ASSERT_GE(heard.size(), 11u);
    EXPECT_EQ(std::vector<std::uint8_t>(heard.begin(), heard.begin() + 10), Tune);
    EXPECT_TRUE(std::all_of(heard.begin() + 10, heard.end(), [](auto s) { return s == 0x80; }));
    EXPECT_EQ(output.Periods.back(), 43u);
    EXPECT_EQ(Card().OutputRateHz(), 23256u);
    EXPECT_EQ(Card().BytesTransferred(), 10u);
    EXPECT_EQ(machine.Dma().Channel1Count(), 0xFFFF);
    EXPECT_TRUE(machine.Dma().Channel1Masked());
}

TEST(SoundBlasterPlayback, CountRegisterMovesOneBytePerPeriodWhenRead) {
    pc::Machine machine(CardSettings());
    ResetCard();
    Dsp(0x40);
    Dsp(0x83);  // 125 us
    ProgramChannel1(0x40000, 99);
    Dsp(0x14);
    Dsp(99);
    Dsp(0);
    auto count = [] {
        Out(0x0C, 0);
        std::uint8_t low = In(0x03);
        return pc::MakeWord(In(0x03), low);
    };
    std::uint16_t first = count();
    machine.Advance(10 * 125 * pc::Microsecond);
    EXPECT_EQ(count(), first - 10);
}

TEST(SoundBlasterPlayback, SpeakerOffTransfersInSilenceAndHaltStopsTheTransfer) {
    pc::Machine machine(CardSettings());
    test::SampleCollector output;
    Card().SetSink(&output);
    Fill(0x31000, Tune);
    ResetCard();
    ProgramChannel1(0x31000, 9);
    Dsp(0x14);
    Dsp(0x09);
    Dsp(0x00);
    machine.Advance(3 * 125 * pc::Microsecond);
    Dsp(0xD0);
    std::uint64_t moved = Card().BytesTransferred();
    EXPECT_GE(moved, 3u);
    EXPECT_LE(moved, 4u);
    machine.Advance(pc::Millisecond);
    EXPECT_EQ(Card().BytesTransferred(), moved);
    Dsp(0xD4);
    machine.Advance(2 * pc::Millisecond);
    EXPECT_EQ(Card().BytesTransferred(), 10u);
    Card().FlushOutput();
    EXPECT_TRUE(
        std::all_of(output.Kept.begin(), output.Kept.end(), [](auto s) { return s == 0x80; }));
}

TEST(SoundBlasterPlayback, MaskedChannelHoldsTheTransferBackWithoutLosingBytes) {
    pc::Machine machine(CardSettings());
    test::SampleCollector output;
    Card().SetSink(&output);
    Fill(0x31000, Tune);
    ResetCard();
    Dsp(0xD1);
    Dsp(0x14);  // the DSP first, as the program does
    Dsp(0x09);
    Dsp(0x00);
    EXPECT_EQ(Card().NextEvent(), pc::Never);
    machine.Advance(pc::Millisecond);
    EXPECT_EQ(Card().BytesTransferred(), 0u);
    ProgramChannel1(0x31000, 9);
    machine.Advance(2 * pc::Millisecond);
    Card().FlushOutput();
    std::vector<std::uint8_t> heard = FromFirstSound(output.Kept);
    ASSERT_GE(heard.size(), 10u);
    EXPECT_EQ(std::vector<std::uint8_t>(heard.begin(), heard.begin() + 10), Tune);
    EXPECT_FALSE(Card().Transferring());
}

TEST(SoundBlasterOutput, OneSamplePerOutputPeriodFromPowerOn) {
    pc::Machine machine(CardSettings());
    test::SampleCollector output;
    Card().SetSink(&output);
    machine.Advance(pc::Second);
    EXPECT_EQ(Card().SamplesProduced(), 8000u);  // 125 us after a reset or at power-on
    ResetCard();
    Dsp(0x40);
    Dsp(0xA6);  // 90 us
    pc::Nanoseconds changed = machine.Now();
    std::uint64_t before = Card().SamplesProduced();
    machine.Advance(900 * pc::Microsecond);
    EXPECT_GE(Card().SamplesProduced() - before, 9u);
    EXPECT_LE(Card().SamplesProduced() - before, 10u);
    Card().FlushOutput();
    EXPECT_EQ(output.Kept.size(), Card().SamplesProduced());
    EXPECT_EQ(output.Periods.front(), 125u);
    EXPECT_EQ(output.Periods.back(), 90u);
    EXPECT_EQ(Card().OutputRateHz(), 11111u);
    EXPECT_EQ(Card().OutputPeriod(), 90 * pc::Microsecond);
    (void)changed;
}

// A host that looks at the output at every display start, as a window host pacing itself by it:
// how many samples the clock says are due, produced, and handed over by the machine before it
// called the host.
class OutputWatch : public pc::HostLink {
public:
    struct Look {
        std::uint64_t Due;
        std::uint64_t Produced;
        std::uint64_t Delivered;
    };
    void DisplayStart(pc::Machine& machine) override {
        pc::SoundBlaster& card = *machine.SoundCard();
        Looks.push_back({static_cast<std::uint64_t>(machine.Now() / card.OutputPeriod()),
                         card.SamplesProduced(), Collector.Kept.size()});
    }
    test::SampleCollector Collector;
    std::vector<Look> Looks;
};

TEST(SoundBlasterOutput, HostHasEverySampleUpToEachDisplayStart) {
    pc::Machine machine(CardSettings());
    OutputWatch watch;
    machine.SetHost(&watch);
    Card().SetSink(&watch.Collector);
    machine.Advance(100 * pc::Millisecond);  // one step of time over seven display starts
    machine.SetHost(nullptr);
    ASSERT_GE(watch.Looks.size(), 7u);
    for (std::size_t i = 0; i < watch.Looks.size(); ++i) {
        EXPECT_EQ(watch.Looks[i].Produced, watch.Looks[i].Due) << i;
        EXPECT_EQ(watch.Looks[i].Delivered, watch.Looks[i].Due) << i;
    }
    EXPECT_GT(watch.Looks.back().Due, 700u);
}

TEST(SoundBlasterFaults, CardWithoutInterruptOrWithSilentDsp) {
    {
        pc::Machine machine(CardSettings(0x220, 5, 0x0201, pc::SoundCardFault::NoInterrupt));
        ResetCard();
        Dsp(0xF2);
        machine.Advance(pc::Millisecond);
        EXPECT_EQ(machine.InterruptController().Requests(), 0);
    }
    {
        pc::Machine machine(CardSettings(0x220, 5, 0x0201, pc::SoundCardFault::SilentDsp));
        Out(Reset, 1);
        Out(Reset, 0);
        EXPECT_EQ(DspAnswer(), std::nullopt);
        Dsp(0xE1);
        EXPECT_EQ(DspAnswer(), std::nullopt);
        Fm(0x02, 0xFF);
        Fm(0x04, 0x21);
        machine.Advance(100 * pc::Microsecond);
        EXPECT_EQ(In(FmIndex), 0xC6);  // the FM chip still works
    }
    {
        pc::Machine machine(test::NoCardSettings());
        EXPECT_EQ(machine.SoundCard(), nullptr);
        EXPECT_EQ(In(ReadStatus), 0xFF);
        EXPECT_EQ(In(FmIndex), 0xFF);
    }
}

}  // namespace
