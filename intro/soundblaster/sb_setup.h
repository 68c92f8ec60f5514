// Finding and preparing the Sound Blaster: the scan of the usual base ports, the probe of one
// port, the set-up of a card at a known port (DSP reset, identification, version, interrupt
// line, speaker), and the primitives the sound code talks to the card and hooks its interrupt
// line with. Every wait on the card is limited by a count of port reads or loop passes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "intro/ports/pic.h"
#include "intro/ports/sound_blaster.h"
#include "pc/system.h"

namespace intro {

// The codes of SetupSoundBlaster.
inline constexpr std::uint16_t SbReady = 0;
inline constexpr std::uint16_t SbVersionTooOld = 1;
inline constexpr std::uint16_t SbNoAnswer = 2;
inline constexpr std::uint16_t SbNoInterrupt = 3;

// The ports the autodetection tries, in this order.
inline constexpr std::array<std::uint16_t, 7> SbProbePorts = {0x220, 0x230, 0x240, 0x250,
                                                              0x260, 0x270, 0x210};
// The lines DetectSbIrq listens on.
inline constexpr std::array<std::uint8_t, 4> SbProbeLines = {2, 3, 5, 7};

// The vectors of lines 2, 3, 5 and 7 while DetectSbIrq runs.
extern std::array<pc::FarPtr, 4> SavedProbeVectors;

// Tries the ports in SbProbePorts order; leaves the first that answers in SbBasePort, else 0.
void DetectSoundBlaster();
// What answers at SbBasePort: 0 nothing, 1 an echo of the reset port, 2 the FM timer only,
// 3 echo and FM timer, 5 a DSP only, 7 a DSP and the FM timer.
std::uint16_t ProbeSbPort();
// Reset, identification, version, interrupt line, speaker on; 0 or the first failure's code.
std::uint16_t SetupSoundBlaster();
std::uint16_t ResetDsp();
std::uint16_t IdentifyDsp();
std::uint16_t CheckDspVersion();
// Finds the card's line by making it interrupt; 0 with SbIrq set, or 3 with SbIrq 0.
std::uint16_t DetectSbIrq();
void SetSpeaker(std::uint8_t on);

bool TryWriteDsp(std::uint8_t value);
std::optional<std::uint8_t> TryReadDsp();
void WriteDsp(std::uint8_t value);
std::uint8_t ReadDsp();
void WriteFmRegister(std::uint8_t index, std::uint8_t value);
bool WaitFmStatus(std::uint8_t expected);

// Points interrupt line `line`'s vector at `handler`, keeping the old vector in `save`, and
// unmasks the line; UnhookIrq puts `save` back and gives the line its mask bit from before the
// hook. Both with interrupts disabled, and both leave them enabled.
void HookIrq(std::uint8_t line, pc::HardwareHandler handler, pc::FarPtr& save);
void UnhookIrq(std::uint8_t line, pc::FarPtr save);

// The probe handler of line `Line`: writes the line into SbIrq.
template <std::uint8_t Line>
void IrqProbeHandler();

// Puts the unit's globals back to the values the program's image holds at load time.
void ReloadSbSetupGlobals();

}  // namespace intro
