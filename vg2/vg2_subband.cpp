// Construction of the subband tree: supports with filter margins, gains,
// full sizes and leaf numbering, and the walks in leaf order.
#include "vg2_subband.h"

#include <cmath>
#include <limits>

#include "qm_exception.h"
#include "qm_messageIds.h"
#include "vg2_container.h"

namespace Quillmark {

namespace {


[[noreturn]] void raise_invalid(uint32_t id) { throw InvalidArgumentException(message_text(id)); }

// Per-level factors of the node gains: the low-pass factor is the single
// precision value 1.1496044.
constexpr double kHighFactor = 0.8698644206960049;
// The square of the low factor is the root factor per level, so a root at level 1 and the low-low
// child of a level 0 root have the same gain apart from rounding. Low times high is almost exactly
// 1, so the two mixed children nearly keep their parent's gain.
constexpr double kLowFactor = 1.1496044397354126;
constexpr float kRootLevelFactor = 1.3215904f;
constexpr double kRootNegativeBase = 1.321590367859372;

// Plain division rounds toward zero, which is wrong for the negative positions that margins
// produce at the left edge: -3 / 2 is -1, while this gives -((1 + 3) / 2) = -2.
int64_t floor_half(int64_t v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }
int64_t ceil_half(int64_t v) { return -floor_half(-v); }

float root_gain(int32_t level) {
    if (level < 0) return float(std::pow(kRootNegativeBase, double(level)));
    float gain = 1.0f;
    // Past a few hundred levels the product is infinite and stays so.
    const int32_t steps = level < 400 ? level : 400;
    // Repeated single precision products round at every step; one pow call could differ in the
    // last bits.
    for (int32_t i = 0; i < steps; ++i) gain *= kRootLevelFactor;
    return gain;
}

// Halves v the given number of times, a remainder counting as one more.
int64_t halve_times(int64_t v, int32_t times) {
    // Stops at 0 or 1, which halving no longer changes, so a huge count costs no time. Rounding up
    // matches the low-pass half at each level: 125 becomes 63, then 32.
    for (int32_t i = 0; i < times && (v < 0 || v > 1); ++i) v = (v + 1) / 2;
    return v;
}

}  // namespace

int32_t half_size(int32_t full, int32_t high) {
    // A line of 7 samples splits into 4 low and 3 high; a line of 1 has no high sample. The sum is
    // taken in 64 bits so that the largest size does not overflow.
    return int32_t(high ? int64_t(full) / 2 : (int64_t(full) + 1) / 2);
}

void subband_child_range(int32_t a, int32_t b, int32_t high, int32_t child_full,
                         int32_t& start, int32_t& end) {
    // For 10 .. 20 in the parent line, the low half starts at ceil(7 / 2) = 4 and the high half at
    // ceil(5 / 2) = 3; both end at floor(23 / 2) = 11.
    int64_t s = ceil_half(int64_t(a) - (high ? 5 : 3));
    int64_t e = floor_half(int64_t(b) + 3);
    // The minimum length is counted from the start before clipping, so a range at the left edge
    // can end up shorter: 0 .. 0 gives -1 .. 3 in the low half, then 0 .. 3.
    if (e < s + 4) e = s + 4;
    if (s < 0) s = 0;
    if (e > int64_t(child_full) - 1) e = int64_t(child_full) - 1;
    start = int32_t(s);
    // An empty range is always stored as end = start - 1, so its width comes out as 0.
    end = int32_t(e < int64_t(s) - 1 ? int64_t(s) - 1 : e);
}

BandArray::~BandArray() = default;

Subband::Subband(int32_t width, int32_t height, int32_t bands, int32_t levels, int32_t level,
                 const SubbandRange& support, bool negative_level, Subband* parent,
                 int32_t x_high, int32_t y_high, MemoryBudget* budget)
    : parent_(parent), negative_level_(negative_level) {
    set_memory_budget(parent ? parent->memory_budget() : budget);
    x_high &= 1;
    y_high &= 1;
    int64_t full_w = 0, full_h = 0;
    if (parent) {
        gain_ = float(double(parent->gain_) * (y_high ? kHighFactor : kLowFactor) *
                      (x_high ? kHighFactor : kLowFactor));
        full_w = half_size(parent->full_width_, x_high);
        full_h = half_size(parent->full_height_, y_high);
    } else {
        gain_ = root_gain(level);
        full_w = width;
        full_h = height;
        // An enlarged root doubles the image size per level, so its low-low chain halves back to
        // the image size at level 0. With at most 31 doublings the products fit in 64 bits and can
        // be compared with the 32-bit limit afterwards.
        if (negative_level && level < 0) {
            // An enlargement the subband's 32-bit size cannot express has no
            // valid support.
            if (level < -31) raise_invalid(kMsgInvalidImageSupport);
            full_w *= int64_t(1) << -level;
            full_h *= int64_t(1) << -level;
            if (full_w > std::numeric_limits<int32_t>::max() ||
                full_h > std::numeric_limits<int32_t>::max())
                raise_invalid(kMsgInvalidImageSupport);
        } else if (level > 0) {
            full_w = halve_times(full_w, level);
            full_h = halve_times(full_h, level);
        }
    }
    full_width_ = int32_t(full_w);
    full_height_ = int32_t(full_h);

    if (support.x0 < 0 || support.y0 < 0 || support.x1 >= full_width_ ||
        support.y1 >= full_height_)
        raise_invalid(kMsgInvalidImageSupport);
    if (negative_level && level > levels) raise_invalid(kMsgScaleAboveLevels);
    if (!negative_level && (level < 0 || level > levels)) raise_invalid(kMsgScaleOutsideLevels);
    if (support.x1 < support.x0 || support.y1 < support.y0) raise_invalid(kMsgInvalidImageSupport);

    // The checks above leave the ranges inside the subband.
    support_.reset(new SubbandRange(support));
    // The arrays cover only the support, so sample (x0, y0) of the subband is the first one
    // stored.
    reset_geometry(bands, support.width(), support.height());

    if (level != levels) {
        // A high-pass half of a size-1 subband holds nothing; refusing here,
        // before the low-pass chain recurses, bounds the depth of the tree
        // by the bits of the image size whatever the level count says.
        if (full_width_ < 2 || full_height_ < 2) raise_invalid(kMsgInvalidImageSupport);
        for (int32_t ky = 0; ky < 2; ++ky) {
            for (int32_t kx = 0; kx < 2; ++kx) {
                SubbandRange r;
                // Ranges derive from this node's support, which already holds its own margins, so
                // they add up going down: 10 .. 20 needs 4 .. 11 in the low half and 1 .. 7 in the
                // low half of that.
                subband_child_range(support.x0, support.x1, kx, half_size(full_width_, kx),
                                    r.x0, r.x1);
                subband_child_range(support.y0, support.y1, ky, half_size(full_height_, ky),
                                    r.y0, r.y1);
                // Only the low-low child is split further; the other three get the last level and
                // become leaves. A tree therefore has 3 * (levels - level) + 1 leaves.
                const int32_t child_level = (kx == 0 && ky == 0) ? level + 1 : levels;
                children_[kx][ky].reset(new Subband(width, height, bands, levels, child_level, r,
                                                    negative_level, this, kx, ky));
            }
        }
    }
    // Numbering walks the finished tree through parent and child links, so it waits for the root,
    // whose constructor ends last.
    if (!parent) number_leaves();
}

Subband::~Subband() {
    delete_children();
    support_.reset();
}

void Subband::delete_children() {
    for (auto& column : children_)
        for (auto& c : column) c.reset();
}

Subband* Subband::first_leaf() {
    Subband* node = this;
    while (!node->is_leaf()) node = node->children_[0][0].get();
    return node;
}

Subband* Subband::next_sibling() const {
    if (!parent_) return nullptr;
    const auto& order = SUBBAND_CHILD_ORDER;
    // Only the first three places are searched, as the last child has no successor; it falls
    // through to null.
    for (int32_t k = 0; k < 3; ++k)
        if (parent_->children_[order[k][0]][order[k][1]].get() == this)
            return parent_->children_[order[k + 1][0]][order[k + 1][1]].get();
    return nullptr;
}

// Climbs until a node has a next sibling, then goes down to that sibling's first leaf. From the
// last leaf of the deepest level it thus passes to the [1][0] child one level up. Reaching top
// ends the walk before top's own siblings are tried.
Subband* Subband::next_leaf(const Subband* top) const {
    for (const Subband* node = this; node && node != top; node = node->parent_)
        if (Subband* sibling = node->next_sibling()) return sibling->first_leaf();
    return nullptr;
}

void Subband::number_leaves() {
    int32_t number = 0;
    // Number 0 goes to the deepest low-low leaf, followed by the three high-pass leaves of each
    // level from the coarsest to the finest. Inner nodes keep the default 0, so the number means
    // something only on a leaf.
    for (Subband* leaf = first_leaf(); leaf; leaf = leaf->next_leaf()) leaf->leaf_number_ = number++;
}

Region region_from_ranges(const Subband& node) {
    const SubbandRange* r = node.support();
    if (!r) return Region();
    return Region::make(r->x0, r->y0, 0, r->x1, r->y1, 0);
}

std::unique_ptr<Subband> make_subband_tree(const VG2ContainerBase& container, const Region& region,
                                           int32_t level, MemoryBudget* budget) {
    // Only the x and y ranges of the region are used, inclusive and in samples of the decode
    // level. They are not clipped here: the constructor throws if they leave the image at that
    // level.
    SubbandRange support;
    support.x0 = region.x0;
    support.x1 = region.x1;
    support.y0 = region.y0;
    support.y1 = region.y1;
    return std::unique_ptr<Subband>(new Subband(container.width(), container.height(),
                                                container.band_count(), container.level_count(),
                                                level, support, level < 0, nullptr, 0, 0, budget));
}

}  // namespace Quillmark
