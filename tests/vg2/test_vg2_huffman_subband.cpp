// The leaf decode over files whose segments the test-side encoder wrote from
// known quantised coefficients: every leaf sample must equal the
// reconstruction of its coefficient at the effective step, with band 0's
// dither removed when the container dithers.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

#include "qm_exception.h"
#include "qm_processCallbacks.h"
#include "vg2_container.h"
#include "vg2_dequantizer.h"
#include "vg2_ditherTable.h"
#include "vg2_file_writer.h"
#include "vg2_huffmanStateCache.h"
#include "vg2_huffman_encoder.h"
#include "vg2_memory_stream.h"
#include "vg2_subband.h"
#include "vg2_tiledContainer.h"

namespace Quillmark {
namespace {

using namespace vg2write;

// Quantised coefficients of every band of every subband, row-major over the
// subband; one block-sized square of zeros at the start of each, so empty
// segments occur.
struct Image {
    // The same image in three forms: q has the expected coefficients, file the container structure
    // they are encoded into, and bytes the written file that the containers read.
    int32_t bands = 0, levels = 0, width = 0, height = 0;
    std::vector<std::vector<std::vector<int32_t>>> q;  // [entry][band]
    std::vector<std::array<int32_t, 2>> sizes;         // [entry] w, h
    File file;
    Bytes bytes;
};

Image make_image(int32_t bands, int32_t levels, int32_t width, int32_t height, int32_t block, int32_t sub,
                 uint32_t seed) {
    Image im;
    im.bands = bands;
    im.levels = levels;
    im.width = width;
    im.height = height;
    // Supplies the layout of entries and blocks; the loops below replace each band's step, code
    // tables and segments. The file is written out only after all of them are filled in.
    im.file = regular_file(bands, levels, width, height, block, sub);
    std::mt19937 rng(seed);
    // Three subbands per level and one more for the lowest resolution: two levels give seven
    // entries.
    for (int32_t e = 0; e < 3 * levels + 1; ++e) {
        int32_t w = 0, h = 0;
        subband_size(width, height, levels, e, w, h);
        im.sizes.push_back({w, h});
        im.q.emplace_back();
        for (int32_t b = 0; b < bands; ++b) {
            std::vector<int32_t> q(size_t(w) * size_t(h), 0);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    // Leaves the top left sub x sub square at zero, which makes a whole sub-block
                    // without any coefficient.
                    if (x < sub && y < sub) continue;
                    const uint32_t k = rng() % 10;
                    int32_t v = 0;
                    if (k >= 5) v = int32_t(rng() % 21) - 10;
                    // Replaces the small value just drawn for k = 9. About half the samples are
                    // thus zero, four in ten lie within 10 of zero and one in ten reaches up to
                    // 2000 in size.
                    if (k == 9) v = int32_t(rng() % 4001) - 2000;
                    q[size_t(y) * size_t(w) + size_t(x)] = v;
                }
            im.q[size_t(e)].push_back(q);
        }
        Entry& entry = im.file.entries[size_t(e)];
        for (Block& blk : entry.blocks)
            for (int32_t b = 0; b < bands; ++b) {
                Band& band = blk.bands[size_t(b)];
                // expect_leaf repeats this formula, so the two must change together. Band 1 of
                // entry 2 gets 0.75 + 0.5 + 0.25 = 1.5.
                band.step = 0.75f + 0.5f * float(b) + 0.125f * float(e);
                std::vector<std::vector<Vg2Symbol>> symbols;
                // All sub-blocks of a band in one block share a code, so their symbols are
                // collected and counted here before any segment can be encoded.
                std::array<uint32_t, 256> counts{};
                // Block bounds are inclusive, hence the + 1.
                const int32_t cols = blk.x1 - blk.x0 + 1, rows = blk.y1 - blk.y0 + 1;
                for (int32_t y = 0; y < rows; y += sub)
                    for (int32_t x = 0; x < cols; x += sub) {
                        // Sub-blocks at the right and bottom edges are cut to what is left: a
                        // block 9 wide with sub = 4 gives widths 4, 4 and 1.
                        const int32_t sw = std::min(sub, cols - x), sh = std::min(sub, rows - y);
                        // Points into the whole subband's array, so the step from row to row is
                        // the subband width w and not the sub-block's sw.
                        const int32_t* at = im.q[size_t(e)][size_t(b)].data() +
                                            size_t(blk.y0 + y) * size_t(w) + size_t(blk.x0 + x);
                        symbols.push_back(vg2_subblock_symbols(at, sw, sh, w));
                        vg2_count_symbols(symbols.back(), counts);
                    }
                const Vg2HuffmanCode code = vg2_huffman_code(counts);
                band.counts = code.counts;
                band.symbols = code.symbols;
                band.segments.clear();
                for (const std::vector<Vg2Symbol>& s : symbols) band.segments.push_back(vg2_encode_payload(s, code));
            }
    }
    im.bytes = write_file(im.file);
    return im;
}

std::unique_ptr<VG2Container> open(const Image& im, bool tiled, bool dither) {
    Stream* s = new VG2MemoryStream(im.bytes);
    if (tiled) return std::unique_ptr<VG2Container>(new VG2TiledContainer(s, dither, false, false));
    return std::unique_ptr<VG2Container>(new VG2Container(s, dither, false, false));
}

// Counts the interrupt queries; asks to stop at query number stop_at.
class Callbacks : public QM_ProcessCallbacks {
public:
    // The default of -1 never equals the count, which goes up from 1, so such an object never asks
    // to stop.
    explicit Callbacks(int stop_at = -1) : stop_at_(stop_at) {}
    int32_t report_progress(float) override { return 1; }
    bool is_interrupted() override { return ++queries == stop_at_; }
    int queries = 0;

private:
    int stop_at_;
};

// A failed ASSERT here leaves only this function; the calling test goes on with its next leaf.
void expect_leaf(const Image& im, const Subband& leaf, int32_t level, bool dither) {
    ASSERT_TRUE(leaf.support());
    const SubbandRange& r = *leaf.support();
    const int32_t e = leaf.leaf_number();
    // q is laid out over the whole subband, so its rows are w apart. The leaf's buffer starts at
    // the corner of its support and has its own row stride.
    const int32_t w = im.sizes[size_t(e)][0];
    const Entry& entry = im.file.entries[size_t(e)];
    for (int32_t b = 0; b < im.bands; ++b) {
        ASSERT_TRUE(leaf.band(b));
        // The band's step is the same in every block of this image.
        const float step = vg2_effective_step(level, leaf.gain(), 0.75f + 0.5f * float(b) + 0.125f * float(e));
        for (int32_t y = r.y0; y <= r.y1; ++y)
            for (int32_t x = r.x0; x <= r.x1; ++x) {
                // The dither table is indexed by the position in the subband plus the entry's
                // phase, modulo 128, and not by the position in the leaf. A sample therefore has
                // the same expected value whichever region or strip decoded it.
                float v = Dequantizer::value(im.q[size_t(e)][size_t(b)][size_t(y) * size_t(w) + size_t(x)], step);
                if (dither && b == 0)
                    v += -step * DITHER_TABLE[(y + uint8_t(entry.dither_y_phase)) % 128]
                                             [(x + uint8_t(entry.dither_x_phase)) % 128];
                // The floats must match exactly, so the expected value has to be worked out with
                // the same operations in the same order as the decoder's.
                ASSERT_EQ(leaf.band(b)[int64_t(y - r.y0) * leaf.row_stride() + (x - r.x0)], v)
                    << "leaf " << e << " band " << b << " at " << x << ", " << y;
            }
    }
}

TEST(SubbandDecode, LeavesHoldTheDequantisedCoefficientsOfEveryBlock) {
    const Image im = make_image(3, 2, 83, 61, 9, 4, 1);
    for (bool tiled : {false, true})
        for (bool dither : {false, true})
            for (int32_t level : {0, 1, 2}) {
                std::unique_ptr<VG2Container> c = open(im, tiled, dither);
                c->begin_access();
                // The bounds are in the coordinates of the requested level: level 1 covers x 5 to
                // 20 and y 3 to 25.
                const Region region = Region::make(5, 3, 0, 40 >> level, 50 >> level, 0);
                std::unique_ptr<Subband> root = make_subband_tree(*c, region, level);
                HuffmanStateCache cache;
                Callbacks callbacks;
                root->decode_tree(*c, level, cache, &callbacks);
                for (Subband* leaf = root->first_leaf(); leaf; leaf = leaf->next_leaf())
                    expect_leaf(im, *leaf, level, dither);
                // At levels 0 and 1 the region ends inside sub-blocks, whose
                // states stay for a next strip; at level 2 every clip reaches
                // its sub-block's last row and nothing is kept.
                if (level < 2)
                    EXPECT_GT(cache.size(), 0u);
                else
                    EXPECT_EQ(0u, cache.size());
                c->end_access();
            }
}

TEST(SubbandDecode, StripTreesResumeThroughTheCache) {
    // The decoder's walk: the overlap with the next strip's tree is carried
    // over, the rows after it decoded from where the cache says.
    const Image im = make_image(1, 2, 64, 90, 16, 8, 2);
    std::unique_ptr<VG2Container> c = open(im, true, true);
    c->begin_access();
    HuffmanStateCache cache;
    Callbacks callbacks;
    std::unique_ptr<Subband> current = make_subband_tree(*c, Region::make(0, 0, 0, 63, 19, 0), 0);
    current->decode_tree(*c, 0, cache, &callbacks);
    // The strips start at rows 20, 40, 60 and 80; the last is cut to rows 80 to 89.
    for (int32_t y = 20; y < 90; y += 20) {
        std::unique_ptr<Subband> next = make_subband_tree(*c, Region::make(0, y, 0, 63, std::min(89, y + 19), 0), 0);
        // The output rows of two strips do not overlap, but the leaf samples their trees cover
        // can. Those are reused, and rest keeps only the samples that are still to be decoded.
        std::unique_ptr<Subband> overlap = Subband::intersect(current.get(), next.get(), nullptr);
        std::unique_ptr<Subband> rest = Subband::difference(next.get(), overlap.get(), nullptr);
        rest->decode_tree(*c, 0, cache, &callbacks);
        // A leaf of the difference may have nothing left to decode and then has no support, which
        // expect_leaf would report as a failure.
        for (Subband* leaf = rest->first_leaf(); leaf; leaf = leaf->next_leaf())
            if (leaf->support()) expect_leaf(im, *leaf, 0, true);
        // The next tree as the decoder completes it, checked whole.
        next->copy(rest.get());
        next->copy(overlap.get());
        for (Subband* leaf = next->first_leaf(); leaf; leaf = leaf->next_leaf()) expect_leaf(im, *leaf, 0, true);
        // The completed tree becomes the source of the next overlap, so it must hold both parts by
        // now.
        current = std::move(next);
    }
    // Every sub-block was decoded down to its last row: no state is left.
    EXPECT_EQ(0u, cache.size());
    c->end_access();
}

TEST(SubbandDecode, AsksToStopThreeTimesPerSubblock) {
    const Image im = make_image(1, 0, 20, 12, 20, 8, 3);  // one leaf, one block, 3 x 2 sub-blocks
    std::unique_ptr<VG2Container> c = open(im, false, true);
    c->begin_access();
    HuffmanStateCache cache;
    {
        std::unique_ptr<Subband> root = make_subband_tree(*c, Region::make(0, 0, 0, 19, 11, 0), 0);
        Callbacks counting;
        root->decode_tree(*c, 0, cache, &counting);
        // A width of 20 and a height of 12 with sub-blocks of 8 give 3 x 2 = 6 sub-blocks, and
        // three queries for each make 18.
        EXPECT_EQ(counting.queries, 18);
    }
    // Queries 1 to 3 belong to the first sub-block; 17 is the second query of the sixth, after 5 x
    // 3 = 15 earlier ones.
    for (int stop_at : {1, 2, 3, 17}) {
        std::unique_ptr<Subband> root = make_subband_tree(*c, Region::make(0, 0, 0, 19, 11, 0), 0);
        Callbacks stopping(stop_at);
        // Removes states left by an earlier decode, so each run starts from an empty cache.
        cache.clear();
        EXPECT_THROW(root->decode_tree(*c, 0, cache, &stopping), Interrupt) << stop_at;
    }
    std::unique_ptr<Subband> root = make_subband_tree(*c, Region::make(0, 0, 0, 19, 11, 0), 0);
    // A null callback pointer is an error and not a way of saying that nobody will interrupt.
    EXPECT_THROW(root->decode_tree(*c, 0, cache, nullptr), NullPointerException);
    c->end_access();
}

TEST(SubbandDecode, LeavesBeyondTheDirectoryAreZeros) {
    const Image im = make_image(2, 1, 30, 22, 8, 4, 4);
    std::unique_ptr<VG2Container> c = open(im, false, true);
    c->begin_access();
    // Level -1 is twice the stored size, so the 30 x 22 image is asked for as 60 x 44.
    std::unique_ptr<Subband> root = make_subband_tree(*c, Region::make(0, 0, 0, 59, 43, 0), -1);
    HuffmanStateCache cache;
    Callbacks callbacks;
    root->decode_tree(*c, -1, cache, &callbacks);
    int beyond = 0;
    for (Subband* leaf = root->first_leaf(); leaf; leaf = leaf->next_leaf()) {
        if (leaf->leaf_number() < c->entry_count()) {
            expect_leaf(im, *leaf, -1, true);
            continue;
        }
        ++beyond;
        // Runs over height times row stride, so any padding at the ends of the rows must be zero
        // as well.
        for (int32_t b = 0; b < 2; ++b)
            for (int32_t i = 0; i < leaf->height() * leaf->row_stride(); ++i) ASSERT_EQ(leaf->band(b)[i], 0.0f);
    }
    // The tree has one level more than the file: 7 leaves against 3 * 1 + 1 = 4 entries leaves 3
    // without data.
    EXPECT_EQ(beyond, 3);
    c->end_access();
}

}  // namespace
}  // namespace Quillmark
