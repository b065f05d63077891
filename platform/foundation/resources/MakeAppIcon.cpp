// Draws the Quillnote installer icon (a note with a quill on a blue tile) at 512 and 128
// pixels and writes both as PNG entries (ic09, ic07) of an ICNS file.
//
// Usage: quillnote_make_app_icon <output.icns> [<preview-prefix>]
// With a preview prefix the two PNG images are also written as <prefix>-512.png and <prefix>-128.png.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Color {
    double r, g, b, a;
};

struct Canvas {
    int size;
    std::vector<Color> pixels;
    explicit Canvas(int s) : size(s), pixels(static_cast<size_t>(s) * s, Color{0, 0, 0, 0}) {}

    // Source-over blend of a colour with the given coverage (0..1).
    void Blend(int x, int y, Color c, double coverage) {
        // The colour's own alpha is scaled by the clamped coverage, so zero coverage or a fully
        // transparent colour returns early and leaves the pixel untouched.
        double a = c.a * std::clamp(coverage, 0.0, 1.0);
        if (a <= 0) return;
        Color& d = pixels[static_cast<size_t>(y) * size + x];
        // Colours stay straight (not premultiplied): each channel is the weighted sum divided by
        // the new alpha. For example, a = 0.5 over d.a = 0.5 gives outA = 0.75, with weights
        // 0.5/0.75 for the new colour and 0.25/0.75 for the old one.
        double outA = a + d.a * (1 - a);
        if (outA <= 0) return;
        d.r = (c.r * a + d.r * d.a * (1 - a)) / outA;
        d.g = (c.g * a + d.g * d.a * (1 - a)) / outA;
        d.b = (c.b * a + d.b * d.a * (1 - a)) / outA;
        d.a = outA;
    }
};

