#include "host/libretro/machine_thread.h"

#include <exception>
#include <utility>

namespace host::libretro {

// The machine's host on its own thread: at each display start the session takes its captures,
// the owner its share, and past the first stop the turn goes back to the owner.
class MachineThread::Link : public pc::HostLink {
public:
    Link(MachineThread& thread, Session& session) : Thread(thread), Runner(session) {}
    void DisplayStart(pc::Machine& machine) override {
        Runner.DisplayStart();
        Thread.Owner.DisplayStart(machine);
        Thread.Current = &machine;
        if (Thread.Frames++ >= Thread.FirstStop) Thread.Pause();
    }

private:
    MachineThread& Thread;
    Session& Runner;
};

MachineThread::MachineThread(Work& work, Options options, pc::MachineSettings settings,
                             std::int64_t firstStop)
    : Owner(work),
      Config(std::move(options)),
      PowerOn(std::move(settings)),
      FirstStop(firstStop),
      Thread([this] { Main(); }) {}

MachineThread::~MachineThread() {
    Stop();
}

void MachineThread::Pause() {
    Whose.store(Turn::Owner);
    Whose.notify_one();
    Whose.wait(Turn::Owner);
    if (StopRequested) throw pc::PoweredOff{};
}

bool MachineThread::Advance() {
    if (Finished) return false;
    Whose.store(Turn::Machine);
    Whose.notify_one();
    Whose.wait(Turn::Machine);
    return !Finished;
}

void MachineThread::Stop() {
    if (!Thread.joinable()) return;
    StopRequested = true;
    Whose.store(Turn::Machine);
    Whose.notify_one();
    Thread.join();
}

void MachineThread::Main() {
    Whose.wait(Turn::Owner);
    if (!StopRequested) {
        try {
            Session session(Config, PowerOn);
            session.SetMessages(nullptr);
            Owner.PoweredOn(session);
            Link link(*this, session);
            Status = session.Run(link, nullptr);
            if (Status == MachineResetStatus) {
                Problem = "the machine was reset";
            } else if (Status != PoweredOffStatus) {
                HasEnded = true;
                // The final screen stays, prompt and cursor included, until the power-off.
                for (;;) session.Machine().Idle(10 * pc::Millisecond);
            }
        } catch (const pc::PoweredOff&) {
        } catch (const pc::MachineReset& reset) {
            Problem = "the machine was reset (" + reset.Reason + ")";
        } catch (const std::exception& failure) {
            Problem = failure.what();
        } catch (...) {
            Problem = "an unknown failure";
        }
    }
    Current = nullptr;
    Finished = true;
    Whose.store(Turn::Owner);
    Whose.notify_one();
}

}  // namespace host::libretro
