// CMYK to RGB through the colour table: CMYK -> encoded L, a, b -> RGB.
// All 8-bit; the routines keep no state.
#ifndef QM_COLOR_FORMULAS_H
#define QM_COLOR_FORMULAS_H

#include <cstdint>

namespace Quillmark {

// Inks c, m, y, k each 0..255 (checked: values outside are clamped, so the
// table is never read out of bounds). Writes encoded L, a, b, each 0..255.
void cmyk_to_lab(int c, int m, int y, int k, int& L, int& a, int& b);

// Index in 0..high of the entry of an ascending curve nearest to target;
// the lower index wins a tie. high below 1 gives 0.
int nearest_curve_entry(const uint16_t* curve, int target, int high);

// nearest_curve_entry on the table's output curve (high 255), answered by a
// per-256-targets index built from that search at first use; same result
// for every target.
int nearest_output_entry(int target);

// Encoded L, a, b (each 0..255) to R, G, B (each 0..255).
void lab_to_rgb(int L, int a, int b, int& R, int& G, int& B);

// The same through pow; lab_to_rgb gives its results without calling pow.
void lab_to_rgb_plain(int L, int a, int b, int& R, int& G, int& B);

// A linear RGB value to 8 bits: clamped to 0..1 (NaN as 0), gamma 1/2.2,
// times 255, truncated. The plain form calls pow; the fast form counts the
// thresholds it reaches. Both give the same value for every double.
int gamma_encode_plain(double v);
int gamma_encode(double v);

// Threshold k (1..255) is the least double v with gamma_encode_plain(v) >= k;
// entry 0 is 0. Found once by bisection on gamma_encode_plain.
const double* gamma_encode_thresholds();

// An ink sample brought into the table's 0..255: truncated toward zero and
// clamped; NaN counts as 0.
inline int table_ink(uint8_t v) { return v; }
inline int table_ink(float v)
{
    if (!(v > 0.0f)) return 0;  // NaN too
    if (v >= 255.0f) return 255;
    return static_cast<int>(v);
}

}  // namespace Quillmark

#endif
