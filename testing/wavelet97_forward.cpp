/*
 * Splits float planes into 9/7 subbands by four lifting steps per line and rebuilds them by
 * running those steps backwards with opposite signs. A level splits rows and then columns, and its
 * inverse joins columns and then rows. The pyramid functions chain levels through the low band,
 * and both find a level's bands through wavelet97_entry. Lines of one sample are copied, because
 * the mirroring in the lifting steps needs at least two.
 */
#include "wavelet97_forward.h"

#include <cstring>

namespace Quillmark {
namespace fixture {

namespace {

// Copies the bit pattern, so the constant is exact and does not depend on how a decimal literal is
// rounded.
float from_bits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Whole-sample symmetric reflection into 0 .. n - 1 (n >= 2).
int32_t reflect(int32_t p, int32_t n) {
    while (p < 0 || p >= n) p = p < 0 ? -p : 2 * (n - 1) - p;
    return p;
}

// y[p] += factor * (y[p - 1] + y[p + 1]) for every p of the given parity;
// the neighbours have the other parity, so the step can run in place.
void lift(std::vector<float>& y, int32_t parity, float factor) {
    const int32_t n = int32_t(y.size());
    for (int32_t p = parity; p < n; p += 2)
        y[size_t(p)] = y[size_t(p)] + factor * (y[size_t(reflect(p - 1, n))] +
                                                 y[size_t(reflect(p + 1, n))]);
}

// Reverses lift for the same parity and factor, as the neighbours it reads were not changed by
// that step. Float rounding can still leave a difference in the last bits, so comparisons need a
// tolerance.
void lift_sub(std::vector<float>& y, int32_t parity, float factor) {
    const int32_t n = int32_t(y.size());
    for (int32_t p = parity; p < n; p += 2)
        y[size_t(p)] = y[size_t(p)] - factor * (y[size_t(reflect(p - 1, n))] +
                                                 y[size_t(reflect(p + 1, n))]);
}

// An odd length gives the extra sample to the low half: 5 splits into 3 and 2.
int32_t low_size(int32_t n) { return (n + 1) / 2; }
int32_t high_size(int32_t n) { return n / 2; }

}  // namespace

float wavelet97_delta() { return from_bits(0x3EE31354u); }
float wavelet97_gamma() { return from_bits(0x3F620676u); }
float wavelet97_beta() { return from_bits(0x3D5901AEu); }
float wavelet97_alpha() { return from_bits(0x3FCB0674u); }

void forward97_line(const float* x, int32_t n, float* low, float* high) {
    if (n == 1) {
        low[0] = x[0];
        return;
    }
    std::vector<float> y(x, x + n);
    // Each step reads what the previous one wrote to the other parity, so the order of these four
    // calls is part of the transform.
    lift_sub(y, 1, wavelet97_alpha());
    lift_sub(y, 0, wavelet97_beta());
    lift(y, 1, wavelet97_gamma());
    lift(y, 0, wavelet97_delta());
    // Even positions go to low and odd ones to high, both packed: for n = 5, low takes 0, 2, 4 and
    // high takes 1, 3.
    for (int32_t p = 0; p < n; ++p) (p & 1 ? high[p / 2] : low[p / 2]) = y[size_t(p)];
}

void inverse97_line(const float* low, const float* high, int32_t n, float* x) {
    if (n == 1) {
        x[0] = low[0];
        return;
    }
    std::vector<float> y(static_cast<size_t>(n));
    for (int32_t p = 0; p < n; ++p) y[size_t(p)] = p & 1 ? high[p / 2] : low[p / 2];
    // The last forward step is undone first. Each call has the parity and factor of its forward
    // partner with the sign turned round.
    lift_sub(y, 0, wavelet97_delta());
    lift_sub(y, 1, wavelet97_gamma());
    lift(y, 0, wavelet97_beta());
    lift(y, 1, wavelet97_alpha());
    std::memcpy(x, y.data(), sizeof(float) * size_t(n));
}

void forward97_level(const FloatPlane& in, FloatPlane& ll, FloatPlane& hl, FloatPlane& lh,
                     FloatPlane& hh) {
    const int32_t w = in.width, h = in.height;
    // hl_rows and hh_rows are row counts: the first is the height of ll and hl, the second that of
    // lh and hh.
    const int32_t wl = low_size(w), wh = high_size(w), hl_rows = low_size(h), hh_rows = high_size(h);
    FloatPlane xlow(wl, h), xhigh(wh, h);
    // One spare entry keeps the buffers non-empty even when a dimension of 1 leaves no high half.
    std::vector<float> lo(size_t(wl) + 1), hi(size_t(wh) + 1);
    for (int32_t y = 0; y < h; ++y) {
        forward97_line(&in.data[size_t(y) * size_t(w)], w, lo.data(), hi.data());
        for (int32_t x = 0; x < wl; ++x) xlow.at(x, y) = lo[size_t(x)];
        for (int32_t x = 0; x < wh; ++x) xhigh.at(x, y) = hi[size_t(x)];
    }
    ll = FloatPlane(wl, hl_rows);
    lh = FloatPlane(wl, hh_rows);
    hl = FloatPlane(wh, hl_rows);
    hh = FloatPlane(wh, hh_rows);
    std::vector<float> column(static_cast<size_t>(h)), clo(size_t(hl_rows) + 1),
        chi(size_t(hh_rows) + 1);
    // Gathers each column into a contiguous line, splits it and scatters the halves. The scratch
    // buffers are shared by both calls and overwritten for each column.
    auto split_columns = [&](const FloatPlane& half, FloatPlane& low_out, FloatPlane& high_out) {
        for (int32_t x = 0; x < half.width; ++x) {
            for (int32_t y = 0; y < h; ++y) column[size_t(y)] = half.at(x, y);
            forward97_line(column.data(), h, clo.data(), chi.data());
            for (int32_t y = 0; y < hl_rows; ++y) low_out.at(x, y) = clo[size_t(y)];
            for (int32_t y = 0; y < hh_rows; ++y) high_out.at(x, y) = chi[size_t(y)];
        }
    };
    split_columns(xlow, ll, lh);
    split_columns(xhigh, hl, hh);
}

FloatPlane inverse97_level(const FloatPlane& ll, const FloatPlane& hl, const FloatPlane& lh,
                           const FloatPlane& hh) {
    // The full size follows from the halves, so odd sizes come back right: widths 3 and 2 give 5.
    const int32_t w = ll.width + hl.width, h = ll.height + lh.height;
    FloatPlane xlow(ll.width, h), xhigh(hl.width, h), out(w, h);
    // lo and hi have the full height, more than either half fills; line is long enough for a row
    // or a column.
    std::vector<float> lo(static_cast<size_t>(h)), hi(static_cast<size_t>(h)),
        line(static_cast<size_t>(h > w ? h : w));
    auto join_columns = [&](const FloatPlane& low_in, const FloatPlane& high_in, FloatPlane& half) {
        for (int32_t x = 0; x < half.width; ++x) {
            for (int32_t y = 0; y < low_in.height; ++y) lo[size_t(y)] = low_in.at(x, y);
            for (int32_t y = 0; y < high_in.height; ++y) hi[size_t(y)] = high_in.at(x, y);
            inverse97_line(lo.data(), hi.data(), h, line.data());
            for (int32_t y = 0; y < h; ++y) half.at(x, y) = line[size_t(y)];
        }
    };
    // ll and lh share the low x half, hl and hh the high one, so each pair rebuilds one half-width
    // plane before the rows are joined.
    join_columns(ll, lh, xlow);
    join_columns(hl, hh, xhigh);
    std::vector<float> rlo(static_cast<size_t>(w)), rhi(static_cast<size_t>(w));
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < xlow.width; ++x) rlo[size_t(x)] = xlow.at(x, y);
        for (int32_t x = 0; x < xhigh.width; ++x) rhi[size_t(x)] = xhigh.at(x, y);
        inverse97_line(rlo.data(), rhi.data(), w, &out.data[size_t(y) * size_t(w)]);
    }
    return out;
}

