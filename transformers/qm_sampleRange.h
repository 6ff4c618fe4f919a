// Value range of one side of a conversion, in that side's sample type.
// Everything here is inline: the row kernels clamp every sample through it.
#ifndef QM_SAMPLE_RANGE_H
#define QM_SAMPLE_RANGE_H

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "qm_exception.h"
#include "qm_messageIds.h"

namespace Quillmark {

// Sample types of the transformers: uint8_t, uint16_t and float.
template <typename T>
struct SampleTraits {
    static_assert(std::is_same<T, uint8_t>::value || std::is_same<T, uint16_t>::value,
                  "sample types are uint8_t, uint16_t and float");
    static constexpr bool is_float = false;
    static constexpr T lowest = 0;
    static constexpr T highest = std::numeric_limits<T>::max();
    // Formula values of an integer side travel as full ints (not reduced to
    // the sample width), so the clamp sees 300 as 300 and -5 as -5.
    using value_type = int;
};

template <>
struct SampleTraits<float> {
    static constexpr bool is_float = true;
    static constexpr float lowest = -FLT_MAX;
    static constexpr float highest = FLT_MAX;
    using value_type = float;
};

// Truncation toward zero that saturates at the int limits; NaN gives 0.
inline int saturating_trunc_int(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

// Double to float that saturates at +-FLT_MAX instead of overflowing; NaN stays NaN.
inline float saturating_float(double v)
{
    if (v > static_cast<double>(FLT_MAX)) return FLT_MAX;
    if (v < -static_cast<double>(FLT_MAX)) return -FLT_MAX;
    return static_cast<float>(v);
}

template <typename T>
struct SampleRange {
    T max;
    T min;

    // The whole range of the type: 0..255, 0..65535 or -FLT_MAX..FLT_MAX.
    static SampleRange full()
    {
        SampleRange r;
        r.max = SampleTraits<T>::highest;
        r.min = SampleTraits<T>::lowest;
        return r;
    }

    void set(T new_min, T new_max)
    {
        if (new_min > new_max)
            throw InvalidArgumentException(message_text(kMsgRangeMinAboveMax));
        min = new_min;
        max = new_max;
    }

    // max - min + 1 for integer ranges, max - min for float ranges. Held in
    // double so that the float extent of -FLT_MAX..FLT_MAX stays finite.
    double extent() const
    {
        if (SampleTraits<T>::is_float)
            return static_cast<double>(max) - static_cast<double>(min);
        return static_cast<double>(static_cast<int>(max) - static_cast<int>(min) + 1);
    }

    // (min + max) / 2; the sum of an integer range is formed as an integer.
    float middle() const
    {
        if (SampleTraits<T>::is_float)
            return saturating_float((static_cast<double>(min) + static_cast<double>(max)) * 0.5);
        return static_cast<float>((static_cast<int>(min) + static_cast<int>(max)) * 0.5);
    }

    // Replaces the range by the window of that width around that centre,
    // kept inside the type's values. A NaN width or centre is no window.
    void set_window(float width, float centre)
    {
        if (std::isnan(width) || std::isnan(centre)) return;
        if constexpr (SampleTraits<T>::is_float) {
            double w = width < 0.0f ? 0.0 : static_cast<double>(width);
            double half = w * 0.5;
            double low = static_cast<double>(centre) - half;
            double high = static_cast<double>(centre) + half;
            // inf - inf: the window covers the whole type
            min = std::isnan(low) ? SampleTraits<T>::lowest : static_cast<T>(saturating_float(low));
            max = std::isnan(high) ? SampleTraits<T>::highest : static_cast<T>(saturating_float(high));
        } else {
            const double limit = static_cast<double>(SampleTraits<T>::highest);
            double half = static_cast<double>(width) - 1.0;
            if (!(half >= 0.0)) half = 0.0;
            half *= 0.5;
            double low = static_cast<double>(centre) - half;
            double high = static_cast<double>(centre) + half;
            // Both bounds are clamped both ways so that a window lying
            // wholly outside the type still gives min <= max within it.
            min = low > 0.0 ? static_cast<T>(low >= limit ? limit : std::trunc(low)) : T(0);
            max = high < limit ? static_cast<T>(high <= 0.0 ? 0.0 : std::trunc(high))
                               : SampleTraits<T>::highest;
        }
    }

    // The value limited to the range, in the range's type. A float value
    // going into an integer range is truncated toward zero; NaN gives max for
    // an integer range and min for a float range.
    template <typename V>
    T clamp(V value) const
    {
        if constexpr (std::is_floating_point<V>::value) {
            const double v = static_cast<double>(value);
            if (std::isnan(v)) return SampleTraits<T>::is_float ? min : max;
            if (v > static_cast<double>(max)) return max;
            if (v < static_cast<double>(min)) return min;
            return static_cast<T>(SampleTraits<T>::is_float ? v : std::trunc(v));
        } else {
            const int64_t v = static_cast<int64_t>(value);
            if constexpr (SampleTraits<T>::is_float) {
                if (static_cast<double>(v) > static_cast<double>(max)) return max;
                if (static_cast<double>(v) < static_cast<double>(min)) return min;
                return static_cast<T>(v);
            } else {
                if (v > static_cast<int64_t>(max)) return max;
                if (v < static_cast<int64_t>(min)) return min;
                return static_cast<T>(v);
            }
        }
    }
};

}  // namespace Quillmark

#endif
