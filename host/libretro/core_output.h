// What the core hands the frontend at every display start: the monitor's picture as XRGB8888 and
// the card's sound of that frame at 48 kHz, both in buffers kept from frame to frame, so that a
// frame allocates nothing.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "host/present/card_audio.h"
#include "host/present/screen_watch.h"
#include "pc/hardware/monitor.h"
#include "pc/hardware/sound_blaster.h"
#include "pc/machine.h"

namespace host::libretro {

// The picture: 720 x 400 in text modes, 320 x 200 in mode 13h, the DAC's palette applied.
class CorePicture {
public:
    static constexpr int MaxWidth = 720;
    static constexpr int MaxHeight = 400;

    CorePicture();
    // Takes the picture the monitor shows now: drawn again only when something it is made of
    // changed, and then converted only in the rows that differ from the last picture's (all of
    // them after a change of palette). Returns true when its size changed.
    bool Capture(const pc::Machine& machine);
    // The next Capture draws afresh.
    void Forget();
    const std::uint32_t* Pixels() const { return Xrgb.data(); }
    int Width() const { return Shown.Width; }
    int Height() const { return Shown.Height; }

private:
    ScreenWatch Watch;
    pc::IndexedImage Shown;
    pc::IndexedImage Before;  // the picture before, its storage taken turn about with Shown's
    bool Drawn = false;
    std::array<std::uint32_t, 256> Colours{};
    std::vector<std::uint32_t> Xrgb;
};

// The card's stream, resampled to 48 kHz (CardAudio) and handed over a frame at a time as
// interleaved stereo, the one channel twice. The stream the frontend gets is CardAudio's
// delayed by its filter's greatest look-ahead (about 3 ms, silence at the start), so that every
// frame's share is ready when the frame is: frame n ends at AudioSamplesIn(its display start).
class CoreSound : public pc::AudioSink {
public:
    static constexpr std::int64_t DelaySamples = CardAudio::MaxLookaheadSamples;

    CoreSound();
    // From the card, on the machine's thread.
    void Samples(std::span<const std::uint8_t> samples, std::uint32_t periodUs) override;
    // A display start, on the machine's thread: every card sample up to now has been given.
    void DisplayStart(pc::Machine& machine);
    // The stream from the last frame's end to `now`, stereo.
    std::span<const std::int16_t> Frame(pc::Nanoseconds now);
    // A stream from power-on afresh.
    void Restart();
    // A replayed run: what comes before `now` is not heard (nor worked out); the next frame
    // starts there.
    void SkipTo(pc::Nanoseconds now);

private:
    CardAudio Audio;
    std::int64_t Emitted = 0;  // frames of the stream handed over
    std::vector<float> Mono;
    std::vector<std::int16_t> Stereo;
};

}  // namespace host::libretro
