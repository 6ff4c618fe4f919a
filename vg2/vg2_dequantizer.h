// Quantised integers to float coefficients, with the subtractive dither of
// band 0 removed.
#ifndef VG2_DEQUANTIZER_H
#define VG2_DEQUANTIZER_H

#include <cstdint>

#include "vg2_array2D.h"

namespace Quillmark {

// Values of |q| up to this come from a table built once per call.
constexpr int32_t DEQUANTIZER_TABLE_HALF = 45;
constexpr int32_t DEQUANTIZER_TABLE_SIZE = 2 * DEQUANTIZER_TABLE_HALF + 1;

// The step a leaf dequantises with at decode level l:
// ((1 / 1.5133282207855925^l, rounded to single precision) / gain) x step,
// rounded to single precision once at the end.
float vg2_effective_step(int32_t level, float gain, float step);

class Dequantizer {
public:
    // phases: the dither x and y phases of the subband entry, taken as
    // unsigned bytes.
    Dequantizer(bool dither, float step, uint8_t x_phase, uint8_t y_phase);

    // The reconstruction of one quantised value: 0 for 0, otherwise
    // step (|q| - 0.44) + step / 2 with q's sign, rounded to single precision.
    static float value(int32_t q, float step);
    // The 91 values for -45 .. 45, index q + 45.
    static void fill_table(float step, float table[DEQUANTIZER_TABLE_SIZE]);

    // Rewrites a one-band array holding the decoded integers (given over
    // with Array2D<int32_t>::move_to_float) in place as floats; (x, y) is
    // the position of its first sample in the subband, for the dither.
    // Dithering an array of several bands ends, once the values are
    // rewritten, in dth's Exception [4][2019].
    void dequantize(Array2D<float>& array, int32_t x, int32_t y) const;
    // From integers into floats elsewhere (a leaf's band at the sub-block's
    // place), in one pass: what the leaf decode uses.
    void dequantize_into(const int32_t* q, int32_t width, int32_t height, int32_t q_stride, float* out,
                         int32_t out_stride, int32_t x, int32_t y) const;
    // samples: width x height values a row stride apart, holding the bits of
    // the decoded 32-bit integers; rewritten in place as floats. (x, y) is
    // the position of the first sample in the subband, for the dither.
    void dequantize_samples(float* samples, int32_t width, int32_t height, int32_t stride, int32_t x,
                            int32_t y) const;
    // The same one value and one pass at a time: the plain form the table
    // and the fused dither are checked against.
    void dequantize_samples_plain(float* samples, int32_t width, int32_t height, int32_t stride, int32_t x,
                                  int32_t y) const;

    bool dither() const { return dither_; }
    float step() const { return step_; }
    uint8_t x_phase() const { return x_phase_; }
    uint8_t y_phase() const { return y_phase_; }

private:
    bool dither_;
    float step_;
    uint8_t x_phase_;
    uint8_t y_phase_;
};

// Adds sign x step x DITHER_TABLE[(y + py + r) mod 128][(x + px + k) mod 128]
// to the sample at row r and column k; (x, y) is the first sample's position
// in the subband, phases the two phase bytes (x first). Nothing happens
// without phases or with sign 0.
void dth(float* samples, int32_t width, int32_t height, int32_t stride, float step, const uint8_t* phases,
         int32_t sign, int32_t x, int32_t y);
// The same on an array, which must have one band: Exception [4][2019]
// otherwise.
void dth(Array2D<float>& array, float step, const uint8_t* phases, int32_t sign, int32_t x, int32_t y);

}  // namespace Quillmark

#endif
