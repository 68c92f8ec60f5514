// The libretro core as a frontend sees it, through a frontend of our own that opens
// zorbitex_libretro.so with dlopen: its frames against the headless host's screenshots at the same
// display starts, its sound against the card's --wav, states saved and loaded, reset and a second
// load in one process, the keyboard and the pad.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/libretro/core_output.h"
#include "host/libretro/libretro_api.h"
#include "host/libretro/run_record.h"
#include "tests/main/counted_allocations.h"
#include "tests/support/program_runs.h"
#include "tests/support/retro_frontend.h"

namespace {

using test::DisplayStartOf;
using test::RetroFrontend;
using test::ScreenshotMsOf;

constexpr unsigned Key1 = libretro::Key0 + 1;
constexpr unsigned Key2 = libretro::Key0 + 2;

// The dialogue answered by the options (Sound Blaster, detect, 23000 Hz: the keys
// 2500:1,3500:0,4500:6), the clock fixed.
std::map<std::string, std::string> AnsweredByOptions() {
    return {{"zorbitex_setup", "options"}, {"zorbitex_time_of_day", "12:00:00"}};
}
std::map<std::string, std::string> AnsweredByKeys(std::string sound = "soundblaster") {
    return {{"zorbitex_time_of_day", "12:00:00"}, {"zorbitex_sound", std::move(sound)}};
}

// The first display start at or after `seconds`.
std::int64_t FrameAtSeconds(std::int64_t seconds) {
    std::int64_t n = seconds * 70;
    while (DisplayStartOf(n) < seconds * pc::Second) ++n;
    while (n > 0 && DisplayStartOf(n - 1) >= seconds * pc::Second) --n;
    return n;
}

// An indexed screenshot as the core's XRGB8888.
std::vector<std::uint32_t> Xrgb(const test::PngImage& png) {
    std::vector<std::uint32_t> pixels;
    pixels.reserve(png.Pixels.size());
    for (std::uint8_t index : png.Pixels) {
        const png_color& c = png.Palette[index];
        pixels.push_back((std::uint32_t{c.red} << 16) | (std::uint32_t{c.green} << 8) | c.blue);
    }
    return pixels;
}

std::uint64_t FrameFingerprint(const RetroFrontend& f) {
    return test::Fingerprint(f.Picture.data(), f.Picture.size() * 4) ^
           (test::Fingerprint(f.FrameSound.data(), f.FrameSound.size() * 2) * 31);
}

std::vector<std::uint64_t> RunAndFingerprint(RetroFrontend& f, int frames) {
    std::vector<std::uint64_t> prints;
    for (int i = 0; i < frames; ++i) {
        f.RunFrame();
        prints.push_back(FrameFingerprint(f));
    }
    return prints;
}

std::vector<std::uint8_t> SaveState(RetroFrontend& f) {
    std::vector<std::uint8_t> state(f.Core().SerializeSize());
    EXPECT_TRUE(f.Core().Serialize(state.data(), state.size()));
    return state;
}

// The setup dialogue typed on the keyboard: Sound Blaster, detect, 23000 Hz, from about 2.6 s.
void TypeTheAnswers(RetroFrontend& f) {
    f.RunFrames(180);
    for (unsigned key : {Key1, unsigned{libretro::Key0}, libretro::Key0 + 6}) {
        f.Key(true, key);
        f.RunFrame();
        f.Key(false, key);
        f.RunFrames(70);
    }
}

bool MessageSaid(const RetroFrontend& f, const std::string& part) {
    return std::any_of(f.Messages.begin(), f.Messages.end(),
                       [&](const std::string& m) { return m.find(part) != std::string::npos; });
}

std::size_t ThreadsOfTheProcess() {
    std::size_t count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
        closedir(tasks);
    }
    return count;
}

