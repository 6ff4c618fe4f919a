// The per-pixel conversions of the transformers. Each functor is a class
// template over the destination and source sample types (uint8_t, uint16_t,
// float); setup is virtual and runs once per transform, convert is inline and
// non-virtual and runs once per pixel. The colour-space conversions share
// one set-up (SpaceConversion), driven by their row of kConversionSides.
#ifndef QM_PIXEL_FUNCTORS_H
#define QM_PIXEL_FUNCTORS_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "qm_colorFormulas.h"
#include "qm_rangeMapper.h"
#include "qm_yiqRowKernel.h"

namespace Quillmark {

// What a conversion asks of one side: its colour-space code and the bands
// it reads there. ANY_COLOR_SPACE takes any code (the registry pairs the
// spaces) but asks for a sample per pixel.
constexpr int32_t ANY_COLOR_SPACE = -2;

struct ConversionSide {
    int32_t space;
    int32_t bands;
};

struct ConversionSides {
    ConversionSide source;
    ConversionSide destination;
};

enum ColorConversion : int {
    CONVERSION_CMYK_TO_RGB,
    CONVERSION_CMYK_TO_RGBK,
    CONVERSION_RGB_TO_CMYK,
    CONVERSION_RGB_TO_GRAYSCALE,
    CONVERSION_YIQ_TO_RGB,
    CONVERSION_RGB_TO_YIQ,
    CONVERSION_CMYK_TO_YIQK,
    CONVERSION_YIQK_TO_CMYK,
    CONVERSION_YIQK_TO_RGB,
    CONVERSION_GRAYSCALE_TO_RGB
};

// One row per ColorConversion, in its order. A code alone would let a
// "CMYK" format of three bands through, and the conversion would then read
// a band order entry that does not exist: the band counts are checked too.
constexpr ConversionSides kConversionSides[] = {
    // source                  destination
    {{COLOR_SPACE_CMYK, 4},    {COLOR_SPACE_RGB, 3}},   // CMYK to RGB
    {{COLOR_SPACE_CMYK, 4},    {COLOR_SPACE_RGBK, 4}},  // CMYK to RGBK
    {{COLOR_SPACE_RGB, 3},     {COLOR_SPACE_CMYK, 4}},  // RGB to CMYK
    {{ANY_COLOR_SPACE, 3},     {ANY_COLOR_SPACE, 0}},   // RGB to grayscale
    {{COLOR_SPACE_YIQ, 3},     {COLOR_SPACE_RGB, 3}},   // YIQ to RGB
    {{COLOR_SPACE_RGB, 3},     {COLOR_SPACE_YIQ, 3}},   // RGB to YIQ
    {{COLOR_SPACE_CMYK, 4},    {COLOR_SPACE_YIQK, 4}},  // CMYK to YIQK
    {{COLOR_SPACE_YIQK, 4},    {COLOR_SPACE_CMYK, 4}},  // YIQK to CMYK
    {{COLOR_SPACE_YIQK, 4},    {COLOR_SPACE_RGB, 3}},   // YIQK to RGB (its stages read the bands)
    {{ANY_COLOR_SPACE, 0},     {ANY_COLOR_SPACE, 3}},   // grayscale to RGB
};
static_assert(sizeof kConversionSides / sizeof kConversionSides[0] ==
                  CONVERSION_GRAYSCALE_TO_RGB + 1,
              "a row per conversion");

namespace functor_detail {

template <typename S>
using source_value_t = typename SampleTraits<S>::value_type;

// A formula value on its way to map_sample or a clamp: truncated toward zero
// (saturating) for integer sources, unchanged for float sources.
template <typename S>
inline source_value_t<S> formula_value(double v)
{
    if constexpr (SampleTraits<S>::is_float)
        return saturating_float(v);
    else
        return saturating_trunc_int(v);
}

template <typename S>
inline source_value_t<S> raw(S v)
{
    return static_cast<source_value_t<S>>(v);
}

// Full ink of a side for the YIQK conversions: its highest whole sample,
// 2^b - 1 for b bits. A float range runs to 2^b, one past that sample, so
// 8-bit inks are full at 255 on either kind of side.
template <typename S>
inline double full_ink(const SampleRange<S>& r)
{
    if constexpr (SampleTraits<S>::is_float)
        return static_cast<double>(r.max) - 1.0;
    else
        return static_cast<double>(r.max);
}

template <typename T>
inline T least(T a, T b, T c)
{
    T r = a < b ? a : b;
    return c < r ? c : r;
}

// The six YIQ-to-RGB coefficients: single-precision values nearest to
// 1225/1296, 205/324, -125/432, -65/108, -475/432 and 185/108.
constexpr float yiq_coefficients[6] = {0.94521606f, 0.63271606f, -0.28935185f,
                                       -0.60185188f, -1.09953701f, 1.71296299f};

// The colour-table converters: an 8-bit destination from 8-bit or float inks.
template <typename D, typename S>
constexpr bool uses_cmyk_table =
    std::is_same<D, uint8_t>::value && !std::is_same<S, uint16_t>::value;

// For each colour-space band a conversion reads on a side, the sample
// position within a pixel of that side; identity until set up. A side read
// only at its one sample has none.
template <int N>
struct DestinationBandIndices {
    int destination_bands[N];
    DestinationBandIndices()
    {
        for (int i = 0; i < N; ++i) destination_bands[i] = i;
    }
};
template <>
struct DestinationBandIndices<0> {};

template <int N>
struct SourceBandIndices {
    int source_bands[N];
    SourceBandIndices()
    {
        for (int i = 0; i < N; ++i) source_bands[i] = i;
    }
};
template <>
struct SourceBandIndices<0> {};

// The YIQ conversions' copy of yiq_coefficients.
struct YiqCoefficients {
    float coefficients[6] = {yiq_coefficients[0], yiq_coefficients[1], yiq_coefficients[2],
                             yiq_coefficients[3], yiq_coefficients[4], yiq_coefficients[5]};
};

// Raises "[4][2428]" for a side that does not meet its row.
void check_sides(const ConversionSides& row, const PixelProperties& destination,
                 const PixelProperties& source);
// The first count entries of the side's band order.
void take_band_order(int* indices, int count, const PixelProperties& p);

}  // namespace functor_detail

// The set-up every colour-space conversion shares: the ranges from the
// sample bits, both sides checked against the conversion's row, then their
// band orders taken as the indices convert reads.
template <typename D, typename S, ColorConversion C>
class SpaceConversion
    : public RangeMapper<D, S>,
      public functor_detail::DestinationBandIndices<kConversionSides[C].destination.bands>,
      public functor_detail::SourceBandIndices<kConversionSides[C].source.bands> {
public:
    void setup(const PixelProperties& destination, const PixelProperties& source) override
    {
        this->setup_ranges(destination, source);
        take_sides(destination, source);
    }

protected:
    // What setup does after the ranges.
    void take_sides(const PixelProperties& destination, const PixelProperties& source)
    {
        constexpr ConversionSides row = kConversionSides[C];
        functor_detail::check_sides(row, destination, source);
        if constexpr (row.destination.bands > 0)
            functor_detail::take_band_order(this->destination_bands, row.destination.bands,
                                            this->destination_properties);
        if constexpr (row.source.bands > 0)
            functor_detail::take_band_order(this->source_bands, row.source.bands,
                                            this->source_properties);
    }
};

template <typename D, typename S>
class CmykToRgbFunctor : public SpaceConversion<D, S, CONVERSION_CMYK_TO_RGB> {
public:
    void setup(const PixelProperties& destination, const PixelProperties& source) override;

