#include "intro/flow/text_fades.h"

#include "intro/screen/vga_screen.h"
#include "intro/shared_state.h"

namespace intro {

void FadeInByFours() {
    FadeLevel = 0;
    do {
        WaitRetrace();
        FadeLevel += 4;
        SetPalette(0, 255, FadeLevel);
    } while (FadeLevel != 256);
}

void FadeOutByFours() {
    FadeLevel = 256;
    do {
        WaitRetrace();
        FadeLevel -= 4;
        SetPalette(0, 255, FadeLevel);
    } while (FadeLevel != 0);
}

}  // namespace intro
