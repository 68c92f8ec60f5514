// The signals that stop a run before its end: SIGINT (Ctrl+C), SIGTERM, SIGHUP, SIGQUIT, and
// SIGPIPE (the reader of an output went away). The handler does nothing but note the signal;
// the host looks at safe points of its own (the machine's display starts, the player's ticks),
// stops there, completes every output as at a normal end, says on standard error what stopped
// it and what was kept, and only then ends the process as the signal would have
// (EndAsStopSignal: the signal's own default action, so that a shell sees 128 + its number).
//
// A second signal of the first four while the run finishes ends the process at once, by that
// signal's default action. SIGPIPE never does: writing to a broken pipe is an output that fails
// (EPIPE), reported as such, and the run stops as for the others. A signal the process was
// started with ignored (nohup, a shell's background job) stays ignored.
#pragma once

#include <string>

namespace host {

// Thrown at a safe point when a stop signal came: the machine stops there.
struct RunStopped {
    int Signal;
};

// Installs the handlers (sigaction). Call before anything is opened.
void CatchStopSignals();
// The first stop signal caught (SIGPIPE only when no other came), or 0.
int StopSignal();
// Throws RunStopped if a stop signal came.
inline void StopIfSignalled() {
    if (int signal = StopSignal()) throw RunStopped{signal};
}
// "SIGINT", "SIGTERM", ...
std::string SignalName(int signal);
// The status a shell shows for a process that `signal` ended: 128 + its number.
int SignalStatus(int signal);
// When a stop signal was caught, ends the process as that signal ends it; otherwise returns.
void EndAsStopSignal();

}  // namespace host
