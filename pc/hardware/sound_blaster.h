// A Sound Blaster compatible card (DSP 1.x/2.x class): its digital sound processor, the timers
// of its FM chip, its interrupt line and its output. The FM chip makes no sound here; only the
// timers that programs use to find the card are modelled.
//
//   base+6   write  DSP reset: bit 0 is the reset line. While it is 1 the DSP is held in
//                   reset; when it falls to 0 the DSP starts afresh (speaker off, no transfer,
//                   time constant 83h, nothing to read) and AAh becomes readable
//                   ResetAnswerDelay later. Any pulse length works, however short.
//   base+6   read   not driven: FFh
//   base+8   write  FM register index
//   base+8   read   FM status: bit 7 interrupt (a flag below is set), bit 6 timer 1 expired,
//                   bit 5 timer 2 expired; bits 2 and 1 read 1 as on the OPL2 chip
//   base+9   write  FM register data, to the register last indexed:
//                   02h timer 1 start value (counts up in 80 us steps, expires past FFh)
//                   03h timer 2 start value (the same in 320 us steps)
//                   04h bit 7 set: clear the flags (the other bits are ignored); else bit 6 masks
//                   timer 1, bit 5 masks timer 2 (a masked timer sets no flag), bit 0 runs
//                   timer 1 and bit 1 timer 2 (a timer loads its start value when started)
//   base+0Ah read   DSP data: the next byte the DSP has to give, else the last one again
//   base+0Ch write  DSP command or data byte
//   base+0Ch read   DSP write status: bit 7 = 1 busy. Busy for ByteTakeTime after every byte
//                   written and, when idle, for IdleBusyLength at the start of every
//                   IdleBusyPeriod (the DSP's own firmware loop), as real DSPs read busy from
//                   time to time. Bits 0..6 are not driven and read 1.
//   base+0Eh read   DSP read status: bit 7 = 1 a data byte is waiting. The read acknowledges the
//                   DSP's interrupt (lowers its line). Bits 0..6 read 1.
//
// DSP commands: E0h x answers NOT x; E1h answers the version, major then minor; F2h raises the
// interrupt line InterruptDelay later; D1h / D3h switch the speaker on / off; 40h tc sets the
// time constant, the output period being (256 - tc) us; 14h lo hi plays hi:lo + 1 bytes by
// single-cycle DMA on channel 1; D0h halts a transfer and D4h continues it. Answers become
// readable AnswerDelay after the byte that completes the command. Other commands are ignored,
// one byte each. A byte written while the write status reads busy is still taken (a real DSP
// may lose it; the program always waits).
//
// Output: the DAC takes one sample per output period, timed by the DSP's sample timer, which runs
// from power-on and starts afresh at a reset and at a new time constant (the next sample comes
// one new period after the 40h command's data byte). While a transfer runs, each sample is one
// byte asked from DMA channel 1 (the request waits, and the DAC gives 80h, while the channel is
// masked). After the transfer's last byte the DSP raises its interrupt line and gives 80h until
// the next 14h. With the speaker off the DSP still transfers, but the DAC gives
// 80h. The interrupt line is edge-triggered at the interrupt controller: while it is high (not
// yet acknowledged at base+0Eh) a new interrupt of the DSP makes no new request.
//
// For the host: every output sample goes to the sink the host sets, in order, in batches; a
// batch holds samples of one output period. SamplesProduced() counts the samples from power-on
// up to the machine's clock (the machine brings the card up to its clock after every step of
// time; at a display start, before it calls the host, FlushOutput() hands over every sample up
// to that moment). A host that plays the stream in real time can pace virtual time by
// it: with C samples consumed by its audio device and a queue of at most D samples wanted, it
// lets the machine run on only while SamplesProduced() - C < D, and otherwise sleeps until the
// device has taken more.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "pc/device.h"
#include "pc/hardware/dma.h"
#include "pc/time.h"

