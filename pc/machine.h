// The virtual PC as a whole: it owns the memory, the devices, the firmware and DOS, keeps the
// virtual clock and delivers interrupts.
//
// The processor model: the program is ordinary C++ on one thread. Virtual time moves only when
// the program touches the hardware (a port access, a pass of a polling loop, a firmware call).
// Every such moment is a safe point: the devices catch up with the clock in time order, and if
// the interrupt flag is set and the interrupt controller holds a request of higher priority than
// any in service, the processor calls the handler whose far address the vector table holds, with
// the flag cleared, and restores the flag when the handler returns.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pc/bus_observer.h"
#include "pc/device.h"
#include "pc/far_ptr.h"
#include "pc/hardware/dma.h"
#include "pc/hardware/keyboard.h"
#include "pc/hardware/pic.h"
#include "pc/hardware/sound_blaster.h"
#include "pc/hardware/vga.h"
#include "pc/memory.h"
#include "pc/registers.h"
#include "pc/time.h"

namespace pc {

class Machine;
class Dos;
class Runtime;
class Console;
class VideoBios;
class Bios;

// The ways the emulation itself ends, thrown through the program's code to whoever runs it.
struct ProcessEnded {
    int ExitCode;
};
struct MachineReset {
    std::string Reason;
};
struct PoweredOff {};

// The video mode the machine is in when the program starts.
struct StartupMode {
    std::uint8_t Mode = 3;
    bool FiftyLines = false;  // text modes: the 8 x 8 font, 50 lines
};

// Things the virtual DOS can be told to get wrong, for the tests of the error paths.
enum class DosFault { None, Read, Seek, Close };

struct MachineSettings {
    StartupMode Video;
    // The time of day at power-on, in seconds after midnight.
    int TimeOfDaySeconds = 12 * 3600;
    // The host folder the virtual DOS uses as its current directory.
    std::filesystem::path DosDirectory = ".";
    // The command line shown at the prompt when the program starts.
    std::string Command = "zorbitex";
    // Where the DOS loader puts the program: the segment of its program segment prefix. The
    // program's code, data segment, stack and heap follow it.
    std::uint16_t LoadSegment = 0x1000;
    // The heap the program gets, in bytes; 0 = all memory up to the program's own maximum
    // (655,360 bytes) or the end of conventional memory, whichever comes first.
    std::uint32_t HeapBytes = 0;
    // Files DOS shows in its current directory besides the folder's own, by DOS name (upper
    // case); a tool uses this to offer a host file of any name under a plain DOS name.
    std::map<std::string, std::filesystem::path> ExtraFiles;
    // Files held in memory, by DOS name (upper case), for tests and fuzzing.
    std::map<std::string, std::vector<std::uint8_t>> MemoryFiles;
    // The DOS calls of the kind named fail from the (FaultAfter + 1)-th on.
    DosFault Fault = DosFault::None;
    int FaultAfter = 0;
    // The sound card in the machine, or none (Present false).
    SoundCardSettings SoundCard;
    // The VGA's dot clock, which sets its vertical rate (25.175 MHz: 70.086 Hz; see
    // VgaTiming::DotClockForMilliHz for a rate of one's choosing).
    std::int64_t VgaDotClockHz = VgaTiming::StandardDotClockHz;
};

// A program as DOS finds it in its file: the main procedure, and the load of its image, which
// puts every global variable of the program to the value the file holds (whatever a run before
// left in them), as reading the file afresh does.
struct ProgramFile {
    void (*Main)() = nullptr;
    void (*LoadImage)() = nullptr;
};

// What a host offers the machine.
class HostLink {
public:
    virtual ~HostLink() = default;
    // Line 0 of a new frame is about to be displayed; the monitor shows what the memory and the
    // DAC hold now. A host presents it, captures it, paces itself against real time, and feeds
    // live keys here. It may throw PoweredOff.
    virtual void DisplayStart(Machine& machine) = 0;
};

class Machine {
public:
    explicit Machine(const MachineSettings& settings = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The machine the program's calls go to (every port access and memory reach asks).
    static Machine& Current() { return *Active; }
    void MakeCurrent() { Active = this; }

    // Runs the program as DOS would: loads it, calls its main procedure, and on its return or
    // its call of the process end, runs its exit procedures and shows the prompt. Returns the
    // exit code. MachineReset and PoweredOff pass through.
    int RunProgram(const ProgramFile& program);
    int RunProgram(void (*program)()) { return RunProgram(ProgramFile{program, nullptr}); }
    // Lets time pass with the program gone (DOS waits for input at the prompt).
    void Idle(Nanoseconds duration);
    // Loads the program's image (program segment prefix, code and data segments, stack, heap
    // bounds, and with loadImage the values of its globals) without running it; RunProgram does
    // this first. Tests call it to drive single operations of the program.
    void LoadProgram(void (*loadImage)() = nullptr);
    // The highest load segment (MachineSettings::LoadSegment) that leaves the program the
    // runtime's smallest heap below the end of conventional memory; above it the load fails.
    static std::uint16_t HighestLoadSegment();

    // The clock.
    Nanoseconds Now() const { return Clock; }
    // Moves the clock forward, letting every device event that falls due happen in time order.
    void Advance(Nanoseconds duration);
    // A safe point: deliver pending interrupts.
    void SafePoint();
    Nanoseconds NextEventTime() const;
    void SetPowerOffTime(Nanoseconds t) { PowerOffTime = t; }

    // The processor as the program uses it.
    std::uint8_t In(std::uint16_t port);
    void Out(std::uint16_t port, std::uint8_t value);
    // Reads `port` until (value & mask) == expected, at most maxReads times. Equivalent to that
    // many In() calls; idle stretches are skipped in one step.
    struct PollResult {
        std::uint8_t Value;
        bool Matched;
    };
    PollResult InUntil(std::uint16_t port, std::uint8_t mask, std::uint8_t expected,
                       std::uint64_t maxReads);
    // The firmware's own port accesses: to the device on the bus at the current time, without a
    // cost of their own (the firmware call's covers them) and not traced.
    std::uint8_t FirmwareIn(std::uint16_t port);
    void FirmwareOut(std::uint16_t port, std::uint8_t value);
    // How many polling passes may run before the next device event can change anything.
    std::uint64_t PassesBeforeNextEvent() const;
    void Interrupt(std::uint8_t number, Registers& r);
    bool InterruptFlag() const { return InterruptsEnabled; }
    void SetInterruptFlag(bool enabled);

    // Code addresses: firmware and program handlers live at far addresses of their own.
    FarPtr RegisterHandler(FarPtr address, HardwareHandler handler);
    FarPtr RegisterHandler(FarPtr address, SoftwareHandler handler);
    // The far address of one of the program's own handlers, given out in its code segment in
    // the order asked for.
    FarPtr ProgramCodeAddress(HardwareHandler handler);
    FarPtr ProgramCodeAddress(void (*procedure)(Registers&));
    std::uint16_t ProgramDataSegment() const { return DataSegment; }
    std::uint16_t ProgramSegmentPrefix() const { return Config.LoadSegment; }
    // The heap the loader left the program: from the end of its stack to the end of its memory.
    std::uint16_t HeapStartSegment() const { return HeapStart; }
    std::uint16_t HeapEndSegment() const { return HeapEnd; }
    std::uint16_t ProgramCodeSegment() const { return CodeSegment; }
    // The processor jumps to `target` and never returns. At the reset entry FFFF:0000, and
    // anywhere without code, the machine is gone (MachineReset).
    [[noreturn]] void Jump(FarPtr target);
    // The machine is reset from outside the program (Ctrl+Alt+Del, a program that cannot load).
    [[noreturn]] void ResetProcessor(const std::string& reason);

    Memory& Mem() { return MainMemory; }
    const Memory& Mem() const { return MainMemory; }
    const Vga& Video() const { return Display; }
    // A device reached from outside the machine may be changed there: the schedule asks every
    // timed device for its next event again.
    Pic& InterruptController() { return (EventsStale = true, MasterPic); }
    Vga& Video() { return (EventsStale = true, Display); }
    Keyboard& Keys() { return (EventsStale = true, KeyboardController); }
    DmaController& Dma() { return (EventsStale = true, DmaChannels); }
    // The sound card, or nullptr when the machine has none.
    SoundBlaster* SoundCard() { return (EventsStale = true, Card.get()); }
    Dos& DosServices() { return *DosKernel; }
    Runtime& ProgramRuntime() { return *RuntimeLibrary; }
    Console& ProgramConsole() { return *ConsoleDriver; }
    VideoBios& Video10() { return *VideoFirmware; }
    Bios& BiosServices() { return *SystemFirmware; }
    // Puts a device on the I/O bus at ports first..last. An access to those ports may move the
    // next event of `moves` (by default the device itself, when it is a timed one) and of no
    // other timed device.
    void AttachPorts(std::uint16_t first, std::uint16_t last, IoDevice* device);
    void AttachPorts(std::uint16_t first, std::uint16_t last, IoDevice* device, TimedDevice* moves);
    // Puts a device into the clock's schedule.
    void AttachTimed(TimedDevice* device);
    const MachineSettings& Settings() const { return Config; }

    void SetHost(HostLink* host) { Host = host; }
    void AddObserver(BusObserver* observer) { Observers.push_back(observer); }
    void RemoveObserver(BusObserver* observer);
    // Calls f(observer) for every observer.
    template <typename F>
    void Notify(F&& f) {
        for (BusObserver* observer : Observers) f(*observer);
    }

private:
    struct Handler {
        HardwareHandler Hardware = nullptr;
        SoftwareHandler Software = nullptr;
    };
    const Handler& HandlerAt(FarPtr address);
    void RunEventsUntil(Nanoseconds target);
    // Asks the timed device again for its next event, after a port access may have moved it.
    void RefreshEvent(TimedDevice* device);
    void CatchUpDevices();
    void DisplayStart();
    void CallHardwareInterrupt(int line);

    inline static Machine* Active = nullptr;

    MachineSettings Config;
    Nanoseconds Clock = 0;
    Nanoseconds PowerOffTime = Never;
    bool InterruptsEnabled = true;

    Memory MainMemory;
    Pic MasterPic;
    Vga Display;
    Keyboard KeyboardController;
    DmaController DmaChannels;
    std::unique_ptr<SoundBlaster> Card;
    std::unique_ptr<VideoBios> VideoFirmware;
    std::unique_ptr<Bios> SystemFirmware;
    std::unique_ptr<Dos> DosKernel;
    std::unique_ptr<Runtime> RuntimeLibrary;
    std::unique_ptr<Console> ConsoleDriver;

    std::map<std::uint32_t, Handler> Handlers;
    std::map<std::uintptr_t, FarPtr> ProgramAddresses;
    std::uint16_t NextProgramOffset = 0;
    std::uint16_t CodeSegment = 0;
    std::uint16_t DataSegment = 0;
    std::uint16_t HeapStart = 0;
    std::uint16_t HeapEnd = 0;
    std::array<IoDevice*, 0x400> Ports{};
    std::array<TimedDevice*, 0x400> PortMoves{};
    std::vector<TimedDevice*> TimedDevices;
    std::vector<TimedDevice*> SteadyDevices;  // those of them with steady work
    // The schedule: each timed device's next event as it last told it. A device's next event
    // changes only at its own events, at an access to its ports (or a port named to move it), or
    // when it is reached from outside; the first two refresh it here, the others mark the whole
    // schedule stale, and it is asked afresh when next needed.
    mutable std::vector<Nanoseconds> DeviceEvents;
    mutable Nanoseconds EarliestEvent = Never;  // the first of them
    mutable bool EventsStale = true;
    // The controller on the processor's interrupt input, called directly at every safe point.
    Pic* InterruptInput = &MasterPic;

    HostLink* Host = nullptr;
    std::vector<BusObserver*> Observers;
};

}  // namespace pc
