/*
 * Checks decoding an image in horizontal strips without decoding a leaf row twice. Before a strip
 * is synthesized, intersect() saves the leaf samples the next strip also needs; the next strip
 * then decodes only what difference() leaves over and joins both parts with copy(). The first test
 * runs this whole cycle against a plain inverse transform, and the others pin down the ranges,
 * samples and error texts of the three operations.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qm_exception.h"
#include "qm_processCallbacks.h"
#include "vg2_subband.h"
#include "wavelet97_forward.h"

using namespace Quillmark;
using fixture::FloatPlane;
using fixture::Wavelet97Pyramid;

namespace {

// Only library exceptions are turned into text; the fallback text equals no expected message, so
// an accepted call fails its test.
template <typename F>
std::string error_text(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.message();
    }
    return "(no exception)";
}

// Both ends are inclusive: range(2, 9, 0, 5) covers 8 columns and 6 rows.
SubbandRange range(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    SubbandRange r;
    r.x0 = x0;
    r.x1 = x1;
    r.y0 = y0;
    r.y1 = y1;
    return r;
}

// Level 0 is the full image, and level equal to levels gives a tree that is a single leaf. Note
// that levels comes before level here, while the Subband constructor takes the band count ahead of
// both.
std::unique_ptr<Subband> tree(int32_t w, int32_t h, int32_t levels, int32_t level,
                              const SubbandRange& r, int32_t bands = 1) {
    return std::unique_ptr<Subband>(new Subband(w, h, bands, levels, level, r, false, nullptr, 0, 0));
}

// Never interrupts, so synthesize() runs to its end.
class QuietCallbacks : public QM_ProcessCallbacks {
public:
    int32_t report_progress(float) override { return 1; }
    bool is_interrupted() override { return false; }
};

// Stands in for the leaf decode: fills every leaf that has a support with
// its subband's samples there (band b scaled by b + 1), and counts how often
// each row of each leaf is filled.
struct LeafSource {
    // Held by reference, so the pyramid must outlive the source.
    const Wavelet97Pyramid& pyramid;
    std::map<std::pair<int32_t, int32_t>, int32_t> fills;  // (leaf, row) -> count

    void decode(Subband& root) {
        for (Subband* leaf = root.first_leaf(); leaf; leaf = leaf->next_leaf()) {
            const SubbandRange* r = leaf->support();
            // A null support means there is nothing to decode, as in a difference whose overlap
            // reaches the last row. Such a leaf gets no buffer.
            if (!r) continue;
            leaf->allocate_bands();
            // The plane holds the whole subband and is read in subband coordinates, while the
            // leaf's buffer begins at the corner of its support; hence the subtraction of r->x0
            // and r->y0 on the writing side only.
            const FloatPlane& plane = pyramid.subbands[size_t(leaf->leaf_number())];
            for (int32_t y = r->y0; y <= r->y1; ++y) {
                // Counted once per row, outside the band loop, so two bands do not look like a
                // repeated decode.
                ++fills[{leaf->leaf_number(), y}];
                for (int32_t b = 0; b < leaf->band_count(); ++b)
                    for (int32_t x = r->x0; x <= r->x1; ++x)
                        leaf->band(b)[size_t(y - r->y0) * size_t(leaf->row_stride()) +
                                      size_t(x - r->x0)] = plane.at(x, y) * float(b + 1);
            }
        }
    }
};

TEST(SubbandOverlap, StripsDecodeEveryRowOnceAndEqualThePlainInverse) {
    // The width 45 is odd and the height 70 halves to 35, so both directions meet low and high
    // halves of unequal length.
    FloatPlane image(45, 70);
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            image.at(x, y) = float((x * 7 + y * 13) % 251) + float((x * y) % 17);
    const int32_t levels = 3;
    const Wavelet97Pyramid pyramid = fixture::forward97_pyramid(image, levels);
    for (int32_t level = 0; level <= levels; ++level) {
        const FloatPlane want = fixture::inverse97_pyramid(pyramid, level);
        for (int32_t strip : {1, 3, 8, 16}) {
            // The first window spans the full width; the second starts at column 3 and stops one
            // short of the last, so its leaves are cut on both sides.
            for (int32_t x0 : {0, 3}) {
                const int32_t x1 = x0 == 0 ? want.width - 1 : want.width - 2;
                // A fresh source for each combination starts the row counts at zero.
                LeafSource source{pyramid, {}};
                QuietCallbacks callbacks;
                std::unique_ptr<Subband> current, next, overlap;
                // Starting at row 1 puts the strips off the even rows: with strip 8 they are 1..8,
                // 9..16 and so on.
                for (int32_t y0 = 1; y0 < want.height; y0 += strip) {
                    const int32_t y1 = std::min(y0 + strip - 1, want.height - 1);
                    if (next) {
                        current = std::move(next);
                        if (overlap) {
                            // The overlap was saved before the previous strip was synthesized.
                            // Only the leaf rows after it are decoded here, which is what keeps
                            // the counts at one.
                            std::unique_ptr<Subband> rest =
                                Subband::difference(current.get(), overlap.get(), nullptr);
                            source.decode(*rest);
                            // The two parts complete each other: rest brings the new rows and
                            // overlap those already decoded. copy() also provides the buffers,
                            // since current has none yet.
                            current->copy(rest.get());
                            current->copy(overlap.get());
                            overlap.reset();
                        } else {
                            source.decode(*current);
                        }
                    } else {
                        current = tree(image.width, image.height, levels, level,
                                       range(x0, x1, y0, y1), 2);
                        source.decode(*current);
                    }
                    // The move above left next null, so it stays null after the last strip and
                    // intersect() then returns null as well.
                    if (y1 + 1 < want.height)
                        next = tree(image.width, image.height, levels, level,
                                    range(x0, x1, y1 + 1, std::min(y1 + strip, want.height - 1)), 2);
                    // This has to come before synthesize(), which merges the leaves into the root
                    // and so uses up the samples to be shared.
                    overlap = Subband::intersect(current.get(), next.get(), nullptr);
                    // A single-leaf tree shares nothing with the next strip.
                    EXPECT_EQ(overlap == nullptr, level == levels || !next);
                    current->synthesize(&callbacks);
                    ASSERT_EQ(current->width(), x1 - x0 + 1);
                    ASSERT_EQ(current->height(), y1 - y0 + 1);
                    // Band b was filled with b + 1 times the samples and the inverse is linear, so
                    // the expected value and the tolerance both grow by that factor.
                    for (int32_t b = 0; b < 2; ++b)
                        for (int32_t y = y0; y <= y1; ++y)
                            for (int32_t x = x0; x <= x1; ++x)
                                ASSERT_NEAR(current->band(b)[size_t(y - y0) * size_t(current->width()) +
                                                             size_t(x - x0)],
                                            want.at(x, y) * float(b + 1), 2e-3f * float(b + 1))
                                    << "level " << level << " strip " << strip << " at " << x
                                    << "," << y;
                }
                if (level == levels) continue;  // single leaves: every strip decodes its own rows
                // A row needed by two strips but decoded in each would show a count of 2.
                for (const auto& f : source.fills)
                    ASSERT_EQ(f.second, 1) << "level " << level << " strip " << strip << " leaf "
                                           << f.first.first << " row " << f.first.second;
            }
        }
    }
}

TEST(SubbandOverlap, IntersectCopiesTheSharedRows) {
    auto a = tree(40, 40, 0, 0, range(2, 9, 0, 5));
    a->allocate_bands();
    // The leaf is 8 wide, so each sample holds 8 * row + column, counted from the corner of its
    // support.
    for (int32_t k = 0; k < a->width() * a->height(); ++k) a->band(0)[k] = float(k);
    auto b = tree(40, 40, 0, 0, range(0, 20, 4, 30));
    // b has no buffers: the samples are taken from the first argument.
    std::unique_ptr<Subband> i = Subband::intersect(a.get(), b.get(), nullptr);
    ASSERT_TRUE(i);
    EXPECT_EQ(*i->support(), range(2, 9, 4, 5));
    // The shared part is columns 2..9 of rows 4 and 5. Index 0 is therefore 32 from row 4, and
    // index 15 is 47, the last column of row 5.
    EXPECT_EQ(i->band(0)[0], float(4 * 8));
    EXPECT_EQ(i->band(0)[15], float(5 * 8 + 7));
    EXPECT_EQ(a->band(0)[0], 0.0f);  // a keeps its samples

    // Supports that share just their last and first row and column overlap.
    auto corner = tree(40, 40, 0, 0, range(9, 15, 5, 12));
    std::unique_ptr<Subband> touch = Subband::intersect(a.get(), corner.get(), nullptr);
    ASSERT_TRUE(touch);
    EXPECT_EQ(*touch->support(), range(9, 9, 5, 5));
    EXPECT_EQ(touch->band(0)[0], float(5 * 8 + 7));
    // With the arguments swapped the first tree has no samples; the range is still worked out.
    touch = Subband::intersect(corner.get(), a.get(), nullptr);
    ASSERT_TRUE(touch);
    EXPECT_EQ(*touch->support(), range(9, 9, 5, 5));

    // Single leaves that do not overlap give nothing; deeper trees whose
    // leaves do not overlap are not strips of one decode.
    auto far = tree(40, 40, 0, 0, range(30, 35, 30, 35));
    EXPECT_EQ(Subband::intersect(a.get(), far.get(), nullptr), nullptr);
    EXPECT_EQ(Subband::intersect(a.get(), nullptr, nullptr), nullptr);
    // Unlike the single leaves above, these deeper trees raise an error where their leaves lie
    // apart, so a caller cannot take null for an ordinary result.
    auto deep_a = tree(400, 400, 2, 0, range(0, 9, 0, 9));
    auto deep_far = tree(400, 400, 2, 0, range(300, 309, 300, 309));
    EXPECT_EQ(error_text([&] { Subband::intersect(deep_a.get(), deep_far.get(), nullptr); }),
              "[4][2041]Error 3 in Subband::intersect().");
    // Both trees must match in band count (error 1) and in depth (error 2).
    auto two_bands = tree(40, 40, 0, 0, range(2, 9, 0, 5), 2);
    EXPECT_EQ(error_text([&] { Subband::intersect(a.get(), two_bands.get(), nullptr); }),
              "[4][2039]Error 1 in Subband::intersect().");
    auto inner = tree(40, 40, 1, 0, range(2, 9, 0, 5));
    EXPECT_EQ(error_text([&] { Subband::intersect(a.get(), inner.get(), nullptr); }),
              "[4][2040]Error 2 in Subband::intersect().");
}

TEST(SubbandOverlap, DifferenceKeepsTheRowsAfterTheOverlap) {
    auto a = tree(64, 64, 1, 0, range(4, 20, 10, 30));
    auto b = tree(64, 64, 1, 0, range(4, 20, 10, 18));
    std::unique_ptr<Subband> d = Subband::difference(a.get(), b.get(), nullptr);
    ASSERT_TRUE(d && d->support());
    EXPECT_EQ(*d->support(), range(4, 20, 19, 30));
    // Bit 0 of k picks the x half and bit 1 the y half, so k 1 is child(1, 0) and k 2 is child(0,
    // 1).
    for (int32_t k = 0; k < 4; ++k) {
        Subband* leaf = d->child(k & 1, k >> 1);
        Subband* from = a->child(k & 1, k >> 1);
        EXPECT_EQ(leaf->leaf_number(), from->leaf_number());
        EXPECT_EQ(leaf->gain(), from->gain());
        EXPECT_EQ(leaf->support()->x0, from->support()->x0);
        // Each leaf starts after the last row of b's own leaf, not at a value halved from the
        // root's row 19, because leaf supports carry extra rows for the filter.
        EXPECT_EQ(leaf->support()->y0, b->child(k & 1, k >> 1)->support()->y1 + 1);
        EXPECT_EQ(leaf->support()->y1, from->support()->y1);
    }
    // b reaching a's last row leaves nothing to decode.
    std::unique_ptr<Subband> none = Subband::difference(a.get(), a.get(), nullptr);
    // The tree itself is still returned, with null supports throughout its checked nodes, so
    // callers test support() and not the pointer.
    EXPECT_EQ(none->support(), nullptr);
    EXPECT_EQ(none->child(0, 0)->support(), nullptr);

    // In turn: another left edge, a first row that is not a's, a last row beyond a's row 30,
    // another band count and another depth. The overlap must share a's columns and first row.
    struct Case {
        SubbandRange b;
        int32_t levels, bands;
        const char* text;
    } cases[] = {
        {range(5, 20, 10, 18), 1, 1, "[4][2044]Error 3 in Subband::difference()."},
        {range(4, 20, 11, 18), 1, 1, "[4][2044]Error 3 in Subband::difference()."},
        {range(4, 20, 10, 31), 1, 1, "[4][2044]Error 3 in Subband::difference()."},
        {range(4, 20, 10, 18), 1, 2, "[4][2045]Error 4 in Subband::difference()."},
        {range(4, 20, 10, 18), 0, 1, "[4][2046]Error 5 in Subband::difference()."},
    };
    for (const Case& c : cases) {
        auto other = tree(64, 64, c.levels, 0, c.b, c.bands);
        EXPECT_EQ(error_text([&] { Subband::difference(a.get(), other.get(), nullptr); }), c.text);
    }
}

TEST(SubbandOverlap, CopyChecksShapeAndRows) {
    auto t = tree(64, 64, 1, 0, range(0, 20, 0, 20));
    auto same = tree(64, 64, 1, 0, range(0, 20, 0, 20));
    for (Subband* leaf = same->first_leaf(); leaf; leaf = leaf->next_leaf()) {
        leaf->allocate_bands();
        // The added 1 keeps leaf 0 distinguishable from a buffer of zeros.
        leaf->fill(float(leaf->leaf_number() + 1));
    }
    t->copy(same.get());
    for (Subband* leaf = t->first_leaf(); leaf; leaf = leaf->next_leaf()) {
        ASSERT_NE(leaf->band(0), nullptr);
        // The last sample is the one a copy that ends too early would miss.
        EXPECT_EQ(leaf->band(0)[leaf->width() * leaf->height() - 1], float(leaf->leaf_number() + 1));
    }
    EXPECT_EQ(same->child(1, 1)->band(0), nullptr);  // used up

    auto leaf_only = tree(64, 64, 0, 0, range(0, 20, 0, 20));
    EXPECT_EQ(error_text([&] { t->copy(leaf_only.get()); }), "[4][2029]Error 1 in Subband::copy().");
    // The columns must be equal, and rows may not run past those of the receiving leaf; lower
    // fails on the second point.
    auto wider = tree(64, 64, 1, 0, range(0, 30, 0, 20));
    EXPECT_EQ(error_text([&] { t->copy(wider.get()); }), "[4][2030]Error 2 in Subband::copy().");
    auto lower = tree(64, 64, 1, 0, range(0, 20, 10, 40));
    EXPECT_EQ(error_text([&] { t->copy(lower.get()); }), "[4][2030]Error 2 in Subband::copy().");
    // A null source is accepted and does nothing.
    t->copy(nullptr);

    // All-zero ranges pass the row check, but name rows this leaf does not
    // hold: nothing is written (a copy from its row 0 - 3 would land before
    // the buffer), and the other tree is still used up.
    auto low_rows = tree(64, 64, 0, 0, range(0, 0, 3, 5));
    low_rows->allocate_bands();
    low_rows->fill(5.0f);
    auto zero = tree(64, 64, 0, 0, range(0, 0, 0, 0));
    zero->allocate_bands();
    zero->fill(9.0f);
    low_rows->copy(zero.get());
    // One column by rows 3..5 is three samples, so this covers the whole buffer.
    for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(low_rows->band(0)[k], 5.0f);
    EXPECT_EQ(zero->band(0), nullptr);
}

}  // namespace
