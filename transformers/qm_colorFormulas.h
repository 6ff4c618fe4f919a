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

// Encoded L, a, b (each 0..255) to R, G, B (each 0..255).
void lab_to_rgb(int L, int a, int b, int& R, int& G, int& B);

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
