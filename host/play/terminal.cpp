#include "host/play/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace play {

namespace {

constexpr char HideCursor[] = "\x1b[?25l";
constexpr char ShowCursor[] = "\x1b[?25h";

// What the signal handlers give back and take again; set before they are installed.
struct termios Saved {};
struct termios Taken {};
volatile std::sig_atomic_t HoldsInput = 0;
volatile std::sig_atomic_t HidesCursor = 0;
volatile std::sig_atomic_t Continued = 0;

void Write(const char* text, std::size_t size) {
    while (size > 0) {
        ssize_t done = ::write(STDERR_FILENO, text, size);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return;
        text += done;
        size -= static_cast<std::size_t>(done);
    }
}

void Handle(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

// Ctrl+Z: the terminal as it was, then the stop the signal means; on continuing, the handler
// goes on here. Only async-signal-safe calls.
extern "C" void OnTerminalStop(int signal) {
    int error = errno;
    if (HoldsInput) ::tcsetattr(STDIN_FILENO, TCSANOW, &Saved);
    if (HidesCursor) Write(ShowCursor, sizeof ShowCursor - 1);
    Handle(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    // Continued.
    Handle(signal, &OnTerminalStop);
    Continued = 1;
    errno = error;
}

extern "C" void OnContinue(int) {
    Continued = 1;
}

void Take() {
    if (HoldsInput) ::tcsetattr(STDIN_FILENO, TCSANOW, &Taken);
    if (HidesCursor) Write(HideCursor, sizeof HideCursor - 1);
}

}  // namespace

Terminal::Terminal(bool hideCursor) {
    if (::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp() &&
        ::tcgetattr(STDIN_FILENO, &Saved) == 0) {
        Taken = Saved;
        // Single keys, not echoed, read without waiting. Ctrl+C still interrupts (ISIG) and
        // output is still processed (OPOST): the view's lines end as lines.
        Taken.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        Taken.c_cc[VMIN] = 0;
        Taken.c_cc[VTIME] = 0;
        Raw = true;
    }
    CursorHidden = hideCursor;
    HoldsInput = Raw ? 1 : 0;
    HidesCursor = CursorHidden ? 1 : 0;
    Continued = 0;
    if (Raw || CursorHidden) {
        Handle(SIGTSTP, &OnTerminalStop);
        Handle(SIGCONT, &OnContinue);
    }
    Take();
}

Terminal::~Terminal() {
    Restore();
}

std::string Terminal::ReadKeys() {
    std::string keys;
    if (!Raw) return keys;
    // Only what is there: the modes may have been changed behind the player's back (by a
    // shell while it was stopped), and a read in line mode would wait for a whole line.
    char buffer[64];
    struct pollfd input {
        STDIN_FILENO, POLLIN, 0
    };
    while (::poll(&input, 1, 0) > 0 && (input.revents & POLLIN) != 0) {
        ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) break;
        keys.append(buffer, static_cast<std::size_t>(got));
    }
    return keys;
}

bool Terminal::Resumed() {
    if (Continued == 0 || Restored) return false;
    Continued = 0;
    // The shell may have set its own modes meanwhile: the player's are taken again.
    Take();
    return true;
}

void Terminal::Restore() {
    if (Restored) return;
    Restored = true;
    if (Raw || CursorHidden) {
        Handle(SIGTSTP, SIG_DFL);
        Handle(SIGCONT, SIG_DFL);
    }
    if (Raw) ::tcsetattr(STDIN_FILENO, TCSANOW, &Saved);
    if (CursorHidden) Write(ShowCursor, sizeof ShowCursor - 1);
    HoldsInput = 0;
    HidesCursor = 0;
}

int TerminalWidth(int fallback) {
    struct winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return fallback;
}

}  // namespace play
