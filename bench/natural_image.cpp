// Writes a natural-looking test image for the side-by-side decode benchmark,
// as a PPM (RGB) or PGM (grey) and as a single-tile VG3 file coded by the
// test-side tile encoder (5 levels, 64 x 64 subblocks, every plane
// arithmetic-coded, lossless; RGB with stored colour transform 4).
//   natural_image rgb|grey SIZE OUT.pnm OUT.vg3 [SEED]
// The picture: overlapping flat-coloured shapes (edges) lit by smooth
// shading and gradients, with band-limited texture and a little sensor
// noise, so that it codes at about 12 bits per pixel in RGB.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vg3_tile_encoder.h"

using Quillmark::fixture::CoefficientPlane;

namespace {

// Small deterministic generator (xorshift64*), independent of the library.
struct Random {
    uint64_t s;
    // A zero xorshift state would stay zero for good, so the + 1 matters: seed 0 starts from state
    // 1.
    explicit Random(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 0x2545F4914F6CDD1Dull;
    }
    // The top 53 bits are scaled by 2^-53. A double holds 53 significant bits, so no rounding
    // happens and the largest result is 1 - 2^-53, just short of 1.
    double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }  // [0, 1)
    double signed_unit() { return 2.0 * unit() - 1.0; }
};

// Value noise on a lattice of the given spacing, smoothly interpolated:
// energy only at wavelengths near the spacing.
class LatticeNoise {
public:
    // A pixel reads lattice points ix and ix + 1, so the lattice must reach past the picture. With
    // size 4096 and spacing 6, x = 4095 gives ix = 682 and reads column 683 of the 685 allocated.
    LatticeNoise(uint32_t size, uint32_t spacing, Random& rng)
        : spacing_(spacing), n_(size / spacing + 3), values_(size_t(n_) * n_) {
        for (float& v : values_) v = float(rng.signed_unit());
    }
    // Blends the four lattice points around the pixel, first along x on both lattice rows, then
    // along y. x and y must be below the size given to the constructor.
    float at(uint32_t x, uint32_t y) const {
        const float fx = float(x) / float(spacing_), fy = float(y) / float(spacing_);
        const uint32_t ix = uint32_t(fx), iy = uint32_t(fy);
        const float tx = smooth(fx - float(ix)), ty = smooth(fy - float(iy));
        const float* r0 = &values_[size_t(iy) * n_ + ix];
        const float* r1 = r0 + n_;
        const float a = r0[0] + (r0[1] - r0[0]) * tx;
        const float b = r1[0] + (r1[1] - r1[0]) * tx;
        return a + (b - a) * ty;
    }

private:
    // Maps 0 to 0 and 1 to 1 with zero slope at both ends, so neighbouring lattice cells join
    // without a visible crease.
    static float smooth(float t) { return t * t * (3.0f - 2.0f * t); }
    uint32_t spacing_;
    // Must stay declared ahead of values_, whose size is computed from it during construction.
    uint32_t n_;
    std::vector<float> values_;
};

struct Shape {
    int kind;  // 0 disc, 1 rectangle, 2 band between two parallel lines
    // Centre, two half-extents and rotation in radians. A band uses them differently: it is 8 * a
    // long and 0.15 * b thick to either side of its centre.
    double cx, cy, a, b, angle;
    double colour[3];
};

