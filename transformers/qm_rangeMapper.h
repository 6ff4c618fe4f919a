// Maps one source sample into the destination's value range. Base of every
// pixel functor; the row kernels call map_sample once per sample, so it is
// inline and branches only on the sample types, at compile time.
#ifndef QM_RANGE_MAPPER_H
#define QM_RANGE_MAPPER_H

#include <cstdint>

#include "qm_pixelProperties.h"
#include "qm_sampleRange.h"

namespace Quillmark {

// Instantiated for D, S each of uint8_t, uint16_t and float.
template <typename D, typename S>
class RangeMapper {
public:
    // A source-domain number handed to map_sample: int for integer sources,
    // float for float sources.
    using source_value = typename SampleTraits<S>::value_type;

    SampleRange<D> destination_range;
    SampleRange<S> source_range;
    // extent of destination_range / extent of source_range
    float scale;
    // 0.5 when an integer destination is filled from a float source, so that
    // the truncation of the mapped value rounds; otherwise 0.
    S offset;
    PixelProperties destination_properties;
    PixelProperties source_properties;

    RangeMapper();
    RangeMapper(const RangeMapper&) = delete;
    RangeMapper& operator=(const RangeMapper&) = delete;

    // Checks that both formats fit the sample types, copies them and derives
    // both ranges and the scale from their bits per sample. Functors add their
    // colour-space checks and band indices. Raises Exception on refusal.
    virtual void setup(const PixelProperties& destination, const PixelProperties& source);

    // scale from the ranges as they now stand (after a window has narrowed
    // one). A source range of zero extent gives 0: everything maps to the
    // destination's minimum.
    void update_scale();

    D map_sample(source_value v) const
    {
        double t;
        if constexpr (SampleTraits<S>::is_float) {
            float c = v;
            if (!(c >= source_range.min)) c = source_range.min;  // NaN too
            if (c > source_range.max) c = source_range.max;
            t = (static_cast<double>(c) - static_cast<double>(source_range.min)) * scale +
                static_cast<double>(destination_range.min) + static_cast<double>(offset);
        } else {
            int c = v;
            if (c > static_cast<int>(source_range.max)) c = source_range.max;
            if (c < static_cast<int>(source_range.min)) c = source_range.min;
            t = std::trunc(static_cast<double>(c - static_cast<int>(source_range.min)) * scale +
                           static_cast<double>(destination_range.min)) +
                static_cast<double>(offset);
        }
        return destination_range.clamp(t);
    }

protected:
    // Not virtual: a functor is destroyed only with its transformer or with
    // the composite that holds it, never through this base.
    ~RangeMapper();

    // The range set-up shared by every functor's setup.
    void setup_ranges(const PixelProperties& destination, const PixelProperties& source);
};

// Range of a side from its bits per sample b: 0..2^b-1 for integer types
// (the type's limit for b at or above its width, 0 for negative b), 0..2^b for
// float (saturating at FLT_MAX).
template <typename T>
SampleRange<T> range_from_bits(int bits);

}  // namespace Quillmark

#endif
