/*
 * Gives each pixel functor its numeric footing: two value ranges and the factor between them.
 * Setup checks sample sizes, copies both formats, turns their bit depths into ranges and derives
 * the scale last, since it divides one extent by the other. The inline map_sample then reads that
 * state for each sample, so setup must precede conversion, and a range changed later needs
 * update_scale again.
 */
#include "qm_rangeMapper.h"

#include <cmath>

#include "qm_exception.h"
#include "qm_messageIds.h"

namespace Quillmark {

namespace {

const char* buffer_mismatch_text() { return message_text(kMsgBufferPropertiesMismatch); }

}  // namespace

template <typename T>
SampleRange<T> range_from_bits(int bits)
{
    SampleRange<T> r;
    if constexpr (SampleTraits<T>::is_float) {
        // 2^b, not 2^b - 1: the float extent is max - min.
        r.set(0.0f, saturating_float(std::pow(2.0, static_cast<double>(bits))));
    } else {
        // Depths outside 1 to width - 1 are settled before the shift, which is undefined for
        // negative or oversized counts. 12 bits give 4095 in uint16_t but 255 in uint8_t.
        const int width = static_cast<int>(sizeof(T) * 8);
        T max;
        if (bits <= 0)
            max = 0;
        else if (bits >= width)
            max = SampleTraits<T>::highest;
        else
            max = static_cast<T>((1u << bits) - 1u);
        r.set(T(0), max);
    }
    return r;
}

// Before setup, values pass unscaled and are only clamped: a uint16_t 300 becomes 255 in uint8_t.
template <typename D, typename S>
RangeMapper<D, S>::RangeMapper()
    : destination_range(SampleRange<D>::full()),
      source_range(SampleRange<S>::full()),
      scale(1.0f),
      offset(SampleTraits<S>::is_float && !SampleTraits<D>::is_float ? S(0.5f) : S(0))
{
}

template <typename D, typename S>
RangeMapper<D, S>::~RangeMapper() = default;

template <typename D, typename S>
void RangeMapper<D, S>::setup(const PixelProperties& destination, const PixelProperties& source)
{
    setup_ranges(destination, source);
}

template <typename D, typename S>
void RangeMapper<D, S>::setup_ranges(const PixelProperties& destination,
                                     const PixelProperties& source)
{
    if (source.bytes_per_sample() != static_cast<int32_t>(sizeof(S)))
        throw Exception(buffer_mismatch_text());
    source_properties = source;
    source_range = range_from_bits<S>(source_properties.bits_per_sample());
    if (destination.bytes_per_sample() != static_cast<int32_t>(sizeof(D)))
        throw Exception(buffer_mismatch_text());
    destination_properties = destination;
    destination_range = range_from_bits<D>(destination_properties.bits_per_sample());
    update_scale();
}

template <typename D, typename S>
void RangeMapper<D, S>::update_scale()
{
    // Integer extents count values, so 12-bit to 8-bit gives 256 / 4096 = 0.0625, and 4095 maps to
    // 255.94, truncated to 255. Only a float range can have zero extent.
    const double source_extent = source_range.extent();
    scale = source_extent > 0.0 ? saturating_float(destination_range.extent() / source_extent) : 0.0f;
}

template SampleRange<uint8_t> range_from_bits<uint8_t>(int);
template SampleRange<uint16_t> range_from_bits<uint16_t>(int);
template SampleRange<float> range_from_bits<float>(int);

// The member definitions live in this source file, so a sample type pair without a line here would
// fail to link.
template class RangeMapper<uint8_t, uint8_t>;
template class RangeMapper<uint8_t, uint16_t>;
template class RangeMapper<uint8_t, float>;
template class RangeMapper<uint16_t, uint8_t>;
template class RangeMapper<uint16_t, uint16_t>;
template class RangeMapper<uint16_t, float>;
template class RangeMapper<float, uint8_t>;
template class RangeMapper<float, uint16_t>;
template class RangeMapper<float, float>;

}  // namespace Quillmark
