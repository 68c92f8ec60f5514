// The fades of the text screens (the DOS screen, the setup dialogue, the closing screen): 64
// frames, FadeLevel stepped by 4 right after each frame's retrace wait and written to the DAC.
#pragma once

namespace intro {

// FadeLevel from 0 up to 256: levels 4, 8, ..., 256.
void FadeInByFours();
// FadeLevel from 256 down to 0: levels 252, 248, ..., 0 (256 itself is never written).
void FadeOutByFours();

}  // namespace intro
