#include "intro/soundblaster/sb_setup.h"

#include "intro/shared_state.h"
#include "pc/system.h"

namespace intro {

std::array<pc::FarPtr, 4> SavedProbeVectors{};

namespace {

constexpr std::uint32_t DspByteTries = 512;
constexpr int ResetTries = 32;
constexpr std::uint32_t FmStatusTries = 64;
constexpr int FmDelayReads = 5;
constexpr std::uint64_t IrqTests = 2048;

constexpr std::uint8_t DspResetStart = 0x01;
constexpr std::uint8_t DspResetEnd = 0x00;
constexpr std::uint8_t DspResetAnswer = 0xAA;
constexpr std::uint16_t OldestDspVersion = 0x0101;

// The echo test's bytes and the DSP test's identification byte and its complement.
constexpr std::uint8_t EchoFirst = 0xC6;
constexpr std::uint8_t EchoSecond = 0x39;
constexpr std::uint8_t IdentifyTest = 0xAA;
constexpr std::uint8_t IdentifyAnswer = 0x55;
constexpr std::uint8_t ProbeIdentifyTest = 0xC6;
constexpr std::uint8_t ProbeIdentifyAnswer = 0x39;

// FM chip values of the timer test.
constexpr std::uint8_t FmMaskBothTimers = 0x60;
constexpr std::uint8_t FmClearFlags = 0x80;
constexpr std::uint8_t FmStartTimer1 = 0x21;
constexpr std::uint8_t FmTimer1Start = 0xFF;
constexpr std::uint8_t FmFlagsClear = 0x00;
constexpr std::uint8_t FmTimer1Expired = 0xC0;  // interrupt and timer 1 flags
constexpr std::uint8_t FmFlagBits = 0xE0;

constexpr std::uint16_t EchoFound = 1;
constexpr std::uint16_t FmTimerFound = 2;
constexpr std::uint16_t DspFound = 5;

std::uint16_t Port(std::uint16_t offset) {
    return static_cast<std::uint16_t>(SbBasePort + offset);
}

// The vector of interrupt line n, a far address in the table at 0000:0000.
pc::FarPtr VectorSlot(std::uint8_t line) {
    return {static_cast<std::uint16_t>((PicVectorBase + line) * 4), 0x0000};
}
pc::FarPtr ReadVector(std::uint8_t line) {
    pc::FarPtr slot = VectorSlot(line);
    return {pc::ReadWord(slot), pc::ReadWord({static_cast<std::uint16_t>(slot.Offset + 2), 0})};
}
void WriteVector(std::uint8_t line, pc::FarPtr address) {
    pc::FarPtr slot = VectorSlot(line);
    pc::WriteWord(slot, address.Offset);
    pc::WriteWord({static_cast<std::uint16_t>(slot.Offset + 2), 0}, address.Segment);
}

// The mask bits of the hooked lines as HookIrq found them.
std::uint8_t LinesMaskedBeforeHook = 0xFF;

}  // namespace

bool TryWriteDsp(std::uint8_t value) {
    if (!pc::ReadUntil(Port(DspWritePort), DspBusyBit, 0, DspByteTries)) return false;
    pc::Out(Port(DspWritePort), value);
    return true;
}

std::optional<std::uint8_t> TryReadDsp() {
    if (!pc::ReadUntil(Port(DspReadStatusPort), DspDataBit, DspDataBit, DspByteTries)) {
        return std::nullopt;
    }
    return pc::In(Port(DspReadDataPort));
}

void WriteDsp(std::uint8_t value) {
    pc::ReadUntil(Port(DspWritePort), DspBusyBit, 0);
    pc::Out(Port(DspWritePort), value);
}

std::uint8_t ReadDsp() {
    pc::ReadUntil(Port(DspReadStatusPort), DspDataBit, DspDataBit);
    return pc::In(Port(DspReadDataPort));
}

std::uint16_t ResetDsp() {
    pc::Out(Port(DspResetPort), DspResetStart);
    // The reset pulse's delay: a count from the value read up to the wrap past FFh. It makes no
    // port access, so the pulse lasts about one read.
    std::uint8_t count = pc::In(Port(DspResetPort));
    do {
        ++count;
    } while (count != 0);
    pc::Out(Port(DspResetPort), DspResetEnd);
    for (int tries = 0; tries < ResetTries; ++tries) {
        if (TryReadDsp() == DspResetAnswer) return 0;
    }
    return SbNoAnswer;
}

std::uint16_t IdentifyDsp() {
    if (TryWriteDsp(DspIdentify) && TryWriteDsp(IdentifyTest) && TryReadDsp() == IdentifyAnswer) {
        return 0;
    }
    return SbNoAnswer;
}

std::uint16_t CheckDspVersion() {
    WriteDsp(DspGetVersion);
    std::uint8_t major = ReadDsp();
    std::uint8_t minor = ReadDsp();
    return pc::MakeWord(major, minor) < OldestDspVersion ? SbVersionTooOld : 0;
}

template <std::uint8_t Line>
void IrqProbeHandler() {
    // The handler's prologue loads the program's data segment, where SbIrq lies.
    [[maybe_unused]] std::uint16_t dataSegment = pc::DataSegment();
    SbIrq = Line;
    pc::In(Port(DspReadStatusPort));  // acknowledges the DSP
    pc::Out(PicCommandPort, EndOfInterruptCommand);
}

template void IrqProbeHandler<2>();
template void IrqProbeHandler<3>();
template void IrqProbeHandler<5>();
template void IrqProbeHandler<7>();

std::uint16_t DetectSbIrq() {
    constexpr std::array<pc::HardwareHandler, 4> handlers = {
        &IrqProbeHandler<2>, &IrqProbeHandler<3>, &IrqProbeHandler<5>, &IrqProbeHandler<7>};
    for (std::size_t i = 0; i < SbProbeLines.size(); ++i) {
        HookIrq(SbProbeLines[i], handlers[i], SavedProbeVectors[i]);
    }
    SbIrq = 0;
    WriteDsp(DspRaiseInterrupt);
    bool answered = pc::PollUntil([] { return SbIrq != 0; }, IrqTests);
    std::uint16_t result = answered ? 0 : SbNoInterrupt;
    for (std::size_t i = 0; i < SbProbeLines.size(); ++i) {
        UnhookIrq(SbProbeLines[i], SavedProbeVectors[i]);
    }
    return result;
}

void SetSpeaker(std::uint8_t on) {
    WriteDsp(on ? DspSpeakerOn : DspSpeakerOff);
}

std::uint16_t SetupSoundBlaster() {
    if (std::uint16_t code = ResetDsp()) return code;
    if (std::uint16_t code = IdentifyDsp()) return code;
    if (std::uint16_t code = CheckDspVersion()) return code;
    if (std::uint16_t code = DetectSbIrq()) return code;
    SetSpeaker(1);
    return SbReady;
}

void HookIrq(std::uint8_t line, pc::HardwareHandler handler, pc::FarPtr& save) {
    pc::DisableInterrupts();
    save = ReadVector(line);
    WriteVector(line, pc::CodeAddress(handler));
    std::uint8_t mask = pc::In(PicMaskPort);
    auto bit = static_cast<std::uint8_t>(1u << line);
    LinesMaskedBeforeHook =
        static_cast<std::uint8_t>((LinesMaskedBeforeHook & ~bit) | (mask & bit));
    pc::Out(PicMaskPort, static_cast<std::uint8_t>(mask & ~bit));
    pc::EnableInterrupts();
}

// The line goes back to the mask state it had before HookIrq: a line that was open stays open.
// Line 2 in particular is open on an AT, where it carries the second interrupt controller's
// lines (the disk's among them), and the module is loaded after the line detection.
void UnhookIrq(std::uint8_t line, pc::FarPtr save) {
    pc::DisableInterrupts();
    WriteVector(line, save);
    std::uint8_t mask = pc::In(PicMaskPort);
    auto bit = static_cast<std::uint8_t>(1u << line);
    pc::Out(PicMaskPort, static_cast<std::uint8_t>((mask & ~bit) | (LinesMaskedBeforeHook & bit)));
    pc::EnableInterrupts();
}

void WriteFmRegister(std::uint8_t index, std::uint8_t value) {
    pc::Out(Port(FmStatusPort), index);
    for (int i = 0; i < FmDelayReads; ++i) pc::In(Port(FmStatusPort));
    pc::Out(Port(FmDataPort), value);
    for (int i = 0; i < FmDelayReads; ++i) pc::In(Port(FmStatusPort));
}

bool WaitFmStatus(std::uint8_t expected) {
    return pc::ReadUntil(Port(FmStatusPort), FmFlagBits, expected & FmFlagBits, FmStatusTries)
        .has_value();
}

std::uint16_t ProbeSbPort() {
    std::uint16_t result = 0;
    // An echo of the reset port: some other card latches what is written there.
    bool echo = false;
    pc::Out(Port(DspResetPort), EchoFirst);
    pc::Out(Port(DspReadDataPort), 0x00);
    if (pc::In(Port(DspReadDataPort)) == EchoFirst) {
        pc::Out(Port(DspResetPort), EchoSecond);
        pc::Out(Port(DspReadDataPort), 0x00);
        echo = pc::In(Port(DspReadDataPort)) == EchoSecond;
    }
    if (echo) {
        result = EchoFound;
    } else if (ResetDsp() == 0 && TryWriteDsp(DspIdentify) && TryWriteDsp(ProbeIdentifyTest) &&
               TryReadDsp() == ProbeIdentifyAnswer) {
        result = DspFound;
    }
    // The FM chip's timer 1, started at FFh, expires after one 80 us step.
    WriteFmRegister(FmTestRegister, 0x00);
    WriteFmRegister(FmControlRegister, FmMaskBothTimers);
    WriteFmRegister(FmControlRegister, FmClearFlags);
    if (!WaitFmStatus(FmFlagsClear)) return result;
    WriteFmRegister(FmTimer1Register, FmTimer1Start);
    WriteFmRegister(FmControlRegister, FmStartTimer1);
    if (!WaitFmStatus(FmTimer1Expired)) return result;
    WriteFmRegister(FmControlRegister, FmMaskBothTimers);
    WriteFmRegister(FmControlRegister, FmClearFlags);
    return static_cast<std::uint16_t>(result + FmTimerFound);
}

void DetectSoundBlaster() {
    for (std::uint16_t port : SbProbePorts) {
        SbBasePort = port;
        if (ProbeSbPort() != 0) return;
    }
    SbBasePort = 0;
}

void ReloadSbSetupGlobals() {
    SavedProbeVectors = {};
    LinesMaskedBeforeHook = 0xFF;
}

}  // namespace intro