namespace pc {

// What can be wrong with a card, for the program's error paths.
enum class SoundCardFault : std::uint8_t {
    None,
    // The interrupt line is not connected: the DSP's interrupts never reach the controller.
    NoInterrupt,
    // The DSP answers nothing: no AAh after a reset, no data, no transfers, no interrupts.
    SilentDsp,
};

struct SoundCardSettings {
    bool Present = true;
    std::uint16_t BasePort = 0x220;
    int Irq = 7;
    // Major version in the high byte, minor in the low byte.
    std::uint16_t DspVersion = 0x0201;
    SoundCardFault Fault = SoundCardFault::None;
};

// Where the card's output goes: the host's audio device, a WAV file.
class AudioSink {
public:
    virtual ~AudioSink() = default;
    // Unsigned 8-bit samples, one per output period of `periodUs` microseconds, in order.
    virtual void Samples(std::span<const std::uint8_t> samples, std::uint32_t periodUs) = 0;
};

enum class DspCommand : std::uint8_t {
    DmaOutput8 = 0x14,
    SetTimeConstant = 0x40,
    HaltDma = 0xD0,
    SpeakerOn = 0xD1,
    SpeakerOff = 0xD3,
    ContinueDma = 0xD4,
    Identify = 0xE0,
    Version = 0xE1,
    RaiseInterrupt = 0xF2,
};

class SoundBlaster : public IoDevice, public TimedDevice, public DmaRequester {
public:
    // Ports, from the base.
    static constexpr std::uint16_t ResetOffset = 0x06;
    static constexpr std::uint16_t FmIndexOffset = 0x08;  // write; read: FM status
    static constexpr std::uint16_t FmDataOffset = 0x09;
    static constexpr std::uint16_t ReadDataOffset = 0x0A;
    static constexpr std::uint16_t WriteOffset = 0x0C;  // write: command/data; read: status
    static constexpr std::uint16_t ReadStatusOffset = 0x0E;
    static constexpr std::array<std::uint16_t, 6> PortOffsets = {
        ResetOffset, FmIndexOffset, FmDataOffset, ReadDataOffset, WriteOffset, ReadStatusOffset};

    static constexpr std::uint8_t ResetAnswer = 0xAA;
    static constexpr std::uint8_t StatusBit = 0x80;
    static constexpr std::uint8_t UndrivenBits = 0x7F;
    static constexpr std::uint8_t Silence = 0x80;
    static constexpr std::uint8_t DefaultTimeConstant = 0x83;  // 125 us, 8000 Hz

    // DSP timing. Every answer that the program waits for by a count of port reads (1.5 us
    // each) comes well inside it: AAh within 512 reads, a busy phase within two.
    static constexpr Nanoseconds ResetAnswerDelay = 20 * Microsecond;
    static constexpr Nanoseconds AnswerDelay = 5 * Microsecond;
    static constexpr Nanoseconds InterruptDelay = 10 * Microsecond;
    static constexpr Nanoseconds ByteTakeTime = 4 * Microsecond;  // two reads at least
    static constexpr Nanoseconds IdleBusyPeriod = 50 * Microsecond;
    static constexpr Nanoseconds IdleBusyLength = 3 * Microsecond;  // two reads at least
    // FM timers: 80 us and 320 us steps.
    static constexpr Nanoseconds Timer1Step = 80 * Microsecond;
    static constexpr Nanoseconds Timer2Step = 320 * Microsecond;
    // The output period of one time-constant step.
    static constexpr Nanoseconds TimeConstantUnit = Microsecond;
    // Samples gathered before the sink gets them.
    static constexpr std::size_t OutputBatch = 512;

    SoundBlaster(const SoundCardSettings& settings, InterruptRequestLines& lines,
                 DmaController& dma);
    ~SoundBlaster() override;
    SoundBlaster(const SoundBlaster&) = delete;
    SoundBlaster& operator=(const SoundBlaster&) = delete;

    std::uint16_t BasePort() const { return Config.BasePort; }
    const SoundCardSettings& Settings() const { return Config; }

    std::uint8_t Read(std::uint16_t port, Nanoseconds now) override;
    void Write(std::uint16_t port, std::uint8_t value, Nanoseconds now) override;
    Nanoseconds StableUntil(std::uint16_t port, Nanoseconds now) const override;

