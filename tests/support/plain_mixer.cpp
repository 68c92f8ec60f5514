#include "tests/support/plain_mixer.h"

#include <algorithm>
#include <cstdint>

#include "intro/assets/volume_table.h"
#include "intro/module/song.h"
#include "intro/player/player.h"
#include "intro/shared_state.h"
#include "pc/memory.h"
#include "pc/system.h"

namespace test {

void PlainMixChannels() {
    std::uint8_t* ring = intro::MixRing.Data();
    for (int channel = 0; channel < intro::ChannelCount; ++channel) {
        intro::ChannelRecord& c = intro::ChannelState[channel];
        unsigned row = (static_cast<std::uint16_t>(c.Volume * intro::MasterVolume) >> 8) & 0xFF;
        const auto& volumes = intro::VolumeTable[std::min(row, unsigned{intro::VolumeRows - 1})];
        const std::uint8_t* data = nullptr;
        std::uint16_t readable = 0;
        if (!intro::IsNone(c.Sample)) {
            std::uint16_t recorded = intro::SampleLength(c.Sample);
            if (pc::Linear(intro::SampleData(c.Sample)) + recorded <= pc::MemorySize) {
                data = pc::Pointer(intro::SampleData(c.Sample));
                readable = std::min(c.Length, recorded);
            }
        }
        std::uint16_t pos = c.Position;
        std::uint16_t left = c.Remaining;
        std::uint16_t i = intro::MixWritePos & intro::MixRingMask;
        for (unsigned k = 0; k < intro::SamplesPerTick; ++k) {
            std::uint8_t b = pos < readable ? data[pos] : 0;
            std::int8_t e = volumes[b];
            ring[i] = static_cast<std::uint8_t>(channel == 0 ? e + 0x80 : ring[i] + e);
            unsigned sum = c.StepAcc + (c.Step & 0xFF);
            c.StepAcc = static_cast<std::uint8_t>(sum);
            unsigned advance = (c.Step >> 8) + (sum > 255 ? 1 : 0);
            pos = static_cast<std::uint16_t>(pos + advance);
            if (left > advance) {
                left = static_cast<std::uint16_t>(left - advance);
            } else {
                left = c.LoopLength;
                pos = c.LoopStart;
            }
            if (pos >= c.Length) pos = static_cast<std::uint16_t>(pos - c.Length);
            i = (i + 1) & intro::MixRingMask;
        }
        c.Position = pos;
        c.Remaining = left;
    }
}

}  // namespace test
