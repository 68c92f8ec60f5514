// The music streaming for a long stretch of virtual time, the way the frame loop drives it (one
// retrace wait and one PumpMusic a frame): the mixer never writes a ring byte the card has yet
// to play, SamplesAhead holds its band once it has reached one block, and the DSP rests at most
// one sample between two pieces.
#include <gtest/gtest.h>

#include <cstdlib>

#include "intro/player/player.h"
#include "intro/screen/vga_screen.h"
#include "intro/shared_state.h"
#include "intro/soundblaster/sb_streaming.h"
#include "pc/machine.h"
#include "tests/support/intro_runs.h"
#include "tests/support/sb_fixtures.h"

namespace {

// Counts the card's interrupts, one per piece.
class InterruptCounter : public pc::BusObserver {
public:
    void PortRead(pc::Nanoseconds, std::uint16_t, std::uint8_t, std::uint32_t) override {}
    void PortWrite(pc::Nanoseconds, std::uint16_t, std::uint8_t) override {}
    void SoftwareInterrupt(pc::Nanoseconds, std::uint8_t, const pc::Registers&) override {}
    void InterruptEntry(pc::Nanoseconds, int line) override { Count += line == 7; }
    void InterruptReturn(pc::Nanoseconds) override {}
    void ProcessExit(pc::Nanoseconds, int) override {}
    void Reset(pc::Nanoseconds) override {}
    std::uint64_t Count = 0;
};

// The run's length in virtual minutes: 30, or ZBX_LONG_RUN_MINUTES.
pc::Nanoseconds RunLength() {
    const char* minutes = std::getenv("ZBX_LONG_RUN_MINUTES");
    return (minutes ? std::atoll(minutes) : 30) * 60 * pc::Second;
}

TEST(MusicStreaming, LongRunAt23000HzKeepsTheRingAndPacingInvariants) {
    pc::MachineSettings settings = test::CardSettings();
    settings.DosDirectory = ZBX_BINARY_DIR;
    auto machine = test::StartedMachine(settings);
    pc::SoundBlaster& card = *machine->SoundCard();
    intro::MixRateText.Assign("23000");
    intro::SbBasePort = 0x220;
    intro::StartMusic("zorbitex.ned");
    ASSERT_EQ(intro::StreamActive, 1);
    InterruptCounter pieces;
    machine->AddObserver(&pieces);
    std::uint64_t startSamples = card.SamplesProduced();
    std::uint64_t startTransferred = card.BytesTransferred();

    pc::Nanoseconds end = machine->Now() + RunLength();
    std::uint64_t mixed = 0;  // samples written into the ring since the start
    bool reachedBlock = false;
    std::uint64_t frames = 0;
    std::uint64_t outsideBand = 0;
    std::uint64_t overwrites = 0;
    std::int16_t lowest = std::numeric_limits<std::int16_t>::max();
    std::int16_t highest = std::numeric_limits<std::int16_t>::min();
    std::int64_t mostAhead = 0;
    while (machine->Now() < end && intro::SongEnded == 0) {
        intro::WaitRetrace();
        std::uint16_t writePos = intro::MixWritePos;
        intro::PumpMusic();
        ++frames;
        mixed += static_cast<std::uint16_t>(intro::MixWritePos - writePos) & intro::MixRingMask;
        // The bytes just written held samples mixed one ring earlier: all of those must have
        // been played by now.
        std::int64_t ahead = static_cast<std::int64_t>(mixed) -
                             static_cast<std::int64_t>(card.BytesTransferred() - startTransferred);
        mostAhead = std::max(mostAhead, ahead);
        if (ahead > intro::MixRingBytes) ++overwrites;
        if (intro::SamplesAhead >= 2048) reachedBlock = true;
        if (reachedBlock) {
            lowest = std::min(lowest, intro::SamplesAhead);
            highest = std::max(highest, intro::SamplesAhead);
            if (intro::SamplesAhead < 2048 || intro::SamplesAhead > 2047 + intro::SamplesPerTick) {
                ++outsideBand;
            }
        }
    }
    machine->RemoveObserver(&pieces);
    EXPECT_EQ(intro::SongEnded, 0) << "the tune ended after " << frames << " frames";
    EXPECT_TRUE(reachedBlock);
    EXPECT_EQ(overwrites, 0u) << "most samples ahead of the card: " << mostAhead;
    EXPECT_EQ(outsideBand, 0u) << "SamplesAhead " << lowest << ".." << highest;
    EXPECT_GE(lowest, 2048);
    EXPECT_LE(highest, 2047 + intro::SamplesPerTick);
    // The card's output periods since the start are bytes played, or pauses between pieces.
    std::uint64_t silent =
        card.SamplesProduced() - startSamples - (card.BytesTransferred() - startTransferred);
    EXPECT_LE(silent, pieces.Count + 1);
    EXPECT_GT(pieces.Count, RunLength() / (2048 * 43 * pc::Microsecond) - 2);
    RecordProperty("frames", std::to_string(frames));
    RecordProperty("pieces", std::to_string(pieces.Count));
    RecordProperty("pause_samples", std::to_string(silent));
    RecordProperty("most_ahead", std::to_string(mostAhead));
    std::printf(
        "frames %llu, pieces %llu, pause samples %llu, SamplesAhead %d..%d, most ahead %lld\n",
        static_cast<unsigned long long>(frames), static_cast<unsigned long long>(pieces.Count),
        static_cast<unsigned long long>(silent), lowest, highest,
        static_cast<long long>(mostAhead));
}

}  // namespace
