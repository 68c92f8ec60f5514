#include "intro/player/mixer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "intro/assets/volume_table.h"
#include "intro/module/song.h"
#include "intro/player/channel.h"
#include "intro/player/mix_cycle.h"
#include "intro/player/mix_loop.h"
#include "intro/player/mix_stretch.h"
#include "intro/player/pacing.h"
#include "intro/player/sequencer.h"
#include "intro/shared_state.h"
#include "pc/system.h"

namespace intro {

std::int32_t MixRate = 0;
std::uint16_t SamplesPerTick = 0;
std::uint16_t MixWritePos = 0;
std::int16_t SamplesAhead = 0;

namespace {

// 8.8 sample steps at 1 Hz: StepConstant div Period is the step for a doubled Amiga period.
constexpr std::int32_t StepClock = 1'718'310'000;
constexpr std::int32_t TicksPerRateUnit = 440;
constexpr std::int32_t RatePerTickDivisor = 20'500;
constexpr std::uint32_t BaseTempo = 120;
constexpr std::uint8_t DivisionByZero = 200;

// One channel's mixing over a tick, on local copies of its state.
//
// The rules move the play position one sample at a time, but between two events (the jump to
// LoopStart, the subtraction of Length) the position is just a 16.8 fixed-point number that
// grows by Step: Position x 256 + StepAcc plus Step gives exactly the carry of the fraction
// byte into the advance. So the loop runs in stretches that provably meet no event, and takes
// the samples around an event one by one by the rules themselves. The bytes are the same.
// Inside a short loop the stretch runs over the loop laid out flat, across its wraps.
class Voice {
public:
    Voice(int channel, const ChannelRecord& c, std::uint8_t* ring)
        : Channel(channel),
          Ring(ring),
          Stores(channel == 0),
          Step(c.Step),
          StepHigh(c.Step >> 8),
          StepLow(c.Step & 0xFF),
          MaxAdvance(StepHigh + (StepLow != 0 ? 1 : 0)),
          Length(c.Length),
          LoopStart(c.LoopStart),
          LoopLength(c.LoopLength),
          // Where every step ends once each one jumps back: LoopStart, less Length once.
          Settled(c.LoopStart >= c.Length ? static_cast<std::uint16_t>(c.LoopStart - c.Length)
                                          : c.LoopStart),
          Pos(c.Position),
          Left(c.Remaining),
          Acc(c.StepAcc) {
        // The volume row, once per channel per tick: the high byte of the 16-bit product,
        // 0..64 for the volumes the program sets (held there whatever the globals hold).
        unsigned row = (static_cast<std::uint16_t>(c.Volume * MasterVolume) >> 8) & 0xFF;
        RowIndex = std::min(row, unsigned{VolumeRows - 1});
        Row = VolumeTable[RowIndex].data();
        if (!IsNone(c.Sample)) {
            std::uint16_t recorded = SampleLength(c.Sample);
            std::uint32_t start = pc::Linear(SampleData(c.Sample));
            // Only the sample's own data are ever played.
            if (start + recorded <= pc::MemorySize) {
                Data = pc::Pointer(SampleData(c.Sample));
                Readable = std::min(Length, recorded);
                SlackReadable = start + Readable + StretchReadSlack <= pc::MemorySize;
            }
        }
        // Row 0 and a channel with nothing to read add 0 throughout: only the position moves.
        Silent = row == 0 || Readable == 0;
        // A loop inside the readable data: its jumps land inside it and no Length is due.
        Unrollable = LoopLength != 0 && LoopLength <= UnrollLoopMost &&
                     std::uint32_t{LoopStart} + LoopLength <= Readable;
    }

    void Mix(std::uint16_t at, std::uint32_t count) {
        while (count > 0) {
            std::uint32_t room = std::min<std::uint32_t>(count, MixRingBytes - at);
            std::uint32_t done = Stretch(at, room);
            if (done == 0) {
                OneSample(at);
                done = 1;
            }
            at = static_cast<std::uint16_t>((at + done) & MixRingMask);
            count -= done;
        }
    }

    void Store(ChannelRecord& c) const {
        c.Position = Pos;
        c.Remaining = Left;
        c.StepAcc = Acc;
    }

private:
    std::uint8_t ByteAt(std::uint16_t pos) const { return pos < Readable ? Data[pos] : 0; }

    // One output sample exactly as the rules give it.
    void OneSample(std::uint16_t at) {
        Put(Ring[at], Row[ByteAt(Pos)]);
        unsigned sum = Acc + StepLow;
        Acc = static_cast<std::uint8_t>(sum);
        unsigned advance = StepHigh + (sum >> 8);
        Pos = static_cast<std::uint16_t>(Pos + advance);
        if (Left > advance) {
            Left = static_cast<std::uint16_t>(Left - advance);
        } else {
            // The overshoot is dropped: the position is LoopStart exactly.
            Left = LoopLength;
            Pos = LoopStart;
        }
        if (Pos >= Length) Pos = static_cast<std::uint16_t>(Pos - Length);
    }

