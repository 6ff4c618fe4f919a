// The 9/7 synthesis of the subband tree: every inner node is merged from its
// four children, bottom-up. Vertical lines are written into transposed
// temporaries, so that every line, vertical or horizontal, comes out as a
// contiguous row.
#include <algorithm>
#include <memory>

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

using Samples = std::unique_ptr<float, void (*)(void*)>;

Samples make_samples(int64_t count, MemoryBudget* budget) {
    return Samples(Array2D<float>::allocate_samples(count, true, budget), &Array2D<float>::free_samples);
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
    // Lines are synthesised a group at a time: the columns of a child lie
    // side by side in its rows, and so do the rows of a transposed pass.
    // Wide groups let the short vertical lines read whole runs of each row;
    // the long horizontal lines take narrow groups to keep the scratch small.
    constexpr int32_t kColumnGroup = INVERSE97_MAX_LINES;
    constexpr int32_t kRowGroup = INVERSE97_SHORT_GROUP;
    Samples scratch = make_samples(
        int64_t(std::max(inverse_97_lines_scratch_size(p.y0, p.y1, kColumnGroup),
                         inverse_97_lines_scratch_size(p.x0, p.x1, kRowGroup))),
        memory_budget());

    // The vertical passes write one row per column of the x-low and x-high
    // children, each the parent's height long. Every sample of the
    // temporaries and of the results is written before it is read; the
    // temporaries serve every band.
    Array2D<float> t1(nullptr, height, c00->width(), 1, 0, false);
    Array2D<float> t2(nullptr, height, c10->width(), 1, 0, false);
    t1.set_memory_budget(memory_budget());
    t2.set_memory_budget(memory_budget());
    t1.allocate_bands(false);
    t2.allocate_bands(false);

    auto vertical = [&](Subband* low, Subband* high, int32_t x_high, uint32_t range_slot,
                        uint32_t stride_slot, int32_t j, Array2D<float>& out) {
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
        float* rows = out.band(0);
        for (int32_t c0 = 0; c0 < low->width(); c0 += kColumnGroup) {
            const int32_t lines = std::min(kColumnGroup, low->width() - c0);
            inverse_97_lines(rows + size_t(c0) * size_t(height), height, p.y0, p.y1, l + c0,
                             h + c0, low_band.row_stride(), low->full_height(),
                             high->full_height(), lines, scratch.get());
            // Asked once per line, as if each were done on its own.
            for (int32_t k = 0; k < lines; ++k)
                if (callbacks->is_interrupted()) throw Interrupt();
        }
    };

    for (int32_t j = 0; j < band_count(); ++j) {
        vertical(c00, c01, 0, kLowRangeSlot, kLowStrideSlot, j, t1);
        vertical(c10, c11, 1, kHighRangeSlot, kHighStrideSlot, j, t2);
        if (t1.row_stride() != t2.row_stride()) raise_text(kPassStrideSlot);
        Array2D<float> result(nullptr, width, height, 1, 0, false);
        result.set_memory_budget(memory_budget());
        result.allocate_bands(false);
        float* out = result.band(0);
        // Row r of the result reads sample r of every row of t1 and t2.
        for (int32_t r0 = 0; r0 < height; r0 += kRowGroup) {
            const int32_t lines = std::min(kRowGroup, height - r0);
            inverse_97_lines(out + size_t(r0) * size_t(width), width, p.x0, p.x1, t1.band(0) + r0,
                             t2.band(0) + r0, t1.row_stride(), c00->full_width(),
                             c10->full_width(), lines, scratch.get());
        }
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
