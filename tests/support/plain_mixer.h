// The mixing rules one output sample at a time, on the program's own state (ChannelState,
// MixRing, MixWritePos, SamplesPerTick, MasterVolume): the oracle the mixer's fast forms are
// checked against, in the tests and in the fuzz target. It makes the mixer's own choices where
// the channel state points outside the sample (a channel without a sample, and a position at or
// past Length or past the recorded data, play 0; a volume row above 64 is held at 64).
#pragma once

namespace test {

// What MixChannels does: SamplesPerTick samples of the four channels at MixWritePos.
void PlainMixChannels();

}  // namespace test
