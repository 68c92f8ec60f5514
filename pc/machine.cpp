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

// Where the program's image puts things, in paragraphs from its program segment prefix.
constexpr std::uint16_t PrefixParagraphs = 0x10;
constexpr std::uint16_t CodeParagraphs = 0x100;
constexpr std::uint16_t DataParagraphs = 0x1000;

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

void Machine::AttachTimed(TimedDevice* device) {
    TimedDevices.push_back(device);
    if (device->HasSteadyWork()) SteadyDevices.push_back(device);
    EventsStale = true;
}

void Machine::RemoveObserver(BusObserver* observer) {
    Observers.erase(std::remove(Observers.begin(), Observers.end(), observer), Observers.end());
}

Nanoseconds Machine::NextEventTime() const {
    if (EventsStale) {
        DeviceEvents.resize(TimedDevices.size());
        EarliestEvent = Never;
        for (std::size_t i = 0; i < TimedDevices.size(); ++i) {
            DeviceEvents[i] = TimedDevices[i]->NextEvent();
            EarliestEvent = std::min(EarliestEvent, DeviceEvents[i]);
        }
        EventsStale = false;
    }
    return std::min(EarliestEvent, PowerOffTime);
}

void Machine::RefreshEvent(TimedDevice* device) {
    if (EventsStale) return;
    EarliestEvent = Never;
    for (std::size_t i = 0; i < TimedDevices.size(); ++i) {
        if (TimedDevices[i] == device) DeviceEvents[i] = device->NextEvent();
        EarliestEvent = std::min(EarliestEvent, DeviceEvents[i]);
    }
}

void Machine::RunEventsUntil(Nanoseconds target) {
    if (!EventsStale && target < std::min(EarliestEvent, PowerOffTime)) {
        // Nothing falls due: the clock moves on and the devices' steady work with it.
        Clock = std::max(Clock, target);
        CatchUpDevices();
        return;
    }
    for (;;) {
        Nanoseconds next = NextEventTime();
        if (next > target) break;
        Clock = std::max(Clock, next);
        if (Clock >= PowerOffTime) throw PoweredOff{};
        for (TimedDevice* device : TimedDevices) {
            if (device->NextEvent() <= Clock) device->RunUntil(Clock);
        }
        // An event may change any device (a display start runs the host, which may press keys).
        EventsStale = true;
    }
    Clock = std::max(Clock, target);
    // A device's steady work may read memory (a sound card's DAC reads a byte at every output
    // sample): bring it up to the clock before the program runs on and may change that memory.
    CatchUpDevices();
}

void Machine::CatchUpDevices() {
    for (TimedDevice* device : SteadyDevices) device->CatchUp(Clock);
}

void Machine::DisplayStart() {
    // The host reads the devices' output up to this moment.
    CatchUpDevices();
    if (Host) Host->DisplayStart(*this);
}

void Machine::Advance(Nanoseconds duration) {
    RunEventsUntil(Clock + duration);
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
    if (next <= Clock) return 1;
    return static_cast<std::uint64_t>((next - Clock + PollPassCost - 1) / PollPassCost);
}

std::uint8_t Machine::In(std::uint16_t port) {
    IoDevice* device = Ports[port % Ports.size()];
    std::uint8_t value = device ? device->Read(port, Clock) : 0xFF;
    if (TimedDevice* moved = PortMoves[port % Ports.size()]) RefreshEvent(moved);
    if (!Observers.empty()) Notify([&](BusObserver& o) { o.PortRead(Clock, port, value, 1); });
    Advance(PortAccessCost);
    SafePoint();
    return value;
}

void Machine::Out(std::uint16_t port, std::uint8_t value) {
    IoDevice* device = Ports[port % Ports.size()];
    if (device) device->Write(port, value, Clock);
    if (TimedDevice* moved = PortMoves[port % Ports.size()]) RefreshEvent(moved);
    if (!Observers.empty()) Notify([&](BusObserver& o) { o.PortWrite(Clock, port, value); });
    Advance(PortAccessCost);
    SafePoint();
}

std::uint8_t Machine::FirmwareIn(std::uint16_t port) {
    IoDevice* device = Ports[port % Ports.size()];
    return device ? device->Read(port, Clock) : 0xFF;
}

void Machine::FirmwareOut(std::uint16_t port, std::uint8_t value) {
    if (IoDevice* device = Ports[port % Ports.size()]) device->Write(port, value, Clock);
}

Machine::PollResult Machine::InUntil(std::uint16_t port, std::uint8_t mask, std::uint8_t expected,
                                     std::uint64_t maxReads) {
    IoDevice* device = Ports[port % Ports.size()];
    std::uint64_t reads = 0;
    for (;;) {
        Nanoseconds readTime = Clock;
        std::uint8_t value = In(port);
        ++reads;
        if ((value & mask) == expected) return {value, true};
        if (reads >= maxReads) return {value, false};
        if (!device) continue;
        // An interrupt handler ran at the read's safe point and may have changed the device.
        if (Clock != readTime + PortAccessCost) continue;
        // The reads from now on give the value just read until the device may change (counted
        // from that read: a change may fall between it and the next one) or an event may
        // intervene: do them in one step. The read at time t is followed by a safe point at
        // t + PortAccessCost, where an event due by then happens, so the last read skipped is
        // the last one before the earlier of the two times.
        Nanoseconds until = std::min(device->StableUntil(port, readTime), NextEventTime());
        if (until <= Clock) continue;
        std::uint64_t same =
            static_cast<std::uint64_t>((until - Clock + PortAccessCost - 1) / PortAccessCost);
        same = std::min(same, maxReads - reads);
        if (same == 0) continue;
        if (!Observers.empty()) {
            Notify([&](BusObserver& o) {
                o.PortRead(Clock, port, value, static_cast<std::uint32_t>(same));
            });
        }
        reads += same;
        Advance(static_cast<Nanoseconds>(same) * PortAccessCost);
        SafePoint();
        if (reads >= maxReads) return {value, false};
    }
}

