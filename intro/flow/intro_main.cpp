#include "intro/flow/intro_main.h"

#include "intro/effects/particles.h"
#include "intro/effects/scroller.h"
#include "intro/flow/closing_screen.h"
#include "intro/flow/setup_dialogue.h"
#include "intro/flow/text_fades.h"
#include "intro/module/module_loader.h"
#include "intro/module/song.h"
#include "intro/player/mixer.h"
#include "intro/player/pacing.h"
#include "intro/player/sequencer.h"
#include "intro/screen/keyboard_hook.h"
#include "intro/screen/vga_screen.h"
#include "intro/shared_state.h"
#include "intro/soundblaster/sb_setup.h"
#include "intro/soundblaster/sb_streaming.h"
#include "pc/system.h"

namespace intro {

void ProgramExit() {
    if (KeyboardHooked()) RestoreKeyboard();
    // An end with an error code (a loading failure, or the runtime's stop after a failed read,
    // seek or close) also brings the start-up text mode back, so its message can be read.
    if (!LoaderMessage.Empty() || pc::ExitCode() != 0) SetVideoMode(pc::StartupVideoMode());
    if (!LoaderMessage.Empty()) pc::WriteLn(LoaderMessage.View());
}

void ShowingPhase() {
    FadeLevel = 0;
    for (;;) {
        if (FadeLevel < 256) {
            FadeLevel += 8;
            SetPalette(0, 255, FadeLevel);
        }
        WaitRetrace();
        ScrollerStep();
        ParticleStep();
        if (SoundChoice == 1) PumpMusic();
        if (LastScanCode == EscapeCode) break;
    }
}

void FadingPhase() {
    // From full brightness, whatever the showing phase had reached.
    FadeLevel = 256;
    do {
        FadeLevel -= 8;
        MasterVolume = static_cast<std::uint16_t>(FadeLevel);
        SetPalette(0, 255, FadeLevel);
        WaitRetrace();
        ScrollerStep();
        ParticleStep();
        if (SoundChoice == 1) PumpMusic();
    } while (FadeLevel != 0);
}

void MainProgram() {
    InitScreen();
    pc::AddExitProc(&ProgramExit);

    // Fade the DOS screen to black.
    FadeOutByFours();

    SetupDialogue();
    // While the screen is black: the picture is in the frame buffer, every DAC entry is 0.
    if (SoundChoice == 1) StartMusic(MusicFileName);
    ShowingPhase();
    FadingPhase();
    if (SoundChoice == 1) StopMusic();
    ClosingScreen();
    RestoreKeyboard();
    pc::Halt(0);
}

void Program() {
    pc::StartRuntime();
    pc::StartConsole();
    StartMusicUnit();
    StartScrollerUnit();
    ResetParticles();
    MainProgram();
}

void ReloadProgramImage() {
    ReloadSharedStateGlobals();
    ReloadVgaScreenGlobals();
    ReloadKeyboardHookGlobals();
    ReloadSetupDialogueGlobals();
    ReloadParticleGlobals();
    ReloadScrollerGlobals();
    ReloadSongGlobals();
    ReloadModuleLoaderGlobals();
    ReloadSequencerGlobals();
    ReloadMixerGlobals();
    ReloadPacingGlobals();
    ReloadSbSetupGlobals();
    ReloadSbStreamingGlobals();
}

}  // namespace intro
