// Test-side 9/7 wavelet of second-generation files: the forward analysis
// that the decoder's synthesis reverses (same lifting constants, same
// whole-sample symmetric extension, no final scaling), and a plain
// whole-line and whole-image inverse to compare the decoder's windowed
// synthesis against. Written apart from the decoder: each lifting step runs
// over the whole line with the extension applied per step.
#ifndef WAVELET97_FORWARD_H
#define WAVELET97_FORWARD_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quillmark {
namespace fixture {

struct FloatPlane {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<float> data;

    FloatPlane() {}
    FloatPlane(int32_t w, int32_t h) : width(w), height(h), data(size_t(w) * size_t(h), 0.0f) {}
    float& at(int32_t x, int32_t y) { return data[size_t(y) * size_t(width) + size_t(x)]; }
    float at(int32_t x, int32_t y) const { return data[size_t(y) * size_t(width) + size_t(x)]; }
};

// The four lifting constants, taken from their single-precision bits.
float wavelet97_delta();
float wavelet97_gamma();
float wavelet97_beta();
float wavelet97_alpha();

// n samples in; ceil(n / 2) low-pass (even samples) and floor(n / 2)
// high-pass (odd samples) coefficients out.
void forward97_line(const float* x, int32_t n, float* low, float* high);
void inverse97_line(const float* low, const float* high, int32_t n, float* x);

// One level: every row split into its x halves, then every column of each
// half into its y halves. ll low in both, hl high in x, lh high in y, hh
// high in both.
void forward97_level(const FloatPlane& in, FloatPlane& ll, FloatPlane& hl, FloatPlane& lh,
                     FloatPlane& hh);
// The inverse in the decoder's order: columns first, then rows.
FloatPlane inverse97_level(const FloatPlane& ll, const FloatPlane& hl, const FloatPlane& lh,
                           const FloatPlane& hh);

// A decomposition in the order of the file's directory: subbands[0] is the
// low-pass band of the coarsest level, then for each level from the
// coarsest to the finest its hl, lh and hh bands.
struct Wavelet97Pyramid {
    int32_t width = 0;
    int32_t height = 0;
    int32_t levels = 0;
    std::vector<FloatPlane> subbands;
};

// Directory index of a level's band: level 1 is the finest, levels the
// coarsest; kind 0 hl, 1 lh, 2 hh.
int32_t wavelet97_entry(int32_t levels, int32_t level, int32_t kind);

Wavelet97Pyramid forward97_pyramid(const FloatPlane& image, int32_t levels);
// The image at a level (0 the full size, levels the coarsest low band).
FloatPlane inverse97_pyramid(const Wavelet97Pyramid& pyramid, int32_t level = 0);

}  // namespace fixture
}  // namespace Quillmark

#endif
