// --record: the headless program's video files read back with libavformat, checked against
// what the machine did (its display starts, its screenshots, the card's stream as --wav has it).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/capture/capture_folder.h"
#include "host/capture/video_recorder.h"
#include "pc/hardware/vga.h"
#include "pc/time.h"
#include "tests/modules/other_recorder.h"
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
const std::string MusicRun = "--headless --max-time 20000 --keys 2500:1,3500:0,4500:6,9000:esc";

// The display start that --screenshot TIME:FILE takes: the first at or after TIME.
std::int64_t FrameShownFrom(std::int64_t ms) {
    return pc::VgaTiming().FrameAt(pc::VgaTiming().NextDisplayStart(ms * pc::Millisecond));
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
    double MeanError = 0;  // per component, over the centres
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
            result.MeanError += dr + dg + db;
            if (std::max({dr, dg, db}) > tolerance) {
                if (result.Differing++ == 0) result.FirstWrong = got;
            }
        }
    }
    result.MeanError /= 3.0 * png.Width * png.Height;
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
    EXPECT_EQ(count, pc::VgaTiming().FrameAt(*exit) + 1);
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
    std::optional<double> start = test::CardRateStartUs(dir / "trace.txt", PeriodUs);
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

TEST(VideoRecording, Mp4KeepsTheVgaTimeScaleForBrowsers) {
    std::filesystem::path dir = test::ScratchFolder();
    test::ProgramResult r = Zorbitex(
        MusicRun + " --record " + (dir / "run.mp4").string() +
        " --record-size 640x480 --screenshot 7000:" + (dir / "picture.png").string() + " --wav " +
        (dir / "card.wav").string() + " --trace " + (dir / "trace.txt").string());
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    std::int64_t shot = FrameShownFrom(7000);
    VideoFile video = ReadVideo(dir / "run.mp4", {shot});
    ASSERT_TRUE(video.Opened);
    EXPECT_EQ(video.Container, "mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_EQ(video.VideoCodec, "h264");
    EXPECT_EQ(video.PixelFormat, "yuv420p");
    EXPECT_EQ(video.AudioCodec, "aac");
    EXPECT_EQ(video.AudioRateHz, 48'000);
    // A time scale of 125,875 a second, every frame 1796 long.
    EXPECT_EQ(video.TimeBaseNumerator, 1);
    EXPECT_EQ(video.TimeBaseDenominator, FrameDenominator);
    auto count = static_cast<std::int64_t>(video.FrameTimes.size());
    std::optional<pc::Nanoseconds> exit = ExitTime(dir / "trace.txt");
    ASSERT_TRUE(exit);
    EXPECT_EQ(count, pc::VgaTiming().FrameAt(*exit) + 1);
    EXPECT_EQ(video.FramesDecoded, count);
    for (std::int64_t n = 0; n < count; ++n) {
        ASSERT_EQ(video.FrameTimes[n], n * FrameNumerator) << "frame " << n;
        ASSERT_EQ(video.FrameDurations[n], FrameNumerator) << "frame " << n;
    }
    // The picture, through 4:2:0 chroma and constant quality 18: close at the pixel centres.
    test::PngImage png = test::ReadPng(dir / "picture.png");
    ASSERT_TRUE(video.Pictures.count(shot));
    Comparison c = CompareAtCentres(png, video.Pictures[shot], video.Width, video.Height, 48);
    EXPECT_LT(c.Differing, png.Width * png.Height / 50);
    EXPECT_LT(c.MeanError, 3.0);
    EXPECT_TRUE(c.BarsBlack);
    // AAC's frames are 1024 samples: the sound ends within one of the video's end.
    std::int64_t length = count * FrameNumerator * 48'000 / FrameDenominator;
    EXPECT_NEAR(static_cast<double>(video.Audio.size()), static_cast<double>(length), 1024);
    test::WavFile wav = test::ReadWav(dir / "card.wav");
    std::optional<double> start = test::CardRateStartUs(dir / "trace.txt", 43);
    ASSERT_TRUE(start);
    EXPECT_GT(Correlation(wav, video.Audio, *start, 43, 0), 0.99);
}

// Without a card and at a fixed 60 frames a second: output frame k, at k / 60 s, is the newest
// machine frame begun by then; the sound is silence for as long as the frames last.
TEST(VideoRecording, SixtyFramesASecondShowTheNewestMachineFrameAndSilenceWithoutACard) {
    std::filesystem::path dir = test::ScratchFolder();
    const std::string run =
        "--headless --sb none --keys 2500:2 --max-time 3000 --record-size 320x240";
    test::ProgramResult vga = Zorbitex(run + " --record " + (dir / "vga.mkv").string());
    test::ProgramResult fixed =
        Zorbitex(run + " --record-fps 60 --record " + (dir / "sixty.mkv").string());
    // Powered off at 3 s: the recordings are whole all the same.
    ASSERT_EQ(vga.Status, 4) << vga.Err;
    ASSERT_EQ(fixed.Status, 4) << fixed.Err;
    VideoFile a = ReadVideo(dir / "vga.mkv", {}, true);
    VideoFile b = ReadVideo(dir / "sixty.mkv", {}, true);
    ASSERT_TRUE(a.Opened && b.Opened);
    // Display starts before the power-off at 3,000 ms.
    std::int64_t frames = pc::VgaTiming().FrameAt(3000 * pc::Millisecond - 1) + 1;
    ASSERT_EQ(static_cast<std::int64_t>(a.FrameTimes.size()), frames);
    ASSERT_EQ(static_cast<std::int64_t>(a.PictureSums.size()), frames);
    // The 60 fps stream covers the same time: up to the end of the last machine frame.
    std::int64_t outputs = (frames * FrameNumerator * 60 + FrameDenominator - 1) / FrameDenominator;
    ASSERT_EQ(static_cast<std::int64_t>(b.FrameTimes.size()), outputs);
    ASSERT_EQ(static_cast<std::int64_t>(b.PictureSums.size()), outputs);
    for (std::int64_t k = 0; k < outputs; ++k) {
        ASSERT_EQ(b.FrameTimes[k], (2 * k * 1000 / 60 + 1) / 2) << "output frame " << k;
        std::int64_t newest = k * FrameDenominator / (60 * FrameNumerator);
        ASSERT_EQ(b.PictureSums[k], a.PictureSums[newest]) << "output frame " << k;
    }
    // The fade-in makes every machine frame differ: the 60 fps stream leaves some out.
    std::set<std::uint64_t> shown(b.PictureSums.begin(), b.PictureSums.end());
    std::set<std::uint64_t> all(a.PictureSums.begin(), a.PictureSums.end());
    EXPECT_LT(shown.size(), all.size());
    EXPECT_EQ(static_cast<std::int64_t>(a.Audio.size()),
              frames * FrameNumerator * 48'000 / FrameDenominator);
    EXPECT_EQ(static_cast<std::int64_t>(b.Audio.size()), outputs * 800);
    for (float v : a.Audio) ASSERT_EQ(v, 0.0f);
}

TEST(VideoRecording, BadRecordingOptionsAndUncreatableFilesStopBeforeTheRun) {
    struct Case {
        std::string Arguments;
        std::string Message;
    };
    const Case cases[] = {
        {"--record run.avi", "--record: expected a file name ending in .mkv or .mp4"},
        {"--record run", "--record: expected a file name ending in .mkv or .mp4"},
        {"--record-size 641x480",
         "--record-size: expected WxH, even numbers from 64x48 to 7680x4320"},
        {"--record-size 1440", "--record-size: expected WxH, even numbers from 64x48 to 7680x4320"},
        {"--record-quality 52", "--record-quality: expected a number from 0 to 51"},
        {"--record-fps 0", "--record-fps: expected vga or 1 to 240"},
        {"--record /no/such/folder/run.mkv",
         "cannot create /no/such/folder/run.mkv: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Arguments);
        test::ProgramResult r = Zorbitex("--headless --keys 2500:2,3000:esc " + c.Arguments);
        EXPECT_EQ(r.Status, 2);
        EXPECT_EQ(r.Err, "zorbitex: " + c.Message + "\n");
        EXPECT_EQ(r.Out, "");  // the intro never ran
    }
}

TEST(VideoRecording, AWriteFailureDuringTheRunIsStatus5AfterTheWholeRun) {
    std::filesystem::path dir = test::ScratchFolder();
    std::filesystem::path full = dir / "full.mkv";
    std::filesystem::create_symlink("/dev/full", full);
    test::ProgramResult r =
        Zorbitex("--headless --max-time 20000 --keys 2500:2,6000:esc --record " + full.string());
    EXPECT_EQ(r.Status, 5);
    EXPECT_EQ(r.Err, "zorbitex: cannot write " + full.string() + ": No space left on device\n");
    // The intro ran to its end all the same.
    EXPECT_NE(r.Out.find("ZORBITEX"), std::string::npos);
}

TEST(CaptureFolder, NumbersCountOnFromTheHighestOfTheirKind) {
    std::filesystem::path dir = test::ScratchFolder() / "captures";
    std::string error;
    // The folder is made when missing.
    EXPECT_EQ(host::NextCaptureFile(dir.string(), "png", error),
              (dir / "zorbitex-0001.png").string());
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    for (const char* name : {"zorbitex-0007.png", "zorbitex-0002.mkv", "zorbitex-12.png",
                             "other-0099.png", "zorbitex-0050.png.txt"}) {
        test::WriteBytes(dir / name, {1});
    }
    EXPECT_EQ(host::NextCaptureFile(dir.string(), "png", error),
              (dir / "zorbitex-0008.png").string());
    EXPECT_EQ(host::NextCaptureFile(dir.string(), "mkv", error),
              (dir / "zorbitex-0003.mkv").string());
    test::WriteBytes(dir.parent_path() / "file", {1});
    EXPECT_EQ(host::NextCaptureFile((dir.parent_path() / "file").string(), "png", error), "");
    EXPECT_NE(error, "");
}

namespace {

const std::filesystem::path BuiltRecorder =
    std::filesystem::path(ZBX_BINARY_DIR) / "zorbitex-record.so";

}  // namespace

// The recorder is a module beside the program, and only the program's own: a copy of the
// program elsewhere does not use the build's, and one it cannot use stops --record before the
// run.
TEST(VideoRecording, WithoutItsOwnRecorderModuleARecordingStopsBeforeTheRun) {
    enum class Beside { Nothing, Junk, OtherBuild };
    struct Case {
        Beside What;
        std::string Reason;  // after "cannot record FILE: "; "..." ends a reason that goes on
    };
    const Case cases[] = {
        {Beside::Nothing,
         "cannot load the recorder MODULE: cannot open shared object file: No such file or "
         "directory"},
        {Beside::Junk, "cannot load the recorder MODULE: ..."},
        {Beside::OtherBuild, "MODULE is the recorder of another build (interface " +
                                 std::to_string(test::OtherBuildRecorderInterface) +
                                 ", this program's " + std::to_string(host::RecorderInterface) +
                                 ")"},
    };
    std::filesystem::path scratch = test::ScratchFolder();
    int n = 0;
    for (const Case& c : cases) {
        std::filesystem::path dir = scratch / std::to_string(n++);
        std::filesystem::path program = test::ProgramAloneIn(dir);
        std::filesystem::path module = dir / "zorbitex-record.so";
        if (c.What == Beside::Junk) test::WriteBytes(module, std::vector<std::uint8_t>(4096, 0x5A));
        if (c.What == Beside::OtherBuild) std::filesystem::copy_file(ZBX_OTHER_RECORDER, module);
        std::filesystem::path video = dir / "run.mkv";
        std::string reason = c.Reason;
        reason.replace(reason.find("MODULE"), 6, module.string());
        SCOPED_TRACE(reason);

        test::ProgramResult r = test::RunProgram(
            program.string(), "--headless --keys 2500:2,3000:esc --record " + video.string());
        EXPECT_EQ(r.Status, 2);
        std::string expected = "zorbitex: cannot record " + video.string() + ": " + reason;
        if (expected.ends_with("...")) {
            expected.resize(expected.size() - 3);
            EXPECT_TRUE(r.Err.starts_with(expected)) << r.Err;
            // The reason in words, the module named once.
            EXPECT_GT(r.Err.size(), expected.size() + 2) << r.Err;
            EXPECT_EQ(r.Err.find(module.string(), expected.size()), std::string::npos) << r.Err;
        } else {
            EXPECT_EQ(r.Err, expected + "\n");
        }
        EXPECT_EQ(r.Out, "");  // the intro never ran
        EXPECT_FALSE(std::filesystem::exists(video));
    }
}

// Where the program looks for the module: beside itself (a build folder, or any folder the two
// are copied to together) and, installed, in lib/zorbitex beside its bin folder. The install
// runs the host folder's own install script, which holds the program's install rules: the top
// one (what `cmake --install` runs) also writes a list of what it installed into the build
// folder, and no test writes there.
TEST(VideoRecording, TheProgramFindsItsRecorderBesideItOrWhereItIsInstalled) {
    std::filesystem::path scratch = test::ScratchFolder();
    std::filesystem::path copied = test::ProgramAloneIn(scratch / "copy");
    std::filesystem::copy_file(BuiltRecorder, scratch / "copy" / "zorbitex-record.so");
    std::filesystem::path prefix = scratch / "usr";
    std::string install = std::string(ZBX_CMAKE) + " -DCMAKE_INSTALL_PREFIX=" + prefix.string() +
                          " -P " + ZBX_BINARY_DIR + "/host/cmake_install.cmake >/dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0) << install;
    ASSERT_TRUE(std::filesystem::exists(prefix / ZBX_INSTALL_RECORDERDIR / "zorbitex-record.so"));
    ASSERT_FALSE(std::filesystem::exists(prefix / ZBX_INSTALL_GAMESDIR / "zorbitex-record.so"));

    for (const std::filesystem::path& program :
         {copied, prefix / ZBX_INSTALL_GAMESDIR / "zorbitex"}) {
        SCOPED_TRACE(program.string());
        std::filesystem::path video =
            scratch / (program.parent_path().filename().string() + ".mkv");
        test::ProgramResult r = test::RunProgram(
            program.string(),
            "--headless --max-time 1000 --record-size 320x240 --record " + video.string());
        EXPECT_EQ(r.Status, 4) << r.Err;  // powered off at 1 s
        VideoFile recorded = ReadVideo(video);
        ASSERT_TRUE(recorded.Opened);
        EXPECT_EQ(recorded.Width, 320);
        EXPECT_EQ(static_cast<std::int64_t>(recorded.FrameTimes.size()),
                  pc::VgaTiming().FrameAt(pc::Second) + 1);
    }
}
