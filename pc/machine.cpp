#include "pc/machine.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "pc/dos/console.h"
#include "pc/dos/dos.h"
#include "pc/dos/runtime.h"
#include "pc/firmware/bios.h"
#include "pc/firmware/video_bios.h"
#include "pc/system.h"

namespace pc {

namespace {

std::string Hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

}  // namespace

Machine::Machine(const MachineSettings& settings)
    : Config(settings),
      Display(settings.VgaDotClockHz),
      KeyboardController(MasterPic),
      DmaChannels(MainMemory) {
    MakeCurrent();
    VideoFirmware = std::make_unique<VideoBios>(*this);
    SystemFirmware = std::make_unique<Bios>(*this);
    RuntimeLibrary = std::make_unique<Runtime>(*this);
    ConsoleDriver = std::make_unique<Console>(*this);
    AttachPorts(Pic::CommandPort, Pic::MaskPort, &MasterPic);
    AttachPorts(Keyboard::DataPort, Keyboard::DataPort, &KeyboardController);
    AttachPorts(Keyboard::ControlPort, Keyboard::ControlPort, &KeyboardController);
    // The VGA's display start is a function of time alone: no access to its ports moves it.
    AttachPorts(Vga::AttributePort, Vga::InputStatusPort, &Display, nullptr);
    AttachTimed(&KeyboardController);
    for (std::uint16_t port : DmaController::Ports) AttachPorts(port, port, &DmaChannels);
    if (Config.SoundCard.Present) {
        Card = std::make_unique<SoundBlaster>(Config.SoundCard, MasterPic, DmaChannels);
        // The card's transfer ends where the DMA channel lets it.
        for (std::uint16_t port : DmaController::Ports) {
            AttachPorts(port, port, &DmaChannels, Card.get());
        }
        for (std::uint16_t offset : SoundBlaster::PortOffsets) {
            auto port = static_cast<std::uint16_t>(Config.SoundCard.BasePort + offset);
            AttachPorts(port, port, Card.get());
        }
        AttachTimed(Card.get());
    }
    // Last in the schedule: at a display start every other event of that moment has happened.
    Display.WatchDisplayStart([this](Nanoseconds) { DisplayStart(); });
    AttachTimed(&Display);
    SystemFirmware->PowerOn();
    DosKernel = std::make_unique<Dos>(*this);
    DosKernel->Boot();
}

Machine::~Machine() {
    if (Active == this) Active = nullptr;
}

void Machine::AttachPorts(std::uint16_t first, std::uint16_t last, IoDevice* device) {
    AttachPorts(first, last, device, dynamic_cast<TimedDevice*>(device));
}

void Machine::AttachPorts(std::uint16_t first, std::uint16_t last, IoDevice* device,
                          TimedDevice* moves) {
    for (std::uint32_t port = first; port <= last; ++port) {
        Ports[port % Ports.size()] = device;
        PortMoves[port % Ports.size()] = moves;
    }
}

void Machine::RemoveObserver(BusObserver* observer) {
    Observers.erase(std::remove(Observers.begin(), Observers.end(), observer), Observers.end());
}

void Machine::RunEventsUntil(Nanoseconds target) {
    if (!Schedule.RunUntil(target)) throw PoweredOff{};
}

void Machine::DisplayStart() {
    // The host reads the devices' output up to this moment, the card's samples included.
    Schedule.CatchUp();
    if (Card) Card->FlushOutput();
    if (Host) Host->DisplayStart(*this);
}

void Machine::Advance(Nanoseconds duration) {
    RunEventsUntil(Now() + duration);
}

void Machine::SafePoint() {
    while (InterruptsEnabled) {
        std::optional<int> line = InterruptInput->PendingLine();
        if (!line) return;
        InterruptInput->Acknowledge(*line);
        CallHardwareInterrupt(*line);
    }
}

void Machine::SetInterruptFlag(bool enabled) {
    bool wasEnabled = InterruptsEnabled;
    InterruptsEnabled = enabled;
    if (enabled && !wasEnabled) SafePoint();
}

std::uint64_t Machine::PassesBeforeNextEvent() const {
    Nanoseconds next = NextEventTime();
    if (next == Never) return std::numeric_limits<std::uint64_t>::max() / PollPassCost;
    if (next <= Now()) return 1;
    return static_cast<std::uint64_t>((next - Now() + PollPassCost - 1) / PollPassCost);
}

std::uint8_t Machine::In(std::uint16_t port) {
    IoDevice* device = Ports[port % Ports.size()];
    std::uint8_t value = device ? device->Read(port, Now()) : 0xFF;
    if (TimedDevice* moved = PortMoves[port % Ports.size()]) Schedule.Refresh(moved);
    if (!Observers.empty()) Notify([&](BusObserver& o) { o.PortRead(Now(), port, value, 1); });
    Advance(PortAccessCost);
    SafePoint();
    return value;
}

void Machine::Out(std::uint16_t port, std::uint8_t value) {
    IoDevice* device = Ports[port % Ports.size()];
    if (device) device->Write(port, value, Now());
    if (TimedDevice* moved = PortMoves[port % Ports.size()]) Schedule.Refresh(moved);
    if (!Observers.empty()) Notify([&](BusObserver& o) { o.PortWrite(Now(), port, value); });
    Advance(PortAccessCost);
    SafePoint();
}

std::uint8_t Machine::FirmwareIn(std::uint16_t port) {
    IoDevice* device = Ports[port % Ports.size()];
    return device ? device->Read(port, Now()) : 0xFF;
}

void Machine::FirmwareOut(std::uint16_t port, std::uint8_t value) {
    if (IoDevice* device = Ports[port % Ports.size()]) device->Write(port, value, Now());
}

Machine::PollResult Machine::InUntil(std::uint16_t port, std::uint8_t mask, std::uint8_t expected,
                                     std::uint64_t maxReads) {
    IoDevice* device = Ports[port % Ports.size()];
    std::uint64_t reads = 0;
    for (;;) {
        Nanoseconds readTime = Now();
        std::uint8_t value = In(port);
        ++reads;
        if ((value & mask) == expected) return {value, true};
        if (reads >= maxReads) return {value, false};
        if (!device) continue;
        // An interrupt handler ran at the read's safe point and may have changed the device.
        if (Now() != readTime + PortAccessCost) continue;
        // The reads from now on give the value just read until the device may change (counted
        // from that read: a change may fall between it and the next one) or an event may
        // intervene: do them in one step. The read at time t is followed by a safe point at
        // t + PortAccessCost, where an event due by then happens, so the last read skipped is
        // the last one before the earlier of the two times.
        Nanoseconds until = std::min(device->StableUntil(port, readTime), NextEventTime());
        if (until <= Now()) continue;
        std::uint64_t same =
            static_cast<std::uint64_t>((until - Now() + PortAccessCost - 1) / PortAccessCost);
        same = std::min(same, maxReads - reads);
        if (same == 0) continue;
        if (!Observers.empty()) {
            Notify([&](BusObserver& o) {
                o.PortRead(Now(), port, value, static_cast<std::uint32_t>(same));
            });
        }
        reads += same;
        Advance(static_cast<Nanoseconds>(same) * PortAccessCost);
        SafePoint();
        if (reads >= maxReads) return {value, false};
    }
}

void Machine::Interrupt(std::uint8_t number, Registers& r) {
    if (!Observers.empty()) Notify([&](BusObserver& o) { o.SoftwareInterrupt(Now(), number, r); });
    CodeAt(Mem().ReadFar(number * 4u)).Run(r);
    Schedule.MarkStale();  // the firmware works on its devices directly
    Advance(FirmwareCallCost);
    SafePoint();
}

void Machine::CallHardwareInterrupt(int line) {
    if (!Observers.empty()) Notify([&](BusObserver& o) { o.InterruptEntry(Now(), line); });
    const CodeEntry& handler = CodeAt(Mem().ReadFar(InterruptInput->VectorOf(line) * 4u));
    bool flag = InterruptsEnabled;
    InterruptsEnabled = false;
    Registers unused;
    handler.Run(unused);
    InterruptsEnabled = flag;
    Schedule.MarkStale();  // a firmware handler works on its devices directly
    if (!Observers.empty()) Notify([&](BusObserver& o) { o.InterruptReturn(Now()); });
}

FarPtr Machine::RegisterHandler(FarPtr address, CodeEntry code) {
    Handlers.insert_or_assign(Linear(address), code);
    return address;
}

FarPtr Machine::ProgramCodeAddress(CodeEntry procedure) {
    ProgramLoader::CodePlace place = Loader.PlaceProcedure(procedure.Identity());
    if (place.Fresh) RegisterHandler(place.Address, procedure);
    return place.Address;
}

const CodeEntry& Machine::CodeAt(FarPtr address) {
    auto found = Handlers.find(Linear(address));
    if (found == Handlers.end()) {
        ResetProcessor("the processor jumped to " + Hex4(address.Segment) + ":" +
                       Hex4(address.Offset) + ", where there is no code");
    }
    return found->second;
}

void Machine::Jump(FarPtr target) {
    if (target == ResetEntry) {
        ResetProcessor("the program jumped to the reset entry " + Hex4(target.Segment) + ":" +
                       Hex4(target.Offset));
    }
    Registers unused;
    CodeAt(target).Run(unused);
    // Code reached by a jump has no caller to return to.
    ResetProcessor("the code at " + Hex4(target.Segment) + ":" + Hex4(target.Offset) +
                   " returned after a jump");
}

void Machine::ResetProcessor(const std::string& reason) {
    Notify([&](BusObserver& o) { o.Reset(Now()); });
    throw MachineReset{reason};
}

void Machine::LoadProgram(void (*loadImage)()) {
    Schedule.MarkStale();
    if (loadImage) loadImage();
    Loader.Load(Config.LoadSegment, Config.HeapBytes);
}

int Machine::RunProgram(const ProgramFile& program) {
    MakeCurrent();
    LoadProgram(program.LoadImage);
    RunEventsUntil(Now());  // what falls due at power-on, such as the first display start
    int code = 0;
    try {
        program.Main();
        RuntimeLibrary->Halt(0);
    } catch (const ProcessEnded& end) {
        code = end.ExitCode;
    }
    InterruptsEnabled = true;
    DosKernel->ShowPrompt();
    return code;
}

void Machine::Idle(Nanoseconds duration) {
    Nanoseconds end = Now() + duration;
    while (Now() < end) {
        Nanoseconds next = std::min(end, std::max(NextEventTime(), Now() + 1));
        Advance(next - Now());
        SafePoint();
    }
}

}  // namespace pc
