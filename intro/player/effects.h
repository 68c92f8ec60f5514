// The effect operations, selected by a note's effect number through EffectTable and run through
// the channel's Handler. Each changes only its channel and the player state named with it.
//
// Amounts that slide a period (SlideUp, SlideDown, TonePorta) are 1.5 times the parameter,
// rounded down.
#pragma once

#include "intro/player/channel.h"

namespace intro {

// Effects 7, 8, 9 and 0Eh, and every first-tick-only effect once it has run.
void NoEffect(ChannelRecord& c);
// 0: the note, the high-nibble and the low-nibble semitones up in turn (by the tick countdown).
void Arpeggio(ChannelRecord& c);
// 1, 2: the period down (pitch up) to no less than 7, up (pitch down) to no more than 1712.
void SlideUp(ChannelRecord& c);
void SlideDown(ChannelRecord& c);
// 3: glides from the period before the note towards the note.
void TonePorta(ChannelRecord& c);
// 4: the note's period plus the vibrato table's offset.
void Vibrato(ChannelRecord& c);
// 5, 6, 0Ah: volume changes, kept within 0..64.
void VolumeUp(ChannelRecord& c);
void VolumeDown(ChannelRecord& c);
void VolumeSlide(ChannelRecord& c);
// 0Bh: playback goes on at order position parameter + 1 (first tick only).
void PositionJump(ChannelRecord& c);
// 0Ch: Volume := parameter, at most 64.
void SetVolume(ChannelRecord& c);
// 0Dh: the next order position, from row 0 (first tick only).
void PatternBreak(ChannelRecord& c);
// 0Fh: ticks per row (first tick only; 0 changes nothing).
void SetSpeed(ChannelRecord& c);

}  // namespace intro
