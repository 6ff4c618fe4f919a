/*
 * Checks the two-way mapping between subblock positions and their linear index, then the iterators
 * and the walker that step through positions, and last the arithmetic that carries an image range
 * into a subband. SubblockOrder is tested on short hand-written walks first and then on random
 * sizes, with VG3ImageInfoRecord giving the expected grid. The iterators share one sequence of
 * calls: attach to a record, reset, then advance until the key reports its end. The walker adds
 * component and plane to each position.
 */
#include "vg3_imageInfoRecord.h"
#include "vg3_subblockIter.h"
#include "vg3_subblockOrder.h"

#include "qm_exception.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace Quillmark {
namespace {

VG3ImageInfoRecord make_record(uint32_t w, uint32_t h, uint8_t levels, uint16_t s, uint16_t bands = 1,
                               uint8_t planes = 8, int32_t transform = 0) {
    VG3ImageInfoFields f;
    f.width = w;
    f.height = h;
    f.level_count = levels;
    f.subblock_size = s;
    f.band_count = bands;
    f.plane_count = planes;
    f.data_type = 5;
    f.transform_kind = transform;
    f.reserved2 = 1;
    return VG3ImageInfoRecord(f);
}

// "b:r" tokens, each standing for every column of row r of subband b.
std::vector<std::string> walk_tokens(const SubblockOrder& order, uint32_t count) {
    // Collapses the first count indices to one token per row. A token is added at column 0 only
    // and later columns must match the last one added, so a row interrupted by another fails here,
    // before the caller compares the lists.
    std::vector<std::string> out;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t b = 0, r = 0, c = 0;
        EXPECT_TRUE(order.from_index(i, b, r, c)) << i;
        EXPECT_EQ(order.to_index(b, r, c), i);
        const std::string t = std::to_string(b) + ":" + std::to_string(r);
        if (c == 0) out.push_back(t);
        else
            EXPECT_EQ(out.back(), t) << i;
    }
    return out;
}

std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string t; in >> t;) out.push_back(t);
    return out;
}

// Each size is both height and width. With S 4, one level on 16 x 16 gives five 8 x 8 subbands of
// 4 subblocks, 20 in all. Two levels on 32 x 32 give four 16 x 16 subbands of 16 and five 8 x 8
// ones of 4, so 64 + 20 = 84. The second walk takes two rows of subbands 5 to 8 for each row of 0
// to 4, as a finest row spans half as many image rows.
TEST(SubblockOrder, OrderExamples) {
    const struct {
        uint16_t s;
        uint8_t levels;
        uint32_t size;
        uint32_t count;
        const char* walk;
    } cases[] = {
        {4, 1, 16, 20, "0:0 1:0 2:0 3:0 4:0 0:1 1:1 2:1 3:1 4:1"},
        {4, 2, 32, 84,
         "5:0 6:0 7:0 8:0 5:1 6:1 7:1 8:1 0:0 1:0 2:0 3:0 4:0 5:2 6:2 7:2 8:2 5:3 6:3 7:3 8:3 "
         "0:1 1:1 2:1 3:1 4:1"},
    };
    for (const auto& c : cases) {
        SubblockOrder order(c.s, c.levels, c.size, c.size);
        EXPECT_EQ(order.full_row_total(), c.count);
        EXPECT_EQ(walk_tokens(order, c.count), split(c.walk)) << int(c.levels);
    }
}

TEST(SubblockOrder, CoarsestRowSplitsAroundFinestRows) {
    SubblockOrder order(4, 3, 64, 64);
    EXPECT_EQ(order.full_row_total(), 340u);
    // Subband 12 is 32 samples wide, so it has 8 columns and this is 7.
    const uint32_t last_col = order.columns(12) - 1;
    // Subbands 0-2 after row 4 of 9-12 and before their row 5; 3 and 4 after that row 5.
    for (uint32_t b : {0u, 1u, 2u}) {
        EXPECT_GT(order.to_index(b, 0, 0), order.to_index(12, 4, last_col));
        EXPECT_LT(order.to_index(b, 0, 0), order.to_index(9, 5, 0));
    }
    for (uint32_t b : {3u, 4u}) EXPECT_GT(order.to_index(b, 0, 0), order.to_index(12, 5, last_col));
    EXPECT_EQ(order.to_index(3, 0, 0), order.to_index(12, 5, last_col) + 1);
}

TEST(SubblockOrder, PartialRowsComeLastInSubbandOrder) {
    // 16 x 14, one level: subbands 3 and 4 are 7 high, 1 and 2 and 0 are 7 too.
    SubblockOrder order(4, 1, 14, 16);
    // Each subband has two columns, one full row of 4 samples and one cut row of 3. Only full rows
    // count here, 5 x 2 x 1 = 10, so the cut rows take indices 10 to 19.
    const uint32_t total = order.full_row_total();
    EXPECT_EQ(total, 10u);
    uint32_t next = total;
    for (uint32_t b = 0; b < 5; ++b)
        for (uint32_t c = 0; c < order.columns(b); ++c) {
            EXPECT_EQ(order.to_index(b, order.full_rows(b), c), next);
            uint32_t sb, r, col;
            ASSERT_TRUE(order.from_index(next, sb, r, col));
            EXPECT_EQ(sb, b);
            EXPECT_EQ(r, 1u);
            EXPECT_EQ(col, c);
            ++next;
        }
}

