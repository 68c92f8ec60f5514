// The libretro core in RetroArch, Debian's own, under a virtual display (Xvfb): run for N frames
// with a configuration of the test's own (raw frame screenshots, no sound device, the core's
// options from a file), its screenshot is our frontend's frame N; RetroArch has read the core's
// .info file (its core-info cache lists the core by name) and the core's options (it writes them
// back to the options file); and its rewind key, held, loads the core's states.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_runs.h"
#include "tests/support/retro_frontend.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* RetroArch = "/usr/bin/retroarch";
constexpr const char* XvfbRun = "/usr/bin/xvfb-run";

struct Installation {
    fs::path Dir;
    fs::path Core;
    fs::path Info;
};

// A folder with the core and its .info in folders of their own, RetroArch's configuration and
// a home of its own (RetroArch writes there).
Installation Prepare(const std::map<std::string, std::string>& options,
                     const std::string& more = "") {
    Installation s{test::ScratchFolder(), {}, {}};
    fs::create_directories(s.Dir / "home");
    fs::create_directories(s.Dir / "cores");
    fs::create_directories(s.Dir / "info");
    s.Core = s.Dir / "cores" / "zorbitex_libretro.so";
    s.Info = s.Dir / "info";
    fs::copy_file(test::CoreLibraryPath(), s.Core);
    fs::copy_file(test::CoreLibraryPath().parent_path() / "zorbitex_libretro.info",
                  s.Info / "zorbitex_libretro.info");
    std::string d = s.Dir.string();
    std::ofstream config(s.Dir / "retroarch.cfg");
    config << "video_driver = \"gl\"\n"
              "video_gpu_screenshot = \"false\"\n"
              "video_vsync = \"false\"\n"
              "audio_driver = \"null\"\n"
              "audio_sync = \"false\"\n"
              "menu_driver = \"rgui\"\n"
              "config_save_on_exit = \"false\"\n"
              "core_info_cache_enable = \"true\"\n"
              "global_core_options = \"true\"\n"
           << "libretro_directory = \"" << d << "/cores\"\n"
           << "libretro_info_path = \"" << d << "/info\"\n"
           << "core_options_path = \"" << d << "/options.cfg\"\n"
           << "savestate_directory = \"" << d << "\"\n"
           << "savefile_directory = \"" << d << "\"\n"
           << "screenshot_directory = \"" << d << "\"\n"
           << more;
    std::ofstream values(s.Dir / "options.cfg");
    for (const auto& [key, value] : options) values << key << " = \"" << value << "\"\n";
    return s;
}

// RetroArch on a virtual display: `script` is a shell command run there, in which $RETROARCH
// stands for RetroArch with the core and the configuration.
test::ProgramResult OnDisplay(const Installation& s, const std::string& script) {
    std::string home = s.Dir.string() + "/home";
    std::string retroarch = std::string(RetroArch) + " -L " + s.Core.string() + " --config " +
                            (s.Dir / "retroarch.cfg").string() + " --verbose";
    return test::RunProgram("/usr/bin/env", "HOME=" + home + " XDG_CONFIG_HOME=" + home +
                                                " RETROARCH='" + retroarch + "' " + XvfbRun +
                                                " -a -n 330 -s '-screen 0 1280x1024x24' sh -c '" +
                                                script + "'");
}

test::ProgramResult RunRetroArch(const Installation& s, int frames, const fs::path& shot) {
    return OnDisplay(s, "$RETROARCH --max-frames " + std::to_string(frames) +
                            " --max-frames-ss --max-frames-ss-path " + shot.string());
}

// RetroArch's core-info cache: a header ("#RZIPv", version, "#", chunk size, total size) and
// zlib-compressed chunks, each after its compressed size.
std::string ReadCoreInfoCache(const fs::path& file) {
    std::vector<std::uint8_t> bytes = test::ReadBytes(file);
    auto u32 = [&](std::size_t at) {
        return std::uint32_t{bytes[at]} | (std::uint32_t{bytes[at + 1]} << 8) |
               (std::uint32_t{bytes[at + 2]} << 16) | (std::uint32_t{bytes[at + 3]} << 24);
    };
    if (bytes.size() < 20 || std::string(bytes.begin(), bytes.begin() + 6) != "#RZIPv") return "";
    std::uint32_t chunk = u32(8);
    std::string text;
    for (std::size_t at = 20; at + 4 <= bytes.size();) {
        std::uint32_t size = u32(at);
        at += 4;
        if (at + size > bytes.size()) return "";
        std::vector<Bytef> out(chunk);
        uLongf length = chunk;
        if (uncompress(out.data(), &length, &bytes[at], size) != Z_OK) return "";
        text.append(reinterpret_cast<const char*>(out.data()), length);
        at += size;
    }
    return text;
}

// Our frontend's picture after `frames` retro_run calls, with the same options.
std::vector<std::uint32_t> OurFrame(const std::map<std::string, std::string>& options, int frames,
                                    unsigned& width, unsigned& height) {
    test::RetroFrontend f(options);
    f.RunFrames(frames);
    width = f.Width;
    height = f.Height;
    return f.Picture;
}

