// The steps of a transform that do not depend on the pixel functor: the
// checks of blocks and tables, and the windows that narrow the functor's
// ranges. Everything per pixel lives in the row kernel.
#ifndef QM_TRANSFORMDRIVER_H
#define QM_TRANSFORMDRIVER_H

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <limits>

#include "qm_pixelProperties.h"
#include "qm_rangeMapper.h"
#include "qm_rasterView.h"
#include "qm_sampleRange.h"

namespace Quillmark {

// A width is unset only with the exact bit pattern of the largest float.
inline bool window_width_is_set(float width)
{
    uint32_t bits;
    std::memcpy(&bits, &width, sizeof bits);
    return bits != 0x7F7FFFFFu;
}

// A centre of 0 (or -0) is unset, so no window can be centred on 0.
inline bool window_center_is_set(float center)
{
    return center != 0.0f;
}

// A block of table indices must be one sample per pixel in the table's
// colour space, in an integer type of exactly the converter's own sample
// size on that side (so the kernel reads whole indices); a destination
// table may hold no more entries than such an index can name. Raises
// InvalidArgumentException [4][2431] otherwise.
void check_lut_block(const LookupTable& table, const PixelProperties& block, int side_sample_size,
                     bool side_is_float, bool destination_side);

// Raises InvalidArgumentException [4][2431]: a source index names no entry.
[[noreturn]] void throw_index_outside_table();

// An extent as the width of a centre-only window. After a float window of
// infinite width the extent (2 * FLT_MAX) lies past float; it becomes the
// infinite width that rounding to float gives, without converting a value
// out of float's range.
inline float extent_as_window_width(double extent)
{
    // Half a unit in the last place above FLT_MAX: from here on, nearest
    // rounding gives infinity.
    const double overflow = static_cast<double>(FLT_MAX) + 0x1p103;
    const float inf = std::numeric_limits<float>::infinity();
    if (extent >= overflow) return inf;
    if (extent <= -overflow) return -inf;
    if (extent > FLT_MAX) return FLT_MAX;
    if (extent < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(extent);
}

// Narrows the functor's ranges by the windows in their fixed order: source
// width, source centre, destination width, destination centre. A width
// recomputes the scale; a centre moves the window and keeps the scale.
template <typename D, typename S>
void apply_windows(RangeMapper<D, S>& functor, float source_width, float source_center,
                   float destination_width, float destination_center)
{
    if (window_width_is_set(source_width)) {
        functor.source_range.set_window(source_width, functor.source_range.middle());
        functor.update_scale();
    }
    if (window_center_is_set(source_center))
        functor.source_range.set_window(extent_as_window_width(functor.source_range.extent()),
                                        source_center);
    if (window_width_is_set(destination_width)) {
        functor.destination_range.set_window(destination_width, functor.destination_range.middle());
        functor.update_scale();
    }
    if (window_center_is_set(destination_center))
        functor.destination_range.set_window(
            extent_as_window_width(functor.destination_range.extent()), destination_center);
}

// Refuses a source block whose indices name entries the table lacks,
// walking exactly the pixels the row walk will convert.
template <typename D, typename S>
void check_source_indices(const RasterView<D>& destination, const RasterView<const S>& source,
                          int32_t entry_count)
{
    RowIterator<D> d = destination.first_row();
    RowIterator<const S> s = source.first_row();
    for (; d != destination.end_row() && s != source.end_row(); d.next_row(), s.next_row()) {
        const D* dp = d.pixels().begin();
        const D* de = d.pixels().end();
        const S* sp = s.pixels().begin();
        const S* se = s.pixels().end();
        const int ds = d.pixels().step(), ss = s.pixels().step();
        for (; dp != de && sp != se; dp += ds, sp += ss)
            if (static_cast<int32_t>(*sp) >= entry_count)
                throw_index_outside_table();
    }
}

}  // namespace Quillmark

#endif
