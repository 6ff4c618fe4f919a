// Tree operations by which consecutive strips of one decode share their
// coefficients: the rows two trees have in common are copied out of the
// first before it is synthesised, and only the rows that follow them are
// decoded for the second.
#include <algorithm>
#include <cstring>

#include "qm_exception.h"
#include "qm_messageIds.h"
#include "vg2_errors.h"
#include "vg2_subband.h"

namespace Quillmark {

namespace {


// Bounds are inclusive, so all zeros also describes the single sample at (0, 0); copy() therefore
// tests whether the range lies inside the leaf before it asks this.
bool all_zero(const SubbandRange& r) { return r.x0 == 0 && r.x1 == 0 && r.y0 == 0 && r.y1 == 0; }

// Copies the rectangle r of from (whose samples span from_range) into to
// (spanning to_range); r lies inside both.
void copy_rect(const Array2D<float>& from, const SubbandRange& from_range, Array2D<float>& to,
               const SubbandRange& to_range, const SubbandRange& r) {
    const size_t columns = size_t(r.width());
    for (int32_t b = 0; b < to.band_count(); ++b) {
        const float* src = from.band(b);
        float* dst = to.band(b);
        // A band without a buffer on either side is skipped, so callers allocate the destination
        // first or the samples are silently not copied.
        if (!src || !dst) continue;
        // Each array is indexed from its own range's corner and with its own stride, counted in
        // floats: row 12 is row 2 of a buffer whose range starts at 10.
        for (int32_t y = r.y0; y <= r.y1; ++y)
            std::memcpy(dst + size_t(y - to_range.y0) * size_t(to.row_stride()) +
                            size_t(r.x0 - to_range.x0),
                        src + size_t(y - from_range.y0) * size_t(from.row_stride()) +
                            size_t(r.x0 - from_range.x0),
                        columns * sizeof(float));
    }
}

}  // namespace

// Walks both trees in step and moves the samples of other's leaves into this tree. The shapes must
// agree; other's leaves lose their buffers on the way, so they can be copied from only once.
void Subband::copy(Subband* other) {
    if (!other) return;
    if (is_leaf() != other->is_leaf()) raise_vg2_text(kMsgSubbandCopyError1);
    if (!is_leaf()) {
        for (const auto& k : SUBBAND_CHILD_ORDER)
            children_[k[0]][k[1]]->copy(other->children_[k[0]][k[1]].get());
        return;
    }
    const SubbandRange* o = other->support();
    if (!o) return;
    const SubbandRange* t = support();
    // The columns must match exactly while the rows may be a part: a leaf of rows 10 to 25 takes
    // rows 10 to 17 of the same width.
    const bool inside = t && o->x0 == t->x0 && o->x1 == t->x1 && o->y0 >= t->y0 &&
                        o->y1 <= t->y1 && other->band_count() == band_count();
    if (!inside && !all_zero(*o)) raise_vg2_text(kMsgSubbandCopyError2);
    // All-zero ranges that do not lie inside this leaf name no rows of it:
    // nothing can be placed, and writing them would leave the buffers.
    if (inside) {
        allocate_bands();
        copy_rect(*other, *o, *this, *t, *o);
    }
    // Runs even when nothing was placed, so the source's memory is given back either way.
    other->release_bands();
}

// Builds a new tree over the area a and b share, with the samples taken from a; neither input is
// changed. A null parent marks the outermost call.
std::unique_ptr<Subband> Subband::intersect(Subband* a, Subband* b, Subband* parent) {
    if (!a || !b) return nullptr;
    if (a->band_count() != b->band_count()) raise_vg2_text(kMsgSubbandIntersectError1);
    if (a->is_leaf() != b->is_leaf()) raise_vg2_text(kMsgSubbandIntersectError2);
    const SubbandRange* ra = a->support();
    const SubbandRange* rb = b->support();
    const bool overlap = ra && rb && rb->x1 >= ra->x0 && ra->x1 >= rb->x0 && rb->y1 >= ra->y0 &&
                         ra->y1 >= rb->y0;
    // Below the root, a leaf without common samples is an error. A root that is itself a leaf
    // passes and ends as a null result further down.
    if (!overlap && a->is_leaf() && parent) raise_vg2_text(kMsgSubbandIntersectError3);
    SubbandRange r;
    if (overlap) {
        r.x0 = std::max(ra->x0, rb->x0);
        r.x1 = std::min(ra->x1, rb->x1);
        r.y0 = std::max(ra->y0, rb->y0);
        r.y1 = std::min(ra->y1, rb->y1);
    }
    std::unique_ptr<Subband> node(new Subband(a->full_width_, a->full_height_, a->band_count(), 0,
                                              0, r, a->negative_level_, parent, 0, 0,
                                              a->memory_budget()));
    // The constructor was given r even though it names no common area, so the support is taken
    // away again.
    if (!overlap) node->drop_support();
    if (!a->is_leaf()) {
        for (const auto& k : SUBBAND_CHILD_ORDER)
            node->children_[k[0]][k[1]] =
                intersect(a->children_[k[0]][k[1]].get(), b->children_[k[0]][k[1]].get(),
                          node.get());
    } else if (overlap) {
        node->allocate_bands();
        copy_rect(*a, *ra, *node, r, r);
    }
    // Numbering waits for the outermost call, when every child is in place.
    if (!parent) {
        if (!node->first_leaf()->support()) return nullptr;
        node->number_leaves();
    }
    return node;
}

// Builds the tree of a's rows that follow b's, as geometry only: no samples are copied, since the
// leaves are to be decoded afterwards.
std::unique_ptr<Subband> Subband::difference(Subband* a, Subband* b, Subband* parent) {
    if (!a) return nullptr;
    if (!b) raise_vg2_text(kMsgSubbandDifferenceError5);
    const SubbandRange* ra = a->support();
    const SubbandRange* rb = b->support();
    // b must start at a's first row, span the same columns and end no lower, so that what remains
    // is one rectangle. Past this check, a non-null rb implies a non-null ra.
    if (rb && (!ra || rb->x0 != ra->x0 || rb->x1 != ra->x1 || rb->y0 != ra->y0 || rb->y1 > ra->y1))
        raise_vg2_text(kMsgSubbandDifferenceError3);
    if (a->band_count() != b->band_count()) raise_vg2_text(kMsgSubbandDifferenceError4);
    if (a->is_leaf() != b->is_leaf()) raise_vg2_text(kMsgSubbandDifferenceError5);
    const bool rows_left = rb && rb->y1 < ra->y1;
    SubbandRange r;
    if (rows_left) {
        r.x0 = ra->x0;
        r.x1 = ra->x1;
        // With a at rows 10 to 25 and b at rows 10 to 17, rows 18 to 25 remain.
        r.y0 = rb->y1 + 1;
        r.y1 = ra->y1;
    }
    std::unique_ptr<Subband> node(new Subband(a->full_width_, a->full_height_, a->band_count(), 0,
                                              0, r, a->negative_level_, parent, 0, 0,
                                              a->memory_budget()));
    if (!rows_left) node->drop_support();
    if (a->is_leaf()) {
        // Decoding finds the directory entry by leaf number and derives the quantiser step from
        // the gain, so both must be those of a's leaf.
        node->leaf_number_ = a->leaf_number_;
        node->gain_ = a->gain_;
    } else {
        for (const auto& k : SUBBAND_CHILD_ORDER)
            node->children_[k[0]][k[1]] =
                difference(a->children_[k[0]][k[1]].get(), b->children_[k[0]][k[1]].get(),
                           node.get());
    }
    return node;
}

// Clears the range and the size together, keeping the band count, so that a node without support
// has no width or height either.
void Subband::drop_support() {
    support_.reset();
    reset_geometry(band_count(), 0, 0);
}

}  // namespace Quillmark
