// The block streaming from MixRing to the card: the first block and the time constant, the
// split at a 64 KB page, the ring order, the count the pacing reads, and the halt at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "intro/player/player.h"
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

using test::CardSettings;

// The load segment that puts MixRing (offset 0 of the data segment, 110h paragraphs after the
// program segment prefix) at `physical`.
pc::MachineSettings RingAt(std::uint32_t physical) {
    pc::MachineSettings settings = CardSettings();
    settings.LoadSegment = static_cast<std::uint16_t>(physical / 16 - 0x110);
    return settings;
}

// A machine with the card set up and MixRing holding a pattern without any 80h in it.
std::unique_ptr<pc::Machine> ReadyMachine(const pc::MachineSettings& settings = CardSettings()) {
    auto machine = test::LoadedMachine(settings);
    intro::SbBasePort = 0x220;
    intro::SbIrq = 7;
    intro::StreamActive = 0;
    EXPECT_EQ(intro::SetupSoundBlaster(), 0);
    for (std::size_t i = 0; i < intro::MixRing.size(); ++i) {
        intro::MixRing[i] = static_cast<std::uint8_t>(i % 127);
    }
    return machine;
}

// One piece as the program handed it to DMA channel 1.
struct Piece {
    std::uint16_t Address;
    std::uint16_t Count;
    std::uint8_t Page;
    friend bool operator==(const Piece&, const Piece&) = default;
};

// Collects the pieces from the writes to ports 02h, 03h and 83h.
class PieceRecorder : public test::BusRecorder {
public:
    using BusRecorder::BusRecorder;
    void PortWrite(pc::Nanoseconds t, std::uint16_t port, std::uint8_t value) override {
        BusRecorder::PortWrite(t, port, value);
        if (port == 0x02 || port == 0x03) Bytes.push_back(value);
        if (port == 0x83) {
            Pieces.push_back(
                {pc::MakeWord(Bytes[1], Bytes[0]), pc::MakeWord(Bytes[3], Bytes[2]), value});
            Bytes.clear();
        }
    }
    void InterruptReturn(pc::Nanoseconds t) override {
        BusRecorder::InterruptReturn(t);
        Offsets.push_back(intro::NextBlockOffset);
    }
    std::vector<std::uint8_t> Bytes;
    std::vector<Piece> Pieces;
    std::vector<std::uint16_t> Offsets;  // NextBlockOffset after each interrupt
};

TEST(StartStreaming, SetsTheRateHooksTheLineAndProgramsTheFirstBlock) {
    auto machine = ReadyMachine();
    test::BusRecorder recorder(*machine);
    intro::SbIrq = 5;
    pc::FarPtr original = machine->Mem().ReadFar(0x0D * 4u);
    char unmask[16];
    std::snprintf(unmask, sizeof unmask, "out 21 %02x",
                  machine->InterruptController().Mask() & ~0x20);
    EXPECT_EQ(intro::StartStreaming(23000), 0);
    std::uint32_t ring = intro::RingPhysicalAddress(0);
    std::vector<std::string> writes;
    for (const std::string& line : recorder.PortLines()) {
        if (line.rfind("out", 0) == 0) writes.push_back(line);
    }
    char address[2][16];
    std::snprintf(address[0], sizeof address[0], "out 2 %02x", ring & 0xFF);
    std::snprintf(address[1], sizeof address[1], "out 2 %02x", (ring >> 8) & 0xFF);
    char page[16];
    std::snprintf(page, sizeof page, "out 83 %02x", ring >> 16);
    EXPECT_EQ(writes, (std::vector<std::string>{"out 22c 40", "out 22c d5", unmask, "out 22c 14",
                                                "out 22c ff", "out 22c 07", "out c 00", "out b 49",
                                                address[0], address[1], "out 3 ff", "out 3 07",
                                                page, "out a 01"}));
    EXPECT_EQ(intro::DmaQueuedBytes, 0x800);
    EXPECT_EQ(intro::NextBlockOffset, 0x800);
    EXPECT_EQ(intro::SavedSbVector, original);
    EXPECT_EQ(machine->Mem().ReadFar(0x0D * 4u), pc::CodeAddress(&intro::StreamIrqHandler));
    recorder.Clear();
    EXPECT_EQ(intro::StartStreaming(23000), 1);
    EXPECT_TRUE(recorder.Events.empty());
}

TEST(StartStreaming, TimeConstantFromTheRate) {
    struct Row {
        std::uint16_t Rate;
        std::uint8_t TimeConstant;
        std::uint32_t CardRateHz;
    };
    const std::vector<Row> rows = {{8000, 0x83, 8000},   {11000, 0xA6, 11111}, {14000, 0xB9, 14085},
                                   {16000, 0xC2, 16129}, {17000, 0xC6, 17241}, {20000, 0xCE, 20000},
                                   {23000, 0xD5, 23256}};
    for (const Row& row : rows) {
        auto machine = ReadyMachine();
        intro::StreamActive = 0;
        intro::StartStreaming(row.Rate);
        EXPECT_EQ(machine->SoundCard()->TimeConstant(), row.TimeConstant) << row.Rate;
        EXPECT_EQ(machine->SoundCard()->OutputRateHz(), row.CardRateHz) << row.Rate;
    }
}