// Shows that the mapping is one to one for each grid: an index must be below the total, and each
// must be hit exactly once. The fixed seed repeats the same trials on every run.
TEST(SubblockOrder, IsOneToOneOverManySizes) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 300; ++trial) {
        const uint16_t s = uint16_t(1 + rng() % 9);
        const uint8_t levels = uint8_t(rng() % 4);
        // At least 1 << levels in each direction, so that no subband is without samples: with 3
        // levels, size 8 still leaves one sample in the coarsest subbands.
        const uint32_t w = (1u << levels) + rng() % 90, h = (1u << levels) + rng() % 90;
        SCOPED_TRACE(::testing::Message() << "S " << s << " L " << int(levels) << " " << w << "x" << h);
        const VG3ImageInfoRecord record = make_record(w, h, levels, s);
        SubblockOrder order(s, levels, h, w);
        std::vector<int> hits(record.subblock_total(), 0);
        for (uint32_t b = 0; b < record.subband_count(); ++b) {
            ASSERT_EQ(order.columns(b), record.subband(b).subblock_columns);
            for (uint32_t r = 0; r < record.subband(b).subblock_rows; ++r)
                for (uint32_t c = 0; c < record.subband(b).subblock_columns; ++c) {
                    const uint32_t i = order.to_index(b, r, c);
                    // Has to come before the increment, which would otherwise write outside the
                    // vector.
                    ASSERT_LT(i, hits.size());
                    ++hits[i];
                    uint32_t bb, rr, cc;
                    ASSERT_TRUE(order.from_index(i, bb, rr, cc));
                    ASSERT_EQ(bb, b);
                    ASSERT_EQ(rr, r);
                    ASSERT_EQ(cc, c);
                }
        }
        for (size_t i = 0; i < hits.size(); ++i) ASSERT_EQ(hits[i], 1) << i;
        // Ascending indices, as a walk asks them, after the scattered ones above.
        for (uint32_t i = 0; i < record.subblock_total(); i += 1 + rng() % 3) {
            uint32_t bb, rr, cc;
            ASSERT_TRUE(order.from_index(i, bb, rr, cc)) << i;
            ASSERT_EQ(order.to_index(bb, rr, cc), i);
        }
    }
}

std::vector<std::pair<int, uint32_t>> walk_positions(const VG3ImageInfoRecord& record, uint8_t type) {
    std::unique_ptr<SubblockIterator> it(create_subblock_iterator(type));
    EXPECT_TRUE(it->key().is_end());
    EXPECT_TRUE(it->attach(record));
    std::vector<std::pair<int, uint32_t>> out;
    for (it->reset(); !it->key().is_end(); it->advance(1)) out.emplace_back(it->key().subband, it->key().subblock);
    return out;
}

// The four finest subbands hold 5 x 3 subblocks and the five coarsest 3 x 2, 90 in all. The
// backward walk reverses the subbands only; inside a subband the index still rises.
TEST(SubblockIterator, ForwardAndBackwardWalks) {
    const VG3ImageInfoRecord record = make_record(40, 24, 2, 4);
    const auto forward = walk_positions(record, SUBBLOCK_ORDER_FORWARD);
    const auto backward = walk_positions(record, SUBBLOCK_ORDER_BACKWARD);
    ASSERT_EQ(forward.size(), record.subblock_total());
    ASSERT_EQ(backward.size(), record.subblock_total());
    std::vector<std::pair<int, uint32_t>> want_fwd, want_bwd;
    for (int b = 0; b < 9; ++b)
        for (uint32_t i = 0; i < uint32_t(record.subband(b).subblock_rows) * record.subband(b).subblock_columns; ++i)
            want_fwd.emplace_back(b, i);
    for (int b = 8; b >= 0; --b)
        for (uint32_t i = 0; i < uint32_t(record.subband(b).subblock_rows) * record.subband(b).subblock_columns; ++i)
            want_bwd.emplace_back(b, i);
    EXPECT_EQ(forward, want_fwd);
    EXPECT_EQ(backward, want_bwd);
    // The linear walk visits every position once.
    auto linear = walk_positions(record, SUBBLOCK_ORDER_LINEAR);
    // Pairs sort by subband and then by subblock, which is the order of want_fwd, so equality also
    // rules out repeated positions.
    std::sort(linear.begin(), linear.end());
    EXPECT_EQ(linear, want_fwd);
}

