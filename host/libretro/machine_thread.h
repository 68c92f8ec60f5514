// The machine on a second stack. The intro's flow blocks (it waits on the retrace, on the card,
// on a key) and never returns to its host until it ends, but a frame-driven host must return
// from every call of the frontend's. So the session runs on a thread of its own, which at every
// display start hands the turn back and waits until it is handed the turn again; a call that
// wants a frame hands it the turn and waits until the machine has reached its next display start.
// Exactly one of the two threads runs at any moment: the machine, the intro's globals and what
// the host reads of them are touched by one thread at a time, each hand-over ordering what came
// before it (an atomic turn that the other waits on), so neither the intro nor the machine knows.
//
// Powering off while the intro runs hands the thread the turn with a stop request: its display
// start throws pc::PoweredOff, the intro's stack unwinds through its own code as at any power-off,
// the session ends and the thread with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "host/session/options.h"
#include "host/session/session.h"
#include "pc/machine.h"

namespace host::libretro {

class MachineThread {
public:
    // What the host does on the machine's thread, at its moments.
    class Work {
    public:
        virtual ~Work() = default;
        // The machine is built and its program not yet started.
        virtual void PoweredOn(Session& session) = 0;
        // A display start, whether the turn is handed back at it or not.
        virtual void DisplayStart(pc::Machine& machine) = 0;
    };

    // A machine powered on with `settings` and the session's `options` (keys, limits), whose
    // thread first stops at display start `firstStop` (counted from 0, the one at power-on): a
    // replay runs through the display starts before it without a pause. Nothing runs until the
    // first Advance.
    MachineThread(Work& work, Options options, pc::MachineSettings settings,
                  std::int64_t firstStop);
    // Powers the machine off (Stop).
    ~MachineThread();
    MachineThread(const MachineThread&) = delete;
    MachineThread& operator=(const MachineThread&) = delete;

    // Lets the machine run to its next stop. Returns false when its thread has ended instead
    // (the machine was reset, or failed).
    bool Advance();
    // Powers the machine off and waits for its thread to end.
    void Stop();

    // While the machine waits at a display start: the machine, and the display start's number.
    pc::Machine* Machine() const { return Current; }
    std::int64_t Frame() const { return Frames - 1; }
    // Whether the intro has ended (the final screen stays), and with which status.
    bool Ended() const { return HasEnded; }
    int ExitStatus() const { return Status; }
    // Why the thread ended on its own, or an empty string.
    const std::string& Failure() const { return Problem; }

private:
    class Link;
    void Main();
    // The machine's side: hands the turn back and waits for it (throws PoweredOff on a stop).
    void Pause();

    Work& Owner;
    Options Config;
    pc::MachineSettings PowerOn;
    std::int64_t FirstStop;

    // Whose turn it is; the stop request and the end are written before a hand-over.
    enum class Turn { Owner, Machine };
    std::atomic<Turn> Whose{Turn::Owner};
    bool StopRequested = false;
    bool Finished = false;

    // Written by the machine's thread before it hands the turn back.
    pc::Machine* Current = nullptr;
    std::int64_t Frames = 0;
    bool HasEnded = false;
    int Status = 0;
    std::string Problem;

    std::thread Thread;
};

}  // namespace host::libretro
