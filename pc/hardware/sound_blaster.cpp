#include "pc/hardware/sound_blaster.h"

#include <algorithm>

namespace pc {

namespace {

constexpr std::uint8_t FmTimer1Register = 0x02;
constexpr std::uint8_t FmTimer2Register = 0x03;
constexpr std::uint8_t FmControlRegister = 0x04;
constexpr std::uint8_t FmClearFlagsBit = 0x80;
constexpr std::uint8_t FmMask1Bit = 0x40;
constexpr std::uint8_t FmMask2Bit = 0x20;
constexpr std::uint8_t FmRun1Bit = 0x01;
constexpr std::uint8_t FmRun2Bit = 0x02;
constexpr std::uint8_t FmInterruptBit = 0x80;
constexpr std::uint8_t FmTimer1Bit = 0x40;
constexpr std::uint8_t FmTimer2Bit = 0x20;
constexpr std::uint8_t FmIdleBits = 0x06;

// How many data bytes follow each command the DSP knows.
int DataBytesOf(std::uint8_t command) {
    switch (static_cast<DspCommand>(command)) {
        case DspCommand::DmaOutput8:
            return 2;
        case DspCommand::SetTimeConstant:
        case DspCommand::Identify:
            return 1;
        default:
            return 0;
    }
}

Nanoseconds PeriodOf(std::uint8_t timeConstant) {
    return (256 - timeConstant) * SoundBlaster::TimeConstantUnit;
}

}  // namespace

void SoundBlaster::FmTimer::Settle(Nanoseconds t) {
    if (!Running || NextOverflow > t) return;
    if (!Masked) Flag = true;
    NextOverflow += ((t - NextOverflow) / Interval + 1) * Interval;
}

SoundBlaster::SoundBlaster(const SoundCardSettings& settings, InterruptRequestLines& lines,
                           DmaController& dma)
    : Config(settings),
      Controller(lines),
      Dma(dma),
      Period(PeriodOf(DefaultTimeConstant)),
      NextSample(Period) {
    Dma.SetRequester(this);
}

SoundBlaster::~SoundBlaster() {
    Dma.SetRequester(nullptr);
}

std::uint8_t SoundBlaster::Read(std::uint16_t port, Nanoseconds now) {
    CatchUp(now);
    switch (static_cast<std::uint16_t>(port - Config.BasePort)) {
        case FmIndexOffset:
            return FmStatus(now);
        case ReadDataOffset:
            if (DataWaiting(now)) {
                DataLatch = Answers.front().Byte;
                Answers.pop_front();
            }
            return DataLatch;
        case WriteOffset:
            return WriteBusy(now) ? (UndrivenBits | StatusBit) : UndrivenBits;
        case ReadStatusOffset:
            LineHigh = false;
            return DataWaiting(now) ? (UndrivenBits | StatusBit) : UndrivenBits;
        default:
            return 0xFF;
    }
}

void SoundBlaster::Write(std::uint16_t port, std::uint8_t value, Nanoseconds now) {
    CatchUp(now);
    switch (static_cast<std::uint16_t>(port - Config.BasePort)) {
        case ResetOffset: {
            bool held = (value & 1) != 0;
            if (held) {
                // Held in reset: the DSP stops at once.
                Playing = false;
                Paused = false;
            } else if (ResetHeld) {
                ResetDsp(now);
            }
            ResetHeld = held;
            break;
        }
        case FmIndexOffset:
            FmIndex = value;
            break;
        case FmDataOffset:
            if (FmIndex == FmTimer1Register) Timer1.StartValue = value;
            if (FmIndex == FmTimer2Register) Timer2.StartValue = value;
            if (FmIndex == FmControlRegister) WriteFm(value, now);
            break;
        case WriteOffset:
            BusyUntil = now + ByteTakeTime;
            if (!ResetHeld && Config.Fault != SoundCardFault::SilentDsp) TakeByte(value, now);
            break;
        default:
            break;  // base+0Ah and the others cannot be written
    }
}

Nanoseconds SoundBlaster::StableUntil(std::uint16_t port, Nanoseconds now) const {
    switch (static_cast<std::uint16_t>(port - Config.BasePort)) {
        case ResetOffset:
            return Never;
        case FmIndexOffset: {
            // The status changes when a running, unmasked timer that has not yet set its flag
            // overflows.
            Nanoseconds next = Never;
            for (const FmTimer* timer : {&Timer1, &Timer2}) {
                if (timer->Running && !timer->Masked && !timer->FlagAt(now)) {
                    next = std::min(next, timer->NextOverflow);
                }
            }
            return next;
        }
        case WriteOffset:
            return WriteStatusChange(now);
        case ReadStatusOffset:
            // The acknowledge is done by the first read; the line rises again only at one of
            // the card's events, which the machine stops at anyway.
            if (!Answers.empty() && Answers.front().ReadyAt > now) return Answers.front().ReadyAt;
            return Never;
        default:
            return now;
    }
}

void SoundBlaster::ResetDsp(Nanoseconds now) {
    Answers.clear();
    CommandPending = false;
    Speaker = false;
    Playing = false;
    Paused = false;
    Remaining = 0;
    LineHigh = false;
    InterruptDue = Never;
    SetPeriod(DefaultTimeConstant, now);
    if (Config.Fault != SoundCardFault::SilentDsp) Queue(ResetAnswer, now + ResetAnswerDelay);
}

void SoundBlaster::TakeByte(std::uint8_t value, Nanoseconds now) {
    if (!CommandPending) {
        CommandPending = true;
        CommandByte = value;
        DataNeeded = DataBytesOf(value);
        DataTaken = 0;
    } else {
        Data[static_cast<std::size_t>(DataTaken++)] = value;
    }
    if (DataTaken == DataNeeded) {
        CommandPending = false;
        Execute(now);
    }
}

void SoundBlaster::Execute(Nanoseconds now) {
    switch (static_cast<DspCommand>(CommandByte)) {
        case DspCommand::DmaOutput8:
            Remaining = static_cast<std::uint32_t>(Data[0] | (Data[1] << 8)) + 1;
            Playing = true;
            Paused = false;
            break;
        case DspCommand::SetTimeConstant:
            SetPeriod(Data[0], now);
            break;
        case DspCommand::HaltDma:
            if (Playing) {
                Playing = false;
                Paused = true;
            }
            break;
        case DspCommand::ContinueDma:
            if (Paused) {
                Playing = true;
                Paused = false;
            }
            break;
        case DspCommand::SpeakerOn:
            Speaker = true;
            break;
        case DspCommand::SpeakerOff:
            Speaker = false;
            break;
        case DspCommand::Identify:
            Queue(static_cast<std::uint8_t>(~Data[0]), now + AnswerDelay);
            break;
        case DspCommand::Version:
            Queue(static_cast<std::uint8_t>(Config.DspVersion >> 8), now + AnswerDelay);
            Queue(static_cast<std::uint8_t>(Config.DspVersion), now + AnswerDelay);
            break;
        case DspCommand::RaiseInterrupt:
            InterruptDue = now + InterruptDelay;
            break;
    }
}

bool SoundBlaster::WriteBusy(Nanoseconds t) const {
    return t < BusyUntil || t % IdleBusyPeriod < IdleBusyLength;
}

Nanoseconds SoundBlaster::WriteStatusChange(Nanoseconds t) const {
    if (!WriteBusy(t)) return (t / IdleBusyPeriod + 1) * IdleBusyPeriod;
    // The end of the busy stretch around t: the byte's busy time and the idle phases may
    // overlap or touch.
    Nanoseconds end = t;
    for (;;) {
        Nanoseconds next = end;
        if (next < BusyUntil) next = BusyUntil;
        if (next % IdleBusyPeriod < IdleBusyLength) {
            next = next / IdleBusyPeriod * IdleBusyPeriod + IdleBusyLength;
        }
        if (next == end) return end;
        end = next;
    }
}

std::uint8_t SoundBlaster::FmStatus(Nanoseconds now) const {
    std::uint8_t status = FmIdleBits;
    if (Timer1.FlagAt(now)) status |= FmTimer1Bit;
    if (Timer2.FlagAt(now)) status |= FmTimer2Bit;
    if (status & (FmTimer1Bit | FmTimer2Bit)) status |= FmInterruptBit;
    return status;
}

void SoundBlaster::WriteFm(std::uint8_t value, Nanoseconds now) {
    Timer1.Settle(now);
    Timer2.Settle(now);
    if (value & FmClearFlagsBit) {
        Timer1.Flag = false;
        Timer2.Flag = false;
        return;
    }
    Timer1.Masked = (value & FmMask1Bit) != 0;
    Timer2.Masked = (value & FmMask2Bit) != 0;
    auto run = [now](FmTimer& timer, bool on) {
        if (on && !timer.Running) {
            timer.Interval = (256 - timer.StartValue) * timer.Step;
            timer.NextOverflow = now + timer.Interval;
        }
        timer.Running = on;
    };
    run(Timer1, (value & FmRun1Bit) != 0);
    run(Timer2, (value & FmRun2Bit) != 0);
}

void SoundBlaster::RaiseLine() {
    if (Config.Fault == SoundCardFault::NoInterrupt || LineHigh) return;
    LineHigh = true;
    Controller.Raise(Config.Irq);
}

Nanoseconds SoundBlaster::NextEvent() const {
    Nanoseconds next = InterruptDue;
    if (Playing) {
        // The transfer ends with its last byte, unless the channel closes before.
        std::optional<std::uint32_t> available = Dma.BytesAvailable();
        if (!available || *available >= Remaining) {
            next = std::min(next, NextSample + static_cast<Nanoseconds>(Remaining - 1) * Period);
        }
    }
    return next;
}

void SoundBlaster::RunUntil(Nanoseconds now) {
    CatchUp(now);
    if (InterruptDue <= now) {
        InterruptDue = Never;
        RaiseLine();
    }
}

void SoundBlaster::CatchUp(Nanoseconds now) {
    while (NextSample <= now) {
        std::optional<std::uint32_t> available = Dma.BytesAvailable();
        std::uint64_t due = static_cast<std::uint64_t>((now - NextSample) / Period) + 1;
        if (!Playing || available == 0u) {
            // Nothing to play until the program writes to a port: silence up to now.
            Emit(Silence, due);
            NextSample += static_cast<Nanoseconds>(due) * Period;
            return;
        }
        // The samples due that the transfer and the channel can give, one DMA request each,
        // asked for in one run.
        std::uint64_t run = std::min<std::uint64_t>({due, Remaining, Transfer.size()});
        if (available) run = std::min<std::uint64_t>(run, *available);
        auto moved = Dma.RequestBytes(std::span(Transfer).first(static_cast<std::size_t>(run)));
        Transferred += moved;
        if (Speaker) {
            Emit(std::span<const std::uint8_t>(Transfer).first(moved));
        } else {
            Emit(Silence, moved);
        }
        NextSample += static_cast<Nanoseconds>(moved) * Period;
        Remaining -= moved;
        if (Remaining == 0) {
            Playing = false;
            RaiseLine();
        }
    }
}

void SoundBlaster::Emit(std::uint8_t sample, std::uint64_t count) {
    Produced += count;
    if (!Sink) return;
    while (count > 0) {
        std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, OutputBatch - Batch.size()));
        Batch.insert(Batch.end(), n, sample);
        count -= n;
        if (Batch.size() >= OutputBatch) FlushOutput();
    }
}

