// The window's two ways of drawing, checked against each other (the GPU path's picture read
// back equals the software path's), the timing of host keys, and the capture keys F5 and F6
// pressed in the program's window. Runs under a virtual X display (xvfb-run, where Mesa's
// software OpenGL stands in for a GPU); without a display the window's cases are skipped.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/window/sdl_keys.h"
#include "host/window/window_screen.h"
#include "intro/assets/picture.h"
#include "pc/hardware/monitor.h"
#include "pc/hardware/vga.h"
#include "pc/machine.h"
#include "pc/system.h"
#include "tests/support/program_runs.h"
#include "tests/support/video_file.h"

namespace {

pc::IndexedImage PictureImage() {
    pc::IndexedImage image;
    image.Width = 320;
    image.Height = 200;
    image.Pixels.assign(intro::PicturePixels, intro::PicturePixels + intro::PicturePixelBytes);
    for (int i = 0; i < 768; ++i) image.Palette[i] = pc::DacTo8Bit(intro::PicturePalette[i]);
    return image;
}

pc::IndexedImage StartupTextImage() {
    pc::Machine machine;
    return pc::CaptureScreen(machine);
}

struct Drawn {
    SDL_Rect Area{};
    std::vector<std::uint32_t> Pixels;
};

Drawn Draw(host::RendererChoice choice, const pc::IndexedImage& image, int width, int height,
           std::string* name) {
    SDL_Window* window = SDL_CreateWindow("test", 0, 0, width, height, SDL_WINDOW_SHOWN);
    EXPECT_NE(window, nullptr) << SDL_GetError();
    Drawn drawn;
    if (!window) return drawn;
    {
        host::ScreenChoice screen = host::MakeScreen(window, choice);
        *name = screen.Name + " (" + screen.Reason + ")";
        screen.Screen->Show(image, true);
        drawn.Pixels = screen.Screen->ReadBack(drawn.Area);
    }
    SDL_DestroyWindow(window);
    return drawn;
}

class WindowScreens : public testing::Test {
protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }
};

TEST_F(WindowScreens, TheGpuPathShowsWhatTheSoftwarePathShows) {
    struct Case {
        pc::IndexedImage Image;
        int Width, Height;
    };
    const Case cases[] = {{PictureImage(), 960, 720},
                          {PictureImage(), 1000, 700},
                          {StartupTextImage(), 960, 720},
                          {StartupTextImage(), 1280, 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Image.Width) + "x" + std::to_string(c.Image.Height) + " in " +
                     std::to_string(c.Width) + "x" + std::to_string(c.Height));
        std::string gpuName, softwareName;
        Drawn gpu = Draw(host::RendererChoice::Gpu, c.Image, c.Width, c.Height, &gpuName);
        Drawn software =
            Draw(host::RendererChoice::Software, c.Image, c.Width, c.Height, &softwareName);
        ASSERT_EQ(gpuName.substr(0, 3), "gpu") << gpuName;
        ASSERT_EQ(softwareName.substr(0, 8), "software");
        SDL_Rect expected = host::PictureRectangle(c.Width, c.Height);
        for (const Drawn* d : {&gpu, &software}) {
            EXPECT_EQ(d->Area.x, expected.x);
            EXPECT_EQ(d->Area.y, expected.y);
            EXPECT_EQ(d->Area.w, expected.w);
            EXPECT_EQ(d->Area.h, expected.h);
        }
        ASSERT_EQ(gpu.Pixels.size(), software.Pixels.size());
        int worst = 0;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < gpu.Pixels.size(); ++i) {
            int most = 0;
            for (int shift : {0, 8, 16}) {
                int a = static_cast<int>((gpu.Pixels[i] >> shift) & 0xFF);
                int b = static_cast<int>((software.Pixels[i] >> shift) & 0xFF);
                most = std::max(most, std::abs(a - b));
            }
            worst = std::max(worst, most);
            differing += most > 0;
        }
        std::printf("%s vs software: %zu of %zu pixels differ, by at most %d\n", gpuName.c_str(),
                    differing, gpu.Pixels.size(), worst);
        // The same pixels but for the rounding of the linear filter's weights at the edges
        // between source pixels (8-bit weights in the software path, the GL's own on the GPU).
        EXPECT_LE(worst, 3);
        EXPECT_LT(differing, gpu.Pixels.size() / 10);
    }
}

TEST(HostKeys, EventsKeepTheirSpacingOnTheMachinesTimeline) {
    const pc::Nanoseconds now = 100 * pc::Millisecond;
    const pc::Nanoseconds frame = 14'268'124;
    struct Case {
        std::uint32_t AgeMs;
        pc::Nanoseconds Previous;
        pc::Nanoseconds Expected;
    };
    const Case cases[] = {
        {0, 0, now + frame},                          // just now: a frame on
        {10, 0, now + frame - 10 * pc::Millisecond},  // 10 ms old: 10 ms earlier
        {20, 0, now},                                 // older than a frame: now
        {5000, 0, now},                               // very old: now
        {10, now + frame, now + frame},               // never before the previous
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::KeyEventTime(now, frame, c.AgeMs, c.Previous), c.Expected) << c.AgeMs;
    }
}