    void convert(D* d, const S* s) const
    {
        using namespace functor_detail;
        if constexpr (uses_cmyk_table<D, S>) {
            // The table's RGB is clamped into the destination range, not scaled.
            int L, a, b, R, G, B;
            const int* sb = this->source_bands;
            cmyk_to_lab(scaled_ink(s[sb[0]]), scaled_ink(s[sb[1]]), scaled_ink(s[sb[2]]),
                        scaled_ink(s[sb[3]]), L, a, b);
            lab_to_rgb(L, a, b, R, G, B);
            d[this->destination_bands[0]] = this->destination_range.clamp(R);
            d[this->destination_bands[1]] = this->destination_range.clamp(G);
            d[this->destination_bands[2]] = this->destination_range.clamp(B);
        } else {
            // Computed against the source's full-ink value, then mapped.
            const double max = static_cast<double>(this->source_range.max);
            const double k = static_cast<double>(s[this->source_bands[3]]);
            const double t = max > 0.0 ? 1.0 - k / max : 0.0;
            for (int i = 0; i < 3; ++i) {
                const double ink = static_cast<double>(s[this->source_bands[i]]);
                const double v = ((max - (k + ink) * 0.5) + (max - (k + t * ink))) * 0.5;
                d[this->destination_bands[i]] = this->map_sample(formula_value<S>(v));
            }
        }
    }

private:
    // Float inks of b bits reach the table scaled by 2^(8-b), 1 for 8 bits,
    // so 12-bit strips do not saturate; 8-bit samples go in as they are.
    int scaled_ink(uint8_t v) const { return table_ink(v); }
    int scaled_ink(float v) const { return table_ink(v * ink_scale_); }