    // The interrupts the DSP is about to raise and the end of the running transfer.
    Nanoseconds NextEvent() const override;
    void RunUntil(Nanoseconds now) override;
    // Puts out every sample due up to `now`.
    void CatchUp(Nanoseconds now) override;
    bool HasSteadyWork() const override { return true; }

    // The host's side: the output stream and its rate.
    void SetSink(AudioSink* sink);
    // Hands the samples gathered so far to the sink.
    void FlushOutput();
    std::uint64_t SamplesProduced() const { return Produced; }
    Nanoseconds OutputPeriod() const { return Period; }
    // 1,000,000 / (256 - time constant), rounded to the nearest hertz.
    std::uint32_t OutputRateHz() const;

    // Visible state, for tests.
    bool SpeakerOn() const { return Speaker; }
    bool Transferring() const { return Playing; }
    std::uint32_t TransferBytesLeft() const { return Remaining; }
    // Bytes taken from DMA channel 1 since power-on.
    std::uint64_t BytesTransferred() const { return Transferred; }
    std::uint8_t TimeConstant() const { return TimeConstantValue; }
    bool InterruptLineHigh() const { return LineHigh; }

private:
    struct Answer {
        Nanoseconds ReadyAt;
        std::uint8_t Byte;
    };
    struct FmTimer {
        Nanoseconds Step;
        std::uint8_t StartValue = 0;
        bool Running = false;
        bool Masked = false;
        bool Flag = false;
        Nanoseconds NextOverflow = 0;
        Nanoseconds Interval = 0;

        bool FlagAt(Nanoseconds t) const {
            return Flag || (Running && !Masked && NextOverflow <= t);
        }
        // Takes in every overflow up to t.
        void Settle(Nanoseconds t);
    };

    void ResetDsp(Nanoseconds now);
    void TakeByte(std::uint8_t value, Nanoseconds now);
    void Execute(Nanoseconds now);
    void Queue(std::uint8_t byte, Nanoseconds readyAt) { Answers.push_back({readyAt, byte}); }
    bool DataWaiting(Nanoseconds now) const {
        return !Answers.empty() && Answers.front().ReadyAt <= now;
    }
    bool WriteBusy(Nanoseconds t) const;
    Nanoseconds WriteStatusChange(Nanoseconds t) const;
    std::uint8_t FmStatus(Nanoseconds now) const;
    void WriteFm(std::uint8_t value, Nanoseconds now);
    void RaiseLine();
    // Output samples, to the sink in batches of OutputBatch: `count` of one value, or a run.
    void Emit(std::uint8_t sample, std::uint64_t count);
    void Emit(std::span<const std::uint8_t> samples);
    void SetPeriod(std::uint8_t timeConstant, Nanoseconds now);

    SoundCardSettings Config;
    InterruptRequestLines& Controller;
    DmaController& Dma;

    // DSP.
    bool ResetHeld = false;
    std::deque<Answer> Answers;
    std::uint8_t DataLatch = ResetAnswer;
    bool CommandPending = false;
    std::uint8_t CommandByte = 0;
    int DataNeeded = 0;
    int DataTaken = 0;
    std::array<std::uint8_t, 2> Data{};
    Nanoseconds BusyUntil = 0;
    bool Speaker = false;
    std::uint8_t TimeConstantValue = DefaultTimeConstant;
    bool Playing = false;
    bool Paused = false;
    std::uint32_t Remaining = 0;
    bool LineHigh = false;
    Nanoseconds InterruptDue = Never;

    // FM chip.
    std::uint8_t FmIndex = 0;
    FmTimer Timer1{Timer1Step};
    FmTimer Timer2{Timer2Step};

    // Output.
    Nanoseconds Period;
    Nanoseconds NextSample;
    std::uint64_t Produced = 0;
    std::uint64_t Transferred = 0;
    AudioSink* Sink = nullptr;
    std::vector<std::uint8_t> Batch;
    // The bytes of one run of DMA requests.
    std::array<std::uint8_t, OutputBatch> Transfer{};
};

}  // namespace pc
