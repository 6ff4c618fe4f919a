/*
 * Rebuilds float coefficients from quantised integers and takes the position-dependent dither out
 * again. The array, in-place and separate-output entry points share one table-driven loop, while
 * the plain form computes each value directly and removes the dither in a second pass through dth.
 * In-place calls read each sample as integer bits and overwrite it with a float, so the same
 * samples must not be passed twice. Positions are relative to the subband, which lets separately
 * decoded blocks continue one dither pattern.
 */
#include "vg2_dequantizer.h"

#include <cmath>
#include <cstring>

#include "qm_exception.h"
#include "qm_messageIds.h"
#include "vg2_ditherTable.h"

namespace Quillmark {

namespace {

// 0.44 as a single-precision value, as the encoder's reconstruction offset.
constexpr float kOffset = 0.44f;
// Masking equals the remainder only because the table size, 128, is a power of two.
constexpr uint32_t kDitherMask = DITHER_TABLE_SIZE - 1;

// Copying the bytes reads the integer stored in a float's place without breaking the aliasing
// rules.
inline int32_t bits_of(const float* p) {
    int32_t q;
    std::memcpy(&q, p, sizeof q);
    return q;
}

// Table index of a position: 32-bit wrap-around keeps the low seven bits.
inline uint32_t dither_index(int32_t origin, uint8_t phase, int32_t offset) {
    // As 128 divides 2^32, wrapping does no harm: origin -1 with phase 0 gives 127, and 120 + 5 +
    // 10 = 135 gives 7.
    return (uint32_t(origin) + phase + uint32_t(offset)) & kDitherMask;
}

}  // namespace

float vg2_effective_step(int32_t level, float gain, float step) {
    // The scale is rounded to single precision before the division, and that rounding is part of
    // the result. At level 0 it is 1, so gain 2 and step 0.5 give 0.25.
    const float scale = float(1.0 / std::pow(1.5133282207855925, double(level)));
    return float(double(scale) / double(gain) * double(step));
}

Dequantizer::Dequantizer(bool dither, float step, uint8_t x_phase, uint8_t y_phase)
    : dither_(dither), step_(step), x_phase_(x_phase), y_phase_(y_phase) {}

float Dequantizer::value(int32_t q, float step) {
    if (q == 0) return 0.0f;
    // Half the step is rounded to single precision, the rest stays in double until the final cast.
    // With step 2, q = 3 gives 1 + 2 x 2.56 = 6.12 and q = -3 gives about -6.12.
    const double half = float(step / 2);
    if (q < 0) return float(double(step) * (double(q) + kOffset) - half);
    return float(half + double(step) * (double(q) - kOffset));
}

void Dequantizer::fill_table(float step, float table[DEQUANTIZER_TABLE_SIZE]) {
    for (int32_t q = -DEQUANTIZER_TABLE_HALF; q <= DEQUANTIZER_TABLE_HALF; ++q)
        table[q + DEQUANTIZER_TABLE_HALF] = value(q, step);
}

namespace {

// The table path: one lookup for -45 <= q <= 45, the dither subtracted in
// the same pass. load(r, k) gives q; store(r, k, v) puts the result.
template <class Load, class Store>
void dequantize_fast(const Dequantizer& d, int32_t width, int32_t height, int32_t x, int32_t y, Load load,
                     Store store) {
    if (width <= 0 || height <= 0) return;
    const float step = d.step();
    // The input is not even loaded here; every output becomes zero, with no dither.
    if (step == 0.0f) {
        for (int32_t r = 0; r < height; ++r)
            for (int32_t k = 0; k < width; ++k) store(r, k, 0.0f);
        return;
    }
    float table[DEQUANTIZER_TABLE_SIZE];
    Dequantizer::fill_table(step, table);
    // Pointing at the entry for 0 lets a signed q index directly, from -45 at the table's start to
    // 45 at its end.
    const float* centre = table + DEQUANTIZER_TABLE_HALF;
    const float minus_step = -step;
    const uint32_t column = dither_index(x, d.x_phase(), 0);
    for (int32_t r = 0; r < height; ++r) {
        const float* dither_row = d.dither() ? DITHER_TABLE[dither_index(y, d.y_phase(), r)] : nullptr;
        for (int32_t k = 0; k < width; ++k) {
            // Loaded before the store, since both may address the same sample. Outside the table,
            // q = 46 gives 91 and q = -46 wraps to 4294967295; neither is below 91, so value()
            // computes them.
            const int32_t q = load(r, k);
            // Unsigned compare: one branch for -45 <= q <= 45.
            float v = uint32_t(q) + uint32_t(DEQUANTIZER_TABLE_HALF) < uint32_t(DEQUANTIZER_TABLE_SIZE)
                          ? centre[q]
                          : Dequantizer::value(q, step);
            // Zero coefficients are shifted too: with step 2 and a dither of 0.25, a 0 becomes
            // -0.5.
            if (dither_row) v += minus_step * dither_row[(column + uint32_t(k)) & kDitherMask];
            store(r, k, v);
        }
    }
}

}  // namespace

void Dequantizer::dequantize(Array2D<float>& array, int32_t x, int32_t y) const {
    // The dither belongs to one band: with several, the values are rewritten
    // undithered and dth refuses the array.
    const bool several = dither_ && array.band_count() != 1;
    const Dequantizer undithered(false, step_, x_phase_, y_phase_);
    for (int32_t b = 0; b < array.band_count(); ++b)
        if (float* samples = array.band(b))
            (several ? undithered : *this)
                .dequantize_samples(samples, array.width(), array.height(), array.row_stride(), x, y);
    // An array with no bands counts as several and is refused as well; a zero step leaves the
    // zeros and raises nothing.
    if (several && step_ != 0.0f) {
        const uint8_t phases[2] = {x_phase_, y_phase_};
        dth(array, step_, phases, -1, x, y);
    }
}

void Dequantizer::dequantize_into(const int32_t* q, int32_t width, int32_t height, int32_t q_stride, float* out,
                                  int32_t out_stride, int32_t x, int32_t y) const {
    // Strides count samples, not bytes, and the row offset is computed in 64 bits so that large
    // arrays do not overflow it.
    dequantize_fast(
        *this, width, height, x, y, [&](int32_t r, int32_t k) { return q[int64_t(r) * q_stride + k]; },
        [&](int32_t r, int32_t k, float v) { out[int64_t(r) * out_stride + k] = v; });
}

void Dequantizer::dequantize_samples(float* samples, int32_t width, int32_t height, int32_t stride, int32_t x,
                                     int32_t y) const {
    dequantize_fast(
        *this, width, height, x, y, [&](int32_t r, int32_t k) { return bits_of(samples + int64_t(r) * stride + k); },
        [&](int32_t r, int32_t k, float v) { samples[int64_t(r) * stride + k] = v; });
}

void Dequantizer::dequantize_samples_plain(float* samples, int32_t width, int32_t height, int32_t stride,
                                           int32_t x, int32_t y) const {
    if (width <= 0 || height <= 0) return;
    for (int32_t r = 0; r < height; ++r)
        for (int32_t k = 0; k < width; ++k) {
            float* p = samples + int64_t(r) * stride + k;
            *p = step_ == 0.0f ? 0.0f : value(bits_of(p), step_);
        }
    // The dither can be removed only after the loop has turned all the integer bits into floats.
    if (step_ == 0.0f || !dither_) return;
    const uint8_t phases[2] = {x_phase_, y_phase_};
    dth(samples, width, height, stride, step_, phases, -1, x, y);
}

void dth(Array2D<float>& array, float step, const uint8_t* phases, int32_t sign, int32_t x, int32_t y) {
    if (array.band_count() != 1) throw Exception(message_text(kMsgDthError1));
    // A band without samples is passed over silently.
    if (float* samples = array.band(0))
        dth(samples, array.width(), array.height(), array.row_stride(), step, phases, sign, x, y);
}

void dth(float* samples, int32_t width, int32_t height, int32_t stride, float step, const uint8_t* phases,
         int32_t sign, int32_t x, int32_t y) {
    if (!phases || sign == 0 || width <= 0 || height <= 0) return;
    // Negating the step turns adding the dither into removing it.
    if (sign == -1) step = -step;
    for (int32_t r = 0; r < height; ++r) {
        // The second phase byte selects the table row and the first the column: y = 126 with phase
        // 1 at r = 3 uses row 130 mod 128 = 2.
        const float* dither_row = DITHER_TABLE[dither_index(y, phases[1], r)];
        float* row = samples + int64_t(r) * stride;
        for (int32_t k = 0; k < width; ++k) row[k] += step * dither_row[dither_index(x, phases[0], k)];
    }
}

}  // namespace Quillmark
