#include "tools/make_picture/scene.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tools/make_picture/logo.h"
#include "tools/make_picture/source_text.h"

namespace make_picture {

namespace {

Rect ParseRect(const Arguments& args, std::string_view key) {
    const auto v = args.GetList(key, 4);
    if (v[2] < v[0] || v[3] < v[1]) Fail(args.Source(), std::string(key) + "= runs backwards");
    return {v[0], v[1], v[2], v[3]};
}

std::pair<int, int> ParsePoint(const Arguments& args, std::string_view key) {
    const auto v = args.GetList(key, 2);
    return {v[0], v[1]};
}

// gradient rows=Y0..Y1 colours=RAMP [columns=X0..X1]
// Each row takes its place along the ramp, top row the first entry, bottom row the last, with
// ordered dithering between neighbouring entries.
void DrawGradient(const Arguments& args, const Palette& palette, Canvas& canvas) {
    const auto [y0, y1] = ParseRange(args.Source(), args.Get("rows"));
    const auto [x0, x1] = ParseRange(args.Source(), args.Get("columns", "0..319"));
    const Span ramp = palette.Range(args.Source(), args.Get("colours"));
    for (int y = y0; y <= y1; ++y) {
        const int value = y1 == y0 ? 0 : (y - y0) * (ramp.Count() - 1) * 16 / (y1 - y0);
        for (int x = x0; x <= x1; ++x) {
            canvas.Plot(x, y, DitheredEntry(ramp.First, ramp.Count(), value, x, y));
        }
    }
}

// stars seed=S count=N area=X0,Y0,X1,Y1 colours=RAMP [big=M]
// Single pixels of a random entry of the ramp; the first M of them are bigger stars, a cross
// with the ramp's brightest entry in the middle.
void DrawStars(const Arguments& args, const Palette& palette, Canvas& canvas) {
    Noise noise(static_cast<std::uint32_t>(args.GetInt("seed")));
    const int count = args.GetInt("count");
    const Rect area = ParseRect(args, "area");
    const Span ramp = palette.Range(args.Source(), args.Get("colours"));
    const int big = args.GetInt("big", 0);
    for (int i = 0; i < count; ++i) {
        const int x = noise.Between(area.X0, area.X1);
        const int y = noise.Between(area.Y0, area.Y1);
        const int colour = noise.Between(ramp.First, ramp.Last);
        if (i < big) {
            const int arm = ramp.First + ramp.Count() / 2;
            canvas.Plot(x - 1, y, arm);
            canvas.Plot(x + 1, y, arm);
            canvas.Plot(x, y - 1, arm);
            canvas.Plot(x, y + 1, arm);
            canvas.Plot(x, y, ramp.Last);
        } else {
            canvas.Plot(x, y, colour);
        }
    }
}

// sparkle at=X,Y size=N colours=RAMP
// A four-pointed glint: arms of N pixels fading from the ramp's last entry at the centre to its
// first at the tips, and a ring of the middle entry around the centre.
void DrawSparkle(const Arguments& args, const Palette& palette, Canvas& canvas) {
    const auto [cx, cy] = ParsePoint(args, "at");
    const int size = args.GetInt("size");
    const Span ramp = palette.Range(args.Source(), args.Get("colours"));
    if (size < 1) Fail(args.Source(), "size must be at least 1");
    for (int d = size; d >= 1; --d) {
        const int colour = ramp.Last - (d * (ramp.Count() - 1) + size / 2) / size;
        canvas.Plot(cx + d, cy, colour);
        canvas.Plot(cx - d, cy, colour);
        canvas.Plot(cx, cy + d, colour);
        canvas.Plot(cx, cy - d, colour);
    }
    const int middle = ramp.First + ramp.Count() / 2;
    canvas.Plot(cx + 1, cy + 1, middle);
    canvas.Plot(cx - 1, cy + 1, middle);
    canvas.Plot(cx + 1, cy - 1, middle);
    canvas.Plot(cx - 1, cy - 1, middle);
    canvas.Plot(cx, cy, ramp.Last);
}

// The silhouette's top row for every column from the first control point to the last: straight
// lines between the points, roughened by midpoint displacement when rough > 0.
class Ridge {
public:
    Ridge(int firstX, int lastX, int rough, Noise& noise)
        : FirstX(firstX), Tops(lastX - firstX + 1, 0), Rough(rough), Random(noise) {}

