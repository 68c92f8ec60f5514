// Makes the page's images from the machine's own frame, at build time: a headless run of the
// intro up to the poster's moment (the picture faded in, the scroller running), and from that
// frame, as indexed PNGs with the frame's palette:
//   poster.png   the frame itself, 320x200: the start screen's still, shown at 4:3
//   social.png   1200x630: the frame at 4:3 (840x630) on black, the link preview's image
//   favicon.png  64x64: the ringed planet
// Nearest-neighbour scaling keeps the frame's own colours, so every image is indexed.
//
//   zorbitex-page-images TUNE_FILE FOLDER
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "host/capture/output_file.h"
#include "host/capture/png_writer.h"
#include "host/session/key_names.h"
#include "host/session/session.h"
#include "pc/hardware/monitor.h"

namespace {

// The answer "no sound" at the dialogue, and the moment of the poster.
constexpr std::int64_t AnswerMs = 2500;
constexpr std::int64_t PosterMs = 12000;

struct Region {
    int X, Y, Width, Height;
};

// The ringed planet in the 320x200 frame: 38x32 pixels, square at 4:3.
constexpr Region FaviconRegion = {262, 0, 38, 32};
constexpr int FaviconSize = 64;
// The link preview: 1.91:1, as link previews crop; the frame at 4:3 in its middle.
constexpr int SocialWidth = 1200;
constexpr int SocialHeight = 630;

class PosterLink : public pc::HostLink {
public:
    explicit PosterLink(host::Session& session) : Owner(session) {}
    void DisplayStart(pc::Machine& machine) override {
        Owner.DisplayStart();
        if (machine.Now() < PosterMs * pc::Millisecond) return;
        Frame = pc::CaptureScreen(machine);
        throw pc::PoweredOff{};
    }
    std::optional<pc::IndexedImage> Frame;

private:
    host::Session& Owner;
};

// The palette index nearest to black: the letterbox's colour.
std::uint8_t DarkestIndex(const pc::IndexedImage& image) {
    int best = 0;
    int bestSum = 3 * 255 + 1;
    for (int i = 0; i < 256; ++i) {
        int sum = image.Palette[i * 3] + image.Palette[i * 3 + 1] + image.Palette[i * 3 + 2];
        if (sum < bestSum) {
            best = i;
            bestSum = sum;
        }
    }
    return static_cast<std::uint8_t>(best);
}

// `from` of `image` scaled by nearest neighbour to width x height, placed at (x, y) of a
// canvasWidth x canvasHeight image filled with the darkest colour.
pc::IndexedImage Resample(const pc::IndexedImage& image, Region from, int width, int height,
                          int canvasWidth, int canvasHeight, int x, int y) {
    pc::IndexedImage out;
    out.Width = canvasWidth;
    out.Height = canvasHeight;
    out.Palette = image.Palette;
    out.Pixels.assign(static_cast<std::size_t>(canvasWidth) * canvasHeight, DarkestIndex(image));
    for (int row = 0; row < height; ++row) {
        int sourceY = from.Y + row * from.Height / height;
        for (int column = 0; column < width; ++column) {
            int sourceX = from.X + column * from.Width / width;
            out.Pixels[static_cast<std::size_t>(y + row) * canvasWidth + x + column] =
                image.Pixels[static_cast<std::size_t>(sourceY) * image.Width + sourceX];
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zorbitex-page-images TUNE_FILE FOLDER\n");
        return 2;
    }
    std::ifstream tuneFile(argv[1], std::ios::binary);
    std::vector<std::uint8_t> tune{std::istreambuf_iterator<char>(tuneFile), {}};
    if (!tuneFile.good() && !tuneFile.eof()) {
        std::fprintf(stderr, "zorbitex-page-images: cannot read %s\n", argv[1]);
        return 1;
    }
    host::Options options;
    options.Headless = true;
    options.Keys.push_back({AnswerMs, *host::KeyByName("2"), 100});
    pc::MachineSettings settings = host::MachineSettingsFor(options, "/", 12 * 3600);
    settings.MemoryFiles["ZORBITEX.NED"] = tune;
    host::Session session(options, settings);
    session.SetPowerOffNote(", the page's poster taken");
    PosterLink link(session);
    session.Run(link, stdout);
    if (!link.Frame || link.Frame->Width != 320 || link.Frame->Height != 200) {
        std::fprintf(stderr, "zorbitex-page-images: no 320x200 frame at %lld ms\n",
                     static_cast<long long>(PosterMs));
        return 1;
    }
    const pc::IndexedImage& frame = *link.Frame;
    const std::string folder = argv[2];
    const Region whole = {0, 0, frame.Width, frame.Height};
    const int socialPictureWidth = SocialHeight * 4 / 3;
    host::OutputErrors errors;
    bool written =
        host::WritePng(folder + "/poster.png", frame, errors) &&
        host::WritePng(folder + "/social.png",
                       Resample(frame, whole, socialPictureWidth, SocialHeight, SocialWidth,
                                SocialHeight, (SocialWidth - socialPictureWidth) / 2, 0),
                       errors) &&
        host::WritePng(folder + "/favicon.png",
                       Resample(frame, FaviconRegion, FaviconSize, FaviconSize, FaviconSize,
                                FaviconSize, 0, 0),
                       errors);
    return written ? 0 : 1;
}
