// The 9/7 synthesis of the subband tree: every inner node is merged from its
// four children, bottom-up. The vertical pass lifts whole rows of a child at
// a time and the horizontal pass reads the rows it leaves, so that both walk
// memory row by row.
#include <algorithm>
#include <memory>

#include "qm_exception.h"
#include "qm_messageIds.h"
#include "qm_processCallbacks.h"
#include "vg2_errors.h"
#include "vg2_inverse97.h"
#include "vg2_subband.h"

namespace Quillmark {

namespace {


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
    // The vertical pass runs over all columns of a child at once, row by
    // row, and leaves its rows whole in its scratch; the horizontal pass
    // then takes those rows a few at a time. Every sample is written before
    // it is read; the scratches serve every band.
    Samples low_rows = make_samples(
        int64_t(inverse_97_columns_scratch_size(p.y0, p.y1, c00->width())), memory_budget());
    Samples high_rows = make_samples(
        int64_t(inverse_97_columns_scratch_size(p.y0, p.y1, c10->width())), memory_budget());
    Samples scratch = make_samples(int64_t(inverse_97_rows_scratch_size(p.x0, p.x1)), memory_budget());

    auto vertical = [&](Subband* low, Subband* high, int32_t x_high, uint32_t range_error,
                        uint32_t stride_error, int32_t j, float* rows) {
        if (low->support()->x0 != high->support()->x0 || low->support()->x1 != high->support()->x1)
            raise_vg2_text(range_error);
        if (low->row_stride() != high->row_stride()) raise_vg2_text(stride_error);
        if (!child_fits(*low, p, full_width_, full_height_, x_high, 0) ||
            !child_fits(*high, p, full_width_, full_height_, x_high, 1))
            raise_vg2_text(range_error);
        Array2D<float> low_band(*low, j);
        Array2D<float> high_band(*high, j);
        const float* l = low_band.band(0);
        const float* h = high_band.band(0);
        if (!l || !h) throw NullPointerException();
        if (low->width() < 1) return static_cast<const float*>(rows);  // a half of no columns
        const float* result = inverse_97_columns(p.y0, p.y1, l, h, low_band.row_stride(),
                                                 low->full_height(), high->full_height(),
                                                 low->width(), rows);
        // Asked once per line, as if each were done on its own.
        for (int32_t k = 0; k < low->width(); ++k)
            if (callbacks->is_interrupted()) throw Interrupt();
        return result;
    };

    for (int32_t j = 0; j < band_count(); ++j) {
        const float* t1 = vertical(c00, c01, 0, kMsgMerge2Error1, kMsgMerge2Error2, j, low_rows.get());
        const float* t2 = vertical(c10, c11, 1, kMsgMerge2Error3, kMsgMerge2Error4, j, high_rows.get());
        // Both passes leave one row per row of the parent.
        if (c00->support()->y0 != c10->support()->y0 || c00->support()->y1 != c10->support()->y1)
            raise_vg2_text(kMsgMerge2Error5);
        Array2D<float> result(nullptr, width, height, 1, 0, false);
        result.set_memory_budget(memory_budget());
        result.allocate_bands(false);
        // Row r of the result reads row r of t1 and of t2.
        inverse_97_rows(result.band(0), width, p.x0, p.x1, t1, c00->width(), t2, c10->width(),
                        c00->full_width(), c10->full_width(), height, scratch.get());
        set_band(result, j);
    }
}

void Subband::synthesize(QM_ProcessCallbacks* callbacks) {
    if (is_leaf()) return;
    for (const auto& k : SUBBAND_CHILD_ORDER) children_[k[0]][k[1]]->synthesize(callbacks);
    merge2(callbacks);
    delete_children();
}

}  // namespace Quillmark
