// The quad-tree through which a region of a second-generation image is
// decoded. The root stands for the region at the decode level; an inner
// node has four children indexed [x band][y band] (0 low-pass, 1
// high-pass); the leaves are the coded subbands, numbered in the order of
// the file's directory. Every node's band arrays span its support: the
// samples it needs, widened by the filter margins of its parent's region.
// The bodies: construction and walks (vg2_subband.cpp), coefficient decode
// (vg2_subbandDecode.cpp), the overlap of consecutive strips
// (vg2_subbandOverlap.cpp) and the synthesis (vg2_subbandSynthesis.cpp).
#ifndef VG2_SUBBAND_H
#define VG2_SUBBAND_H

#include <cstdint>
#include <memory>

#include "qm_geometry.h"
#include "vg2_array2D.h"

namespace Quillmark {

class QM_ProcessCallbacks;
class VG2ContainerBase;
class HuffmanStateCache;

// Inclusive x and y ranges of a node's samples in its subband.
struct SubbandRange {
    int32_t x0 = 0;
    int32_t x1 = 0;
    int32_t y0 = 0;
    int32_t y1 = 0;

    int32_t width() const { return x1 - x0 + 1; }
    int32_t height() const { return y1 - y0 + 1; }
    bool operator==(const SubbandRange& o) const {
        return x0 == o.x0 && x1 == o.x1 && y0 == o.y0 && y1 == o.y1;
    }
    bool operator!=(const SubbandRange& o) const { return !(*this == o); }
};

constexpr int32_t SUBBAND_LOW = 0;
constexpr int32_t SUBBAND_HIGH = 1;

// The four children of a node as [x band, y band], in the order every walk
// takes them: the order in which the leaves are numbered.
constexpr int32_t SUBBAND_CHILD_ORDER[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

// Full size of a half of a subband line of full samples: the low-pass half
// holds the even samples, the high-pass half the odd ones.
int32_t half_size(int32_t full, int32_t high);

// The range of a child's samples that the synthesis of [a, b] in a parent
// line reads: the low-pass half needs 3 samples before and 3 after (at the
// parent's scale), the high-pass half 5 before and 3 after; at least five
// samples, cut to the child's full size. Empty (end < start) when the child
// has no samples.
void subband_child_range(int32_t a, int32_t b, int32_t high, int32_t child_full,
                         int32_t& start, int32_t& end);

class BandArray : public Array2D<float> {
public:
    BandArray() = default;
    ~BandArray() override;
};

class Subband : public BandArray {
public:
    // Builds the node and, unless level == levels, its four children; at
    // the root (no parent) numbers the leaves. width, height: the image at
    // level 0; x_high, y_high: which half of the parent this node is.
    // InvalidArgumentException [4][2026] for a support outside the subband
    // or empty, [4][2027] / [4][2028] for a level out of range. A node of
    // full width or height 1 cannot have children: its high-pass halves
    // would hold no sample ([4][2026]). The band buffers of the tree are
    // counted against the budget of the root (a node below it takes its
    // parent's).
    Subband(int32_t width, int32_t height, int32_t bands, int32_t levels, int32_t level,
            const SubbandRange& support, bool negative_level, Subband* parent, int32_t x_high,
            int32_t y_high, MemoryBudget* budget = nullptr);
    ~Subband() override;
    Subband(const Subband&) = delete;
    Subband& operator=(const Subband&) = delete;

    int32_t leaf_number() const { return leaf_number_; }
    int32_t full_width() const { return full_width_; }
    int32_t full_height() const { return full_height_; }
    float gain() const { return gain_; }
    // Null when the node has no support.
    const SubbandRange* support() const { return support_.get(); }
    bool is_leaf() const { return !children_[0][0]; }
    Subband* child(int32_t x_band, int32_t y_band) const {
        return children_[x_band & 1][y_band & 1].get();
    }
    Subband* parent() const { return parent_; }
    bool negative_level() const { return negative_level_; }

    // Follows children [0][0] down to a leaf.
    Subband* first_leaf();
    // The next child of the parent in SUBBAND_CHILD_ORDER; null for the
    // last child and the root.
    Subband* next_sibling() const;
    // The leaf after this one in leaf order among the leaves below top (the
    // whole tree when null), null after the last; the walk that numbers the
    // leaves and that decodes them.
    Subband* next_leaf(const Subband* top = nullptr) const;

    // Overlap of consecutive strips (vg2_subbandOverlap.cpp). Copies the
    // leaf samples of other (same shape, rows inside this tree's
    // leaves) into this tree; other's buffers are used up.
    void copy(Subband* other);
    // A new tree over the overlap of a's and b's supports holding a's
    // samples there; null when either is missing or nothing overlaps.
    static std::unique_ptr<Subband> intersect(Subband* a, Subband* b, Subband* parent);
    // A new tree over the rows of a's supports that follow b's rows.
    static std::unique_ptr<Subband> difference(Subband* a, Subband* b, Subband* parent);

    // Synthesis (vg2_subbandSynthesis.cpp). Merges the four children into
    // this node's band arrays.
    void merge2(QM_ProcessCallbacks* callbacks);
    // Merges every inner node bottom-up; afterwards the root alone holds the
    // samples of its region.
    void synthesize(QM_ProcessCallbacks* callbacks);

    // Coefficient decode of the leaves (vg2_subbandDecode.cpp). decode fills
    // this leaf from the blocks of its directory entry that meet its
    // support, resuming sub-blocks through the cache; decode_tree decodes
    // every leaf below this node in leaf order. level: the decode level.
    void decode(VG2ContainerBase& container, int32_t level, HuffmanStateCache& cache,
                QM_ProcessCallbacks* callbacks);
    void decode_tree(VG2ContainerBase& container, int32_t level, HuffmanStateCache& cache,
                     QM_ProcessCallbacks* callbacks);

private:
    void number_leaves();
    void delete_children();
    void drop_support();

    int32_t leaf_number_ = 0;
    int32_t full_width_ = 0;
    int32_t full_height_ = 0;
    float gain_ = 1.0f;
    std::unique_ptr<SubbandRange> support_;
    std::unique_ptr<Subband> children_[2][2];
    Subband* parent_ = nullptr;
    bool negative_level_ = false;
};

// The Region (x0, y0, 0) to (x1, y1, 0) of the node's support; the empty
// Region for a node without support.
Region region_from_ranges(const Subband& node);

// The tree for a region at a decode level of the container's image: the
// image's width, height, band and level counts; levels below 0 enlarge.
// Its samples count against the budget when one is given.
std::unique_ptr<Subband> make_subband_tree(const VG2ContainerBase& container, const Region& region,
                                           int32_t level, MemoryBudget* budget = nullptr);

}  // namespace Quillmark

#endif
