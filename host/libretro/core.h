// ZORBITEX'92 as a libretro core: the frame-driven host behind the entry points. One machine at a
// time, powered on when the frontend loads the core (it needs no content), run one display
// start per retro_run on its own thread (MachineThread), its picture and sound handed over at
// each; the frontend's keyboard and pad reach its keyboard; a saved state is the run's record
// (RunRecord), loaded by running the machine again from power-on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "host/libretro/core_options.h"
#include "host/libretro/core_output.h"
#include "host/libretro/libretro_api.h"
#include "host/libretro/machine_thread.h"
#include "host/libretro/run_record.h"

namespace host::libretro {

class Core : private MachineThread::Work {
public:
    // The core's version, as the frontend shows it and as its states are marked.
    static const char* Version();
    // The machine's frame rate: the VGA's 25.175 MHz over 800 x 449 dots, 70.086 Hz.
    static double FramesPerSecond();

    Core();
    ~Core() override;
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // What a frontend learns first: the core runs without content, and its options.
    static void Declare(::libretro::EnvironmentCallback environment);
    // The picture's size and rate: the picture on show (at first the start-up screen's text
    // mode, 720 x 400), at most 720 x 400, 4:3; the VGA's frame rate; 48 kHz sound.
    static ::libretro::SystemAvInfo AvInfoFor(int width, int height);

    // The frontend's callbacks.
    void SetEnvironment(::libretro::EnvironmentCallback callback);
    ::libretro::VideoRefresh Video = nullptr;
    ::libretro::AudioSampleBatch AudioBatch = nullptr;
    ::libretro::InputPoll Poll = nullptr;
    ::libretro::InputState Input = nullptr;

    // Loading and unloading: the machine powered on with the options, and off.
    bool Load();
    void Unload();
    // A power cycle: a new machine with the options as they are now.
    void Reset();
    // One display start: the frontend's keys and pad go in, the machine runs to its next display
    // start, its picture and that frame's sound go out.
    void Run();
    ::libretro::SystemAvInfo AvInfo() const;

    // States: the fixed size of every one, saving (false when the run cannot be saved: its key
    // log is full) and loading (false, with a message, for a state that is not one of this
    // core's version or does not replay as saved; the run goes on as before).
    static std::size_t StateBytes() { return StateSize; }
    bool Save(std::span<std::uint8_t> out);
    bool Restore(std::span<const std::uint8_t> in);

    // The machine's conventional memory (640 KB), the same block from power-on to power-on.
    void* SystemRam();
    std::size_t SystemRamSize() const;

    // A key of the frontend's keyboard, from any thread; it goes in at the next Run.
    void KeyEvent(bool down, unsigned code);

private:
    struct KeyChange {
        bool Down;
        unsigned Code;
    };

    // MachineThread::Work, on the machine's thread.
    void PoweredOn(Session& session) override;
    void DisplayStart(pc::Machine& machine) override;

    void PowerOnAfresh();
    // Powers on with the record's settings and keys and runs to its display start, unseen.
    // False when the machine cannot get there or is not as the record says it was.
    bool Replay(const RunRecord& record);
    void StartMachine(std::int64_t firstStop);
    void StopMachine();
    void TakeInput(pc::Machine* machine);
    void Press(pc::Machine& machine, pc::Key key, bool down);
    void Schedule(pc::Machine& machine, pc::Key key, bool down, pc::Nanoseconds time);
    void Present();
    // Tells the frontend the picture's new size.
    void NewGeometry();
    std::uint64_t FingerprintNow(pc::Machine& machine) const;
    bool Ended() const;
    void CheckOptions();
    // An option's value as the frontend has it (valid until its next call), or null.
    const char* OptionValue(const char* key) const;
    void Say(::libretro::LogLevel level, const std::string& text, bool onScreen);

    ::libretro::EnvironmentCallback Environment = nullptr;
    ::libretro::LogPrintf Log = nullptr;

    // The run: its record (settings at power-on, the keys so far), the machine, the frames shown.
    RunRecord Record;
    bool LogFull = false;
    bool LogFullSaid = false;
    const std::vector<LoggedKey>* ReplayKeys = nullptr;
    std::unique_ptr<MachineThread> Thread;
    bool FramePending = false;  // the machine waits at a display start not yet shown
    std::int64_t Shown = 0;
    void* MemoryBlock = nullptr;
    bool ShutdownAsked = false;

    // Keys by scan code (bit 7: extended): when each held one went down, or -1.
    std::array<pc::Nanoseconds, 256> HeldSince;
    bool StartHeld = false;
    std::mutex QueueLock;
    std::array<KeyChange, 128> Queue{};
    std::size_t Queued = 0;
    std::array<KeyChange, 128> Taken{};

    CorePicture Picture;
    CoreSound Sound;
};

// The core of the process between retro_init and retro_deinit, behind the entry points; null
// outside them.
Core* TheCore();

}  // namespace host::libretro