bool SamePicture(const test::RgbImage& shot, const std::vector<std::uint32_t>& ours, unsigned width,
                 unsigned height) {
    if (shot.Width != static_cast<int>(width) || shot.Height != static_cast<int>(height))
        return false;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        std::uint32_t rgb = (std::uint32_t{shot.Pixels[3 * i]} << 16) |
                            (std::uint32_t{shot.Pixels[3 * i + 1]} << 8) | shot.Pixels[3 * i + 2];
        if (rgb != ours[i]) return false;
    }
    return true;
}

class InRetroArch : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(RetroArch) || !fs::exists(XvfbRun)) {
            GTEST_SKIP() << "needs retroarch and xvfb-run";
        }
    }
};

TEST_F(InRetroArch, ItsScreenshotAfterNFramesIsOurFrameN) {
    struct Case {
        std::map<std::string, std::string> Options;
        int Frames;
    };
    const Case cases[] = {
        // The picture with the scroller and the fountain, 10 s in.
        {{{"zorbitex_setup", "options"}, {"zorbitex_time_of_day", "12:00:00"}}, 700},
        // The setup dialogue in text mode, waiting for its keys.
        {{{"zorbitex_time_of_day", "12:00:00"}}, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Frames);
        Installation s = Prepare(c.Options);
        fs::path shot = s.Dir / "shot.png";
        test::ProgramResult run = RunRetroArch(s, c.Frames, shot);
        ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
        test::RgbImage image = test::ReadPngAsRgb(shot);
        ASSERT_GT(image.Width, 0) << run.Out;
        unsigned width = 0, height = 0;
        std::vector<std::uint32_t> ours = OurFrame(c.Options, c.Frames, width, height);
        EXPECT_TRUE(SamePicture(image, ours, width, height))
            << image.Width << "x" << image.Height << " against " << width << "x" << height;
    }
}

TEST_F(InRetroArch, ReadsTheCoresInfoFileAndOptions) {
    Installation s = Prepare({{"zorbitex_sound", "none"}});
    test::ProgramResult run = RunRetroArch(s, 10, s.Dir / "shot.png");
    ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
    std::string info = ReadCoreInfoCache(s.Info / "core_info.cache");
    ASSERT_NE(info, "") << "no core-info cache";
    for (const char* field :
         {"\"display_name\":\"ZORBITEX'92\"", "\"core_name\":\"ZORBITEX'92\"",
          "\"licenses\":\"GPLv2\"", "\"supports_no_game\":true", "\"categories\":\"Game\"",
          "\"core_file_id\":{\"str\":\"zorbitex_libretro\""}) {
        EXPECT_NE(info.find(field), std::string::npos) << field << " in " << info;
    }
    // The options file, written back with every option of the core: the one set kept, the rest
    // at their defaults.
    std::ifstream in(s.Dir / "options.cfg");
    std::map<std::string, std::string> written;
    for (std::string line; std::getline(in, line);) {
        std::size_t equals = line.find(" = ");
        if (equals != std::string::npos) written[line.substr(0, equals)] = line.substr(equals + 3);
    }
    EXPECT_EQ(written, (std::map<std::string, std::string>{
                           {"zorbitex_setup", "\"keyboard\""},
                           {"zorbitex_sound", "\"none\""},
                           {"zorbitex_port", "\"detect\""},
                           {"zorbitex_rate", "\"23000\""},
                           {"zorbitex_time_of_day", "\"host\""},
                       }));
}

// Rewind on (a state saved at every frame); once the picture shows, the rewind key is held for a
// second: RetroArch loads the core's states one after the other, each a replay from power-on
// (the core's debug log says so), and the run goes on.
TEST_F(InRetroArch, ItsRewindKeyLoadsTheCoresStates) {
    Installation s = Prepare({{"zorbitex_setup", "options"}, {"zorbitex_time_of_day", "12:00:00"}},
                             "rewind_enable = \"true\"\nrewind_granularity = \"1\"\n"
                             "libretro_log_level = \"0\"\nlog_verbosity = \"true\"\n");
    fs::path log = s.Dir / "retroarch.log";
    test::ProgramResult run =
        OnDisplay(s, "$RETROARCH --max-frames 1200 >" + log.string() +
                         " 2>&1 & pid=$!; n=0; "
                         "until grep -q \"SET_GEOMETRY: 320x200\" " +
                         log.string() +
                         " || [ $n -ge 600 ]; do sleep 0.1; n=$((n+1)); done; "
                         "xdotool keydown r; sleep 1; xdotool keyup r; wait $pid");
    ASSERT_EQ(run.Status, 0) << run.Err;
    std::vector<std::uint8_t> bytes = test::ReadBytes(log);
    std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.find("Rewind unavailable"), std::string::npos);
    EXPECT_NE(text.find("rewind buffer"), std::string::npos);
    std::size_t loads = 0;
    for (std::size_t at = text.find("state loaded"); at != std::string::npos;
         at = text.find("state loaded", at + 1)) {
        ++loads;
    }
    EXPECT_GE(loads, 5u) << text.substr(0, 4000);
}

}  // namespace