    void Segment(int xa, int ya, int xb, int yb) {
        Set(xa, ya);
        Set(xb, yb);
        Split(xa, ya, xb, yb);
    }
    int Top(int x) const { return Tops[x - FirstX]; }

private:
    int FirstX;
    std::vector<int> Tops;
    int Rough;
    Noise& Random;

    void Set(int x, int y) { Tops[x - FirstX] = y; }
    void Split(int xa, int ya, int xb, int yb) {
        if (xb - xa < 2) return;
        const int xm = (xa + xb) / 2;
        // Interpolated height at xm, then displaced by up to rough/32 of the segment's length.
        int ym = ya + (yb - ya) * (xm - xa) / (xb - xa);
        const int amplitude = (xb - xa) * Rough / 32;
        if (amplitude > 0) ym += Random.Between(-amplitude, amplitude);
        Set(xm, ym);
        Split(xa, ya, xm, ym);
        Split(xm, ym, xb, yb);
    }
};

// mountains colour=C base=Y [rim=C] [rough=R seed=S] X,Y X,Y ...
// A silhouette through the control points (left to right), filled down to row `base`; `rim`
// colours the top pixel of every column, the edge catching the light.
void DrawMountains(const Arguments& args, const Palette& palette, Canvas& canvas) {
    const int colour = palette.Colour(args.Source(), args.Get("colour"));
    const int base = args.GetInt("base");
    const bool hasRim = args.Has("rim");
    const int rim = hasRim ? palette.Colour(args.Source(), args.Get("rim")) : colour;
    const int rough = args.GetInt("rough", 0);
    Noise noise(static_cast<std::uint32_t>(args.GetInt("seed", 1)));
    std::vector<std::pair<int, int>> points;
    for (const auto& token : args.Positional()) {
        const auto v = ParseList(args.Source(), token, 2);
        if (!points.empty() && v[0] <= points.back().first) {
            Fail(args.Source(), "control points must run left to right");
        }
        points.emplace_back(v[0], v[1]);
    }
    if (points.size() < 2) Fail(args.Source(), "a silhouette needs at least two points");
    Ridge ridge(points.front().first, points.back().first, rough, noise);
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        ridge.Segment(points[i].first, points[i].second, points[i + 1].first, points[i + 1].second);
    }
    for (int x = points.front().first; x <= points.back().first; ++x) {
        const int top = ridge.Top(x);
        for (int y = top; y <= base; ++y) canvas.Plot(x, y, y == top ? rim : colour);
    }
}

// grid horizon=H rows=Y0..Y1 centre=CX spacing=S depth=D floor=RAMP lines=RAMP
// A floor in perspective below the horizon: lines running away to (CX, H), S pixels apart on the
// bottom row, and cross lines wherever the row's distance D/(y-H) passes a whole unit. Near the
// horizon, where one row spans more than a unit, the cross lines would merge, so the floor is
// left as haze there. The floor and line colours run along their ramps from the horizon (first
// entry) to the bottom row.
void DrawGrid(const Arguments& args, const Palette& palette, Canvas& canvas) {
    const int horizon = args.GetInt("horizon");
    const auto [y0, y1] = ParseRange(args.Source(), args.Get("rows"));
    const int centre = args.GetInt("centre");
    const int spacing = args.GetInt("spacing");
    const int depth = args.GetInt("depth");
    const Span floor = palette.Range(args.Source(), args.Get("floor"));
    const Span lines = palette.Range(args.Source(), args.Get("lines"));
    if (y0 <= horizon) Fail(args.Source(), "the floor must start below the horizon");
    if (spacing < 1 || depth < 1) Fail(args.Source(), "spacing and depth must be positive");
    const int reach = y1 - horizon;
    for (int y = y0; y <= y1; ++y) {
        const int below = y - horizon;
        const int along = reach == 1 ? 0 : (below - 1) * 16 / (reach - 1);
        const int floorValue = along * (floor.Count() - 1);
        const int lineValue = along * (lines.Count() - 1);
        const bool resolved = depth <= below * (below + 1);
        const bool crossLine = resolved && depth / below != depth / (below + 1);
        for (int x = 0; x < Width; ++x) {
            canvas.Plot(x, y, DitheredEntry(floor.First, floor.Count(), floorValue, x, y));
        }
        if (crossLine) {
            for (int x = 0; x < Width; ++x) {
                canvas.Plot(x, y, DitheredEntry(lines.First, lines.Count(), lineValue, x, y));
            }
            continue;
        }
        // Line k crosses this row at centre + k * spacing * below / reach.
        const int limit = (Width * reach) / (spacing * below) + 1;
        for (int k = -limit; k <= limit; ++k) {
            const int x = centre + FloorDiv(2 * k * spacing * below + reach, 2 * reach);
            canvas.Plot(x, y, DitheredEntry(lines.First, lines.Count(), lineValue, x, y));
        }
    }
}

// sphere centre=X,Y radius=R colours=RAMP [light=LX,LY,LZ]
// A lit ball: each pixel's brightness is the cosine between its surface normal and the light
// direction (default from the upper left, towards the viewer), dithered along the ramp from
// its first entry (unlit) to its last.
void DrawSphere(const Arguments& args, const Palette& palette, Canvas& canvas) {
    const auto [cx, cy] = ParsePoint(args, "centre");
    const int radius = args.GetInt("radius");
    const Span ramp = palette.Range(args.Source(), args.Get("colours"));
    const auto light = args.Has("light") ? args.GetList("light", 3) : std::vector<int>{-2, -2, 3};
    const std::int64_t lightLength16 =
        SquareRoot((light[0] * light[0] + light[1] * light[1] + light[2] * light[2]) * 256);
    const std::int64_t scale = radius * lightLength16;
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const int rest = radius * radius + radius - dx * dx - dy * dy;
            if (rest < 0) continue;
            const int dz = SquareRoot(std::min(rest, radius * radius));
            const std::int64_t lit = light[0] * dx + light[1] * dy + light[2] * dz;
            const std::int64_t value =
                std::max<std::int64_t>(0, lit) * (ramp.Count() - 1) * 16 * 16 / scale;
            canvas.Plot(
                cx + dx, cy + dy,
                DitheredEntry(ramp.First, ramp.Count(), static_cast<int>(value), cx + dx, cy + dy));
        }
    }
}