// The ring plays in order, piece after piece: the card's output without the pauses between
// pieces is the ring's bytes from offset 0.
void ExpectRingPlayedInOrder(const test::SampleCollector& output, std::size_t bytes) {
    std::vector<std::uint8_t> heard;
    std::copy_if(output.Kept.begin(), output.Kept.end(), std::back_inserter(heard),
                 [](std::uint8_t s) { return s != 0x80; });
    ASSERT_GE(heard.size(), bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        ASSERT_EQ(heard[i], intro::MixRing[i % intro::MixRing.size()]) << "ring byte " << i;
    }
}

TEST(ProgramBlock, BlockAcrossAPageBoundaryGoesAsTwoPieces) {
    auto machine = ReadyMachine(RingAt(0x1FC00));
    ASSERT_EQ(intro::RingPhysicalAddress(0), 0x1FC00u);
    PieceRecorder recorder(*machine);
    test::SampleCollector output;
    machine->SoundCard()->SetSink(&output);
    intro::StartStreaming(23000);
    EXPECT_EQ(intro::DmaQueuedBytes, 0x400);
    EXPECT_EQ(intro::SplitPending, 1);
    machine->Idle(200 * pc::Millisecond);
    machine->SoundCard()->FlushOutput();
    ASSERT_GE(recorder.Pieces.size(), 3u);
    EXPECT_EQ(recorder.Pieces[0], (Piece{0xFC00, 0x3FF, 0x01}));
    EXPECT_EQ(recorder.Pieces[1], (Piece{0x0000, 0x3FF, 0x02}));
    EXPECT_EQ(recorder.Pieces[2], (Piece{0x0400, 0x7FF, 0x02}));
    EXPECT_EQ(intro::BlockCount, 0x7FF);
    ExpectRingPlayedInOrder(output, 0x1000);
}

TEST(ProgramBlock, BlockEndingAtAPageBoundaryGoesWhole) {
    auto machine = ReadyMachine(RingAt(0x1F800));
    ASSERT_EQ(intro::RingPhysicalAddress(0), 0x1F800u);
    PieceRecorder recorder(*machine);
    test::SampleCollector output;
    machine->SoundCard()->SetSink(&output);
    intro::StartStreaming(23000);
    EXPECT_EQ(intro::DmaQueuedBytes, 0x800);
    EXPECT_EQ(intro::SplitPending, 0);
    machine->Idle(200 * pc::Millisecond);
    machine->SoundCard()->FlushOutput();
    ASSERT_GE(recorder.Pieces.size(), 3u);
    EXPECT_EQ(recorder.Pieces[0], (Piece{0xF800, 0x7FF, 0x01}));
    EXPECT_EQ(recorder.Pieces[1], (Piece{0x0000, 0x7FF, 0x02}));
    EXPECT_EQ(recorder.Pieces[2], (Piece{0x0800, 0x7FF, 0x02}));
    ExpectRingPlayedInOrder(output, 0x1000);
}

TEST(StreamIrqHandler, CyclesThroughTheRingOneBlockPerInterrupt) {
    auto machine = ReadyMachine();
    PieceRecorder recorder(*machine);
    test::SampleCollector output;
    machine->SoundCard()->SetSink(&output);
    intro::StartStreaming(23000);
    std::uint64_t startSamples = machine->SoundCard()->SamplesProduced();
    machine->Idle(10 * 2048 * 43 * pc::Microsecond);  // ten blocks and some
    machine->SoundCard()->FlushOutput();
    ASSERT_GE(recorder.Offsets.size(), 9u);
    EXPECT_EQ(std::vector<std::uint16_t>(recorder.Offsets.begin(), recorder.Offsets.begin() + 9),
              (std::vector<std::uint16_t>{0x1000, 0x1800, 0x2000, 0x2800, 0x3000, 0x3800, 0x0000,
                                          0x0800, 0x1000}));
    std::uint32_t ring = intro::RingPhysicalAddress(0);
    for (std::size_t i = 0; i < 10; ++i) {
        std::uint32_t start = recorder.Pieces[i].Page << 16 | recorder.Pieces[i].Address;
        EXPECT_EQ(start - ring, (i % 8) * 0x800) << i;
        EXPECT_EQ(recorder.Pieces[i].Count, 0x7FF);
    }
    ExpectRingPlayedInOrder(output, 9 * 0x800);
    // The DSP rests between two blocks for the time the handler takes: at most one sample each.
    std::uint64_t silent = machine->SoundCard()->SamplesProduced() - startSamples -
                           machine->SoundCard()->BytesTransferred();
    EXPECT_LE(silent, recorder.Offsets.size() + 1);
}

