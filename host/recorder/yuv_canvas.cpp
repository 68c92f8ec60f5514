#include "host/recorder/yuv_canvas.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
}

namespace host {

namespace {

constexpr std::uint8_t Black = 16;  // Y of black, limited range
constexpr std::uint8_t Grey = 128;  // U and V without colour
// The rows in between hold components, Y, U and V in 256ths: 16 bits, so that the vector units
// take eight at a time. U and V carry 128 (32768) with them.
constexpr std::uint16_t ChromaZero = Grey << 8;

// n / d rounded to the nearest; n >= 0, d > 0.
constexpr std::uint16_t Rounded(std::int64_t n, std::int64_t d) {
    return static_cast<std::uint16_t>((n + d / 2) / d);
}

// BT.709 (Kr 0.2126, Kb 0.0722) in limited range, for 8-bit components R, G, B = 255 E', in
// 65536ths: Y = 16 + 219 E'y, U = 128 + 224 (E'b - E'y) / 1.8556, V = 128 + 224 (E'r - E'y) /
// 1.5748. The positive weight of U and of V is the sum of the two negative ones, so that a grey
// has U and V 128.
constexpr std::int64_t Unit = 1 << 16;
constexpr std::uint16_t LumaR = Rounded(2126 * 219 * Unit, 10'000 * 255);
constexpr std::uint16_t LumaG = Rounded(7152 * 219 * Unit, 10'000 * 255);
constexpr std::uint16_t LumaB = Rounded(722 * 219 * Unit, 10'000 * 255);
constexpr std::uint16_t BlueLessR = Rounded(2126 * 224 * Unit, 255 * 18'556);
constexpr std::uint16_t BlueLessG = Rounded(7152 * 224 * Unit, 255 * 18'556);
constexpr std::uint16_t BlueMoreB = BlueLessR + BlueLessG;
constexpr std::uint16_t RedLessG = Rounded(7152 * 224 * Unit, 255 * 15'748);
constexpr std::uint16_t RedLessB = Rounded(722 * 224 * Unit, 255 * 15'748);
constexpr std::uint16_t RedMoreR = RedLessG + RedLessB;

// a x b / 65536, rounded down: one instruction for eight of them.
inline std::uint16_t MulHigh(std::uint16_t a, std::uint16_t b) {
    return static_cast<std::uint16_t>((std::uint32_t{a} * b) >> 16);
}

// The loops below are kept apart, without branches and on pointers that do not overlap, so that
// the compiler turns them into vector code.

void Gather(std::uint32_t* __restrict out, const std::uint32_t* __restrict from,
            const int* __restrict index, int count) {
    for (int x = 0; x < count; ++x) out[x] = from[index[x]];
}

void SplitRow(const std::uint32_t* __restrict rgb, std::uint16_t* __restrict red,
              std::uint16_t* __restrict green, std::uint16_t* __restrict blue, int count) {
    for (int x = 0; x < count; ++x) {
        red[x] = static_cast<std::uint16_t>(rgb[x] >> 8 & 0xFF00);
        green[x] = static_cast<std::uint16_t>(rgb[x] & 0xFF00);
        blue[x] = static_cast<std::uint16_t>(rgb[x] << 8 & 0xFF00);
    }
}

// The scaler's blend, one component: a and b weighed, rounded down to a whole value.
void BlendComponent(std::uint16_t* __restrict out, const std::uint16_t* __restrict a,
                    const std::uint16_t* __restrict b, int count, std::uint16_t weight) {
    auto keep = static_cast<std::uint16_t>(256 - weight);
    for (int x = 0; x < count; ++x) {
        out[x] = static_cast<std::uint16_t>(((a[x] >> 8) * keep + (b[x] >> 8) * weight) & 0xFF00);
    }
}

// Y in whole steps, rounded; U and V in 256ths. Each product is rounded down (by less than a
// 256th), which the constants make up for on average: within 2/256 of a step in all.
void ConvertRow(const std::uint16_t* __restrict red, const std::uint16_t* __restrict green,
                const std::uint16_t* __restrict blue, std::uint8_t* __restrict luma,
                std::uint16_t* __restrict u, std::uint16_t* __restrict v, int count) {
    for (int x = 0; x < count; ++x) {
        auto y = static_cast<std::uint16_t>(MulHigh(red[x], LumaR) + MulHigh(green[x], LumaG) +
                                            MulHigh(blue[x], LumaB));
        luma[x] = static_cast<std::uint8_t>((y + (Black << 8) + 128 + 1) >> 8);
        u[x] =
            static_cast<std::uint16_t>(ChromaZero + MulHigh(blue[x], BlueMoreB) -
                                       MulHigh(red[x], BlueLessR) - MulHigh(green[x], BlueLessG));
        v[x] = static_cast<std::uint16_t>(ChromaZero + MulHigh(red[x], RedMoreR) -
                                          MulHigh(green[x], RedLessG) - MulHigh(blue[x], RedLessB));
    }
}

// The mean of each pair, less 128 (signed, for the multiplications that follow).
void PairMeans(const std::uint16_t* __restrict full, std::int16_t* __restrict half, int count) {
    for (int i = 0; i < count; ++i) {
        half[i] =
            static_cast<std::int16_t>(((full[2 * i] + full[2 * i + 1] + 1) >> 1) - ChromaZero);
    }
}

// A chroma row: 128 and the weighed sum of up to four rows (weights in eighths), in whole steps,
// rounded. One loop for one row, another for up to four (a chroma row's four canvas rows copy
// or blend one to three source rows).
constexpr int ChromaShift = 3 + 8;
constexpr std::int32_t ChromaBias = (Grey << ChromaShift) + (1 << (ChromaShift - 1));

void ChromaOfOne(std::uint8_t* __restrict out, const std::int16_t* __restrict a, std::int16_t wa,
                 int count) {
    for (int x = 0; x < count; ++x) {
        out[x] = static_cast<std::uint8_t>((a[x] * wa + ChromaBias) >> ChromaShift);
    }
}

void ChromaOfFour(std::uint8_t* __restrict out, const std::array<const std::int16_t*, 4>& rows,
                  const std::array<std::int16_t, 4>& weights, int count) {
    const std::int16_t* __restrict a = rows[0];
    const std::int16_t* __restrict b = rows[1];
    const std::int16_t* __restrict c = rows[2];
    const std::int16_t* __restrict d = rows[3];
    std::int16_t wa = weights[0], wb = weights[1], wc = weights[2], wd = weights[3];
    for (int x = 0; x < count; ++x) {
        out[x] = static_cast<std::uint8_t>(
            (a[x] * wa + b[x] * wb + c[x] * wc + d[x] * wd + ChromaBias) >> ChromaShift);
    }
}

void FillPlane(const AVFrame& frame, int plane, int width, int height, std::uint8_t value) {
    for (int y = 0; y < height; ++y) {
        std::memset(frame.data[plane] + static_cast<std::ptrdiff_t>(y) * frame.linesize[plane],
                    value, static_cast<std::size_t>(width));
    }
}

}  // namespace

YuvCanvas::~YuvCanvas() {
    av_frame_free(&Planes);
}

std::string YuvCanvas::Open(int width, int height) {
    Planes = NewFrame(AV_PIX_FMT_YUV420P, width, height);
    if (!Planes) return "out of memory";
    Planes->colorspace = AVCOL_SPC_BT709;
    Planes->color_primaries = AVCOL_PRI_BT709;
    Planes->color_trc = AVCOL_TRC_BT709;
    Planes->color_range = AVCOL_RANGE_MPEG;
    FillPlane(*Planes, 0, width, height, Black);
    FillPlane(*Planes, 1, width / 2, height / 2, Grey);
    FillPlane(*Planes, 2, width / 2, height / 2, Grey);
    Area = LargestFourByThree(width, height, 2);
    auto areaWidth = static_cast<std::size_t>(Area.Width);
    Packed.assign(areaWidth, 0);
    for (std::vector<std::uint16_t>& row : Rgb) row.assign(areaWidth, 0);
    for (std::vector<std::uint16_t>& row : FullChroma) row.assign(areaWidth, 0);
    return "";
}

void YuvCanvas::Layout(int sourceWidth, int sourceHeight) {
    SourceWidth = sourceWidth;
    SourceHeight = sourceHeight;
    ColumnSource.clear();
    ColumnLast.clear();
    BlendedColumns.clear();
    for (const ScaleTap& tap : ScaleTaps(sourceWidth, Area.Width)) {
        if (tap.Weight != 0) {
            BlendedColumns.push_back({static_cast<int>(ColumnSource.size()), tap});
        }
        ColumnSource.push_back(tap.First);
        ColumnLast.push_back(tap.Weight != 0 ? tap.Second : tap.First);
    }
    SourceColours.assign(static_cast<std::size_t>(sourceWidth), 0);
    Rows = ScaleTaps(sourceHeight, Area.Height);
    Blended.clear();
    int blends = 0;
    for (const ScaleTap& tap : Rows) Blended.push_back(tap.Weight == 0 ? -1 : blends++);

    // Chroma row j of the canvas sits between rows 2j and 2j + 1: rows 2j - 1 .. 2j + 2 weighed
    // 1, 3, 3, 1 (at the canvas's edges the edge row counts for the row beyond). The rows of the
    // black bars add nothing: their U and V are 128.
    int height = Planes->height;
    ChromaFirst.clear();
    ChromaTaps.clear();
    constexpr std::int32_t eighths[] = {1, 3, 3, 1};
    for (int j = 0; j < height / 2; ++j) {
        ChromaFirst.push_back(static_cast<int>(ChromaTaps.size()));
        for (int k = 0; k < 4; ++k) {
            int row = std::clamp(2 * j - 1 + k, 0, height - 1) - Area.Y;
            if (row < 0 || row >= Area.Height) continue;
            if (ChromaTaps.size() > static_cast<std::size_t>(ChromaFirst.back()) &&
                ChromaTaps.back().Row == row) {
                ChromaTaps.back().Eighths += eighths[k];
            } else {
                ChromaTaps.push_back({row, eighths[k]});
            }
        }
    }
    ChromaFirst.push_back(static_cast<int>(ChromaTaps.size()));

    auto width = static_cast<std::size_t>(Area.Width);
    auto rows = static_cast<std::size_t>(sourceHeight);
    for (std::vector<std::uint16_t>& plane : RgbRows) plane.assign(rows * width, 0);
    LumaRows.assign(rows * width, Black);
    for (int plane = 0; plane < 2; ++plane) {
        ChromaRows[plane].assign(rows * width / 2, 0);
        BlendedChroma[plane].assign(static_cast<std::size_t>(blends) * width / 2, 0);
    }
}

void YuvCanvas::Convert(const std::uint16_t* red, const std::uint16_t* green,
                        const std::uint16_t* blue, std::uint8_t* luma, std::int16_t* u,
                        std::int16_t* v, int count) {
    ConvertRow(red, green, blue, luma, FullChroma[0].data(), FullChroma[1].data(), count);
    PairMeans(FullChroma[0].data(), u, count / 2);
    PairMeans(FullChroma[1].data(), v, count / 2);
}

YuvCanvas::Span YuvCanvas::Span::operator|(Span other) const {
    if (Empty()) return other;
    if (other.Empty()) return *this;
    return {std::min(Lo, other.Lo), std::max(Hi, other.Hi)};
}

// The columns whose source pixels, first and last, overlap first .. last: both run on with the
// column. Widened to even columns, for the chroma's pairs.
YuvCanvas::Span YuvCanvas::Reach(int first, int last) const {
    int lo = static_cast<int>(std::lower_bound(ColumnLast.begin(), ColumnLast.end(), first) -
                              ColumnLast.begin());
    int hi = static_cast<int>(std::upper_bound(ColumnSource.begin(), ColumnSource.end(), last) -
                              ColumnSource.begin());
    if (lo >= hi) return {};
    return {lo & ~1, std::min(Area.Width, (hi + 1) & ~1)};
}

YuvCanvas::Span YuvCanvas::RowSpan(int row) const {
    return Changed[Rows[row].First] | Changed[Rows[row].Second];
}

// Source row `row` across the area, in `span`: each column the colour of its source pixel, those
// between two source pixels blended.
void YuvCanvas::ScaleAcross(const std::uint8_t* source,
                            const std::array<std::uint32_t, 256>& colours, int row, Span span) {
    std::uint32_t* own = SourceColours.data();
    for (int x = 0, width = SourceWidth; x < width; ++x) own[x] = colours[source[x]];
    int count = span.Hi - span.Lo;
    Gather(Packed.data() + span.Lo, own, ColumnSource.data() + span.Lo, count);
    for (const ColumnBlend& blend : BlendedColumns) {
        if (blend.Column < span.Lo || blend.Column >= span.Hi) continue;
        Packed[blend.Column] =
            BlendColours(SourceColours[blend.Sample.First], SourceColours[blend.Sample.Second],
                         blend.Sample.Weight);
    }
    std::size_t at = static_cast<std::size_t>(row) * Area.Width + span.Lo;
    SplitRow(Packed.data() + span.Lo, RgbRows[0].data() + at, RgbRows[1].data() + at,
             RgbRows[2].data() + at, count);
    Convert(RgbRows[0].data() + at, RgbRows[1].data() + at, RgbRows[2].data() + at,
            LumaRows.data() + at, ChromaRows[0].data() + at / 2, ChromaRows[1].data() + at / 2,
            count);
}

// Area row `row`, in `span`: a copy of its source row's Y, or the blend of two source rows
// converted.
void YuvCanvas::DrawRow(int row, Span span) {
    const ScaleTap& tap = Rows[row];
    auto width = static_cast<std::size_t>(Area.Width);
    int count = span.Hi - span.Lo;
    std::uint8_t* out = Planes->data[0] +
                        static_cast<std::ptrdiff_t>(Area.Y + row) * Planes->linesize[0] + Area.X +
                        span.Lo;
    std::size_t first = tap.First * width + span.Lo;
    if (Blended[row] < 0) {
        std::memcpy(out, LumaRows.data() + first, static_cast<std::size_t>(count));
        return;
    }
    std::size_t second = tap.Second * width + span.Lo;
    for (int c = 0; c < 3; ++c) {
        BlendComponent(Rgb[c].data(), RgbRows[c].data() + first, RgbRows[c].data() + second, count,
                       static_cast<std::uint16_t>(tap.Weight));
    }
    std::size_t chroma = (static_cast<std::size_t>(Blended[row]) * width + span.Lo) / 2;
    Convert(Rgb[0].data(), Rgb[1].data(), Rgb[2].data(), out, BlendedChroma[0].data() + chroma,
            BlendedChroma[1].data() + chroma, count);
}

// Area row `row`'s U (plane 0) or V (1), as means of pairs of columns.
const std::int16_t* YuvCanvas::ChromaOf(int row, int plane) const {
    auto half = static_cast<std::size_t>(Area.Width / 2);
    if (Blended[row] < 0) return ChromaRows[plane].data() + Rows[row].First * half;
    return BlendedChroma[plane].data() + static_cast<std::size_t>(Blended[row]) * half;
}

void YuvCanvas::DrawChroma(int row, Span span) {
    int from = span.Lo / 2, count = (span.Hi - span.Lo) / 2;
    for (int plane = 0; plane < 2; ++plane) {
        // The area rows that copy the same source row are one row.
        std::array<const std::int16_t*, 4> rows{};
        std::array<std::int16_t, 4> weights{};
        int distinct = 0;
        for (int t = ChromaFirst[row]; t < ChromaFirst[row + 1]; ++t) {
            const std::int16_t* chroma = ChromaOf(ChromaTaps[t].Row, plane) + from;
            int same = 0;
            while (same < distinct && rows[same] != chroma) ++same;
            if (same == distinct) rows[distinct++] = chroma;
            weights[same] = static_cast<std::int16_t>(weights[same] + ChromaTaps[t].Eighths);
        }
        std::uint8_t* out = Planes->data[1 + plane] +
                            static_cast<std::ptrdiff_t>(row) * Planes->linesize[1 + plane] +
                            Area.X / 2 + from;
        if (distinct == 1) {
            ChromaOfOne(out, rows[0], weights[0], count);
        } else {
            for (int k = distinct; k < 4; ++k) rows[k] = rows[0];  // weighed 0
            ChromaOfFour(out, rows, weights, count);
        }
    }
}

Drawing YuvCanvas::Draw(const pc::IndexedImage& image) {
    Drawing drawing = BeforeDrawing(*Planes, Drawn, Shown, image, Failure);
    if (drawing != Drawing::New) return drawing;
    bool newLayout = image.Width != SourceWidth || image.Height != SourceHeight;
    if (newLayout) Layout(image.Width, image.Height);
    bool everything = !Drawn || newLayout || image.Palette != Shown.Palette;
    std::array<std::uint32_t, 256> colours = PaletteColours(image.Palette);
    Changed.assign(static_cast<std::size_t>(SourceHeight),
                   everything ? Reach(0, SourceWidth - 1) : Span{});
    auto width = static_cast<std::size_t>(SourceWidth);
    for (int y = 0; y < SourceHeight; ++y) {
        const std::uint8_t* source = image.Pixels.data() + y * width;
        if (!everything) {
            const std::uint8_t* before = Shown.Pixels.data() + y * width;
            if (std::memcmp(source, before, width) == 0) continue;
            int first = 0, last = SourceWidth - 1;
            while (source[first] == before[first]) ++first;
            while (source[last] == before[last]) --last;
            Changed[y] = Reach(first, last);
        }
        if (!Changed[y].Empty()) ScaleAcross(source, colours, y, Changed[y]);
    }
    for (int row = 0; row < Area.Height; ++row) {
        Span span = RowSpan(row);
        if (!span.Empty()) DrawRow(row, span);
    }
    for (int row = 0; row + 1 < static_cast<int>(ChromaFirst.size()); ++row) {
        Span span;
        for (int t = ChromaFirst[row]; t < ChromaFirst[row + 1]; ++t) {
            span = span | RowSpan(ChromaTaps[t].Row);
        }
        if (!span.Empty()) DrawChroma(row, span);
    }
    Shown = image;
    Drawn = true;
    return Drawing::New;
}

}  // namespace host
