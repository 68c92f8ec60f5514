#include "host/capture/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>

namespace host {

namespace {

constexpr std::array<int, 4> Terminating = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile std::sig_atomic_t First = 0;
volatile std::sig_atomic_t BrokenPipe = 0;

void SetDefault(int signal) {
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal, &plain, nullptr);
}

// Only async-signal-safe work: a store, and for a second signal sigaction and raise.
extern "C" void OnStopSignal(int signal) {
    if (signal == SIGPIPE) {
        BrokenPipe = 1;
        return;
    }
    if (First != 0) {
        // The signal is blocked while its handler runs: raised now, it ends the process by its
        // default action the moment the handler returns.
        SetDefault(signal);
        raise(signal);
        return;
    }
    First = signal;
}

void Catch(int signal) {
    struct sigaction now {};
    if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) return;
    struct sigaction handler {};
    handler.sa_handler = &OnStopSignal;
    sigemptyset(&handler.sa_mask);
    // System calls go on after the handler: a write is not cut short by the signal.
    handler.sa_flags = SA_RESTART;
    sigaction(signal, &handler, nullptr);
}

}  // namespace

void CatchStopSignals() {
    for (int signal : Terminating) Catch(signal);
    Catch(SIGPIPE);
}

int StopSignal() {
    if (First != 0) return First;
    return BrokenPipe != 0 ? SIGPIPE : 0;
}

std::string SignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        case SIGQUIT:
            return "SIGQUIT";
        case SIGPIPE:
            return "SIGPIPE";
        default:
            return "signal " + std::to_string(signal);
    }
}

int SignalStatus(int signal) {
    return 128 + signal;
}

void EndAsStopSignal() {
    int signal = StopSignal();
    if (signal == 0) return;
    std::fflush(nullptr);
    SetDefault(signal);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    // Not reached: the default action of every stop signal ends the process.
    _exit(SignalStatus(signal));
}

}  // namespace host
