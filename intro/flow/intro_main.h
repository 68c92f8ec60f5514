// The program: the start-ups of its units in their fixed order, then the main program, which
// fades the DOS screen out, runs the setup dialogue, shows the picture with its effects until
// Escape, fades it all out, shows the closing screen and gives the keyboard back.
#pragma once

#include <string_view>

namespace intro {

// The module file, looked up in the current directory (StartMusic puts it into ModuleFileName).
inline constexpr std::string_view MusicFileName = "zorbitex.ned";

// The whole program, as the DOS loader starts it.
void Program();
// The program's image as the DOS loader reads it: every module-level global of every unit back
// to its load-time value, whatever an earlier run left in them.
void ReloadProgramImage();
// The main program's own statements.
void MainProgram();
// The exit procedure the main program installs right after InitScreen: on every end of the
// process it gives vector 9 back if the hook is still in place; after a fatal loading error it
// returns to the start-up text mode and writes the loader's message as one line, and after the
// runtime's error stop it returns to that mode too.
void ProgramExit();
// The two phases of the frame loop.
void ShowingPhase();
void FadingPhase();

}  // namespace intro
