// The terminal while the player plays: standard input in raw mode for single keys, and the
// cursor hidden on standard error while the view redraws its status line. Everything is given
// back as it was on every way out: the end of the playback (a normal end, q, an error, a stop
// signal) through the destructor; Ctrl+Z (SIGTSTP) gives the terminal back before the process
// stops, and SIGCONT takes it again.
#pragma once

#include <termios.h>

#include <string>

namespace play {

class Terminal {
public:
    // Takes standard input when it is a terminal of which this process is in the foreground
    // (a background job leaves it alone); hides the cursor on standard error if `hideCursor`.
    explicit Terminal(bool hideCursor);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Whether keys are read.
    bool TakesKeys() const { return Raw; }
    // The bytes typed since the last call; never waits.
    std::string ReadKeys();
    // True once after the process was continued (SIGCONT): the terminal has been taken again
    // and the caller redraws.
    bool Resumed();
    // Gives everything back now (also done by the destructor).
    void Restore();

private:
    bool Raw = false;
    bool CursorHidden = false;
    bool Restored = false;
};

// The terminal's width in columns (standard error's), or `fallback` when it has none.
int TerminalWidth(int fallback);

}  // namespace play