// ring centre=X,Y radius=RX,RY width=W colours=RAMP [tilt=T] [half=back|front|whole]
// A flat ring seen at an angle: an elliptic band W pixels wide (measured along x), tipped by
// T/16 pixel per column. Its colour runs along the ramp from the inner edge to the outer. The back
// half (above the centre) is drawn before a planet, the front half after it.
void DrawRing(const Arguments& args, const Palette& palette, Canvas& canvas) {
    const auto [cx, cy] = ParsePoint(args, "centre");
    const auto [rx, ry] = ParsePoint(args, "radius");
    const int width = args.GetInt("width");
    const Span ramp = palette.Range(args.Source(), args.Get("colours"));
    const int tilt = args.GetInt("tilt", 0);
    const std::string half(args.Get("half", "whole"));
    if (half != "back" && half != "front" && half != "whole") {
        Fail(args.Source(), "half= is back, front or whole");
    }
    if (rx < 1 || ry < 1 || width < 1 || width > rx) Fail(args.Source(), "bad ring size");
    const int reachY = ry + (std::abs(tilt) * rx) / 16 + 1;
    for (int dy = -reachY; dy <= reachY; ++dy) {
        for (int dx = -rx; dx <= rx; ++dx) {
            const int flat = dy - FloorDiv(dx * tilt, 16);
            if (half == "back" && flat >= 0) continue;
            if (half == "front" && flat < 0) continue;
            // Distance from the centre in sixteenths of a pixel along x.
            const std::int64_t q = static_cast<std::int64_t>(dx) * dx * ry * ry +
                                   static_cast<std::int64_t>(flat) * flat * rx * rx;
            const int distance16 = SquareRoot(static_cast<int>(
                std::min<std::int64_t>(q * 256 / (static_cast<std::int64_t>(ry) * ry), 1 << 30)));
            const int inner16 = (rx - width) * 16;
            if (distance16 < inner16 || distance16 > rx * 16) continue;
            const int value = (distance16 - inner16) * (ramp.Count() - 1) / width;
            canvas.Plot(cx + dx, cy + dy,
                        DitheredEntry(ramp.First, ramp.Count(), value, cx + dx, cy + dy));
        }
    }
}

