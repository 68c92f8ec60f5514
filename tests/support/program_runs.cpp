#include "tests/support/program_runs.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <system_error>
#include <vector>

namespace test {

namespace {

// The scratch folders this process made, removed when it ends.
struct ScratchFolders {
    std::vector<std::filesystem::path> Made;
    ~ScratchFolders() {
        std::error_code ignored;
        for (const std::filesystem::path& dir : Made) std::filesystem::remove_all(dir, ignored);
    }
};
ScratchFolders Scratch;

}  // namespace

std::filesystem::path ScratchFolder() {
    auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name) {
        if (c == '/') c = '-';
    }
    // The process number keeps two test runs at once out of each other's way.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zbx-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    Scratch.Made.push_back(dir);
    return dir;
}

std::filesystem::path ProgramAloneIn(const std::filesystem::path& dir) {
    const std::filesystem::path built(ZBX_BINARY_DIR);
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(built / "zorbitex", dir / "zorbitex");
    std::filesystem::copy_file(built / "zorbitex.ned", dir / "zorbitex.ned");
    return dir / "zorbitex";
}

const std::regex& TraceLineGrammar() {
    static const std::regex grammar(
        R"((\d+) (\d+) (in [0-9a-f]+ [0-9a-f]{2}( x\d+)?|out [0-9a-f]+ [0-9a-f]{2}|)"
        R"(int [0-9a-f]{2} AH=[0-9a-f]{2} AL=[0-9a-f]{2} BX=[0-9a-f]{4} CX=[0-9a-f]{4} )"
        R"(DX=[0-9a-f]{4} DS=[0-9a-f]{4} ES=[0-9a-f]{4}|irq \d|iret|reset|exit \d+))");
    return grammar;
}

std::string ReadText(const std::filesystem::path& file) {
    std::vector<std::uint8_t> bytes = ReadBytes(file);
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

ProgramResult RunProgram(const std::string& program, const std::string& arguments) {
    std::filesystem::path err = std::filesystem::temp_directory_path() /
                                ("zbx-stderr-" + std::to_string(::getpid()) + ".txt");
    std::string path =
        program.starts_with('/') ? program : std::string(ZBX_BINARY_DIR) + "/" + program;
    std::string command = path + " " + arguments + " 2>" + err.string();
    ProgramResult result;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.Out.append(buffer, n);
    int status = pclose(pipe);
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::vector<std::uint8_t> text = ReadBytes(err);
    result.Err.assign(text.begin(), text.end());
    std::filesystem::remove(err);
    return result;
}

PngImage ReadPng(const std::filesystem::path& file) {
    PngImage image;
    // Closed on either way out, so that no close lies between setjmp and a return through it.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"),
                                                             std::fclose);
    if (!in) return image;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    png_init_io(png, in.get());
    png_read_info(png, info);
    image.Width = static_cast<int>(png_get_image_width(png, info));
    image.Height = static_cast<int>(png_get_image_height(png, info));
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE) {
        png_colorp colours = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &colours, &count);
        image.Palette.assign(colours, colours + count);
        image.Pixels.resize(static_cast<std::size_t>(image.Width) * image.Height);
        for (int y = 0; y < image.Height; ++y) {
            png_read_row(png, image.Pixels.data() + static_cast<std::size_t>(y) * image.Width,
                         nullptr);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
}

RgbImage ReadPngAsRgb(const std::filesystem::path& file) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, file.c_str())) return {};
    png.format = PNG_FORMAT_RGB;
    RgbImage image{static_cast<int>(png.width), static_cast<int>(png.height), {}};
    image.Pixels.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.Pixels.data(), 0, nullptr)) return {};
    return image;
}

WavFile ReadWav(const std::filesystem::path& file) {
    std::vector<std::uint8_t> bytes = ReadBytes(file);
    WavFile wav;
    auto u32 = [&](std::size_t at) {
        return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24);
    };
    if (bytes.size() < 44 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF") return wav;
    wav.Channels = bytes[22] | (bytes[23] << 8);
    wav.RateHz = static_cast<int>(u32(24));
    wav.Bits = bytes[34] | (bytes[35] << 8);
    std::size_t size = static_cast<std::size_t>(u32(40));
    wav.Samples.assign(bytes.begin() + 44, bytes.begin() + 44 + std::min(size, bytes.size() - 44));
    return wav;
}

std::optional<double> CardRateStartUs(const std::filesystem::path& trace, int periodUs) {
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

}  // namespace test