// A tap of 5 ms that the host sees in one go: its press and its release reach port 60h apart,
// the make code first, as they happened.
TEST(HostKeys, AShortTapArrivesAsAPressThenARelease) {
    pc::Machine machine;
    machine.Advance(50 * pc::Millisecond);
    pc::Nanoseconds frame = machine.Video().Timing().LineStart(1, 0);
    pc::Nanoseconds press = host::KeyEventTime(machine.Now(), frame, 7, 0);
    pc::Nanoseconds release = host::KeyEventTime(machine.Now(), frame, 2, press);
    EXPECT_EQ(release - press, 5 * pc::Millisecond);
    machine.Keys().Schedule({0x01, false}, true, press);
    machine.Keys().Schedule({0x01, false}, false, release);
    machine.SetInterruptFlag(false);  // the port is read by hand here
    std::vector<std::pair<pc::Nanoseconds, std::uint8_t>> bytes;
    std::uint8_t last = 0;
    const pc::Nanoseconds end = machine.Now() + 3 * frame;
    while (machine.Now() < end) {
        machine.Advance(100 * pc::Microsecond);
        std::uint8_t value = pc::In(0x60);
        if (value != last) bytes.push_back({machine.Now(), value});
        last = value;
    }
    ASSERT_EQ(bytes.size(), 2u);
    EXPECT_EQ(bytes[0].second, 0x01);
    EXPECT_EQ(bytes[1].second, 0x81);
    EXPECT_NEAR(static_cast<double>(bytes[1].first - bytes[0].first), 5e6, 0.3e6);
}

// The capture keys need the display this program runs on and xdotool to press them.
bool CanPressWindowKeys() {
    return std::getenv("DISPLAY") != nullptr && std::system("command -v xdotool >/dev/null") == 0;
}

// tests/support/window_keys.sh on this program's display: what it printed (the titles after
// each F6, the status).
std::string PressWindowKeys(const std::filesystem::path& program,
                            const std::filesystem::path& captures) {
    // The X libraries keep blocks of their own to the end: no leak check under the sanitizers.
    std::string command = "ASAN_OPTIONS=detect_leaks=0 " + std::string(ZBX_SOURCE_DIR) +
                          "/tests/support/window_keys.sh " + program.string() + " " +
                          captures.string() + " 2>&1";
    std::string out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// F5 once the picture is up, F6 to start a recording and F6 again 1.5 s of virtual time later.
TEST(WindowCaptureKeys, SaveAScreenshotAndARecordingIntoTheCaptureFolder) {
    if (!CanPressWindowKeys()) GTEST_SKIP() << "needs a display and xdotool";
    std::filesystem::path dir = test::ScratchFolder() / "captures";
    std::filesystem::create_directories(dir);
    test::WriteBytes(dir / "zorbitex-0004.png", {1});
    std::string out = PressWindowKeys(std::filesystem::path(ZBX_BINARY_DIR) / "zorbitex", dir);
    std::string mkv = (dir / "zorbitex-0001.mkv").string();
    EXPECT_NE(out.find("title: ZORBITEX'92 - recording " + mkv), std::string::npos) << out;
    EXPECT_NE(out.find("title: ZORBITEX'92 - saved " + mkv), std::string::npos) << out;
    EXPECT_NE(out.find("status: 4"), std::string::npos) << out;  // powered off at 7 s
    // The screenshot counts on from the folder's highest, and shows the picture in mode 13h.
    test::PngImage png = test::ReadPng(dir / "zorbitex-0005.png");
    EXPECT_EQ(png.Width, 320);
    EXPECT_EQ(png.Height, 200);
    // About 1.5 s of frames (fewer when the window runs behind real time), with sound of the
    // same length.
    test::VideoFile video = test::ReadVideo(mkv);
    ASSERT_TRUE(video.Opened);
    EXPECT_EQ(video.VideoCodec, "ffv1");
    EXPECT_EQ(video.Width, 640);
    auto frames = static_cast<std::int64_t>(video.FrameTimes.size());
    EXPECT_GT(frames, 10);
    EXPECT_LT(frames, 200);
    EXPECT_EQ(static_cast<std::int64_t>(video.Audio.size()),
              frames * pc::VgaTiming::DotsPerFrame * 48'000 / pc::VgaTiming::StandardDotClockHz);
}

// Without its recorder module the window runs on: F6 says why in the title, names and makes no
// file, and the run's status is the machine's own.
TEST(WindowCaptureKeys, F6WithoutTheRecorderModuleSaysSoInTheTitle) {
    if (!CanPressWindowKeys()) GTEST_SKIP() << "needs a display and xdotool";
    std::filesystem::path scratch = test::ScratchFolder();
    std::filesystem::path program = test::ProgramAloneIn(scratch / "bin");
    std::filesystem::path dir = scratch / "captures";
    std::filesystem::create_directories(dir);
    std::string out = PressWindowKeys(program, dir);
    std::string module = (scratch / "bin" / "zorbitex-record.so").string();
    EXPECT_NE(out.find("title: ZORBITEX'92 - no recording: cannot load the recorder " + module +
                       ": cannot open shared object file"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("recording " + dir.string()), std::string::npos) << out;
    EXPECT_NE(out.find("status: 4"), std::string::npos) << out;
    // The screenshot is there; no recording is.
    EXPECT_TRUE(std::filesystem::exists(dir / "zorbitex-0001.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "zorbitex-0001.mkv"));
}

}  // namespace