// line from=X,Y to=X,Y colour=C
void DrawLine(const Arguments& args, const Palette& palette, Canvas& canvas) {
    auto [x, y] = ParsePoint(args, "from");
    const auto [x1, y1] = ParsePoint(args, "to");
    const int colour = palette.Colour(args.Source(), args.Get("colour"));
    const int dx = std::abs(x1 - x);
    const int dy = -std::abs(y1 - y);
    const int sx = x < x1 ? 1 : -1;
    const int sy = y < y1 ? 1 : -1;
    int error = dx + dy;
    while (true) {
        canvas.Plot(x, y, colour);
        if (x == x1 && y == y1) break;
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += sx;
        }
        if (twice <= dx) {
            error += dx;
            y += sy;
        }
    }
}

// clear area=X0,Y0,X1,Y1 : back to colour 0.
void DrawClear(const Arguments& args, Canvas& canvas) {
    const Rect area = ParseRect(args, "area");
    for (int y = area.Y0; y <= area.Y1; ++y) {
        for (int x = area.X0; x <= area.X1; ++x) canvas.Plot(x, y, 0);
    }
}

}  // namespace

void DrawScene(const std::filesystem::path& sourceDir, const Palette& palette, Canvas& canvas,
               std::string_view sceneFile) {
    for (const auto& line : ReadLines(sourceDir / sceneFile)) {
        if (line.Tokens.empty()) continue;
        const std::string& command = line.Tokens[0];
        const Arguments args(line, 1);
        canvas.Clip = args.Has("clip") ? ParseRect(args, "clip") : Rect{};
        if (command == "gradient") {
            DrawGradient(args, palette, canvas);
        } else if (command == "stars") {
            DrawStars(args, palette, canvas);
        } else if (command == "sparkle") {
            DrawSparkle(args, palette, canvas);
        } else if (command == "mountains") {
            DrawMountains(args, palette, canvas);
        } else if (command == "grid") {
            DrawGrid(args, palette, canvas);
        } else if (command == "sphere") {
            DrawSphere(args, palette, canvas);
        } else if (command == "ring") {
            DrawRing(args, palette, canvas);
        } else if (command == "line") {
            DrawLine(args, palette, canvas);
        } else if (command == "logo") {
            DrawLogo(args, palette, sourceDir, canvas);
        } else if (command == "clear") {
            DrawClear(args, canvas);
        } else {
            Fail(line, "unknown scene command '" + command + "'");
        }
        if (command != "mountains" && !args.Positional().empty()) {
            Fail(line, "unexpected '" + args.Positional().front() + "'");
        }
        args.Finish();
    }
    canvas.Clip = Rect{};
}

}  // namespace make_picture
