#include "intro/soundblaster/sb_streaming.h"

#include "intro/module/module_loader.h"
#include "intro/player/player.h"
#include "intro/shared_state.h"
#include "intro/soundblaster/sb_setup.h"
#include "pc/system.h"

namespace intro {

std::uint16_t StreamActive = 0;
std::uint16_t StreamRingSize = 0;
std::uint16_t StreamBlockSize = 0;
std::uint16_t NextBlockOffset = 0;
std::uint16_t DmaAddress = 0;
std::uint8_t DmaPage = 0;
std::uint16_t DmaCount = 0;
std::uint16_t BlockCount = 0;
std::uint8_t SplitPending = 0;
pc::FarPtr SavedSbVector{};

namespace {

constexpr std::uint16_t RingSize = 0x4000;
constexpr std::uint16_t BlockSize = 0x800;
constexpr std::uint16_t WholeBlockCount = BlockSize - 1;
constexpr std::uint32_t PageSize = 0x10000;

std::uint16_t Port(std::uint16_t offset) {
    return static_cast<std::uint16_t>(SbBasePort + offset);
}

void SetPieceAddress(std::uint16_t offset) {
    std::uint32_t physical = RingPhysicalAddress(offset);
    DmaAddress = static_cast<std::uint16_t>(physical);
    DmaPage = static_cast<std::uint8_t>(physical >> 16);
}

// A failed set-up's code goes to the console as a bare number; the music goes on without sound.
bool SetUpCard() {
    std::uint16_t code = SetupSoundBlaster();
    if (code == SbReady) return true;
    pc::WriteNumber(code);
    pc::WriteLn();
    SbBasePort = 0;
    return false;
}

}  // namespace

std::uint32_t RingPhysicalAddress(std::uint16_t offset) {
    pc::FarPtr ring = MixRing.Address();
    return (std::uint32_t{ring.Segment} << 4) + ring.Offset + offset;
}

void StartMusic(std::string_view fileName) {
    // The explicit port is set up before the load and again after it; an autodetected card is
    // only probed now and set up after the load.
    if (SbBasePort == 1) {
        DetectSoundBlaster();
    } else if (SbBasePort != 0) {
        SetUpCard();
    }
    ModuleFileName = fileName;
    LoadModule();
    InitPlayer();
    if (SbBasePort != 0 && SetUpCard()) {
        StartStreaming(static_cast<std::uint16_t>(MixRate));
    }
}

std::uint16_t StartStreaming(std::uint16_t rate) {
    if (StreamActive != 0) return 1;
    StreamActive = 1;
    // The time constant is 256 - 1000000 div rate, as the low byte of the negated quotient.
    auto quotient = static_cast<std::uint16_t>(1'000'000u / rate);
    auto timeConstant = static_cast<std::uint8_t>(0u - quotient);
    WriteDsp(DspSetTimeConstant);
    WriteDsp(timeConstant);
    HookIrq(SbIrq, &StreamIrqHandler, SavedSbVector);
    StreamRingSize = RingSize;
    StreamBlockSize = BlockSize;
    NextBlockOffset = BlockSize;
    DmaCount = WholeBlockCount;
    BlockCount = WholeBlockCount;
    SetPieceAddress(0);
    DmaQueuedBytes = 0;
    SplitPending = 0;
    ProgramBlock();
    return 0;
}

void ProgramBlock() {
    if (SplitPending != 0) {
        // The second piece starts the next page.
        SplitPending = 0;
        DmaCount = BlockCount;
        DmaAddress = 0;
        DmaPage = static_cast<std::uint8_t>(DmaPage + 1);
        BlockCount = WholeBlockCount;
    } else {
        DmaCount = BlockCount;
        std::uint32_t end = std::uint32_t{DmaAddress} + BlockCount + 1;
        if (end > PageSize) {
            // The first piece runs up to the page's end, the second takes the k bytes beyond.
            auto beyond = static_cast<std::uint16_t>(end - PageSize);
            DmaCount = static_cast<std::uint16_t>(WholeBlockCount - beyond);
            BlockCount = static_cast<std::uint16_t>(beyond - 1);
            SplitPending = 1;
        }
    }
    // The DSP gets its command and length first; the transfer begins once channel 1 is
    // unmasked by the last write.
    WriteDsp(DspDmaOutput8);
    WriteDsp(pc::LowByte(DmaCount));
    WriteDsp(pc::HighByte(DmaCount));
    pc::Out(DmaClearFlipFlopPort, 0x00);
    pc::Out(DmaModePort, DmaChannel1Playback);
    pc::Out(DmaChannel1AddressPort, pc::LowByte(DmaAddress));
    pc::Out(DmaChannel1AddressPort, pc::HighByte(DmaAddress));
    pc::Out(DmaChannel1CountPort, pc::LowByte(DmaCount));
    pc::Out(DmaChannel1CountPort, pc::HighByte(DmaCount));
    pc::Out(DmaChannel1PagePort, DmaPage);
    pc::Out(DmaSingleMaskPort, DmaUnmaskChannel1);
    DmaQueuedBytes = static_cast<std::uint16_t>(DmaQueuedBytes + DmaCount + 1);
}

void StreamIrqHandler() {
    // The handler's prologue loads the program's data segment, where the streaming state lies.
    [[maybe_unused]] std::uint16_t dataSegment = pc::DataSegment();
    pc::In(Port(DspReadStatusPort));  // acknowledges the DSP
    if (SplitPending == 0) {
        SetPieceAddress(NextBlockOffset);
        auto next = static_cast<std::uint16_t>(NextBlockOffset + StreamBlockSize);
        NextBlockOffset = next >= StreamRingSize ? 0 : next;
    }
    ProgramBlock();
    pc::Out(PicCommandPort, EndOfInterruptCommand);
}

// D0h is written at the start of a ready phase, right after the write status has read busy;
// the wait for a busy reading lets interrupts in between the tests.
void HaltDma() {
    bool interrupts = pc::InterruptsEnabled();
    for (;;) {
        pc::EnableInterrupts();
        if (StreamActive == 0) break;
        pc::DisableInterrupts();
        if (pc::In(Port(DspWritePort)) & DspBusyBit) {
            pc::ReadUntil(Port(DspWritePort), DspBusyBit, 0);
            pc::Out(Port(DspWritePort), DspHaltDma);
            break;
        }
    }
    pc::SetInterruptFlag(interrupts);
}

void EndStreaming() {
    pc::Out(DmaSingleMaskPort, DmaMaskChannel1);
    UnhookIrq(SbIrq, SavedSbVector);
    StreamActive = 0;
    pc::In(Port(DspReadStatusPort));  // an interrupt that may still be pending
}

void StopMusic() {
    if (StreamActive != 0) {
        HaltDma();
        EndStreaming();
    }
    if (SbBasePort != 0) SetSpeaker(0);
}

void ReloadSbStreamingGlobals() {
    StreamActive = 0;
    StreamRingSize = 0;
    StreamBlockSize = 0;
    NextBlockOffset = 0;
    DmaAddress = 0;
    DmaPage = 0;
    DmaCount = 0;
    BlockCount = 0;
    SplitPending = 0;
    SavedSbVector = {};
}

}  // namespace intro