// The correlation of the card's samples with the core's stream heard at the same moments (the
// stream's sample k is at k / 48 kHz less its delay), the stream shifted by `shift` samples.
double Correlation(const test::WavFile& wav, const std::vector<float>& stream, double startUs,
                   int periodUs, int shift) {
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0, n = 0;
    for (std::size_t i = 0; i < wav.Samples.size(); ++i) {
        double position = (startUs + static_cast<double>(i) * periodUs) * 48'000 / 1e6 +
                          host::libretro::CoreSound::DelaySamples + shift;
        auto k = static_cast<std::size_t>(position);
        if (k + 1 >= stream.size()) break;
        double f = position - static_cast<double>(k);
        double a = (wav.Samples[i] - 128) / 128.0;
        double b = stream[k] * (1 - f) + stream[k + 1] * f;
        sa += a;
        sb += b;
        saa += a * a;
        sbb += b * b;
        sab += a * b;
        n += 1;
    }
    double cov = sab - sa * sb / n;
    double var = (saa - sa * sa / n) * (sbb - sb * sb / n);
    return var > 0 ? cov / std::sqrt(var) : 0;
}

TEST(LibretroCore, DeclaresAContentlessCoreItsOptionsAndTheVgasRate) {
    RetroFrontend f;
    ASSERT_EQ(f.Core().Error(), "");
    ASSERT_TRUE(f.Loaded());
    EXPECT_EQ(f.Core().ApiVersion(), libretro::ApiVersion);
    EXPECT_TRUE(f.NoGame);
    EXPECT_EQ(f.PixelFormat, libretro::Xrgb8888);
    // Exact and fixed in size, but capped and slow to load: not for run-ahead or netplay.
    EXPECT_EQ(f.Quirks, libretro::QuirkIncomplete);
    EXPECT_EQ(f.Core().SerializeSize(), host::libretro::StateSize);
    libretro::SystemInfo info{};
    f.Core().GetSystemInfo(&info);
    EXPECT_STREQ(info.LibraryName, "ZORBITEX'92");
    EXPECT_STRNE(info.LibraryVersion, "");
    EXPECT_FALSE(info.NeedFullpath);
    libretro::SystemAvInfo av{};
    f.Core().GetSystemAvInfo(&av);
    EXPECT_EQ(av.Timing.Fps, 25'175'000.0 / (800 * 449));
    EXPECT_EQ(av.Timing.SampleRate, 48'000.0);
    EXPECT_EQ(av.Geometry.BaseWidth, 720u);
    EXPECT_EQ(av.Geometry.BaseHeight, 400u);
    EXPECT_EQ(av.Geometry.MaxWidth, 720u);
    EXPECT_EQ(av.Geometry.MaxHeight, 400u);
    EXPECT_FLOAT_EQ(av.Geometry.AspectRatio, 4.0f / 3.0f);
    const std::map<std::string, std::string> values = {
        {"zorbitex_setup", "keyboard|options"},
        {"zorbitex_sound", "soundblaster|none"},
        {"zorbitex_port", "detect|210|220|230|240|250|260|270"},
        {"zorbitex_rate", "23000|20000|17000|14000|11000|8000"},
        {"zorbitex_time_of_day", "host|12:00:00"},
    };
    ASSERT_EQ(f.Declared.size(), values.size());
    for (const auto& [key, list] : values) {
        ASSERT_TRUE(f.Declared.contains(key)) << key;
        EXPECT_TRUE(f.Declared[key].ends_with("; " + list)) << f.Declared[key];
    }
}

TEST(LibretroCore, NeedsNoLibraryBeyondTheStandardOnes) {
    test::ProgramResult dynamic =
        test::RunProgram("/usr/bin/readelf", "-d " + test::CoreLibraryPath().string());
    ASSERT_EQ(dynamic.Status, 0);
    std::istringstream lines(dynamic.Out);
    int needed = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("(NEEDED)") == std::string::npos) continue;
        ++needed;
        bool standard = false;
        for (const char* library :
             {"libstdc++", "libm.", "libgcc_s", "libc.", "ld-linux", "libasan", "libubsan"}) {
            standard = standard || line.find(std::string("[") + library) != std::string::npos;
        }
        EXPECT_TRUE(standard) << line;
    }
    EXPECT_GT(needed, 0);
    // And it exports the entry points and nothing else.
    test::ProgramResult symbols =
        test::RunProgram("/usr/bin/nm", "-D --defined-only " + test::CoreLibraryPath().string());
    std::istringstream exported(symbols.Out);
    int entryPoints = 0;
    for (std::string line; std::getline(exported, line);) {
        std::string name = line.substr(line.rfind(' ') + 1);
        if (name.starts_with("retro_")) {
            ++entryPoints;
        } else if (!name.starts_with("_") && !name.empty()) {
            ADD_FAILURE() << "exported: " << name;
        }
    }
    EXPECT_EQ(entryPoints, 25);
}

