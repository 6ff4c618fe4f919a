// The coefficient decode of the subband tree's leaves: for every block of a
// leaf's directory entry that meets its support and every band with data,
// the band's Huffman table, then each sub-block inside the support decoded,
// dequantised (band 0 undithered) and put at its place in the leaf.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "qm_exception.h"
#include "qm_processCallbacks.h"
#include "vg2_block.h"
#include "vg2_blockIterator.h"
#include "vg2_codedBand.h"
#include "vg2_container.h"
#include "vg2_dequantizer.h"
#include "vg2_huffmanStateCache.h"
#include "vg2_huffmanTable.h"
#include "vg2_subband.h"
#include "vg2_subbandEntry.h"
#include "vg2_subblockGrid.h"

namespace Quillmark {

static_assert(HUFFMAN_MAX_CODES == VG2_MAX_SYMBOLS, "a table holds the symbols a band can store");

namespace {

void stop_if_asked(QM_ProcessCallbacks* callbacks) {
    if (callbacks->is_interrupted()) throw Interrupt();
}

// Every band holds samples, all 0: new buffers come zeroed, buffers the
// leaf already had are cleared.
void zero_bands(Subband& leaf) {
    bool had = false;
    for (int32_t b = 0; b < leaf.band_count(); ++b) had |= leaf.band(b) != nullptr;
    leaf.allocate_bands();
    if (had) leaf.fill(0.0f);
}

// Bytes a part holds beyond its estimate: what the reader fetches ahead of
// the bits it takes, and then some.
constexpr uint64_t kSegmentPartSlack = 256;

// The clip of sub-block k, its bytes read from where a resumed decode goes
// on and only as far as the clip needs them, so that the strips across a
// long segment read it about once between them, not once each. The first
// part is the clip's share of the bytes, a quarter more: its share of the
// bytes left as if they were spread evenly over the coefficients left, or,
// when less, at the rate the decode has taken them so far (a segment may
// run on far past its data). A part that falls short doubles.
std::unique_ptr<HuffmanState> decode_subblock(VG2CodedBand& coded, int32_t k, const HuffmanTable& table,
                                              int32_t* out, size_t count, const Region& sub,
                                              const Region& clip, const HuffmanState* stored) {
    const uint32_t size = uint32_t(coded.subblock_length(k)) + 2;
    const bool resumes = HuffmanTable::resumes(stored, sub, clip, size);
    const uint32_t base = resumes ? stored->offset : 0;
    const uint64_t rest = size - base;
    uint64_t want = rest;
    const int64_t width = sub.width();
    const int64_t from = resumes ? stored->position : 0;
    const int64_t left = width * sub.height() - from;
    const int64_t needed = (int64_t(clip.y1) - sub.y0) * width + (int64_t(clip.x1) - sub.x0) + 1 - from;
    // Bytes below 2^31 and coefficients below 2^32: the products fit.
    if (left > 0 && needed >= 0 && needed <= left) {
        want = rest * uint64_t(needed) / uint64_t(left);
        if (from > 0) want = std::min(want, uint64_t(base) * uint64_t(needed) / uint64_t(from));
        want += want / 4 + kSegmentPartSlack;
    }
    for (;;) {
        const uint32_t n = uint32_t(want < rest ? want : rest);
        const uint8_t* part = coded.read_subblock_part(k, base, n);
        bool more = false;
        std::unique_ptr<HuffmanState> state = table.decode_part(part, base, n, size, out, sub, clip, stored, more);
        if (!more) return state;
        std::fill(out, out + count, 0);
        want = 2 * uint64_t(n);
    }
}

}  // namespace

void Subband::decode(VG2ContainerBase& container, int32_t level, HuffmanStateCache& cache,
                     QM_ProcessCallbacks* callbacks) {
    if (!callbacks) throw NullPointerException();
    if (!support()) return;
    zero_bands(*this);
    // Leaves past the directory exist only in enlarged decodes: all zeros.
    if (leaf_number() >= container.entry_count()) return;

    const Region support_region = region_from_ranges(*this);
    const VG2SubbandEntry& entry = container.entry(leaf_number());
    const bool dither = container.dither_enabled();
    const uint8_t x_phase = dither ? uint8_t(entry.dither_x_phase() & 0xFF) : 0;
    const uint8_t y_phase = dither ? uint8_t(entry.dither_y_phase() & 0xFF) : 0;
    std::vector<int32_t> integers;
    MemoryHold integers_held(memory_budget());
    // The sub-block rectangles of one band of one block, as many as its
    // offset table names.
    MemoryHold grid_held(memory_budget());

    SharedPtr<VG2BlockIterator> blocks = container.create_block_iterator(leaf_number(), support_region);
    for (; blocks->current(); blocks->next()) {
        VG2Block* block = blocks->current();
        // The file-order iterator visits every block of the entry.
        Region overlap = block->region();
        overlap.intersect(support_region);
        if (overlap.is_empty()) continue;
        for (int32_t b = 0; b < band_count(); ++b) {
            VG2CodedBand* coded = block->band(b);
            if (!coded || coded->is_empty()) continue;
            const HuffmanTable table(coded->code_counts(), coded->code_symbols());
            const float step = vg2_effective_step(level, gain(), coded->step());
            const Dequantizer dequantizer(b == 0 && dither, step, x_phase, y_phase);
            grid_held.hold(uint64_t(coded->subblock_count()) * sizeof(VG2SubblockRect));
            const std::vector<VG2SubblockRect> grid =
                make_subblock_grid(coded->subblock_count(), coded->subblock_size(), block->region());
            for (int32_t k = 0; k < int32_t(grid.size()); ++k) {
                const VG2SubblockRect& r = grid[size_t(k)];
                const Region sub = Region::make(block->region().x0 + r.x, block->region().y0 + r.y, 0,
                                                block->region().x0 + r.x + r.width - 1,
                                                block->region().y0 + r.y + r.height - 1, 0);
                Region clip = sub;
                clip.intersect(support_region);
                if (clip.is_empty()) continue;

                const int32_t length = coded->subblock_length(k);
                if (length < 0) raise_vg2_corrupt();
                const int32_t cw = clip.width(), ch = clip.height();
                const size_t count = size_t(cw) * size_t(ch);
                if (count > integers.capacity()) {
                    integers_held.hold(uint64_t(count) * sizeof(int32_t));
                    integers.reserve(count);
                }
                integers.assign(count, 0);
                stop_if_asked(callbacks);

                const VG2SubblockKey key{b, block->index(), leaf_number(), k};
                const HuffmanState* stored = cache.find(key);
                std::unique_ptr<HuffmanState> state =
                    decode_subblock(*coded, k, table, integers.data(), count, sub, clip, stored);
                // A clip that reached the sub-block's last row leaves nothing
                // for a later strip: dropping its state keeps the cache as
                // large as one row of sub-blocks, not the whole image.
                if (state && clip.y1 < sub.y1)
                    cache.insert(key, *state);
                else if (stored)
                    cache.erase(key);
                // Once after the decode and once before dequantising, as the
                // format's decoder asks.
                stop_if_asked(callbacks);
                stop_if_asked(callbacks);

                // Straight into the leaf's band at the sub-block's place: the
                // same values as dequantising in place and inserting.
                float* destination = band(b) + int64_t(clip.y0 - support_region.y0) * row_stride() +
                                     (clip.x0 - support_region.x0);
                dequantizer.dequantize_into(integers.data(), cw, ch, cw, destination, row_stride(), clip.x0,
                                            clip.y0);
            }
        }
    }
}

void Subband::decode_tree(VG2ContainerBase& container, int32_t level, HuffmanStateCache& cache,
                          QM_ProcessCallbacks* callbacks) {
    for (Subband* leaf = first_leaf(); leaf; leaf = leaf->next_leaf(this))
        leaf->decode(container, level, cache, callbacks);
}

}  // namespace Quillmark