    void Put(std::uint8_t& out, std::int8_t value) const {
        out = static_cast<std::uint8_t>(Stores ? value + Silence : out + value);
    }

    // As many samples as certainly meet no event, up to `room` (which ends at the ring's end);
    // 0 when the next sample may meet one.
    std::uint32_t Stretch(std::uint16_t at, std::uint32_t room) {
        // Every step jumps to LoopStart and lands on Settled again: the position stands still.
        if (LoopLength <= StepHigh && Left <= StepHigh && Pos == Settled) {
            Fill(at, room, ByteAt(Pos));
            Acc = static_cast<std::uint8_t>(Acc + room * StepLow);
            Left = LoopLength;
            return room;
        }
        if (MaxAdvance == 0) {
            // Step 0: nothing moves while Remaining stays above 0 and no Length is due.
            if (Left == 0 || (Pos >= Length && Length != 0)) return 0;
            Fill(at, room, ByteAt(Pos));
            return room;
        }
        if (InShortLoop()) return LoopStretch(at, room);
        // A step jumps when the position it reaches is at or past Position + Remaining, and
        // meets Length (or the data's end) when it reaches that: n steps stay clear of both
        // while the 16.8 count after them stays below the nearer one.
        std::uint16_t limit = Silent ? Length : Readable;
        if (Left == 0 || Pos >= limit) return 0;
        std::uint32_t fixed = std::uint32_t{Pos} << 8 | Acc;
        std::uint32_t clear = std::min<std::uint32_t>(std::uint32_t{Pos} + Left, limit) << 8;
        std::uint32_t n = std::min(room, (clear - fixed - 1) / Step);
        if (n == 0) return 0;
        if (Silent) {
            if (Stores) std::memset(Ring + at, Silence, n);
            fixed += n * Step;
        } else {
            fixed =
                MixStretch(Ring + at, n, fixed, {Data, Row, RowIndex, Step, SlackReadable}, Stores);
        }
        auto pos = static_cast<std::uint16_t>(fixed >> 8);
        Left = static_cast<std::uint16_t>(Left - (pos - Pos));
        Pos = pos;
        Acc = static_cast<std::uint8_t>(fixed);
        return n;
    }

    // Position inside the loop, Remaining the bytes from it to the loop's end: from here on the
    // channel only goes round the loop.
    bool InShortLoop() const {
        // A Position below LoopStart wraps round to a large offset.
        return Unrollable && static_cast<unsigned>(Pos - LoopStart) < LoopLength &&
               Left + Pos == std::uint32_t{LoopStart} + LoopLength;
    }

    // Up to `room` samples in the loop, over its bytes laid out flat, or for a loop of a few
    // bytes at a step above 100h, from the loop offsets of its cycles of passes.
    std::uint32_t LoopStretch(std::uint16_t at, std::uint32_t room) {
        const ShortLoop loop{Data + LoopStart, LoopLength, Step};
        std::uint32_t start = std::uint32_t(Pos - LoopStart) << 8 | Acc;
        if (PlayedByPasses(LoopLength, Step)) return CycleStretch(at, room, start);
        std::uint32_t n = UnrolledSamples(loop, start, room);
        LaidLoop laid = LayLoop(Channel, loop, start, n, !Silent);
        if (!Silent) {
            MixStretch(Ring + at, n, start, {laid.Bytes, Row, RowIndex, Step, true}, Stores);
        } else if (Stores) {
            std::memset(Ring + at, Silence, n);
        }
        Pos = static_cast<std::uint16_t>(LoopStart + laid.EndOffset);
        Left = static_cast<std::uint16_t>(LoopLength - laid.EndOffset);
        Acc = static_cast<std::uint8_t>(start + n * Step);
        return n;
    }