// Every frame of the first 20 s and one a second to 80 s, the intro ended by the pad's Start
// (Escape while the picture shows) at display start 4028, which falls on exactly 57,472 ms, and
// let go at 5035 (71,840 ms), so that the headless host can be given the same keys.
TEST(LibretroCore, EveryFrameIsTheHeadlessHostsScreenshotAtTheSameDisplayStart) {
    std::vector<std::int64_t> frames;
    for (std::int64_t n = 0; DisplayStartOf(n) <= 20 * pc::Second; ++n) frames.push_back(n);
    for (std::int64_t s = 21; s <= 80; ++s) frames.push_back(FrameAtSeconds(s));
    ASSERT_EQ(DisplayStartOf(4028), 57'472 * pc::Millisecond);
    ASSERT_EQ(DisplayStartOf(5035), 71'840 * pc::Millisecond);
    std::filesystem::path dir = test::ScratchFolder();
    // The same run twice, half the screenshots each: a shell's command line holds only so much.
    for (std::size_t half = 0; half < 2; ++half) {
        std::string arguments =
            "--headless --time-of-day 12:00:00 --keys 2500:1,3500:0,4500:6,57472:esc:14368";
        for (std::size_t i = half; i < frames.size(); i += 2) {
            arguments += " --screenshot " + std::to_string(ScreenshotMsOf(frames[i])) + ":" +
                         (dir / ("frame-" + std::to_string(frames[i]) + ".png")).string();
        }
        test::ProgramResult headless = test::Zorbitex(arguments);
        ASSERT_EQ(headless.Status, 0) << headless.Err;
    }

    RetroFrontend f(AnsweredByOptions());
    ASSERT_TRUE(f.Loaded());
    std::size_t next = 0;
    int differing = 0;
    std::set<std::pair<unsigned, unsigned>> sizes;
    for (std::int64_t n = 0; n <= frames.back(); ++n) {
        // Start read at frame n goes in at display start n - 1.
        f.Start = n >= 4029 && n < 5036;
        f.RunFrame();
        if (n != frames[next]) continue;
        ++next;
        test::PngImage png = test::ReadPng(dir / ("frame-" + std::to_string(n) + ".png"));
        ASSERT_GT(png.Width, 0) << n;
        sizes.emplace(f.Width, f.Height);
        bool same = static_cast<int>(f.Width) == png.Width &&
                    static_cast<int>(f.Height) == png.Height && f.Picture == Xrgb(png);
        if (!same && differing++ < 3) ADD_FAILURE() << "frame " << n << " differs";
    }
    EXPECT_EQ(next, frames.size());
    EXPECT_EQ(differing, 0) << "of " << frames.size() << " frames";
    // The start-up screen and dialogue, the picture, the closing screen; the frontend told of
    // each change of size.
    EXPECT_EQ(sizes, (std::set<std::pair<unsigned, unsigned>>{{720, 400}, {320, 200}}));
    ASSERT_GE(f.Geometries.size(), 3u);
    EXPECT_EQ(f.Geometries.back(), (std::pair<unsigned, unsigned>{720, 400}));
    EXPECT_FALSE(f.ShutdownAsked);
    // After the end the pad's Start asks the frontend to close the core.
    f.Start = true;
    f.RunFrame();
    EXPECT_TRUE(f.ShutdownAsked);
}

TEST(LibretroCore, TheSoundIsTheCardsStreamAt48kHzFrameByFrame) {
    std::filesystem::path dir = test::ScratchFolder();
    test::ProgramResult headless = test::Zorbitex(
        "--headless --time-of-day 12:00:00 --keys 2500:1,3500:0,4500:6 --max-time 20000 --wav " +
        (dir / "card.wav").string() + " --trace " + (dir / "trace.txt").string());
    ASSERT_EQ(headless.Status, 4) << headless.Err;
    test::WavFile wav = test::ReadWav(dir / "card.wav");
    ASSERT_EQ(wav.RateHz, 23'256);
    std::optional<double> start = test::CardRateStartUs(dir / "trace.txt", 43);
    ASSERT_TRUE(start);

    RetroFrontend f(AnsweredByOptions());
    f.KeepSound = true;
    std::int64_t last = FrameAtSeconds(20) - 1;
    for (std::int64_t n = 0; n <= last; ++n) {
        f.RunFrame();
        // Each frame the sound of its own time, to the sample: up to its display start.
        std::int64_t expected = host::AudioSamplesIn(DisplayStartOf(n)) -
                                (n > 0 ? host::AudioSamplesIn(DisplayStartOf(n - 1)) : 0);
        ASSERT_EQ(static_cast<std::int64_t>(f.FrameSound.size()), 2 * expected) << n;
    }
    std::vector<float> stream;
    for (std::size_t i = 0; i < f.Sound.size(); i += 2) {
        ASSERT_EQ(f.Sound[i], f.Sound[i + 1]);
        stream.push_back(f.Sound[i] / 32768.0f);
    }
    // Silence before the music; then the card's samples, resampled, in time with the picture:
    // heard back at the card's sample times, the stream matches --wav best at its documented
    // delay, give or take the card's own period (43 us, two of our samples).
    EXPECT_EQ(*std::max_element(stream.begin(), stream.begin() + 48'000 * 4), 0.0f);
    EXPECT_GT(Correlation(wav, stream, *start, 43, 0), 0.99);
    int best = 0;
    double bestValue = -1;
    for (int shift = -12; shift <= 12; ++shift) {
        double value = Correlation(wav, stream, *start, 43, shift);
        if (value > bestValue) {
            best = shift;
            bestValue = value;
        }
    }
    EXPECT_LE(std::abs(best), 2) << "best correlation " << bestValue;
}

// A state saved with the music playing, the core run on, the state loaded and the core run on
// again: the same frames and the same sound, however the keys came before.
TEST(LibretroCore, AStateLoadedReplaysTheSameFramesAndSound) {
    {
        RetroFrontend f(AnsweredByKeys());
        TypeTheAnswers(f);
        f.RunFrames(900 - static_cast<int>(f.Frames));
        std::vector<std::uint8_t> state = SaveState(f);
        // A key held across the save: its release is logged after the state.
        f.Key(true, libretro::KeySpace);
        std::vector<std::uint64_t> first = RunAndFingerprint(f, 5);
        f.Key(false, libretro::KeySpace);
        std::vector<std::uint64_t> rest = RunAndFingerprint(f, 295);
        first.insert(first.end(), rest.begin(), rest.end());

        ASSERT_TRUE(f.Core().Unserialize(state.data(), state.size()));
        f.Key(true, libretro::KeySpace);
        std::vector<std::uint64_t> again = RunAndFingerprint(f, 5);
        f.Key(false, libretro::KeySpace);
        rest = RunAndFingerprint(f, 295);
        again.insert(again.end(), rest.begin(), rest.end());
        EXPECT_EQ(again, first);
        // The sound was playing, the picture showing.
        EXPECT_EQ(f.Width, 320u);
        EXPECT_NE(std::count(f.FrameSound.begin(), f.FrameSound.end(), 0),
                  static_cast<std::ptrdiff_t>(f.FrameSound.size()));
    }
    // A state of the very start, loaded late, begins the run again at its first frame (a core
    // loaded afresh: the library holds one at a time).
    RetroFrontend g(AnsweredByOptions());
    std::vector<std::uint8_t> atPowerOn = SaveState(g);
    std::vector<std::uint64_t> opening = RunAndFingerprint(g, 400);
    ASSERT_TRUE(g.Core().Unserialize(atPowerOn.data(), atPowerOn.size()));
    EXPECT_EQ(RunAndFingerprint(g, 400), opening);
}

TEST(LibretroCore, AStateOfAnotherVersionOrDamagedIsRefusedAndTheRunGoesOn) {
    RetroFrontend f(AnsweredByOptions());
    f.RunFrames(700);
    std::vector<std::uint8_t> state = SaveState(f);
    std::vector<std::uint64_t> reference = RunAndFingerprint(f, 100);
    ASSERT_TRUE(f.Core().Unserialize(state.data(), state.size()));
    std::vector<std::uint64_t> prints = RunAndFingerprint(f, 50);

    struct Damage {
        std::size_t Offset;
        std::uint8_t Value;
        const char* Said;
    };
    // The bytes as run_record.h lays them out.
    for (Damage d :
         {Damage{12, '9', "version"}, Damage{0, 'X', "not a state"}, Damage{52, 0xFF, "damaged"},
          Damage{49, 7, "damaged"}, Damage{36, 0x5A, "does not replay"}}) {
        SCOPED_TRACE(d.Offset);
        std::vector<std::uint8_t> bad = state;
        bad[d.Offset] ^= d.Value;
        f.Messages.clear();
        EXPECT_FALSE(f.Core().Unserialize(bad.data(), bad.size()));
        EXPECT_TRUE(MessageSaid(f, d.Said));
    }
    EXPECT_FALSE(f.Core().Unserialize(state.data(), 20));
    // The run went on where it was, as if nothing had been loaded.
    std::vector<std::uint64_t> after = RunAndFingerprint(f, 50);
    prints.insert(prints.end(), after.begin(), after.end());
    EXPECT_EQ(prints, reference);
}

// Reset powers the machine on anew; unloading, deinitialising and closing the library and
// opening it again gives a core that runs as the first did, and leaves no thread behind (and,
// under the sanitizers, no leak).
TEST(LibretroCore, ResetAndASecondLoadInOneProcessRunAsTheFirst) {
    std::size_t threads = ThreadsOfTheProcess();
    std::vector<std::uint64_t> first;
    void* memory = nullptr;
    {
        RetroFrontend f(AnsweredByOptions());
        EXPECT_EQ(ThreadsOfTheProcess(), threads + 1);
        first = RunAndFingerprint(f, 700);
        memory = f.Core().GetMemoryData(libretro::MemorySystemRam);
        f.Core().Reset();
        EXPECT_EQ(RunAndFingerprint(f, 700), first);
        // The frontend's view of the memory stays where it is.
        EXPECT_EQ(f.Core().GetMemoryData(libretro::MemorySystemRam), memory);
    }
    EXPECT_EQ(ThreadsOfTheProcess(), threads);
    for (int load = 0; load < 2; ++load) {
        RetroFrontend again(AnsweredByOptions());
        EXPECT_EQ(RunAndFingerprint(again, 700), first);
    }
    EXPECT_EQ(ThreadsOfTheProcess(), threads);
}

TEST(LibretroCore, SystemRamIsTheMachinesConventionalMemory) {
    RetroFrontend f(AnsweredByOptions());
    ASSERT_EQ(f.Core().GetMemorySize(libretro::MemorySystemRam), 640u * 1024);
    EXPECT_EQ(f.Core().GetMemorySize(0), 0u);
    auto* memory = static_cast<std::uint8_t*>(f.Core().GetMemoryData(libretro::MemorySystemRam));
    ASSERT_NE(memory, nullptr);
    // The BIOS data area's video mode byte: text mode 3, then mode 13h for the picture.
    f.RunFrame();
    EXPECT_EQ(memory[0x449], 0x03);
    f.RunFrames(700);
    EXPECT_EQ(memory[0x449], 0x13);
    std::vector<std::uint8_t> state = SaveState(f);
    f.RunFrames(10);
    ASSERT_TRUE(f.Core().Unserialize(state.data(), state.size()));
    EXPECT_EQ(f.Core().GetMemoryData(libretro::MemorySystemRam), memory);
    EXPECT_EQ(memory[0x449], 0x13);
}

// The keyboard callback's keys reach the machine by position, as the window's do: the top row's
// digits answer the dialogue and the keypad's do not, a tap shorter than a frame still counts,
// the frontend's own repeats do not (the keyboard makes its own), Escape ends the intro, and a
// key after the end asks the frontend to close the core.
TEST(LibretroCore, KeyboardKeysActAsTheWindowsKeysDo) {
    RetroFrontend f(AnsweredByKeys());
    f.RunFrames(180);
    f.Key(true, libretro::KeyPad0 + 1);
    f.RunFrame();
    f.Key(false, libretro::KeyPad0 + 1);
    f.RunFrames(300);
    EXPECT_EQ(f.Width, 720u) << "the keypad's 1 answered the dialogue";
    // A tap inside one frame, with the frontend's repeats of the press.
    f.Key(true, Key1);
    f.Key(true, Key1);
    f.Key(true, Key1);
    f.Key(false, Key1);
    f.RunFrames(70);
    for (unsigned key : {unsigned{libretro::Key0}, libretro::Key0 + 6}) {
        f.Key(true, key);
        f.Key(false, key);
        f.RunFrames(70);
    }
    f.RunFrames(400);
    EXPECT_EQ(f.Width, 320u);
    EXPECT_NE(std::count(f.FrameSound.begin(), f.FrameSound.end(), 0),
              static_cast<std::ptrdiff_t>(f.FrameSound.size()));
    // Each press and release once in the run's log: kp1 and the three answers.
    std::vector<std::uint8_t> state = SaveState(f);
    EXPECT_EQ(state[52], 8);
    f.Key(true, libretro::KeyEscape);
    f.Key(false, libretro::KeyEscape);
    f.RunFrames(500);
    EXPECT_EQ(f.Width, 720u);
    EXPECT_FALSE(f.ShutdownAsked);
    f.Key(true, libretro::KeySpace);
    f.RunFrame();
    EXPECT_TRUE(f.ShutdownAsked);
}

// In the dialogue the pad's Start answers it from the options, as from 2500 ms on: the same as the
// headless host's --keys 2500:2 for "none", to the pixel.
TEST(LibretroCore, PadStartAnswersTheDialogueFromTheOptions) {
    std::filesystem::path dir = test::ScratchFolder();
    std::int64_t shown = FrameAtSeconds(8);
    test::ProgramResult headless = test::Zorbitex(
        "--headless --time-of-day 12:00:00 --keys 2500:2 --max-time 9000 --screenshot " +
        std::to_string(ScreenshotMsOf(shown)) + ":" + (dir / "shot.png").string());
    ASSERT_EQ(headless.Status, 4) << headless.Err;
    RetroFrontend f(AnsweredByKeys("none"));
    f.RunFrames(100);
    f.Start = true;
    f.RunFrame();
    f.Start = false;
    f.RunFrames(static_cast<int>(shown + 1 - f.Frames));
    test::PngImage png = test::ReadPng(dir / "shot.png");
    EXPECT_EQ(f.Width, 320u);
    EXPECT_EQ(f.Picture, Xrgb(png));
    EXPECT_EQ(std::count(f.FrameSound.begin(), f.FrameSound.end(), 0),
              static_cast<std::ptrdiff_t>(f.FrameSound.size()));
}

TEST(LibretroCore, FramesAllocateNothingWhileThePictureShows) {
    RetroFrontend f(AnsweredByOptions());
    f.RunFrames(1000);
    ASSERT_EQ(f.Width, 320u);
    test::CountAllocations(true);
    f.RunFrames(400);
    test::CountAllocations(false);
    EXPECT_EQ(test::AllocationsCounted(), 0);
}

TEST(LibretroCore, ChangedOptionsWaitForTheNextReset) {
    RetroFrontend f(AnsweredByKeys());
    f.RunFrames(10);
    f.Options["zorbitex_setup"] = "options";
    f.OptionsUpdated = true;
    f.RunFrames(700);
    EXPECT_TRUE(MessageSaid(f, "next reset"));
    EXPECT_EQ(f.Width, 720u) << "the dialogue still waits for keys";
    f.Core().Reset();
    f.RunFrames(700);
    EXPECT_EQ(f.Width, 320u);
}

}  // namespace
