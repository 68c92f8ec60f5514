// --record: the headless program's video files read back with libavformat, checked against
// what the machine did (its display starts, its screenshots, the card's stream as --wav has it).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pc/hardware/vga.h"
#include "pc/time.h"
#include "tests/support/program_runs.h"
#include "tests/support/video_file.h"

namespace {

using test::ReadVideo;
using test::VideoFile;
using test::Zorbitex;

// The VGA's frame: 800 x 449 dots at 25.175 MHz = 1796 / 125,875 s.
constexpr std::int64_t FrameNumerator = 1796;
constexpr std::int64_t FrameDenominator = 125'875;

// The intro with the music at 23 kHz (the card's rate 1,000,000 / 43 Hz): Sound Blaster,
// detect, 23000 Hz, Escape at 9 s; it ends at about 10.4 s.
const std::string MusicRun = "--headless --keys 2500:1,3500:0,4500:6,9000:esc";

// The display start that --screenshot TIME:FILE takes: the first at or after TIME.
std::int64_t FrameShownFrom(std::int64_t ms) {
    return pc::VgaTiming::FrameAt(pc::VgaTiming::NextDisplayStart(ms * pc::Millisecond));
}

// The time of the card's first sample at the program's rate, in microseconds (to within one):
// one output period after the time constant's data byte, the byte after the last 40h written
// to the DSP at 22Ch.
std::optional<double> RateStartUs(const std::filesystem::path& trace, int periodUs) {
    std::ifstream in(trace);
    std::optional<double> start;
    bool afterCommand = false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::int64_t timeUs, frame;
        std::string event, port, value;
        if (!(fields >> timeUs >> frame >> event >> port >> value)) continue;
        if (event != "out" || port != "22c") continue;
        if (afterCommand) start = static_cast<double>(timeUs + periodUs);
        afterCommand = value == "40" && !afterCommand;
    }
    return start;
}

// The recorded sound at `timeUs`, linearly between its 48 kHz samples.
double SoundAt(const std::vector<float>& audio, double timeUs) {
    double position = timeUs * 48'000 / 1e6;
    auto i = static_cast<std::size_t>(position);
    if (i + 1 >= audio.size()) return 0;
    double f = position - static_cast<double>(i);
    return audio[i] * (1 - f) + audio[i + 1] * f;
}

// The correlation of the card's samples with the recording heard at the same moments, the
// recording shifted by `shift` of its samples.
double Correlation(const test::WavFile& wav, const std::vector<float>& audio, double startUs,
                   int periodUs, int shift) {
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    auto n = static_cast<double>(wav.Samples.size());
    for (std::size_t i = 0; i < wav.Samples.size(); ++i) {
        double a = (wav.Samples[i] - 128) / 128.0;
        double b =
            SoundAt(audio, startUs + static_cast<double>(i) * periodUs + shift * 1e6 / 48'000);
        sa += a;
        sb += b;
        saa += a * a;
        sbb += b * b;
        sab += a * b;
    }
    double cov = sab - sa * sb / n;
    double var = (saa - sa * sa / n) * (sbb - sb * sb / n);
    return var > 0 ? cov / std::sqrt(var) : 0;
}

struct Area {
    int X, Y, Width, Height;
};
Area PictureArea(int width, int height) {
    Area area{0, 0, width, width * 3 / 4};
    if (area.Height > height) area = {0, 0, height * 4 / 3, height};
    area.X = (width - area.Width) / 2;
    area.Y = (height - area.Height) / 2;
    return area;
}

// How many source pixels of `png` differ from the recorded picture at their scaled centres, and
// whether the bars around the 4:3 area are black.
struct Comparison {
    int Differing = 0;
    std::uint32_t FirstWrong = 0;
    bool BarsBlack = true;
};
Comparison CompareAtCentres(const test::PngImage& png, const std::vector<std::uint32_t>& frame,
                            int width, int height, int tolerance) {
    Comparison result;
    Area area = PictureArea(width, height);
    for (int y = 0; y < png.Height; ++y) {
        for (int x = 0; x < png.Width; ++x) {
            int tx = area.X + (2 * x + 1) * area.Width / (2 * png.Width);
            int ty = area.Y + (2 * y + 1) * area.Height / (2 * png.Height);
            std::uint32_t got = frame[static_cast<std::size_t>(ty) * width + tx];
            png_color want = png.Palette[png.Pixels[static_cast<std::size_t>(y) * png.Width + x]];
            int dr = std::abs(static_cast<int>((got >> 16) & 0xFF) - want.red);
            int dg = std::abs(static_cast<int>((got >> 8) & 0xFF) - want.green);
            int db = std::abs(static_cast<int>(got & 0xFF) - want.blue);
            if (std::max({dr, dg, db}) > tolerance) {
                if (result.Differing++ == 0) result.FirstWrong = got;
            }
        }
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bool inside =
                x >= area.X && x < area.X + area.Width && y >= area.Y && y < area.Y + area.Height;
            std::uint32_t p = frame[static_cast<std::size_t>(y) * width + x] & 0xFFFFFF;
            if (!inside && p > 0x101010) result.BarsBlack = false;
        }
    }
    return result;
}

