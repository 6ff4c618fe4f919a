#include "qm_colorFormulas.h"

#include <cmath>
#include <cstring>

#include "qm_cmykLabTable.h"

namespace Quillmark {

namespace {

int clamp_ink(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// For each run of 256 targets, the plain search's answer at its start and
// the first target where the answer rises by one (65536: none). A curve
// whose answers rise more than once within a run is not indexed: exact is
// then false and every call takes the search.
struct OutputCurveIndex {
    uint8_t first[256];
    int32_t rise[256];
    bool exact;
};

OutputCurveIndex build_output_curve_index()
{
    const uint16_t* curve = cmyk_lab_table.output_curve;
    OutputCurveIndex index{};
    index.exact = true;
    for (int run = 0; run < 256; ++run) {
        const int start = run << 8;
        const int first = nearest_curve_entry(curve, start, 255);
        index.first[run] = static_cast<uint8_t>(first);
        index.rise[run] = 65536;
        for (int target = start; target < start + 256; ++target) {
            const int entry = nearest_curve_entry(curve, target, 255);
            if (entry == first + 1 && index.rise[run] == 65536)
                index.rise[run] = target;
            else if (entry != (index.rise[run] == 65536 ? first : first + 1))
                index.exact = false;
        }
    }
    return index;
}

// Runs of doubles by their top bits (sign, exponent, 6 mantissa bits): 64
// per octave from 2^-18, below the first threshold, up to 2. The first run
// also takes everything below it, the last everything above.
constexpr int kGammaRunShift = 14;  // of the upper 32 bits
constexpr int kGammaFirstRun = (1023 - 18) << 6;
constexpr int kGammaRuns = 19 << 6;

// value[1..255] ascend; 256 and 257 are NaN, which no value reaches. first[r]
// is the count of thresholds at or below the start of run r. indexed is true
// when every run holds at most two thresholds past its start, so two steps
// finish the count; else the whole search runs.
struct GammaThresholds {
    double value[258];
    uint8_t first[kGammaRuns];
    bool indexed;
};

int gamma_run(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int run = static_cast<int>(static_cast<uint32_t>(bits >> 32) >> kGammaRunShift) -
                    kGammaFirstRun;
    return run < 0 ? 0 : (run >= kGammaRuns ? kGammaRuns - 1 : run);
}

double double_from_bits(uint64_t bits)
{
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Non-negative doubles order as their bit patterns, so the least v in
// (0, 1] reaching k is found by bisection on the bits.
GammaThresholds find_gamma_thresholds()
{
    GammaThresholds t{};
    uint64_t one_bits;
    const double one = 1.0;
    std::memcpy(&one_bits, &one, sizeof one_bits);
    for (int k = 1; k < 256; ++k) {
        uint64_t low = 0, high = one_bits;  // reaches k at high, not at low
        while (high - low > 1) {
            const uint64_t middle = low + (high - low) / 2;
            if (gamma_encode_plain(double_from_bits(middle)) >= k)
                high = middle;
            else
                low = middle;
        }
        t.value[k] = double_from_bits(high);
    }
    t.value[256] = t.value[257] = std::nan("");

    t.indexed = true;
    for (int k = 2; k < 256; ++k)
        if (!(t.value[k] > t.value[k - 1])) t.indexed = false;
    int reached = 0;  // thresholds at or below the current run's start
    for (int run = 0; run < kGammaRuns; ++run) {
        if (run > 0) {
            const double start = double_from_bits(
                static_cast<uint64_t>(static_cast<uint32_t>(kGammaFirstRun + run) << kGammaRunShift)
                << 32);
            while (reached < 255 && t.value[reached + 1] <= start) ++reached;
        }
        t.first[run] = static_cast<uint8_t>(reached);
        int inside = 0;
        while (reached + inside < 255 && gamma_run(t.value[reached + inside + 1]) == run) ++inside;
        if (inside > 2) t.indexed = false;
    }
    return t;
}

const GammaThresholds& gamma_thresholds()
{
    static const GammaThresholds thresholds = find_gamma_thresholds();
    return thresholds;
}

// Shared by both paths so that they see the same linear values.
void lab_to_linear(int L, int a, int b, double rgb[3])
{
    const double fy = (L * 0.39215686274509803 + 16.0) * 0.008620689655172414;
    const double fx = (a - 128.0) * 0.002 + fy;
    const double fz = fy - (b - 128.0) * 0.005;
    const double X = fx * fx * fx * 0.9505;
    const double Y = fy * fy * fy;
    const double Z = fz * fz * fz * 1.0891;
    rgb[0] = X * 3.5058 - Y * 1.7397 - Z * 0.544;
    rgb[1] = Z * 0.0352 + Y * 1.9778 - X * 1.069;
    rgb[2] = X * 0.0563 - Y * 0.197 + Z * 1.0501;
}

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
        // overflow 32 bits. The sum is held in double, where every product
        // and partial sum is an integer below 2^53 and so exact, as in int64,
        // but with no 64-bit integer conversion on 32-bit x86.
        double s = 0.0;
        for (int i = 0; i < 4; ++i)
            s += static_cast<double>(t.grid[base + stride[i]][component] - g) * fraction[i];
        double value = s / spacing + g;
        if (value < 0.0) value = 0.0;
        if (value > 65535.0) value = 65535.0;
        *out[component] = nearest_output_entry(static_cast<int>(value));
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

int nearest_output_entry(int target)
{
    static const OutputCurveIndex index = build_output_curve_index();
    if (!index.exact || static_cast<unsigned>(target) > 65535u)
        return nearest_curve_entry(cmyk_lab_table.output_curve, target, 255);
    const int run = target >> 8;
    return index.first[run] + (target >= index.rise[run] ? 1 : 0);
}

int gamma_encode_plain(double v)
{
    if (!(v > 0.0)) v = 0.0;  // NaN too
    if (v > 1.0) v = 1.0;
    return static_cast<int>(std::pow(v, 0.45454545454545453) * 255.0);
}

// Counts the thresholds v reaches, with no branches on the data: from the
// count at the start of v's run, two steps. NaN and values not above 0
// reach none, as the plain form makes them 0.
int gamma_encode(double v)
{
    const GammaThresholds& g = gamma_thresholds();
    const double* t = g.value;
    int k = 0;
    if (g.indexed) {
        k = g.first[gamma_run(v)];
        k += (v >= t[k + 1]) ? 1 : 0;
        k += (v >= t[k + 1]) ? 1 : 0;
    } else {
        for (int step = 128; step > 0; step >>= 1)
            k += (v >= t[k + step]) ? step : 0;
    }
    return v > 0.0 ? k : 0;
}

const double* gamma_encode_thresholds() { return gamma_thresholds().value; }

void lab_to_rgb(int L, int a, int b, int& R, int& G, int& B)
{
    double rgb[3];
    lab_to_linear(L, a, b, rgb);
    R = gamma_encode(rgb[0]);
    G = gamma_encode(rgb[1]);
    B = gamma_encode(rgb[2]);
}

void lab_to_rgb_plain(int L, int a, int b, int& R, int& G, int& B)
{
    double rgb[3];
    lab_to_linear(L, a, b, rgb);
    R = gamma_encode_plain(rgb[0]);
    G = gamma_encode_plain(rgb[1]);
    B = gamma_encode_plain(rgb[2]);
}

}  // namespace Quillmark