// Splits a packed 24-bit value into three bytes, each divided by 255. For example, a red byte of
// 0x80 gives about 0.502.
Color Hex(uint32_t rgb, double alpha = 1) {
    return Color{((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0, alpha};
}

// Straight linear interpolation of all four channels. The parameter t is not clamped here, so
// callers clamp it.
Color Mix(Color a, Color b, double t) {
    return Color{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Signed distance to a rounded rectangle centred at the origin (negative inside).
double RoundedBox(double x, double y, double halfW, double halfH, double radius) {
    // qx and qy measure how far the point lies past the box shrunk by the radius. For (0.5, 0)
    // with half sizes 0.43 and radius 0.19: qx = 0.26 and qy = -0.24, so outside = 0.26, the min
    // term is 0, and the result is 0.07, which is 0.07 beyond the edge at x = 0.43.
    double qx = std::fabs(x) - halfW + radius;
    double qy = std::fabs(y) - halfH + radius;
    double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// Coordinates along and across the quill's axis, which runs from the nib (t = 0) to the top (t = 1).
struct QuillFrame {
    // The nib and top of the axis in unit coordinates, with y growing downward.
    double ax = 0.26, ay = 0.80, bx = 0.86, by = 0.13;
    double length() const { return std::hypot(bx - ax, by - ay); }
    void Local(double u, double v, double& t, double& d) const {
        double dx = bx - ax, dy = by - ay, len = length();
        double px = u - ax, py = v - ay;
        // t is the projection as a fraction of the axis length, so the nib gives t = 0 and the top
        // gives t = 1. d is the signed distance from the axis.
        t = (px * dx + py * dy) / (len * len);
        d = (px * -dy + py * dx) / len;  // left of the axis is positive
    }
};

// Returns -1 outside t in [0.22, 1], which Draw's half > 0 test treats as no vane. The width is 0
// at both ends and peaks where k^0.8 = 0.5, about k = 0.42 or t = 0.55. The side with d > 0 is the
// wider one.
double VaneHalfWidth(double t, double side) {
    const double start = 0.22;
    if (t < start || t > 1) return -1;
    double k = (t - start) / (1 - start);
    double w = std::pow(std::sin(3.14159265 * std::pow(k, 0.8)), 0.75);
    return (side > 0 ? 0.095 : 0.065) * w;
}

void Draw(Canvas& canvas) {
    const int n = canvas.size;
    const double px = 1.0 / n;  // one pixel in unit coordinates, for anti-aliasing
    // Turns a signed distance into anti-aliased coverage: 0.5 on the edge, 1 half a pixel inside,
    // 0 half a pixel outside. At n = 128 a pixel is about 0.0078 units.
    auto cover = [&](double distance) { return std::clamp(0.5 - distance / px, 0.0, 1.0); };
    const QuillFrame quill;
    const double angle = -6 * 3.14159265 / 180;

    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // Samples each pixel at its centre in unit coordinates.
            double u = (x + 0.5) / n, v = (y + 0.5) / n;

            // Tile with a vertical gradient and a soft lower shadow.
            double tile = RoundedBox(u - 0.5, v - 0.5, 0.43, 0.43, 0.19);
            // The tile shape shifted down by 0.01 and drawn first, so the tile itself hides it
            // except along the lower rim.
            canvas.Blend(x, y, Hex(0x000000, 0.18), cover(RoundedBox(u - 0.5, v - 0.51, 0.43, 0.43, 0.19)) * 0.6);
            // The gradient parameter runs from 0 at v = 0.07 (the tile's top) to 1 at v = 0.93
            // (its bottom).
            canvas.Blend(x, y, Mix(Hex(0x5B8DF2), Hex(0x2746A8), std::clamp((v - 0.07) / 0.86, 0.0, 1.0)), cover(tile));
            // Multiplying by the tile's coverage keeps the highlight inside the tile.
            canvas.Blend(x, y, Hex(0xFFFFFF, 0.10), cover(RoundedBox(u - 0.5, v - 0.29, 0.41, 0.20, 0.17)) * cover(tile));

            // Note paper, turned slightly, with a shadow and ruled lines.
            double cu = u - 0.46, cv = v - 0.53;
            // Rotates the offset from the paper centre (0.46, 0.53) by the angle, giving
            // coordinates in the paper's own frame.
            double lu = cu * std::cos(angle) - cv * std::sin(angle);
            double lv = cu * std::sin(angle) + cv * std::cos(angle);
            double shadow = RoundedBox(lu - 0.012, lv - 0.02, 0.25, 0.30, 0.035);
            // Unlike cover, this falls off linearly over 0.03 units, so the shadow's edge is soft.
            canvas.Blend(x, y, Hex(0x0B1640, 0.30), std::clamp(1 - (shadow + 0.004) / 0.03, 0.0, 1.0));
            double paper = RoundedBox(lu, lv, 0.25, 0.30, 0.03);
            canvas.Blend(x, y, Hex(0xFFFDF6), cover(paper));
            // Marks are drawn only where the pixel centre lies inside the paper, so none spill
            // past its edge.
            if (paper < 0) {
                for (double line : {-0.15, -0.06, 0.03, 0.12, 0.21}) {
                    // The max of two distances intersects them: a band of half-thickness 0.006
                    // around lv = line, limited to |lu| < 0.19.
                    double stroke = std::max(std::fabs(lv - line) - 0.006, std::fabs(lu) - 0.19);
                    canvas.Blend(x, y, Hex(0x9FB6E6), cover(stroke));
                }
                // A vertical margin line at lu = -0.15, 0.004 half-wide, spanning |lv| < 0.28.
                double margin = std::max(std::fabs(lu + 0.15) - 0.004, std::fabs(lv) - 0.28);
                canvas.Blend(x, y, Hex(0xE9967A), cover(margin));
                // Fresh ink leading away from the nib.
                double wave = 0.195 + 0.016 * std::sin((lu + 0.2) * 52);
                // A wavy stroke around lv = 0.195 with amplitude 0.016, limited to |lu| < 0.09.
                double ink = std::max(std::fabs(lv - wave) - 0.007, std::fabs(lu - 0.0) - 0.09);
                canvas.Blend(x, y, Hex(0x1F2D5C), cover(ink));
            }

            // Quill: outline, vane with barbs, shaft and nib.
            double t, d;
            quill.Local(u, v, t, d);
            double half = VaneHalfWidth(t, d);
            if (half > 0) {
                // Negative inside the vane. The outline uses edge - 0.008, so it reaches 0.008
                // further out and, drawn first, remains as a rim around the vane.
                double edge = std::fabs(d) - half;
                canvas.Blend(x, y, Hex(0x27304D), cover(edge - 0.008));
                Color vane = Mix(Hex(0xFFFFFF), Hex(0xD9E2F4), std::clamp(std::fabs(d) / 0.1, 0.0, 1.0));
                canvas.Blend(x, y, vane, cover(edge));
                // The fractional part forms slanted stripes. The test below keeps 12% of each
                // period and skips the strip within 0.006 of the axis.
                double barbs = std::fmod(t * 34 + std::fabs(d) * 18 + 10, 1.0);
                if (edge < 0 && barbs < 0.12 && std::fabs(d) > 0.006)
                    canvas.Blend(x, y, Hex(0xA9B8D8), cover(edge + 0.004) * 0.8);
            }
            double len = quill.length();
            double along = t * len;
            if (t > 0.10 && t < 1.0) {
                // The shaft tapers from a half-width of about 0.0068 at t = 0.1 to 0.003 at t = 1.
                double shaftHalf = 0.006 * (1.2 - 0.7 * t);
                canvas.Blend(x, y, Hex(0x6E5C44), cover(std::fabs(d) - shaftHalf));
            }
            if (t >= -0.01 && t <= 0.12) {
                // The nib widens linearly from 0 at its point to 0.022 at t = 0.12. The max with
                // -along cuts away everything behind the point, where along < 0.
                double nibHalf = 0.022 * std::clamp(along / (0.12 * len), 0.0, 1.0);
                canvas.Blend(x, y, Hex(0x242838), cover(std::max(std::fabs(d) - nibHalf, -along)));
            }
        }
    }
}

// Writes the value big-endian, the byte order that both PNG and ICNS lengths use.
void Put32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 255));
}