struct Shot {
    std::int64_t Ms;
    const char* Name;
};
// The dialogue (text mode), the picture with the scroller and the fountain, the fade-out, the
// closing screen.
constexpr Shot Shots[] = {
    {2000, "dialogue"}, {7000, "picture"}, {9200, "fading"}, {10380, "closing"}};

// The time of the process's end in the trace, in nanoseconds (to within a microsecond).
std::optional<pc::Nanoseconds> ExitTime(const std::filesystem::path& trace) {
    std::ifstream in(trace);
    std::optional<pc::Nanoseconds> exit;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::int64_t timeUs, frame;
        std::string event;
        if (fields >> timeUs >> frame >> event && event == "exit") exit = timeUs * pc::Microsecond;
    }
    return exit;
}

TEST(VideoRecording, MatroskaHoldsEveryFrameAsScreenshotsShowItAndTheCardsSound) {
    std::filesystem::path dir = test::ScratchFolder();
    std::string arguments = MusicRun + " --record " + (dir / "run.mkv").string() + " --wav " +
                            (dir / "card.wav").string() + " --trace " +
                            (dir / "trace.txt").string();
    std::set<std::int64_t> frames;
    for (const Shot& shot : Shots) {
        arguments += " --screenshot " + std::to_string(shot.Ms) + ":" +
                     (dir / (std::string(shot.Name) + ".png")).string();
        frames.insert(FrameShownFrom(shot.Ms));
        frames.insert(FrameShownFrom(shot.Ms) - 1);
    }
    test::ProgramResult r = Zorbitex(arguments);
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, "");

    VideoFile video = ReadVideo(dir / "run.mkv", frames);
    ASSERT_TRUE(video.Opened);
    EXPECT_EQ(video.Container, "matroska,webm");
    EXPECT_EQ(video.VideoCodec, "ffv1");
    EXPECT_EQ(video.PixelFormat, "bgr0");
    EXPECT_EQ(video.Width, 1440);
    EXPECT_EQ(video.Height, 1080);
    EXPECT_EQ(video.AudioCodec, "flac");
    EXPECT_EQ(video.AudioRateHz, 48'000);
    EXPECT_EQ(video.AudioChannels, 1);

    // One frame per display start up to the end, each at its exact time rounded to the
    // millisecond (Matroska's clock), so none drifts.
    EXPECT_EQ(video.TimeBaseNumerator, 1);
    EXPECT_EQ(video.TimeBaseDenominator, 1000);
    auto count = static_cast<std::int64_t>(video.FrameTimes.size());
    std::optional<pc::Nanoseconds> exit = ExitTime(dir / "trace.txt");
    ASSERT_TRUE(exit);
    EXPECT_EQ(count, pc::VgaTiming::FrameAt(*exit) + 1);
    for (std::int64_t n = 0; n < count; ++n) {
        std::int64_t exact2 = 2 * n * FrameNumerator * 1000;
        std::int64_t rounded = (exact2 / FrameDenominator + 1) / 2;
        ASSERT_EQ(video.FrameTimes[n], rounded) << "frame " << n;
    }

    // Each screenshot is the frame of its display start, at every source pixel's scaled centre.
    for (const Shot& shot : Shots) {
        SCOPED_TRACE(shot.Name);
        test::PngImage png = test::ReadPng(dir / (std::string(shot.Name) + ".png"));
        ASSERT_GT(png.Width, 0);
        std::int64_t n = FrameShownFrom(shot.Ms);
        ASSERT_TRUE(video.Pictures.count(n));
        Comparison c = CompareAtCentres(png, video.Pictures[n], video.Width, video.Height, 0);
        EXPECT_EQ(c.Differing, 0) << "first wrong " << std::hex << c.FirstWrong;
        EXPECT_TRUE(c.BarsBlack);
        // And not the frame before: the picture moves and the fades change the palette each
        // frame (the dialogue's may be the same).
        if (std::string(shot.Name) != "dialogue") {
            EXPECT_GT(CompareAtCentres(png, video.Pictures[n - 1], video.Width, video.Height, 0)
                          .Differing,
                      0);
        }
    }

    // The sound lasts as long as the frames, to the sample.
    EXPECT_EQ(static_cast<std::int64_t>(video.Audio.size()),
              count * FrameNumerator * 48'000 / FrameDenominator);
    // And it is the card's stream: resampled back at the card's sample times it matches --wav,
    // best without any shift beyond the card's own period (43 us, two of our samples).
    test::WavFile wav = test::ReadWav(dir / "card.wav");
    ASSERT_EQ(wav.RateHz, 23'256);
    constexpr int PeriodUs = 43;
    std::optional<double> start = RateStartUs(dir / "trace.txt", PeriodUs);
    ASSERT_TRUE(start);
    double atZero = Correlation(wav, video.Audio, *start, PeriodUs, 0);
    EXPECT_GT(atZero, 0.99);
    int best = 0;
    double bestValue = atZero;
    for (int shift = -12; shift <= 12; ++shift) {
        double value = Correlation(wav, video.Audio, *start, PeriodUs, shift);
        if (value > bestValue) {
            best = shift;
            bestValue = value;
        }
    }
    EXPECT_LE(std::abs(best), 2) << "best correlation " << bestValue;
}

}  // namespace