int32_t wavelet97_entry(int32_t levels, int32_t level, int32_t kind) {
    // With 3 levels, hl of level 3 is entry 1 and hh of level 1 is 1 + 6 + 2 = 9, the last of the
    // 10 entries.
    return 1 + 3 * (levels - level) + kind;
}

Wavelet97Pyramid forward97_pyramid(const FloatPlane& image, int32_t levels) {
    Wavelet97Pyramid p;
    p.width = image.width;
    p.height = image.height;
    p.levels = levels;
    p.subbands.resize(size_t(3 * levels + 1));
    FloatPlane current = image;
    for (int32_t level = 1; level <= levels; ++level) {
        FloatPlane ll, hl, lh, hh;
        forward97_level(current, ll, hl, lh, hh);
        p.subbands[size_t(wavelet97_entry(levels, level, 0))] = hl;
        p.subbands[size_t(wavelet97_entry(levels, level, 1))] = lh;
        p.subbands[size_t(wavelet97_entry(levels, level, 2))] = hh;
        current = ll;
    }
    // What remains after the last split is the coarsest low band; with no levels it is the image
    // itself.
    p.subbands[0] = current;
    return p;
}

FloatPlane inverse97_pyramid(const Wavelet97Pyramid& pyramid, int32_t level) {
    FloatPlane current = pyramid.subbands[0];
    // Goes from the coarsest level down and stops before undoing the requested one: of 3 levels,
    // level 1 undoes 3 and 2. A level equal to pyramid.levels returns subbands[0] unchanged.
    for (int32_t l = pyramid.levels; l > level; --l)
        current = inverse97_level(current,
                                  pyramid.subbands[size_t(wavelet97_entry(pyramid.levels, l, 0))],
                                  pyramid.subbands[size_t(wavelet97_entry(pyramid.levels, l, 1))],
                                  pyramid.subbands[size_t(wavelet97_entry(pyramid.levels, l, 2))]);
    return current;
}

}  // namespace fixture
}  // namespace Quillmark