    // 256 / extent of the source range as set up, before any window.
    float ink_scale_ = 1.0f;
};

template <typename D, typename S>
class CmykToRgbkFunctor : public SpaceConversion<D, S, CONVERSION_CMYK_TO_RGBK> {
public:
    void convert(D* d, const S* s) const
    {
        using namespace functor_detail;
        const double max = static_cast<double>(this->source_range.max);
        const double k = static_cast<double>(s[this->source_bands[3]]);
        for (int i = 0; i < 3; ++i) {
            const double v = max - (static_cast<double>(s[this->source_bands[i]]) + k) * 0.5;
            d[this->destination_bands[i]] = this->map_sample(formula_value<S>(v));
        }
        d[this->destination_bands[3]] = this->map_sample(
            raw<S>(least(s[this->source_bands[0]], s[this->source_bands[1]],
                         s[this->source_bands[2]])));
    }
};

template <typename D, typename S>
class RgbToCmykFunctor : public SpaceConversion<D, S, CONVERSION_RGB_TO_CMYK> {
public:
    void convert(D* d, const S* s) const
    {
        using namespace functor_detail;
        using V = source_value_t<S>;
        // Exact in int for integer sources, in float for float sources.
        const V max = static_cast<V>(this->source_range.max);
        const V c = max - raw<S>(s[this->source_bands[0]]);
        const V m = max - raw<S>(s[this->source_bands[1]]);
        const V y = max - raw<S>(s[this->source_bands[2]]);
        const V k = least(c, m, y);
        d[this->destination_bands[0]] = this->map_sample(c - k);
        d[this->destination_bands[1]] = this->map_sample(m - k);
        d[this->destination_bands[2]] = this->map_sample(y - k);
        d[this->destination_bands[3]] = this->map_sample(k);
    }
};

template <typename D, typename S>
class RgbToGrayscaleFunctor : public SpaceConversion<D, S, CONVERSION_RGB_TO_GRAYSCALE> {
public:
    void convert(D* d, const S* s) const
    {
        using namespace functor_detail;
        const double g = 0.1 * static_cast<double>(s[this->source_bands[2]]) +
                         0.6 * static_cast<double>(s[this->source_bands[1]]) +
                         0.3 * static_cast<double>(s[this->source_bands[0]]);
        d[0] = this->map_sample(formula_value<S>(g));
    }
};

template <typename D, typename S>
class YiqToRgbFunctor : public SpaceConversion<D, S, CONVERSION_YIQ_TO_RGB>,
                        public functor_detail::YiqCoefficients {
public:
    void convert(D* d, const S* s) const
    {
        using namespace functor_detail;
        const double Y = static_cast<double>(s[this->source_bands[0]]);
        const double I = static_cast<double>(s[this->source_bands[1]]);
        const double Q = static_cast<double>(s[this->source_bands[2]]);
        const float* k = coefficients;
        const int* db = this->destination_bands;
        d[db[0]] = this->map_sample(formula_value<S>(Y + k[0] * I + k[1] * Q));
        d[db[1]] = this->map_sample(formula_value<S>(Y + k[2] * I + k[3] * Q));
        d[db[2]] = this->map_sample(formula_value<S>(Y + k[4] * I + k[5] * Q));
    }

    // The first pixels of a run of n whose samples of each band follow one
    // another (a source step of one sample), each as convert gives it:
    // 8-bit from float through the row kernel where the build has it.
    // Answers how many it converted; the caller converts the rest.
    size_t convert_run(D* d, int destination_step, const S* s, size_t n) const
    {
        if constexpr (std::is_same<D, uint8_t>::value && std::is_same<S, float>::value) {
            YiqRowParameters p;
            p.coefficients = coefficients;
            for (int i = 0; i < 3; ++i) p.destination_bands[i] = this->destination_bands[i];
            p.destination_step = destination_step;
            p.source_min = this->source_range.min;
            p.source_max = this->source_range.max;
            p.scale = this->scale;
            p.offset = this->offset;
            p.destination_min = this->destination_range.min;
            p.destination_max = this->destination_range.max;
            return yiq_to_rgb_row_u8(d, s + this->source_bands[0], s + this->source_bands[1],
                                     s + this->source_bands[2], n, p);
        } else {
            (void)d;
            (void)destination_step;
            (void)s;
            (void)n;
            return 0;
        }
    }
};

template <typename D, typename S>
class RgbToYiqFunctor : public SpaceConversion<D, S, CONVERSION_RGB_TO_YIQ>,
                        public functor_detail::YiqCoefficients {
public:
    void convert(D* d, const S* s) const
    {
        using namespace functor_detail;
        const double R = static_cast<double>(s[this->source_bands[0]]);
        const double G = static_cast<double>(s[this->source_bands[1]]);
        const double B = static_cast<double>(s[this->source_bands[2]]);
        const double y = 0.3f * R + 0.6f * G + 0.1f * B;
        const double i = 0.6f * R - 0.28f * G - 0.32f * B;
        const double q = 0.21f * R - 0.53f * G + 0.32f * B;
        d[this->destination_bands[0]] = this->map_sample(formula_value<S>(y));
        d[this->destination_bands[1]] = this->map_sample(formula_value<S>(i));
        d[this->destination_bands[2]] = this->map_sample(formula_value<S>(q));
    }
};

template <typename D, typename S>
class CmykToYiqkFunctor : public SpaceConversion<D, S, CONVERSION_CMYK_TO_YIQK> {
public:
    void convert(D* d, const S* s) const
    {
        using namespace functor_detail;
        const double max = full_ink(this->source_range);
        const double C = static_cast<double>(s[this->source_bands[0]]);
        const double M = static_cast<double>(s[this->source_bands[1]]);
        const double Y = static_cast<double>(s[this->source_bands[2]]);
        const double K = static_cast<double>(s[this->source_bands[3]]);
        const double y = max - 0.5f * K - 0.15f * C - 0.3f * M - 0.05f * Y;
        const double i = 0.14f * M + 0.16f * Y - 0.3f * C;
        const double q = 0.265f * M - 0.105f * C - 0.16f * Y;
        d[this->destination_bands[0]] = this->map_sample(formula_value<S>(y));
        d[this->destination_bands[1]] = this->map_sample(formula_value<S>(i));
        d[this->destination_bands[2]] = this->map_sample(formula_value<S>(q));
        d[this->destination_bands[3]] = this->map_sample(
            raw<S>(least(s[this->source_bands[0]], s[this->source_bands[1]],
                         s[this->source_bands[2]])));
    }
};

template <typename D, typename S>
class YiqkToCmykFunctor : public SpaceConversion<D, S, CONVERSION_YIQK_TO_CMYK>,
                          public functor_detail::YiqCoefficients {
public:
    void convert(D* d, const S* s) const
    {
        using namespace functor_detail;
        const double max = full_ink(this->source_range);
        const double Y = static_cast<double>(s[this->source_bands[0]]);
        const double I = static_cast<double>(s[this->source_bands[1]]);
        const double Q = static_cast<double>(s[this->source_bands[2]]);
        const float* k = coefficients;
        const double ink[3] = {max - (Y + k[0] * I + k[1] * Q), max - (Y + k[2] * I + k[3] * Q),
                               max - (Y + k[4] * I + k[5] * Q)};
        double c[3];
        for (int n = 0; n < 3; ++n) c[n] = !(ink[n] > 0.0) ? 0.0 : (ink[n] > max ? max : ink[n]);
        const double low = least(c[0], c[1], c[2]);
        // The stored black, limited to what the three inks leave room for.
        double j = static_cast<double>(s[this->source_bands[3]]);
        if (!(j > 0.0)) j = 0.0;
        if (j > 2.0 * low) j = 2.0 * low;
        if constexpr (!SampleTraits<S>::is_float) j = std::trunc(j);
        const double black = 2.0 * low - j;
        for (int n = 0; n < 3; ++n)
            d[this->destination_bands[n]] = this->map_sample(formula_value<S>(2.0 * c[n] - black));
        d[this->destination_bands[3]] = this->map_sample(formula_value<S>(black));
    }
};

// YIQK to RGB in two stages through an intermediate CMYK pixel of the
// source type. The composite's own ranges are not used by the conversion.
template <typename D, typename S>
class YiqkToRgbFunctor : public RangeMapper<D, S> {
public:
    YiqkToCmykFunctor<S, S> cmyk_stage;
    CmykToRgbFunctor<D, S> rgb_stage;
    // Four samples, allocated by the first setup and reused after it.
    S* intermediate_pixel;

