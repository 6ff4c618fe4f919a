// The 9/7 synthesis of the subband tree: every inner node is merged from its
// four children, bottom-up. Vertical lines are written into transposed
// temporaries, so that every line, vertical or horizontal, comes out as a
// contiguous row.
#include <algorithm>
#include <vector>

#include "qm_exception.h"
#include "qm_processCallbacks.h"
#include "vg2_inverse97.h"
#include "vg2_subband.h"

namespace Quillmark {

namespace {

constexpr uint32_t kLowRangeSlot = 29;    // [4][2032]
constexpr uint32_t kLowStrideSlot = 30;   // [4][2033]
constexpr uint32_t kHighRangeSlot = 31;   // [4][2034]
constexpr uint32_t kHighStrideSlot = 32;  // [4][2035]
constexpr uint32_t kPassStrideSlot = 33;  // [4][2036]

[[noreturn]] void raise_text(uint32_t slot) { throw Exception(message_text(message_id(1, slot))); }

// The line synthesis reads exactly the child ranges that the tree
// construction gives; a child whose range or size is anything else would
// make it read outside the child's samples.
bool child_fits(const Subband& child, const SubbandRange& parent, int32_t parent_width,
                int32_t parent_height, int32_t x_high, int32_t y_high) {
    const SubbandRange* r = child.support();
    if (!r || child.full_width() != half_size(parent_width, x_high) ||
        child.full_height() != half_size(parent_height, y_high))
        return false;
    SubbandRange want;
    subband_child_range(parent.x0, parent.x1, x_high, child.full_width(), want.x0, want.x1);
    subband_child_range(parent.y0, parent.y1, y_high, child.full_height(), want.y0, want.y1);
    return *r == want && child.width() == r->width() && child.height() == r->height();
}

}  // namespace

void Subband::merge2(QM_ProcessCallbacks* callbacks) {
    if (!callbacks) throw NullPointerException();
    if (is_leaf()) return;
    if (!support_) throw NullPointerException();
    const SubbandRange p = *support_;
    Subband* c00 = child(0, 0);
    Subband* c10 = child(1, 0);
    Subband* c01 = child(0, 1);
    Subband* c11 = child(1, 1);
    reset_geometry(band_count(), p.width(), p.height());
    const int32_t width = p.width(), height = p.height();
    std::vector<float> scratch(std::max(inverse_97_scratch_size(p.y0, p.y1),
                                        inverse_97_scratch_size(p.x0, p.x1)));

    // One column of the y-low and y-high children per row of the result,
    // each row the parent's height long.
    auto vertical = [&](Subband* low, Subband* high, int32_t x_high, uint32_t range_slot,
                        uint32_t stride_slot, int32_t j) {
        if (low->support()->x0 != high->support()->x0 || low->support()->x1 != high->support()->x1)
            raise_text(range_slot);
        if (low->row_stride() != high->row_stride()) raise_text(stride_slot);
        if (!child_fits(*low, p, full_width_, full_height_, x_high, 0) ||
            !child_fits(*high, p, full_width_, full_height_, x_high, 1))
            raise_text(range_slot);
        Array2D<float> low_band(*low, j);
        Array2D<float> high_band(*high, j);
        const float* l = low_band.band(0);
        const float* h = high_band.band(0);
        if (!l || !h) throw NullPointerException();
        Array2D<float> out(nullptr, height, low->width(), 1, 0, false);
        out.allocate_bands();
        float* row = out.band(0);
        for (int32_t c = 0; c < low->width(); ++c) {
            inverse_97_line(row + size_t(c) * size_t(height), p.y0, p.y1, l + c, h + c,
                            low_band.row_stride(), low->full_height(), high->full_height(),
                            scratch.data());
            if (callbacks->is_interrupted()) throw Interrupt();
        }
        return out;
    };

    for (int32_t j = 0; j < band_count(); ++j) {
        Array2D<float> t1 = vertical(c00, c01, 0, kLowRangeSlot, kLowStrideSlot, j);
        Array2D<float> t2 = vertical(c10, c11, 1, kHighRangeSlot, kHighStrideSlot, j);
        if (t1.row_stride() != t2.row_stride()) raise_text(kPassStrideSlot);
        Array2D<float> result(nullptr, width, height, 1, 0, false);
        result.allocate_bands();
        const float* l = t1.band(0);
        const float* h = t2.band(0);
        float* out = result.band(0);
        for (int32_t r = 0; r < height; ++r)
            inverse_97_line(out + size_t(r) * size_t(width), p.x0, p.x1, l + r, h + r,
                            t1.row_stride(), c00->full_width(), c10->full_width(),
                            scratch.data());
        set_band(result, j);
    }
}

void Subband::synthesize(QM_ProcessCallbacks* callbacks) {
    if (is_leaf()) return;
    static const int32_t order[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto& k : order) children_[k[0]][k[1]]->synthesize(callbacks);
    merge2(callbacks);
    delete_children();
}

}  // namespace Quillmark