// One generator feeds shapes, lattices and grain in turn, so a seed fixes the picture only as long
// as the order and number of draws stay the same. Adding a draw anywhere changes everything after
// it.
std::vector<CoefficientPlane> make_image(uint32_t size, int bands, uint64_t seed) {
    Random rng(seed);
    // Shape sizes below are in pixels of a 4096-pixel picture; at 2048 they are halved, which
    // keeps the composition alike.
    const double scale = double(size) / 4096.0;
    std::vector<Shape> shapes(600);
    for (Shape& s : shapes) {
        s.kind = int(rng.next() % 3);
        s.cx = rng.unit() * size;
        s.cy = rng.unit() * size;
        // The product of two uniform draws favours small values: the mean is 20 + 400 / 4 = 120,
        // against 220 for a single draw. Small shapes therefore outnumber large ones.
        s.a = (20.0 + 400.0 * rng.unit() * rng.unit()) * scale;
        s.b = (20.0 + 400.0 * rng.unit() * rng.unit()) * scale;
        s.angle = rng.unit() * 3.14159265358979;
        const double grey = 40.0 + 170.0 * rng.unit();
        // The three channels stray by up to 50 around a common grey, which keeps the colours muted
        // and the channels correlated.
        for (double& c : s.colour) c = grey + 50.0 * rng.signed_unit();
    }
    // The lower bound of 1 keeps LatticeNoise from dividing by zero. At size 64 the spacings come
    // to 16 and, for mid, 1.5 cut to 1.
    LatticeNoise shade(size, std::max(1u, uint32_t(1024 * scale)), rng);
    LatticeNoise mid(size, std::max(1u, uint32_t(96 * scale)), rng);
    // These two spacings are not scaled: fine texture keeps its wavelength in pixels at every
    // picture size.
    LatticeNoise fine(size, 6, rng);
    LatticeNoise finer(size, 3, rng);

    std::vector<CoefficientPlane> img(size_t(bands), CoefficientPlane(size, size));
    // One row of interleaved RGB, refilled for each y. Grey output uses three channels here too
    // and is mixed down at the end.
    std::vector<double> base(size_t(size) * 3);
    for (uint32_t y = 0; y < size; ++y) {
        // Background: a slow diagonal gradient; shapes painted over it in order.
        for (uint32_t x = 0; x < size; ++x) {
            const double g = 90.0 + 60.0 * double(x + y) / double(2 * size);
            base[3 * x] = g + 20.0;
            base[3 * x + 1] = g;
            base[3 * x + 2] = g - 15.0;
        }
        for (const Shape& s : shapes) {
            // Radius beyond which the shape is not looked for. A rotated rectangle's corner lies
            // at most 1.415 times the larger half-extent away, hence 1.5; a band needs 8 for its
            // length.
            const double reach = std::max(s.a, s.b) * (s.kind == 2 ? 8.0 : 1.5);
            if (std::fabs(double(y) - s.cy) > reach) continue;
            const double ca = std::cos(s.angle), sa = std::sin(s.angle);
            // Clamped while still a double, because a negative value must not be converted to
            // unsigned. The upper end is likewise held to the last column.
            const uint32_t xa = uint32_t(std::max(0.0, s.cx - reach));
            const uint32_t xb = uint32_t(std::min(double(size - 1), s.cx + reach));
            for (uint32_t x = xa; x <= xb; ++x) {
                const double dx = double(x) - s.cx, dy = double(y) - s.cy;
                // Rotates the offset into the shape's own axes, so the tests below can treat it as
                // unrotated.
                const double u = dx * ca + dy * sa, v = -dx * sa + dy * ca;
                bool inside;
                if (s.kind == 0)
                    inside = (u * u) / (s.a * s.a) + (v * v) / (s.b * s.b) <= 1.0;
                else if (s.kind == 1)
                    inside = std::fabs(u) <= s.a && std::fabs(v) <= s.b;
                else
                    inside = std::fabs(v) <= 0.15 * s.b && std::fabs(u) <= 8.0 * s.a;
                if (!inside) continue;
                for (int c = 0; c < 3; ++c) base[3 * x + c] = s.colour[c];
            }
        }
        for (uint32_t x = 0; x < size; ++x) {
            // The noise lies within -1 .. 1, so the light factor runs from 0.40 to 1.10.
            const double light = 0.75 + 0.35 * shade.at(x, y);
            const double texture = 12.0 * mid.at(x, y) + 7.0 * fine.at(x, y) + 5.0 * finer.at(x, y);
            double rgb[3];
            for (int c = 0; c < 3; ++c) {
                // Drawn for all three channels even when only grey is written, so both modes
                // consume the same random numbers and show the same scene.
                const double grain = 3.6 * rng.signed_unit();
                rgb[c] = base[3 * x + c] * light + texture + grain;
            }
            // Luma weights that sum to 1, so a neutral pixel keeps its level.
            if (bands == 1) rgb[0] = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
            for (int c = 0; c < bands; ++c) {
                // Light and texture can push a sample outside 8 bits; it is rounded first and then
                // clamped to 0 .. 255.
                const long v = std::lround(rgb[c]);
                img[size_t(c)].at(x, y) = int32_t(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
        }
    }
    return img;
}

bool write_pnm(const char* path, const std::vector<CoefficientPlane>& img) {
    const uint32_t w = img[0].width, h = img[0].height;
    const size_t bands = img.size();
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    // P5 is the binary grey format and P6 the binary RGB one, both followed by width, height and
    // the largest sample value.
    std::fprintf(f, "P%c\n%u %u\n255\n", bands == 1 ? '5' : '6', w, h);
    std::vector<uint8_t> row(size_t(w) * bands);
    bool ok = true;
    for (uint32_t y = 0; y < h && ok; ++y) {
        for (uint32_t x = 0; x < w; ++x)
            for (size_t b = 0; b < bands; ++b) row[x * bands + b] = uint8_t(img[b].at(x, y));
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    // fclose stands first so that the file is closed even after a failed write. Its result counts
    // too, since buffered data may fail only when flushed here.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || (std::strcmp(argv[1], "rgb") != 0 && std::strcmp(argv[1], "grey") != 0)) {
        std::fprintf(stderr, "usage: %s rgb|grey SIZE OUT.pnm OUT.vg3 [SEED]\n", argv[0]);
        return 2;
    }
    const bool rgb = std::strcmp(argv[1], "rgb") == 0;
    const long size = std::strtol(argv[2], nullptr, 10);
    // strtol returns 0 for text that is not a number, so this range check rejects that as well.
    if (size < 64 || size > 16384) {
        std::fprintf(stderr, "size must be 64 .. 16384\n");
        return 2;
    }
    const uint64_t seed = argc > 5 ? std::strtoull(argv[5], nullptr, 10) : 7;
    const std::vector<CoefficientPlane> img = make_image(uint32_t(size), rgb ? 3 : 1, seed);
    // The PNM is written first; if the VG3 file then fails, the PNM stays on disk and the exit
    // status is 1.
    if (!write_pnm(argv[3], img)) {
        std::fprintf(stderr, "cannot write %s\n", argv[3]);
        return 1;
    }
    Quillmark::fixture::TileFileOptions o;
    o.coding.levels = 5;
    o.coding.subblock_size = 64;
    o.coding.color_transform = rgb ? 4 : 1;
    o.color_space = rgb ? 10 : 1;
    if (!Quillmark::fixture::write_tile_file(argv[4], img, o)) {
        std::fprintf(stderr, "cannot write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