    YiqkToRgbFunctor();
    ~YiqkToRgbFunctor();
    void setup(const PixelProperties& destination, const PixelProperties& source) override;

    void convert(D* d, const S* s) const
    {
        cmyk_stage.convert(intermediate_pixel, s);
        rgb_stage.convert(d, intermediate_pixel);
    }
};

template <typename D, typename S>
class GrayscaleToRgbFunctor : public SpaceConversion<D, S, CONVERSION_GRAYSCALE_TO_RGB> {
public:
    void convert(D* d, const S* s) const
    {
        const D v = this->map_sample(functor_detail::raw<S>(s[0]));
        d[this->destination_bands[0]] = v;
        d[this->destination_bands[1]] = v;
        d[this->destination_bands[2]] = v;
    }
};

// Copies every band of the destination colour space from the same band of
// the source, through both band orders.
template <typename D, typename S>
class BandCopyFunctor : public RangeMapper<D, S> {
public:
    BandCopyFunctor();
    void setup(const PixelProperties& destination, const PixelProperties& source) override;

    void convert(D* d, const S* s) const
    {
        for (int i = 0; i < band_count_; ++i)
            d[destination_order_[i]] = this->map_sample(functor_detail::raw<S>(s[source_order_[i]]));
    }

private:
    // Point into the band orders of the two property copies; set by setup.
    const int* destination_order_;
    const int* source_order_;
    int band_count_;
};

}  // namespace Quillmark

#endif