// The length counts only the data, while the CRC covers the four type bytes plus the data.
void Chunk(std::string& png, const char* type, const std::string& data) {
    Put32(png, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    Put32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// Paeth predictor of the PNG filter set.
int Paeth(int a, int b, int c) {
    // Picks whichever of a, b and c is closest to a + b - c. Ties favour a, then b.
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

std::string EncodePng(const Canvas& canvas) {
    const int n = canvas.size, stride = n * 4;
    std::vector<uint8_t> raw(static_cast<size_t>(stride) * n);
    for (size_t i = 0; i < canvas.pixels.size(); ++i) {
        const Color& c = canvas.pixels[i];
        // Clamps and rounds each channel to 0..255. For example, 0.5 gives 127.5, which rounds to
        // 128.
        raw[i * 4 + 0] = static_cast<uint8_t>(std::lround(std::clamp(c.r, 0.0, 1.0) * 255));
        raw[i * 4 + 1] = static_cast<uint8_t>(std::lround(std::clamp(c.g, 0.0, 1.0) * 255));
        raw[i * 4 + 2] = static_cast<uint8_t>(std::lround(std::clamp(c.b, 0.0, 1.0) * 255));
        raw[i * 4 + 3] = static_cast<uint8_t>(std::lround(std::clamp(c.a, 0.0, 1.0) * 255));
    }
    // Each row takes the filter whose output has the smallest sum of magnitudes.
    std::string filtered;
    // The all-zero row serves as the row above the first row.
    std::vector<uint8_t> zero(stride, 0), best, trial(stride);
    for (int y = 0; y < n; ++y) {
        const uint8_t* row = &raw[static_cast<size_t>(y) * stride];
        const uint8_t* up = y ? row - stride : zero.data();
        long bestScore = -1;
        int bestFilter = 0;
        for (int filter = 0; filter < 5; ++filter) {
            long score = 0;
            for (int i = 0; i < stride; ++i) {
                // a is the same channel one pixel to the left (4 bytes per pixel), b is the one
                // above, and c is the one above-left. Off the edge each is 0.
                int a = i >= 4 ? row[i - 4] : 0, b = up[i], c = i >= 4 ? up[i - 4] : 0;
                int predictor = filter == 0 ? 0 : filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : Paeth(a, b, c);
                // The difference wraps modulo 256. The score reads it as signed, so 255 counts as
                // 1 and small residuals either way score low.
                trial[i] = static_cast<uint8_t>(row[i] - predictor);
                score += std::abs(static_cast<int8_t>(trial[i]));
            }
            // The strict comparison keeps the lowest-numbered filter on a tie.
            if (bestScore < 0 || score < bestScore) {
                bestScore = score;
                bestFilter = filter;
                best = trial;
            }
        }
        // Each row is stored as its filter-type byte followed by the filtered bytes.
        filtered.push_back(static_cast<char>(bestFilter));
        filtered.append(best.begin(), best.end());
    }
    // compressBound gives the worst-case size, and compress2 at level 9 then sets packedSize to
    // the actual length.
    uLongf packedSize = compressBound(filtered.size());
    std::string packed(packedSize, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(filtered.data()),
              filtered.size(), 9);
    packed.resize(packedSize);

    std::string png("\x89PNG\r\n\x1a\n", 8), header;
    Put32(header, n);
    Put32(header, n);
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", "");
    return png;
}

bool WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output.icns> [<preview-prefix>]\n", argv[0]);
        return 2;
    }
    std::string icns, entries;
    // Writes the 128-pixel entry first, then the 512 one. Each entry is a 4-byte type and a
    // big-endian length that includes those 8 header bytes, followed by the PNG.
    for (auto [size, type] : std::array<std::pair<int, const char*>, 2>{{{128, "ic07"}, {512, "ic09"}}}) {
        Canvas canvas(size);
        Draw(canvas);
        std::string png = EncodePng(canvas);
        entries += std::string(type, 4);
        Put32(entries, static_cast<uint32_t>(png.size() + 8));
        entries += png;
        // A failed preview write ends the run with 1 and no message, before the icon file is
        // written.
        if (argc > 2 && !WriteFile(std::string(argv[2]) + "-" + std::to_string(size) + ".png", png)) return 1;
    }
    icns = "icns";
    // The total length includes the 8-byte file header itself.
    Put32(icns, static_cast<uint32_t>(entries.size() + 8));
    icns += entries;
    if (!WriteFile(argv[1], icns)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
