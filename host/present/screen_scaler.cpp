#include "host/present/screen_scaler.h"

#include <algorithm>
#include <cstring>

namespace host {

std::uint32_t BlendColours(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
    if (weight == 0) return a;
    std::uint32_t rb = ((a & 0xFF00FF) * (256 - weight) + (b & 0xFF00FF) * weight) >> 8;
    std::uint32_t g = ((a & 0x00FF00) * (256 - weight) + (b & 0x00FF00) * weight) >> 8;
    return (rb & 0xFF00FF) | (g & 0x00FF00);
}

std::array<std::uint32_t, 256> PaletteColours(const std::array<std::uint8_t, 768>& palette) {
    std::array<std::uint32_t, 256> colours;
    for (int i = 0; i < 256; ++i) {
        colours[i] = (std::uint32_t{palette[i * 3]} << 16) |
                     (std::uint32_t{palette[i * 3 + 1]} << 8) | palette[i * 3 + 2];
    }
    return colours;
}

namespace {

// Kept apart, without a branch inside, so that the compiler turns it into vector code.
void BlendRow(std::uint32_t* out, const std::uint32_t* a, const std::uint32_t* b, int count,
              std::uint32_t weight) {
    std::uint32_t keep = 256 - weight;
    for (int x = 0; x < count; ++x) {
        std::uint32_t rb = ((a[x] & 0xFF00FF) * keep + (b[x] & 0xFF00FF) * weight) >> 8;
        std::uint32_t g = ((a[x] & 0x00FF00) * keep + (b[x] & 0x00FF00) * weight) >> 8;
        out[x] = (rb & 0xFF00FF) | (g & 0x00FF00);
    }
}

}  // namespace

PictureArea LargestFourByThree(int width, int height, int alignment) {
    PictureArea area{0, 0, width, width * 3 / 4};
    if (area.Height > height) area = {0, 0, height * 4 / 3, height};
    int mask = ~(alignment - 1);
    area.Width &= mask;
    area.Height &= mask;
    area.X = (width - area.Width) / 2 & mask;
    area.Y = (height - area.Height) / 2 & mask;
    return area;
}

std::vector<ScaleTap> ScaleTaps(int source, int target) {
    int k = std::max(1, (target + source - 1) / source);
    int upscaled = source * k;
    std::vector<ScaleTap> taps(static_cast<std::size_t>(target));
    for (int i = 0; i < target; ++i) {
        // The target pixel's centre on the upscaled image, in 1/256ths.
        std::int64_t centre =
            ((2 * i + 1) * static_cast<std::int64_t>(upscaled) * 256) / (2 * target);
        std::int64_t position = std::clamp<std::int64_t>(centre - 128, 0, (upscaled - 1) * 256);
        int pixel = static_cast<int>(position >> 8);
        auto weight = static_cast<std::uint32_t>(position & 0xFF);
        int first = pixel / k;
        int second = std::min((pixel + 1) / k, source - 1);
        // Inside a source pixel the two upscaled pixels are the same: no blend.
        taps[i] = {first, second, first == second ? 0u : weight};
    }
    return taps;
}

void ScreenScaler::Scale(const pc::IndexedImage& image, std::uint32_t* target, int pitch, int width,
                         int height, bool incremental) {
    bool sameLayout = image.Width == SourceWidth && image.Height == SourceHeight &&
                      width == TargetWidth && height == TargetHeight;
    bool samePalette = image.Palette == Previous.Palette;
    if (!sameLayout) {
        SourceWidth = image.Width;
        SourceHeight = image.Height;
        TargetWidth = width;
        TargetHeight = height;
        Columns.clear();
        for (const Tap& tap : ScaleTaps(SourceWidth, width)) {
            if (!Columns.empty() && Columns.back().Sample.First == tap.First &&
                Columns.back().Sample.Second == tap.Second &&
                Columns.back().Sample.Weight == tap.Weight) {
                ++Columns.back().Count;
            } else {
                Columns.push_back({tap, 1});
            }
        }
        Rows = ScaleTaps(SourceHeight, height);
        ExactColumns = width % SourceWidth == 0 ? width / SourceWidth : 0;
        ScaledRows.resize(static_cast<std::size_t>(SourceHeight) * width);
    }
    std::array<std::uint32_t, 256> colours = PaletteColours(image.Palette);
    bool everything = !incremental || !sameLayout || !samePalette;
    Changed.assign(static_cast<std::size_t>(SourceHeight), everything);
    for (int y = 0; y < SourceHeight; ++y) {
        const std::uint8_t* source =
            image.Pixels.data() + static_cast<std::size_t>(y) * SourceWidth;
        if (!everything) {
            Changed[y] =
                std::memcmp(source,
                            Previous.Pixels.data() + static_cast<std::size_t>(y) * SourceWidth,
                            static_cast<std::size_t>(SourceWidth)) != 0;
        }
        if (!Changed[y]) continue;
        std::uint32_t* row = ScaledRows.data() + static_cast<std::size_t>(y) * width;
        if (ExactColumns > 0) {
            // Every source pixel becomes ExactColumns target pixels: no blends across.
            for (int x = 0; x < SourceWidth; ++x)
                row = std::fill_n(row, ExactColumns, colours[source[x]]);
            continue;
        }
        for (const Run& run : Columns) {
            const Tap& tap = run.Sample;
            std::uint32_t colour =
                BlendColours(colours[source[tap.First]], colours[source[tap.Second]], tap.Weight);
            row = std::fill_n(row, run.Count, colour);
        }
    }
    Written.clear();
    for (int y = 0; y < height; ++y) {
        const Tap& tap = Rows[y];
        if (!Changed[tap.First] && !Changed[tap.Second]) continue;
        if (!Written.empty() && Written.back().First + Written.back().Count == y) {
            ++Written.back().Count;
        } else {
            Written.push_back({y, 1});
        }
        auto* out = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(target) +
                                                     static_cast<std::ptrdiff_t>(y) * pitch);
        const std::uint32_t* first =
            ScaledRows.data() + static_cast<std::size_t>(tap.First) * width;
        if (tap.Weight == 0) {
            std::memcpy(out, first, static_cast<std::size_t>(width) * 4);
            continue;
        }
        const std::uint32_t* second =
            ScaledRows.data() + static_cast<std::size_t>(tap.Second) * width;
        BlendRow(out, first, second, width, tap.Weight);
    }
    Previous = image;
}

}  // namespace host
