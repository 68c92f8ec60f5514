// The X server's word on the window. Xlib's own handlers end the process with status 1 at any
// protocol error, which is what the server's destruction of the window (a window manager's
// kill, `xdotool windowclose`) brings on the next request, and at the loss of the connection;
// either would lose every output of the run. Instead:
//   - an error about the window (BadWindow, BadDrawable) means it is gone: the host ends as
//     after the close button; other errors are ignored, as SDL's own requests expect;
//   - the loss of the connection runs the host's last action (completing its outputs), says so,
//     and ends the process with the status of a closed window.
#pragma once

#include <SDL.h>

#include <functional>

namespace host {

// Installs the handlers for `window` when SDL shows it through X11 (otherwise does nothing);
// `displayLost` runs, once, if the connection to the X server is lost.
void WatchX11(SDL_Window* window, std::function<void()> displayLost);
// Removes them again (Xlib's own come back).
void StopWatchingX11();
// Whether the X server said the window is gone.
bool X11WindowGone();

}  // namespace host
