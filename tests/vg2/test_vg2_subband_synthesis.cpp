/*
 * Checks the inverse 9/7 wavelet step at three scales: one line, many lines at once, and whole
 * trees of subbands. Line tests cut random low and high halves down to the support that
 * subband_child_range reports, put NaNs around it, run the kernel and compare with a simpler
 * computation bit by bit. Tree tests build a Subband root for a region, give its leaves samples,
 * call synthesize and read the result from the root's own bands. Synthesis turns the root into a
 * leaf, so whatever a test needs from the children is read before that call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "qm_exception.h"
#include "qm_processCallbacks.h"
#include "vg2_inverse97.h"
#include "vg2_subband.h"
#include "wavelet97_forward.h"

using namespace Quillmark;
using fixture::FloatPlane;
using fixture::Wavelet97Pyramid;

namespace {

// Comparing these patterns is stricter than comparing floats: 0.0f and -0.0f differ here, and a
// NaN that leaked in from a guard prints as a recognisable integer. The copy through memcpy avoids
// the aliasing rules that a pointer cast would break.
uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Answers false to the first stop_after queries and true from the next one on. With stop_after 3,
// queries 1 to 3 pass and the fourth returns true, since 4 > 3, which leaves queries() at 4.
class CountingCallbacks : public QM_ProcessCallbacks {
public:
    explicit CountingCallbacks(int64_t stop_after = -1) : stop_after_(stop_after) {}
    int32_t report_progress(float) override { return 1; }
    // The test of stop_after_ comes first and short-circuits, so with the default of -1 the
    // counter is not advanced and queries() stays 0. To count queries without ever stopping, use
    // NeverCallbacks.
    bool is_interrupted() override { return stop_after_ >= 0 && ++queries_ > stop_after_; }
    int64_t queries() const { return queries_; }
    int64_t queries_ = 0;

private:
    int64_t stop_after_;
};

// Counts like its base but cannot interrupt. It advances the base's public queries_ directly,
// because the base's own is_interrupted does not count when no stop is set.
class NeverCallbacks : public CountingCallbacks {
public:
    bool is_interrupted() override {
        ++queries_;
        return false;
    }
};

// One half of a line, laid out as a child holds it: only the samples of its
// support, stride floats apart, inside a block of NaN guards so that a read
// of any other sample shows in the output.
struct GuardedHalf {
    std::vector<float> block;
    size_t offset = 0;
    // Both start and end are inclusive, and end < start means an empty support. In that case the
    // block is 16 NaNs, nothing is read from the source half, and first() still points inside the
    // block.
    GuardedHalf(const std::vector<float>& all, int32_t start, int32_t end, int32_t stride) {
        const size_t count = end >= start ? size_t(end - start + 1) : 0;
        // Eight guards stand before the first sample and at least eight after the last. Four
        // samples at stride 3 give 4 * 3 + 16 = 28 floats with the samples at 8, 11, 14 and 17;
        // the two floats between neighbours stay NaN, so a wrong stride shows up as well as a read
        // past either end.
        block.assign(count * size_t(stride) + 16, std::numeric_limits<float>::quiet_NaN());
        offset = 8;
        for (size_t k = 0; k < count; ++k) block[offset + k * size_t(stride)] = all[size_t(start) + k];
    }
    // Points at the first sample of the support, not at sample 0 of the half, which is the
    // convention inverse_97_line is called with throughout. The pointer is good only while this
    // object lives.
    const float* first() const { return block.data() + offset; }
};

// The generator is taken by reference so that successive calls go on in one sequence; passing it
// by value would give a low and a high half of equal length the same samples.
std::vector<float> random_values(size_t n, std::mt19937& rng) {
    std::uniform_real_distribution<float> d(-100.0f, 100.0f);
    std::vector<float> v(n);
    for (float& x : v) x = d(rng);
    return v;
}

// The windowed line against the plain whole-line inverse over first..last.
void check_line(int32_t n, int32_t first, int32_t last, int32_t stride,
                const std::vector<float>& low, const std::vector<float>& high,
                const std::vector<float>& full) {
    // Even positions of a line come from the low half and odd ones from the high half, so an odd
    // length gives the low half one sample more: n = 7 splits into 4 and 3.
    const int32_t nl = (n + 1) / 2, nh = n / 2;
    int32_t ls, le, hs, he;
    // The windows passed on are in the line's coordinates, while ls..le and hs..he are inclusive
    // ranges in each half's own coordinates. The kernel still gets the full lengths nl and nh,
    // because it has to know where the line really ends in order to mirror there.
    subband_child_range(first, last, 0, nl, ls, le);
    subband_child_range(first, last, 1, nh, hs, he);
    GuardedHalf l(low, ls, le, stride), h(high, hs, he, stride);
    std::vector<float> out(size_t(last - first + 1), -1.0f);
    inverse_97_line(out.data(), first, last, l.first(), h.first(), stride, nl, nh);
    // The output starts at the window, so position k of the line is at k - first in out but at k
    // in full. A failed assertion leaves only this helper, which is why callers look at
    // HasFatalFailure when they want to stop.
    for (int32_t k = first; k <= last; ++k)
        ASSERT_EQ(bits(out[size_t(k - first)]), bits(full[size_t(k)]))
            << "N " << n << " first " << first << " last " << last << " at " << k;
}

// The mirror test further down builds its expected values from these same constants and so cannot
// pin their values by itself. Literal bit patterns do that: a change in the last place of any
// constant fails here.
TEST(Synthesis, LiftingConstantsHaveTheirSinglePrecisionBits) {
    EXPECT_EQ(bits(WAVELET97_DELTA), 0x3EE31354u);
    EXPECT_EQ(bits(WAVELET97_GAMMA), 0x3F620676u);
    EXPECT_EQ(bits(WAVELET97_BETA), 0x3D5901AEu);
    EXPECT_EQ(bits(WAVELET97_ALPHA), 0x3FCB0674u);
}

TEST(Synthesis, LineWindowsEqualThePlainInverseAndReadOnlyTheSupports) {
    std::mt19937 rng(97);
    // Every window of every length from 2 to 40 is tried, n * (n + 1) / 2 of them per length, so
    // each mix of a near start and a near end occurs. Length 1 has no high sample and is covered
    // by the column and row test.
    for (int32_t n = 2; n <= 40; ++n) {
        const std::vector<float> low = random_values(size_t((n + 1) / 2), rng);
        const std::vector<float> high = random_values(size_t(n / 2), rng);
        std::vector<float> full(static_cast<size_t>(n));
        fixture::inverse97_line(low.data(), high.data(), n, full.data());
        for (int32_t first = 0; first < n; ++first)
            for (int32_t last = first; last < n; ++last) {
                check_line(n, first, last, 1, low, high, full);
                if (HasFatalFailure()) return;
            }
        // The whole line once more with samples five floats apart; the windows above ran at stride
        // 1, where there are no gaps to hold guards.
        check_line(n, 0, n - 1, 5, low, high, full);
    }
    // Longer lines: windows at both ends and inside.
    for (int32_t n : {101, 256, 1000}) {
        const std::vector<float> low = random_values(size_t((n + 1) / 2), rng);
        const std::vector<float> high = random_values(size_t(n / 2), rng);
        std::vector<float> full(static_cast<size_t>(n));
        fixture::inverse97_line(low.data(), high.data(), n, full.data());
        // The starts and ends cluster where mirroring matters and around the middle. Pairs that
        // run backwards or past the line are filtered out: for n = 101, first 99 keeps last 99 and
        // 100, while 101, 108, 97 and 98 are dropped.
        for (int32_t first : {0, 1, 2, 3, 4, 5, 6, n / 2 - 1, n / 2, n - 7, n - 6, n - 2, n - 1})
            for (int32_t last : {first, first + 1, first + 2, first + 9, n - 4, n - 3, n - 2, n - 1})
                if (last >= first && last < n) check_line(n, first, last, 3, low, high, full);
    }
}

// Lines side by side: sample j of line k at j * stride + k, only the
// supports' samples valid, every other float of the block a NaN.
struct GuardedLines {
    std::vector<float> block;
    size_t offset = 0;
    GuardedLines(const std::vector<std::vector<float>>& all, int32_t start, int32_t end,
                 int32_t stride) {
        const size_t count = end >= start ? size_t(end - start + 1) : 0;
        block.assign((count + 2) * size_t(stride), std::numeric_limits<float>::quiet_NaN());
        offset = size_t(stride);
        for (size_t k = 0; k < all.size(); ++k)
            for (size_t j = 0; j < count; ++j)
                block[offset + j * size_t(stride) + k] = all[k][size_t(start) + j];
    }
    const float* first() const { return block.data() + offset; }
};

// Lines one after another: sample j of line k at k * stride + j, guarded
// the same way.
struct GuardedRows {
    std::vector<float> block;
    size_t offset = 0;
    GuardedRows(const std::vector<std::vector<float>>& all, int32_t start, int32_t end,
                int32_t stride) {
        // The stride must be at least count here, or the end of one line would run into the start
        // of the next. There is one stride of NaNs before the first line; the size leaves two
        // strides of them behind the last sample.
        const size_t count = end >= start ? size_t(end - start + 1) : 0;
        block.assign((all.size() + 2) * size_t(stride) + count, std::numeric_limits<float>::quiet_NaN());
        offset = size_t(stride);
        for (size_t k = 0; k < all.size(); ++k)
            for (size_t j = 0; j < count; ++j)
                block[offset + k * size_t(stride) + j] = all[k][size_t(start) + j];
    }
    const float* first() const { return block.data() + offset; }
};

// Both many-line passes against inverse_97_line on each line, on every
// length and window the synthesis meets, short lines first.
TEST(Synthesis, ColumnAndRowPassesEqualSingleLines) {
    std::mt19937 rng(16);
    for (int32_t round = 0; round < 800; ++round) {
        // The first 300 rounds take lengths 1 to 13, where both ends of the line lie close
        // together and the special cases meet; later rounds go up to 300. Length 1 can occur, and
        // then the high half is empty.
        const int32_t n = 1 + int32_t(rng() % (round < 300 ? 13 : 300));
        const int32_t first = int32_t(rng() % uint32_t(n));
        // The divisor n - first is at least 1 because first is below n, so last always falls in
        // first..n - 1 and the window is never empty.
        const int32_t last = first + int32_t(rng() % uint32_t(n - first));
        // Every fourth round takes up to 70 lines and the others up to 9, so that a pass working
        // on groups of lines sees both large batches and odd remainders.
        const int32_t lines = 1 + int32_t(rng() % (round % 4 == 0 ? 70 : 9));
        const int32_t nl = (n + 1) / 2, nh = n / 2;
        std::vector<std::vector<float>> low, high;
        for (int32_t k = 0; k < lines; ++k) {
            low.push_back(random_values(size_t(nl), rng));
            high.push_back(random_values(size_t(nh), rng));
        }
        int32_t ls, le, hs, he;
        subband_child_range(first, last, 0, nl, ls, le);
        subband_child_range(first, last, 1, nh, hs, he);
        const int32_t width = last - first + 1;
        // The expected values come from the single-line kernel, on plain contiguous halves. That
        // kernel is checked against the fixture's whole-line inverse elsewhere, so agreement here
        // carries that result over to the two many-line passes.
        std::vector<std::vector<float>> want;
        for (int32_t k = 0; k < lines; ++k) {
            std::vector<float> one(static_cast<size_t>(width));
            // The pointers are moved on to ls and hs because the kernel wants the first sample of
            // the support. When nh is 0 a null pointer is passed for the high half instead of an
            // offset into an empty vector.
            inverse_97_line(one.data(), first, last, low[size_t(k)].data() + ls,
                            nh ? high[size_t(k)].data() + hs : nullptr, 1, nl, nh);
            want.push_back(one);
        }
        const std::string where = "N " + std::to_string(n) + " " + std::to_string(first) + ".." +
                                  std::to_string(last) + " lines " + std::to_string(lines);

        // Columns: the results stay in the scratch, position by position.
        const int32_t stride = lines + int32_t(rng() % 5);
        GuardedLines cl(low, ls, le, stride), ch(high, hs, he, stride);
        std::vector<float> scratch(inverse_97_columns_scratch_size(first, last, lines));
        // The returned pointer refers to the scratch memory, so scratch has to outlive its use.
        // The results are packed with a step of lines, not of the input stride: position j of
        // column k is at j * lines + k.
        const float* columns = inverse_97_columns(first, last, cl.first(), ch.first(), stride, nl, nh,
                                                  lines, scratch.data());
        for (int32_t k = 0; k < lines; ++k)
            for (int32_t j = 0; j < width; ++j)
                ASSERT_EQ(bits(columns[size_t(j) * size_t(lines) + size_t(k)]),
                          bits(want[size_t(k)][size_t(j)]))
                    << where << " column " << k << " at " << j;

        // Rows: written to the output lines, nothing beyond them.
        const int32_t low_stride = (le - ls + 1) + int32_t(rng() % 4);
        // The high support can be empty, and the clamp keeps its width from going below 0. The
        // random part can be 0 as well, so the stride is raised to at least 1 where it is used;
        // the guarded block and the call must get the same raised value.
        const int32_t high_stride = std::max(he - hs + 1, 0) + int32_t(rng() % 4);
        GuardedRows rl(low, ls, le, std::max(low_stride, 1)), rh(high, hs, he, std::max(high_stride, 1));
        // Three floats of -7 follow each output line. They are compared exactly afterwards, so a
        // pass that writes a whole group of samples past the window's end is caught.
        const int32_t out_stride = width + 3;
        std::vector<float> out(size_t(out_stride) * size_t(lines), -7.0f);
        std::vector<float> row_scratch(inverse_97_rows_scratch_size(first, last));
        inverse_97_rows(out.data(), out_stride, first, last, rl.first(), std::max(low_stride, 1), rh.first(),
                        std::max(high_stride, 1), nl, nh, lines, row_scratch.data());
        for (int32_t k = 0; k < lines; ++k) {
            for (int32_t j = 0; j < width; ++j)
                ASSERT_EQ(bits(out[size_t(k) * size_t(out_stride) + size_t(j)]),
                          bits(want[size_t(k)][size_t(j)]))
                    << where << " row " << k << " at " << j;
            for (int32_t j = width; j < out_stride; ++j)
                ASSERT_EQ(out[size_t(k) * size_t(out_stride) + size_t(j)], -7.0f) << where;
        }
    }
}

TEST(Synthesis, EndsUseTheMirroredValues) {
    // A line starting at 0 sees L[-k] = L[k] and H[-1] = H[0]; at the end
    // the mirror of an even and of an odd signal. Checked on the plain
    // inverse against a literal extension of the halves.
    for (int32_t n : {6, 7}) {
        std::mt19937 rng{uint32_t(n)};
        const int32_t nl = (n + 1) / 2, nh = n / 2;
        std::vector<float> low = random_values(size_t(nl), rng), high = random_values(size_t(nh), rng);
        // Reflects an index into the low half around the first and the last sample of the whole
        // line. For n = 6 the position after the end, 6, mirrors to 4, so L[3] is L[2]; for n = 7
        // position 8 mirrors to 4, so L[4] is L[2]. One reflection is enough, since the steps
        // below ask for indices from -2 to 4 only.
        auto L = [&](int32_t k) {
            if (k < 0) k = -k;
            if (k >= nl) k = (n % 2 == 0) ? 2 * nl - 1 - k : 2 * nl - 2 - k;
            return low[size_t(k)];
        };
        // The high half holds odd positions, so its mirror differs from the low one. Before the
        // start, position -1 maps to 1, giving H[-1] = H[0]. After the end, n = 6 sends position 7
        // to 3, so H[3] is H[1], and n = 7 sends position 7 to 5, so H[3] is H[2].
        auto H = [&](int32_t k) {
            if (k < 0) k = -k - 1;
            if (k >= nh) k = (n % 2 == 0) ? 2 * nh - 2 - k : 2 * nh - 1 - k;
            return high[size_t(k)];
        };
        const float d = WAVELET97_DELTA, g = WAVELET97_GAMMA, b = WAVELET97_BETA, a = WAVELET97_ALPHA;
        // Four lifting steps written as recursion: each value asks for its neighbours from the
        // step before and reaches beyond the ends through L and H. The two neighbours are added
        // first and then scaled; another grouping could round differently and break the bitwise
        // comparison.
        auto L1 = [&](int32_t k) { return L(k) - d * (H(k - 1) + H(k)); };
        auto H1 = [&](int32_t k) { return H(k) - g * (L1(k) + L1(k + 1)); };
        auto L2 = [&](int32_t k) { return L1(k) + b * (H1(k - 1) + H1(k)); };
        auto H2 = [&](int32_t k) { return H1(k) + a * (L2(k) + L2(k + 1)); };
        std::vector<float> out(static_cast<size_t>(n));
        inverse_97_line(out.data(), 0, n - 1, low.data(), high.data(), 1, nl, nh);
        for (int32_t p = 0; p < n; ++p)
            EXPECT_EQ(bits(out[size_t(p)]), bits(p & 1 ? H2(p / 2) : L2(p / 2))) << n << " " << p;
    }
}

TEST(Synthesis, ForwardThenInverseGivesTheInputBack) {
    std::mt19937 rng(5);
    for (int32_t n = 1; n <= 70; ++n) {
        const std::vector<float> x = random_values(size_t(n), rng);
        // The high half gets one spare element, so that its vector is not empty when n is 1 and
        // data() can be handed to the forward transform.
        std::vector<float> low((size_t(n) + 1) / 2), high(size_t(n) / 2 + 1), back{};
        back.resize(size_t(n));
        fixture::forward97_line(x.data(), n, low.data(), high.data());
        // A single sample has no high partner to lift with, so for n = 1 the low output is
        // compared with the input directly.
        if (n >= 2) {
            inverse_97_line(back.data(), 0, n - 1, low.data(), high.data(), 1, (n + 1) / 2, n / 2);
        } else {
            back[0] = low[0];
        }
        for (int32_t k = 0; k < n; ++k) EXPECT_NEAR(back[size_t(k)], x[size_t(k)], 2e-4f) << n;
    }
    // This part uses the fixture for both directions and no Subband. It shows that the plain
    // pyramid inverse really undoes the forward transform, which the tree tests below rely on when
    // they take it as their reference.
    FloatPlane image(23, 17);
    for (float& v : image.data) v = float(rng() % 256);
    const Wavelet97Pyramid p = fixture::forward97_pyramid(image, 3);
    const FloatPlane back = fixture::inverse97_pyramid(p, 0);
    for (size_t k = 0; k < image.data.size(); ++k) EXPECT_NEAR(back.data[k], image.data[k], 1e-3f);
}

// Fills every leaf of a tree with its subband's samples over its support;
// leaves beyond the directory hold zeros.
void fill_leaves(Subband& root, const Wavelet97Pyramid& p, int32_t band_offset = 0) {
    // Leaves must be allocated before band() is written. A leaf whose number lies past the
    // pyramid's subbands gets its allocation and nothing else. For the others, matching full sizes
    // are required first, since a leaf paired with the wrong plane would otherwise be filled with
    // misplaced samples.
    for (Subband* leaf = root.first_leaf(); leaf; leaf = leaf->next_leaf()) {
        leaf->allocate_bands();
        const SubbandRange* r = leaf->support();
        if (size_t(leaf->leaf_number()) >= p.subbands.size()) continue;
        const FloatPlane& plane = p.subbands[size_t(leaf->leaf_number())];
        ASSERT_EQ(leaf->full_width(), plane.width);
        ASSERT_EQ(leaf->full_height(), plane.height);
        // Band b holds the plane times b + band_offset + 1. The transform is linear, so the merged
        // band is the reference times the same factor, and exchanged bands show as a factor error.
        // expect_crop assumes b + 1, which matches an offset of 0.
        for (int32_t b = 0; b < leaf->band_count(); ++b)
            for (int32_t y = r->y0; y <= r->y1; ++y)
                for (int32_t x = r->x0; x <= r->x1; ++x)
                    leaf->band(b)[size_t(y - r->y0) * size_t(leaf->row_stride()) +
                                  size_t(x - r->x0)] =
                        plane.at(x, y) * float(b + band_offset + 1);
    }
}

FloatPlane test_image(int32_t w, int32_t h, uint32_t seed) {
    std::mt19937 rng(seed);
    FloatPlane image(w, h);
    // A repeating ramp of 0 to 199 plus noise of 0 to 55 gives whole values from 0 to 254, with
    // smooth parts as well as detail in every direction. The seed fixes the noise, so a failing
    // case can be repeated.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) image.at(x, y) = float((x * 5 + y * 3) % 200) + float(rng() % 56);
    return image;
}

// The plane covers the whole level, while the root holds only the region r, so the root is indexed
// relative to r.x0 and r.y0 and by its own row stride. The tolerance grows with the band's factor,
// because rounding errors are scaled along with the samples.
void expect_crop(const Subband& root, const FloatPlane& want, const SubbandRange& r, float tol) {
    ASSERT_EQ(root.width(), r.width());
    ASSERT_EQ(root.height(), r.height());
    for (int32_t b = 0; b < root.band_count(); ++b)
        for (int32_t y = r.y0; y <= r.y1; ++y)
            for (int32_t x = r.x0; x <= r.x1; ++x)
                ASSERT_NEAR(root.band(b)[size_t(y - r.y0) * size_t(root.row_stride()) +
                                         size_t(x - r.x0)],
                            want.at(x, y) * float(b + 1), tol * float(b + 1))
                    << "band " << b << " at " << x << "," << y;
}

TEST(Synthesis, MergedTreesEqualThePlainInverseOfTheirLeaves) {
    // Besides ordinary sizes, the list has images so small that a line keeps only two or three
    // samples at the first step, and one of 130 by 7 whose two directions shrink at very different
    // rates.
    struct Image {
        int32_t w, h, levels;
    } images[] = {{37, 29, 3}, {64, 48, 2}, {9, 6, 2}, {5, 5, 1}, {2, 2, 1}, {3, 4, 1}, {130, 7, 2}};
    for (const Image& im : images) {
        const FloatPlane image = test_image(im.w, im.h, uint32_t(im.w * 31 + im.h));
        const Wavelet97Pyramid p = fixture::forward97_pyramid(image, im.levels);
        // Starting at each level in turn changes how many merges lie between the leaves and the
        // root. The reference shrinks with it: a width of 37 becomes 19, 10 and 5 at levels 1, 2
        // and 3.
        for (int32_t level = 0; level <= im.levels; ++level) {
            const FloatPlane want = fixture::inverse97_pyramid(p, level);
            std::mt19937 rng{uint32_t(level)};
            std::vector<SubbandRange> regions;
            // Only the far corner is set; x0 and y0 keep the defaults of SubbandRange.
            SubbandRange all;
            all.x1 = want.width - 1;
            all.y1 = want.height - 1;
            regions.push_back(all);
            for (int32_t k = 0; k < 12; ++k) {
                SubbandRange r;
                r.x0 = int32_t(rng() % uint32_t(want.width));
                r.x1 = r.x0 + int32_t(rng() % uint32_t(want.width - r.x0));
                r.y0 = int32_t(rng() % uint32_t(want.height));
                r.y1 = r.y0 + int32_t(rng() % uint32_t(want.height - r.y0));
                regions.push_back(r);
            }
            // A region of one sample in the last row and column, where all the support to the
            // right and below has to come from mirroring.
            SubbandRange corner;
            corner.x0 = corner.x1 = want.width - 1;
            corner.y0 = corner.y1 = want.height - 1;
            regions.push_back(corner);
            for (const SubbandRange& r : regions) {
                Subband root(im.w, im.h, 2, im.levels, level, r, false, nullptr, 0, 0);
                fill_leaves(root, p);
                // A null callback is refused by synthesize, so even a run that should never be
                // interrupted needs an object.
                NeverCallbacks callbacks;
                root.synthesize(&callbacks);
                EXPECT_TRUE(root.is_leaf());
                expect_crop(root, want, r, 1e-3f);
                // The assertions in the helpers end only the helper. Checking here adds the image,
                // level and region to the report and stops before hundreds of further failures
                // follow.
                if (HasFatalFailure()) {
                    ADD_FAILURE() << im.w << "x" << im.h << " level " << level << " region x "
                                  << r.x0 << ".." << r.x1 << " y " << r.y0 << ".." << r.y1;
                    return;
                }
            }
        }
    }
}

// One merge against the plain line inverse run column by column, then row
// by row, over the children it reads: the same floats, bit for bit.
TEST(Synthesis, MergeEqualsThePlainLineInverseBitForBit) {
    std::mt19937 rng(7);
    for (int32_t round = 0; round < 60; ++round) {
        const int32_t w = 2 + int32_t(rng() % 70), h = 2 + int32_t(rng() % 40);
        const Wavelet97Pyramid p = fixture::forward97_pyramid(test_image(w, h, uint32_t(round)), 1);
        SubbandRange r;
        r.x0 = int32_t(rng() % uint32_t(w));
        r.x1 = r.x0 + int32_t(rng() % uint32_t(w - r.x0));
        r.y0 = int32_t(rng() % uint32_t(h));
        r.y1 = r.y0 + int32_t(rng() % uint32_t(h - r.y0));
        // A tree with one level has the four leaves as direct children of the root, so synthesize
        // performs a single merge and nothing else can blur the comparison.
        Subband root(w, h, 2, 1, 0, r, false, nullptr, 0, 0);
        fill_leaves(root, p);
        const int32_t width = r.width(), height = r.height();
        std::vector<std::vector<float>> want;
        for (int32_t b = 0; b < 2; ++b) {
            // Vertical lines of each x half, kept as rows of the parent.
            auto columns = [&](Subband* low, Subband* high) {
                std::vector<float> rows(size_t(height) * size_t(low->width()));
                std::vector<float> line(static_cast<size_t>(height));
                for (int32_t k = 0; k < low->width(); ++k) {
                    // The window is given in the parent's rows, while the full heights are those
                    // of the two children. The children share the column index k, so both must
                    // cover the same columns. A high child without samples is passed as null
                    // rather than by an offset into its band.
                    inverse_97_line(line.data(), r.y0, r.y1, low->band(b) + k,
                                    high->width() > 0 && high->height() > 0 ? high->band(b) + k : nullptr,
                                    low->row_stride(), low->full_height(), high->full_height());
                    for (int32_t y = 0; y < height; ++y)
                        rows[size_t(y) * size_t(low->width()) + size_t(k)] = line[size_t(y)];
                }
                return rows;
            };
            // The first index of child picks the x half and the second the y half. Vertical lines
            // therefore join (0, 0) with (0, 1) and (1, 0) with (1, 1), and the horizontal pass
            // then joins those two results. Swapping the passes could round differently, so the
            // order is part of what is tested.
            Subband* c00 = root.child(0, 0);
            Subband* c10 = root.child(1, 0);
            const std::vector<float> t1 = columns(c00, root.child(0, 1));
            const std::vector<float> t2 = columns(c10, root.child(1, 1));
            std::vector<float> out(size_t(width) * size_t(height));
            for (int32_t y = 0; y < height; ++y)
                inverse_97_line(out.data() + size_t(y) * size_t(width), r.x0, r.x1,
                                t1.data() + size_t(y) * size_t(c00->width()),
                                c10->width() > 0 ? t2.data() + size_t(y) * size_t(c10->width()) : nullptr, 1,
                                c00->full_width(), c10->full_width());
            want.push_back(out);
        }
        // The expected floats must be complete by now, because the merge leaves the root without
        // the children they were computed from.
        NeverCallbacks callbacks;
        root.synthesize(&callbacks);
        for (int32_t b = 0; b < 2; ++b)
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x)
                    ASSERT_EQ(bits(root.band(b)[size_t(y) * size_t(root.row_stride()) + size_t(x)]),
                              bits(want[size_t(b)][size_t(y) * size_t(width) + size_t(x)]))
                        << w << "x" << h << " x " << r.x0 << ".." << r.x1 << " y " << r.y0 << ".." << r.y1
                        << " band " << b << " at " << x << "," << y;
    }
}

TEST(Synthesis, EnlargedTreesAddZeroDetailBands) {
    // Level -1: the leaves beyond the directory hold zeros, so the result is
    // one more inverse level of the full image with zero detail bands.
    const FloatPlane image = test_image(11, 8, 3);
    const Wavelet97Pyramid p = fixture::forward97_pyramid(image, 2);
    // The leaves have the image's own size, 11 by 8, so the enlarged level is 22 by 16 and the
    // region below reaches its last column, 21, and its last row, 15.
    const FloatPlane zero(11, 8);
    const FloatPlane want =
        fixture::inverse97_level(fixture::inverse97_pyramid(p, 0), zero, zero, zero);
    SubbandRange r;
    r.x0 = 3;
    r.x1 = 21;
    r.y0 = 0;
    r.y1 = 15;
    Subband root(11, 8, 1, 2, -1, r, true, nullptr, 0, 0);
    fill_leaves(root, p);
    NeverCallbacks callbacks;
    root.synthesize(&callbacks);
    expect_crop(root, want, r, 1e-3f);
}

TEST(Synthesis, ZeroLeavesMergeToZeros) {
    SubbandRange r;
    r.x0 = 2;
    r.x1 = 40;
    r.y0 = 5;
    r.y1 = 9;
    Subband root(50, 30, 3, 3, 0, r, false, nullptr, 0, 0);
    // No sample is written after allocation, so this also checks that freshly allocated bands
    // start out as zeros.
    for (Subband* leaf = root.first_leaf(); leaf; leaf = leaf->next_leaf()) leaf->allocate_bands();
    NeverCallbacks callbacks;
    root.synthesize(&callbacks);
    // The index runs through width * height consecutive floats without row_stride, which takes the
    // merged rows to be packed without gaps. An exact comparison is possible because lifting zeros
    // gives zeros.
    for (int32_t b = 0; b < 3; ++b)
        for (int32_t k = 0; k < root.width() * root.height(); ++k) ASSERT_EQ(root.band(b)[k], 0.0f);
    EXPECT_TRUE(root.owns_band(2));
}

TEST(Synthesis, InterruptIsAskedAfterEveryVerticalLine) {
    SubbandRange r;
    r.x0 = 0;
    r.x1 = 19;
    r.y0 = 0;
    r.y1 = 9;
    // Synthesis changes the tree it runs on, so every case gets a new one with zero leaves.
    auto fresh = [&] {
        std::unique_ptr<Subband> root(new Subband(20, 10, 2, 1, 0, r, false, nullptr, 0, 0));
        for (Subband* leaf = root->first_leaf(); leaf; leaf = leaf->next_leaf()) leaf->allocate_bands();
        return root;
    };
    // One query per column of the x-low and the x-high half, per band; the
    // horizontal pass asks nothing.
    auto root = fresh();
    // Must be computed before synthesize, while the children still exist. The region is the whole
    // image of 20 columns, so this is 10 + 10 = 20, and two bands make 40 queries.
    const int64_t lines = root->child(0, 0)->width() + root->child(1, 0)->width();
    NeverCallbacks never;
    root->synthesize(&never);
    EXPECT_EQ(never.queries(), 2 * lines);

    // The stops hit the very first query, one early in the run, and one beyond what a single band
    // asks for, so the interrupt also has to work after a band's worth of lines is done.
    for (int64_t stop : {int64_t(0), int64_t(3), lines + 2}) {
        auto t = fresh();
        CountingCallbacks callbacks(stop);
        EXPECT_THROW(t->synthesize(&callbacks), Interrupt) << stop;
        // After the query that returned true no further one may follow, so the count ends exactly
        // one above the number allowed.
        EXPECT_EQ(callbacks.queries(), stop + 1);
    }
    auto t = fresh();
    // Null is not a way to switch interruption off: both entry points refuse it.
    EXPECT_THROW(t->synthesize(nullptr), NullPointerException);
    EXPECT_THROW(t->merge2(nullptr), NullPointerException);
}

TEST(Synthesis, LeavesWithoutSamplesOrForeignShapesAreRefused) {
    SubbandRange r;
    r.x0 = 0;
    r.x1 = 15;
    r.y0 = 0;
    r.y1 = 15;
    NeverCallbacks callbacks;
    // The leaves of this tree are never allocated, and the callback is valid, so the exception can
    // only come from the missing samples.
    Subband bare(16, 16, 1, 1, 0, r, false, nullptr, 0, 0);
    EXPECT_THROW(bare.synthesize(&callbacks), NullPointerException);

    // A tree of the rows that follow an overlap has children that are not the
    // construction's margins of their parent: merging it would read outside
    // them, so it is refused.
    Subband a(16, 40, 1, 2, 0, r, false, nullptr, 0, 0);
    for (Subband* leaf = a.first_leaf(); leaf; leaf = leaf->next_leaf()) leaf->allocate_bands();
    SubbandRange below = r;
    below.y0 = 16;
    below.y1 = 31;
    Subband next(16, 40, 1, 2, 0, below, false, nullptr, 0, 0);
    std::unique_ptr<Subband> overlap = Subband::intersect(&a, &next, nullptr);
    ASSERT_TRUE(overlap);
    std::unique_ptr<Subband> rest = Subband::difference(&next, overlap.get(), nullptr);
    ASSERT_TRUE(rest && rest->child(0, 0)->support());
    // Taking the overlap away can leave a leaf without a support, so each one is checked before
    // allocation. The others do get samples, so the refusal below is due to the shape and not to
    // absent data.
    for (Subband* leaf = rest->first_leaf(); leaf; leaf = leaf->next_leaf())
        if (leaf->support()) leaf->allocate_bands();
    // Catches the exception by hand because the exact message matters here, not just the type: it
    // tells this refusal from the null pointer one above.
    try {
        rest->child(0, 0)->merge2(&callbacks);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.message(), "[4][2032]Error 1 in subroutine merge2.");
    }
}

}  // namespace

namespace {

// Leaf samples as a function of the distance from the subband's far end, so
// that two images with the same end structure hold the same samples there.
void fill_from_far_end(Subband& root) {
    for (Subband* leaf = root.first_leaf(); leaf; leaf = leaf->next_leaf()) {
        leaf->allocate_bands();
        const SubbandRange* r = leaf->support();
        for (int32_t y = r->y0; y <= r->y1; ++y)
            for (int32_t x = r->x0; x <= r->x1; ++x) {
                // Widened to 64 bits before the sums, since the distances are scaled and added.
                // The value depends only on the leaf number and the distances, and lies between -8
                // and 8: leaf 2 with dx 1 and dy 0 gives (14 + 3) % 17 - 8 = -8.
                const int64_t dx = int64_t(leaf->full_width()) - 1 - x;
                const int64_t dy = int64_t(leaf->full_height()) - 1 - y;
                leaf->band(0)[size_t(y - r->y0) * size_t(leaf->row_stride()) + size_t(x - r->x0)] =
                    float((leaf->leaf_number() * 7 + dx * 3 + dy * 5) % 17) - 8.0f;
            }
    }
}

TEST(Synthesis, FarCornerOfTheLargestImage) {
    // 2^31 - 1 halves to 2^30, 2^29, ... with odd high-pass halves first, as
    // 63 halves to 32, 16, 8: the last samples see the same ends.
    const int32_t big = 0x7FFFFFFF, small = 63, levels = 3;
    for (int32_t level = 0; level <= 1; ++level) {
        // At level 1 the widths are 2^30 and 32, so the last positions are 0x3FFFFFFF and 31. At
        // level 0 the last position of the large image is 2^31 - 2, and adding 2 to it no longer
        // fits an int32_t, so range arithmetic near the end is put under strain.
        const int32_t big_end = level ? 0x3FFFFFFF : big - 1, small_end = level ? 31 : small - 1;
        SubbandRange rb, rs;
        rb.x0 = big_end - 20;
        rb.x1 = big_end;
        rb.y0 = big_end - 9;
        rb.y1 = big_end;
        rs.x0 = small_end - 20;
        rs.x1 = small_end;
        rs.y0 = small_end - 9;
        rs.y1 = small_end;
        // Only a region of 21 by 10 samples and its margins is held, which is what makes an image
        // of this size affordable in a test.
        Subband far(big, big, 1, levels, level, rb, false, nullptr, 0, 0);
        Subband near(small, small, 1, levels, level, rs, false, nullptr, 0, 0);
        fill_from_far_end(far);
        fill_from_far_end(near);
        NeverCallbacks callbacks;
        far.synthesize(&callbacks);
        near.synthesize(&callbacks);
        ASSERT_EQ(far.width() * far.height(), near.width() * near.height());
        // Both trees saw equal samples at equal distances from the end, so the results must agree
        // to the bit. A difference means that some step depended on the absolute position.
        for (int32_t k = 0; k < far.width() * far.height(); ++k)
            ASSERT_EQ(bits(far.band(0)[k]), bits(near.band(0)[k])) << "level " << level << " at " << k;
    }
}

}  // namespace
