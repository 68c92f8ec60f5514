#include "intro/flow/setup_dialogue.h"

#include <algorithm>
#include <string_view>

#include "intro/flow/text_fades.h"
#include "intro/screen/keyboard_hook.h"
#include "intro/screen/vga_screen.h"
#include "intro/shared_state.h"
#include "pc/system.h"

namespace intro {

std::uint8_t RateAnswer = 0;

namespace {

constexpr std::uint8_t DigitZeroCode = 11;

// The rate texts by answer 1..6.
constexpr std::array<std::string_view, 6> RateTexts = {"8000",  "11000", "14000",
                                                       "17000", "20000", "23000"};

// The digit key's character: scan code 2 gives "1", 3 gives "2" ...
void EchoDigit(std::uint8_t code) {
    pc::Write(static_cast<char>(code + 47));
    pc::WriteLn();
}

}  // namespace

std::uint8_t WaitForAnswer(std::span<const std::uint8_t> keys) {
    std::uint8_t code = 0;
    pc::PollUntil([&] {
        code = LastScanCode;
        return std::find(keys.begin(), keys.end(), code) != keys.end();
    });
    return code;
}

void SetupDialogue() {
    pc::Randomize();
    pc::ClrScr();
    pc::WriteLn("        \xC4\xC4\xCD\xCD ZORBITEX'92 \xCD\xCD\xC4\xC4");
    pc::WriteLn();
    pc::WriteLn("'We highly recommend to unload QEMM by pressing ALT");
    pc::WriteLn(" while booting! - This iNTRO works fine on a 386-40.'");
    pc::WriteLn();
    pc::WriteLn("Select Your Muzaksystem:");
    pc::WriteLn();
    pc::WriteLn("[1] SoundBlaster");
    pc::WriteLn("[2] Nope");
    pc::WriteLn();
    pc::Write("YouR ChOicE: ");
    FadeInByFours();

    std::uint8_t code = WaitForAnswer(SoundSystemKeys);
    EchoDigit(code);
    SoundChoice = code - 1;
    ClearScanCode(code);
    SbBasePort = 0;

    if (SoundChoice == 1) {
        pc::WriteLn();
        pc::Write("Select SB-Baseaddress [2x0H], 0=autodetect: ");
        code = WaitForAnswer(BasePortKeys);
        if (code == DigitZeroCode) {
            SbBasePort = 1;
            pc::WriteLn("detect");
        } else {
            SbBasePort = static_cast<std::uint16_t>(0x200 + 0x10 * (code - 1));
            EchoDigit(code);
        }
        ClearScanCode(code);

        pc::WriteLn();
        pc::WriteLn("Select Freq.:");
        pc::WriteLn();
        pc::WriteLn("[1]  8000 Hz    [4] 17000 Hz");
        pc::WriteLn("[2] 11000 Hz    [5] 20000 Hz");
        pc::WriteLn("[3] 14000 Hz    [6] 23000 Hz ;You dare!");
        pc::WriteLn();
        pc::Write("YouR ChOicE: ");
        code = WaitForAnswer(MixRateKeys);
        EchoDigit(code);
        RateAnswer = code - 1;
        ClearScanCode(code);
        MixRateText.Assign(RateTexts[RateAnswer - 1]);
    }

    FadeOutByFours();
    SetVideoMode(GraphicsMode);
    SetPalette(0, 255, 0);
    ShowPicture();
}

void ReloadSetupDialogueGlobals() {
    RateAnswer = 0;
}

}  // namespace intro