void SoundBlaster::Emit(std::span<const std::uint8_t> samples) {
    Produced += samples.size();
    if (!Sink) return;
    while (!samples.empty()) {
        std::size_t n = std::min(samples.size(), OutputBatch - Batch.size());
        Batch.insert(Batch.end(), samples.begin(),
                     samples.begin() + static_cast<std::ptrdiff_t>(n));
        samples = samples.subspan(n);
        if (Batch.size() >= OutputBatch) FlushOutput();
    }
}

void SoundBlaster::SetPeriod(std::uint8_t timeConstant, Nanoseconds now) {
    TimeConstantValue = timeConstant;
    if (PeriodOf(timeConstant) != Period) FlushOutput();
    Period = PeriodOf(timeConstant);
    NextSample = now + Period;
}

void SoundBlaster::SetSink(AudioSink* sink) {
    FlushOutput();
    Sink = sink;
}

void SoundBlaster::FlushOutput() {
    if (Sink && !Batch.empty()) {
        Sink->Samples(Batch, static_cast<std::uint32_t>(Period / Microsecond));
    }
    Batch.clear();
}

std::uint32_t SoundBlaster::OutputRateHz() const {
    return RateHzOfPeriodUs(static_cast<std::uint32_t>(Period / Microsecond));
}

}  // namespace pc