// ReadDmaProgress reads the count while the card's interrupt falls at every moment around its
// reads. Every call's report brings the total to the bytes moved (plus the one byte of the first
// reading after the start) as they stood at some moment during the call: no reading taken
// across the handler's reprogramming counts a byte twice or leaves one out. The last reading is
// taken with the DSP halted, where the total must be exact.
TEST(ReadDmaProgress, ReportsEveryByteOnceWhateverMomentTheInterruptFallsAt) {
    pc::Nanoseconds blockEnd = 0;
    {
        auto machine = ReadyMachine();
        intro::StartStreaming(23000);
        blockEnd = machine->SoundCard()->NextEvent();
        ASSERT_LT(blockEnd, machine->Now() + 100 * pc::Millisecond);
    }
    for (pc::Nanoseconds before = -3000; before <= 9000; before += 250) {
        auto machine = ReadyMachine();
        pc::SoundBlaster& card = *machine->SoundCard();
        intro::StartStreaming(23000);
        ASSERT_EQ(card.NextEvent(), blockEnd);
        machine->Advance(blockEnd - before - machine->Now());
        std::uint64_t total = 0;
        auto read = [&] {
            std::uint64_t movedBefore = card.BytesTransferred();
            total += intro::ReadDmaProgress();
            EXPECT_GE(total, movedBefore + 1) << before;
            EXPECT_LE(total, card.BytesTransferred() + 1) << before;
        };
        read();
        machine->Idle(100 * pc::Millisecond);  // past the next block's end too
        read();
        intro::HaltDma();
        read();
        EXPECT_EQ(total, card.BytesTransferred() + 1) << before;
        EXPECT_GT(total, 2u * 0x800) << before;
    }
}

TEST(StopMusic, HaltsAtAReadyPhaseMasksTheChannelUnhooksAndSwitchesTheSpeakerOff) {
    auto machine = ReadyMachine();
    pc::FarPtr original = machine->Mem().ReadFar(0x0F * 4u);
    intro::StartStreaming(16000);
    machine->Idle(300 * pc::Millisecond);
    test::BusRecorder recorder(*machine);
    char mask[16];
    std::snprintf(mask, sizeof mask, "out 21 %02x", machine->InterruptController().Mask() | 0x80);
    intro::StopMusic();
    std::vector<std::string> lines = recorder.PortLines();
    auto halt = std::find(lines.begin(), lines.end(), "out 22c d0");
    ASSERT_NE(halt, lines.end());
    ASSERT_GE(halt - lines.begin(), 2);
    EXPECT_EQ(*(halt - 1), "in 22c 7f");  // written at the first ready reading...
    auto busy = std::find(lines.begin(), halt, "in 22c ff");
    EXPECT_NE(busy, halt);  // ...after a busy one
    EXPECT_TRUE(std::all_of(
        busy, halt, [](const std::string& l) { return l == "in 22c ff" || l == "in 22c 7f"; }));
    std::vector<std::string> after(halt, lines.end());
    auto at = [&](const std::string& line) {
        return std::find(after.begin(), after.end(), line) - after.begin();
    };
    EXPECT_LT(at("out 22c d0"), at("out a 05"));
    EXPECT_LT(at("out a 05"), at(mask));
    EXPECT_LT(at(mask), at("in 22e 7f"));
    EXPECT_LT(at("in 22e 7f"), at("out 22c d3"));
    EXPECT_EQ(after.back(), "out 22c d3");
    EXPECT_EQ(machine->Mem().ReadFar(0x0F * 4u), original);
    EXPECT_EQ(intro::StreamActive, 0);
    EXPECT_TRUE(machine->Dma().Channel1Masked());
    EXPECT_FALSE(machine->SoundCard()->Transferring());
    EXPECT_FALSE(machine->SoundCard()->SpeakerOn());
    std::uint64_t moved = machine->SoundCard()->BytesTransferred();
    machine->Idle(300 * pc::Millisecond);
    EXPECT_EQ(machine->SoundCard()->BytesTransferred(), moved);
}

TEST(StopMusic, WithoutStreamingOnlyTheSpeakerAndWithoutACardNothing) {
    {
        auto machine = ReadyMachine();
        test::BusRecorder recorder(*machine);
        intro::StopMusic();
        EXPECT_EQ(recorder.Writes(0x22C), (std::vector<std::uint8_t>{0xD3}));
        EXPECT_TRUE(recorder.Writes(0x0A).empty());
    }
    {
        auto machine = test::LoadedMachine(CardSettings());
        intro::SbBasePort = 0;
        test::BusRecorder recorder(*machine);
        intro::StopMusic();
        EXPECT_TRUE(recorder.Events.empty());
    }
}

TEST(HaltDma, WithoutStreamingTouchesNothingAndKeepsTheInterruptFlag) {
    auto machine = test::LoadedMachine(CardSettings());
    intro::SbBasePort = 0x220;
    test::BusRecorder recorder(*machine);
    pc::DisableInterrupts();
    intro::HaltDma();
    EXPECT_FALSE(pc::InterruptsEnabled());
    pc::EnableInterrupts();
    EXPECT_TRUE(recorder.Events.empty());
}

}  // namespace