    // The samples of a loop of a few bytes at a step above 100h, from the offsets of its passes.
    std::uint32_t CycleStretch(std::uint16_t at, std::uint32_t room, std::uint32_t start) {
        std::array<std::uint8_t, OffsetLoopMost> bytes{};
        if (!Silent) std::memcpy(bytes.data(), Data + LoopStart, LoopLength);
        auto mix = [&](std::uint32_t to, const std::uint8_t* offsets, std::uint32_t count) {
            if (!Silent) {
                MixOffsets(Ring + at + to, count, {offsets, bytes.data(), Row, RowIndex}, Stores);
            } else if (Stores) {
                std::memset(Ring + at + to, Silence, count);
            }
        };
        std::uint32_t n = 0;
        std::uint8_t endOffset = 0;
        PassPlace place = KeptPassAt(LoopLength, Step, start);
        if (place.Offsets == nullptr) {
            if (const std::uint32_t fraction = start % Step; fraction <= 0xFF) {
                LearnPasses(LoopLength, Step, static_cast<std::uint8_t>(fraction));
                place = KeptPassAt(LoopLength, Step, start);
            }
        }
        if (place.Offsets == nullptr) {
            // No pass starts where this one would have: its rest alone.
            const PassRest rest = RestOfPass(LoopLength, Step, start);
            n = std::min(room, rest.Samples);
            mix(0, rest.Offsets.data(), n);
            endOffset = rest.Offsets[n];
        } else {
            while (n < room) {
                std::uint32_t count = ReadableAt(place, room - n);
                // At a chain's end the next pass starts at the loop's first byte.
                if (count == 0) {
                    if (!FollowChain(place, static_cast<std::uint8_t>(start + n * Step))) break;
                    continue;
                }
                mix(n, place.Offsets + place.At, count);
                MoveOn(place, count);
                n += count;
            }
            endOffset = place.Offsets[place.At];
        }
        Pos = static_cast<std::uint16_t>(LoopStart + endOffset);
        Left = static_cast<std::uint16_t>(LoopLength - endOffset);
        Acc = static_cast<std::uint8_t>(start + n * Step);
        return n;
    }

    void Fill(std::uint16_t at, std::uint32_t n, std::uint8_t byte) {
        std::int8_t value = Row[byte];
        if (Stores) {
            std::memset(Ring + at, static_cast<std::uint8_t>(value + Silence), n);
        } else if (value != 0) {
            for (std::uint32_t j = 0; j < n; ++j) Put(Ring[at + j], value);
        }
    }

    int Channel;
    std::uint8_t* Ring;
    bool Stores;
    std::uint32_t Step;
    unsigned StepHigh;
    unsigned StepLow;
    unsigned MaxAdvance;
    std::uint16_t Length;
    std::uint16_t LoopStart;
    std::uint16_t LoopLength;
    std::uint16_t Settled;
    unsigned RowIndex = 0;
    const std::int8_t* Row = nullptr;
    const std::uint8_t* Data = nullptr;
    std::uint16_t Readable = 0;
    bool SlackReadable = false;
    bool Silent = true;
    bool Unrollable = false;
    std::uint16_t Pos;
    std::uint16_t Left;
    std::uint8_t Acc;
};

}  // namespace

void MixChannels() {
    // Channel 0 first: it overwrites the span, so the ring is never cleared between ticks.
    for (int channel = 0; channel < ChannelCount; ++channel) {
        ChannelRecord& c = ChannelState[channel];
        Voice voice(channel, c, MixRing.Data());
        voice.Mix(static_cast<std::uint16_t>(MixWritePos & MixRingMask), SamplesPerTick);
        voice.Store(c);
    }
}

void MixTick() {
    SequenceTick();
    MixChannels();
    SamplesAhead = static_cast<std::int16_t>(SamplesAhead + SamplesPerTick);
    MixWritePos = static_cast<std::uint16_t>((MixWritePos + SamplesPerTick) & MixRingMask);
}

void InitPlayer() {
    FillEffectTable();

    // The text is one of the setup's rates; its conversion's error position is not looked at.
    // Text that is no number gives rate 0, and the division by it stops the program as the
    // processor's divide error does.
    int errorPosition = 0;
    std::int32_t rate = pc::Val(MixRateText.View(), errorPosition);
    if (rate == 0) pc::RunError(DivisionByZero);
    // Five characters hold at most 99999: the products stay well inside 32 bits.
    SamplesPerTick = static_cast<std::uint16_t>(rate * TicksPerRateUnit / RatePerTickDivisor);
    StepConstant = static_cast<std::uint32_t>(StepClock / rate);
    MixRate = rate;
    // A tempo above 120 lengthens the tick; the length stays a multiple of 4.
    SamplesPerTick =
        static_cast<std::uint16_t>((std::uint32_t{SamplesPerTick} * Tempo / BaseTempo) & 0xFFFC);

    std::memset(MixRing.Data(), Silence, MixRingBytes);
    ResetChannels();
    MixWritePos = 0;
    SamplesAhead = 0;

    ResetSequencer();
    BuildVibratoTable();
    PlayerNotStarted = 0;
}

void ReloadMixerGlobals() {
    ReloadMixLoopGlobals();
    ReloadMixCycleGlobals();
    MixRate = 0;
    SamplesPerTick = 0;
    MixWritePos = 0;
    SamplesAhead = 0;
}

}  // namespace intro
