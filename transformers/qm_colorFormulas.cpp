#include "qm_colorFormulas.h"

#include <cmath>

#include "qm_cmykLabTable.h"

namespace Quillmark {

namespace {

int clamp_ink(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

}  // namespace

void cmyk_to_lab(int c, int m, int y, int k, int& L, int& a, int& b)
{
    const CmykLabTable& t = cmyk_lab_table;
    const int spacing = 65536 / (t.count - 1);
    const int inks[4] = {clamp_ink(c), clamp_ink(m), clamp_ink(y), clamp_ink(k)};

    int cell[4];
    int fraction[4];
    for (int i = 0; i < 4; ++i) {
        const int value = t.input_curves[inks[i]][i];
        cell[i] = value / spacing;
        fraction[i] = value % spacing;
    }
    // Strides of one node step along cyan, magenta, yellow and black.
    static const int stride[4] = {7 * 7 * 7, 7 * 7, 7, 1};
    const int base = ((cell[0] * 7 + cell[1]) * 7 + cell[2]) * 7 + cell[3];

    int* const out[3] = {&L, &a, &b};
    for (int component = 0; component < 3; ++component) {
        const int g = t.grid[base][component];
        // Four differences of up to 65535 times fractions of up to 13106
        // overflow 32 bits; the sum is held in 64.
        int64_t s = 0;
        for (int i = 0; i < 4; ++i)
            s += static_cast<int64_t>(t.grid[base + stride[i]][component] - g) * fraction[i];
        double value = static_cast<double>(s) / spacing + g;
        if (value < 0.0) value = 0.0;
        if (value > 65535.0) value = 65535.0;
        *out[component] = nearest_curve_entry(t.output_curve, static_cast<int>(value), 255);
    }
}

int nearest_curve_entry(const uint16_t* curve, int target, int high)
{
    if (high < 1) return 0;
    int low = 0;
    // "> 1" rather than "!= 1", so that the search ends for every high.
    while (high - low > 1) {
        const int middle = (low + high) / 2;
        if (target > curve[middle])
            low = middle;
        else
            high = middle;
    }
    return (curve[high] - target < target - curve[low]) ? high : low;
}

void lab_to_rgb(int L, int a, int b, int& R, int& G, int& B)
{
    const double fy = (L * 0.39215686274509803 + 16.0) * 0.008620689655172414;
    const double fx = (a - 128.0) * 0.002 + fy;
    const double fz = fy - (b - 128.0) * 0.005;
    const double X = fx * fx * fx * 0.9505;
    const double Y = fy * fy * fy;
    const double Z = fz * fz * fz * 1.0891;
    double rgb[3] = {X * 3.5058 - Y * 1.7397 - Z * 0.544,
                     Z * 0.0352 + Y * 1.9778 - X * 1.069,
                     X * 0.0563 - Y * 0.197 + Z * 1.0501};
    int* const out[3] = {&R, &G, &B};
    for (int i = 0; i < 3; ++i) {
        double v = rgb[i];
        if (!(v > 0.0)) v = 0.0;  // NaN too
        if (v > 1.0) v = 1.0;
        *out[i] = static_cast<int>(std::pow(v, 0.45454545454545453) * 255.0);
    }
}

}  // namespace Quillmark