// From the first position, total - 1 steps reach the last one and one more ends the walk. The
// largest 32-bit step must end it too, not wrap round to a valid position.
TEST(SubblockIterator, LargeStepsEndTheWalk) {
    const VG3ImageInfoRecord record = make_record(40, 24, 2, 4);
    for (uint8_t type : {SUBBLOCK_ORDER_FORWARD, SUBBLOCK_ORDER_BACKWARD, SUBBLOCK_ORDER_LINEAR}) {
        std::unique_ptr<SubblockIterator> it(create_subblock_iterator(type));
        ASSERT_TRUE(it->attach(record));
        it->reset();
        it->advance(record.subblock_total() - 1);
        EXPECT_FALSE(it->key().is_end());
        it->advance(1);
        EXPECT_TRUE(it->key().is_end());
        it->reset();
        it->advance(0xFFFFFFFFu);
        EXPECT_TRUE(it->key().is_end()) << int(type);
    }
}

// attach answers in three ways: true for a usable record, false for transform kind 1 or an empty
// subband, and an exception for kinds 2 and 4. In the last case a width of 1 leaves no column for
// the bands that are high in x.
TEST(SubblockIterator, OrderTypesAndTransformKinds) {
    for (uint8_t type : {0, 3, 4, 6, 255}) EXPECT_EQ(create_subblock_iterator(type), nullptr) << int(type);
    OrderedSubblockIterator it;
    EXPECT_TRUE(it.attach(make_record(16, 16, 1, 4, 1, 8, 3)));
    EXPECT_FALSE(it.attach(make_record(16, 16, 1, 4, 1, 8, 1)));
    EXPECT_THROW(it.attach(make_record(16, 16, 1, 4, 1, 8, 2)), UnimplementedException);
    EXPECT_THROW(it.attach(make_record(16, 16, 1, 4, 1, 8, 4)), UnimplementedException);
    // A subband without samples has no place in the order.
    EXPECT_FALSE(it.attach(make_record(1, 16, 1, 4)));
}

// Five subbands of one subblock, 2 components and 3 planes make 30 keys. The key fields are
// subblock, component, subband and plane, in that order.
TEST(SubblockWalker, PlaneFastestThenComponentThenPosition) {
    const VG3ImageInfoRecord record = make_record(16, 16, 1, 8, 2, 3);  // 5 positions
    SubblockWalker walker;
    EXPECT_FALSE(walker.attach(record, 7));
    ASSERT_TRUE(walker.attach(record, SUBBLOCK_ORDER_FORWARD));
    walker.reset();
    std::vector<SubblockKey> keys;
    for (; !walker.at_end(); walker.advance(1)) keys.push_back(walker.key());
    ASSERT_EQ(keys.size(), 5u * 2 * 3);
    EXPECT_EQ(keys[0], (SubblockKey{0, 0, 0, 0}));
    EXPECT_EQ(keys[2], (SubblockKey{0, 0, 0, 2}));
    EXPECT_EQ(keys[3], (SubblockKey{0, 1, 0, 0}));
    EXPECT_EQ(keys[6], (SubblockKey{0, 0, 1, 0}));
    EXPECT_EQ(keys.back(), (SubblockKey{0, 1, 4, 2}));
    EXPECT_TRUE(walker.key().is_end());
    // A skip runs over planes, components and positions at once.
    walker.reset();
    // 16 steps at 6 keys per position: 12 pass two positions, 3 pass one component and the last
    // passes one plane.
    walker.advance(2 * 3 * 2 + 3 + 1);
    EXPECT_EQ(walker.key(), (SubblockKey{0, 1, 2, 1}));
    // The low 32 bits of this count are zero, so a step cut to 32 bits would leave the walker
    // where it was.
    walker.advance(uint64_t(1) << 40);
    EXPECT_TRUE(walker.key().is_end());
}

// The range f..l and the expected result include both ends. For 10..20 in a low band at depth 1,
// 10 >> 1 is 5 and (19 >> 1) + 1 is 10. For 0..99 in a high band that formula gives 50, but a band
// of 50 samples ends at 49.
TEST(SubbandRange, RangesAtDepth) {
    const struct {
        int32_t a;
        bool high;
        uint32_t n;
        int32_t f, l, first, last;
    } cases[] = {
        {0, false, 100, 7, 50, 7, 50},   // depth 0 keeps the range
        {1, false, 100, 10, 20, 5, 10},  // low: f >> 1, ((l - 1) >> 1) + 1
        {1, true, 100, 10, 20, 4, 10},   // high starts one earlier
        {1, true, 100, 0, 99, 0, 49},    // clipped to the band's last index
        {2, false, 100, 0, 0, 0, 0},     // l = 0 reaches 0
        {2, false, 10, 0, 9, 0, 2},      // (n - 1) >> 2
        {2, true, 10, 0, 9, 0, 1},       // ((((n - 1) >> 1) - 1) >> 1)
    };
    for (const auto& c : cases) {
        int32_t first = -99, last = -99;
        subband_range_at_level(c.a, c.high, c.n, c.f, c.l, first, last);
        EXPECT_EQ(first, c.first) << c.a << " " << c.high << " " << c.f << ".." << c.l;
        EXPECT_EQ(last, c.last) << c.a << " " << c.high << " " << c.f << ".." << c.l;
    }
}

} // namespace
} // namespace Quillmark
