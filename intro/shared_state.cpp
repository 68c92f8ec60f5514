/*
 * Each starting value stands twice, in its definition and in the reload function, and the two must
 * agree.
 */
#include "intro/shared_state.h"

namespace intro {

std::int16_t FadeLevel = 0;
std::uint16_t MasterVolume = 256;
std::uint8_t SoundChoice = 0;
std::uint16_t SbBasePort = 0x220;
constinit pc::ShortString<5> MixRateText{"16000"};
// DetectSbIrq zeroes this before probing, so 7 never passes for an answer.
volatile std::uint8_t SbIrq = 7;

void ReloadSharedStateGlobals() {
    FadeLevel = 0;
    MasterVolume = 256;
    SoundChoice = 0;
    SbBasePort = 0x220;
    MixRateText = pc::ShortString<5>{"16000"};
    SbIrq = 7;
}

}  // namespace intro
