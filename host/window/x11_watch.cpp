#include "host/window/x11_watch.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "host/session/options.h"
// Last: Xlib's macros (None, Status, Bool) would change the names of the headers above.
#include <SDL_syswm.h>

namespace host {

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
bool Installed = false;
bool Gone = false;
XErrorHandler PreviousError = nullptr;
XIOErrorHandler PreviousIoError = nullptr;
std::function<void()> LastAction;

int OnError(Display*, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable) Gone = true;
    return 0;
}

int OnIoError(Display*) {
    std::fprintf(stderr, "zorbitex: the connection to the display was lost\n");
    if (std::function<void()> action = std::exchange(LastAction, nullptr)) action();
    std::fflush(nullptr);
    // Xlib ends the process when this returns; the outputs are complete by now.
    std::_Exit(PoweredOffStatus);
}
#endif

}  // namespace

void WatchX11(SDL_Window* window, std::function<void()> displayLost) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (Installed || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    LastAction = std::move(displayLost);
    PreviousError = XSetErrorHandler(&OnError);
    PreviousIoError = XSetIOErrorHandler(&OnIoError);
    Installed = true;
#else
    (void)window;
    (void)displayLost;
#endif
}

void StopWatchingX11() {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (!Installed) return;
    XSetErrorHandler(PreviousError);
    XSetIOErrorHandler(PreviousIoError);
    LastAction = nullptr;
    Installed = false;
#endif
}

bool X11WindowGone() {
#if defined(SDL_VIDEO_DRIVER_X11)
    return Gone;
#else
    return false;
#endif
}

}  // namespace host