void Machine::Interrupt(std::uint8_t number, Registers& r) {
    if (!Observers.empty()) Notify([&](BusObserver& o) { o.SoftwareInterrupt(Clock, number, r); });
    const Handler& handler = HandlerAt(Mem().ReadFar(number * 4u));
    if (handler.Software) {
        handler.Software(r);
    } else {
        handler.Hardware();
    }
    EventsStale = true;  // the firmware works on its devices directly
    Advance(FirmwareCallCost);
    SafePoint();
}

void Machine::CallHardwareInterrupt(int line) {
    if (!Observers.empty()) Notify([&](BusObserver& o) { o.InterruptEntry(Clock, line); });
    const Handler& handler = HandlerAt(Mem().ReadFar(InterruptInput->VectorOf(line) * 4u));
    bool flag = InterruptsEnabled;
    InterruptsEnabled = false;
    if (handler.Hardware) {
        handler.Hardware();
    } else {
        Registers unused;
        handler.Software(unused);
    }
    InterruptsEnabled = flag;
    EventsStale = true;  // a firmware handler works on its devices directly
    if (!Observers.empty()) Notify([&](BusObserver& o) { o.InterruptReturn(Clock); });
}

FarPtr Machine::RegisterHandler(FarPtr address, HardwareHandler handler) {
    Handlers[Linear(address)] = {handler, nullptr};
    return address;
}

FarPtr Machine::RegisterHandler(FarPtr address, SoftwareHandler handler) {
    Handlers[Linear(address)] = {nullptr, handler};
    return address;
}

FarPtr Machine::ProgramCodeAddress(HardwareHandler handler) {
    auto key = reinterpret_cast<std::uintptr_t>(handler);
    if (auto found = ProgramAddresses.find(key); found != ProgramAddresses.end()) {
        return found->second;
    }
    FarPtr address{NextProgramOffset, CodeSegment};
    NextProgramOffset = static_cast<std::uint16_t>(NextProgramOffset + 16);
    ProgramAddresses[key] = address;
    return RegisterHandler(address, handler);
}

FarPtr Machine::ProgramCodeAddress(void (*procedure)(Registers&)) {
    auto key = reinterpret_cast<std::uintptr_t>(procedure);
    if (auto found = ProgramAddresses.find(key); found != ProgramAddresses.end()) {
        return found->second;
    }
    FarPtr address{NextProgramOffset, CodeSegment};
    NextProgramOffset = static_cast<std::uint16_t>(NextProgramOffset + 16);
    ProgramAddresses[key] = address;
    return RegisterHandler(address, procedure);
}

const Machine::Handler& Machine::HandlerAt(FarPtr address) {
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
    const Handler& handler = HandlerAt(target);
    if (handler.Hardware) {
        handler.Hardware();
    } else {
        Registers unused;
        handler.Software(unused);
    }
    // Code reached by a jump has no caller to return to.
    ResetProcessor("the code at " + Hex4(target.Segment) + ":" + Hex4(target.Offset) +
                   " returned after a jump");
}

void Machine::ResetProcessor(const std::string& reason) {
    Notify([&](BusObserver& o) { o.Reset(Clock); });
    throw MachineReset{reason};
}

std::uint16_t Machine::HighestLoadSegment() {
    // The program segment prefix, code, data and stack, then the smallest heap, all below
    // the end of conventional memory (where LoadProgram's heap ends).
    constexpr std::uint32_t heapParagraphs = (Runtime::MinimumHeap + 15) / 16;
    return static_cast<std::uint16_t>(0xA000u - heapParagraphs - Runtime::StackParagraphs -
                                      DataParagraphs - CodeParagraphs - PrefixParagraphs);
}

void Machine::LoadProgram(void (*loadImage)()) {
    EventsStale = true;
    if (loadImage) loadImage();
    std::uint16_t prefix = Config.LoadSegment;
    CodeSegment = static_cast<std::uint16_t>(prefix + PrefixParagraphs);
    DataSegment = static_cast<std::uint16_t>(CodeSegment + CodeParagraphs);
    HeapStart = static_cast<std::uint16_t>(DataSegment + DataParagraphs + Runtime::StackParagraphs);
    std::uint32_t available = HeapStart < 0xA000 ? (0xA000u - HeapStart) * 16 : 0;
    std::uint32_t wanted = Config.HeapBytes ? Config.HeapBytes : Runtime::MaximumHeap;
    std::uint32_t heap = std::min({available, wanted, Runtime::MaximumHeap});
    if (heap < Runtime::MinimumHeap) throw MachineReset{"Program too big to fit in memory"};
    HeapEnd = static_cast<std::uint16_t>(HeapStart + heap / 16);
    NextProgramOffset = 0;
    ProgramAddresses.clear();
    // The program segment prefix: the exit call at its start, an empty command tail.
    std::uint32_t psp = Linear(prefix, 0);
    Mem().Fill(psp, 0, 0x100);
    Mem().Write16(psp, 0x20CD);
    Mem().Write8(psp + 0x81, 0x0D);
}

int Machine::RunProgram(const ProgramFile& program) {
    MakeCurrent();
    LoadProgram(program.LoadImage);
    RunEventsUntil(Clock);  // what falls due at power-on, such as the first display start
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
    Nanoseconds end = Clock + duration;
    while (Clock < end) {
        Nanoseconds next = std::min(end, std::max(NextEventTime(), Clock + 1));
        Advance(next - Clock);
        SafePoint();
    }
}

}  // namespace pc
