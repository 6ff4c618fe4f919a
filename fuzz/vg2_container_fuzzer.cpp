// Opening a second-generation container on arbitrary bytes, then what a
// decoder asks of it: every block of every entry through both iterators,
// every segment read, a region through the grid checked against the blocks
// it meets, and a clone.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "qm_exception.h"
#include "vg2_block.h"
#include "vg2_blockIterator.h"
#include "vg2_codedBand.h"
#include "vg2_container.h"
#include "vg2_memory_stream.h"
#include "vg2_subbandEntry.h"
#include "vg2_tiledContainer.h"

namespace {

using namespace Quillmark;

// Segment bytes read per input: many blocks may each name the whole file.
constexpr int64_t kReadBudget = int64_t(8) << 20;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

const Region kEverything = Region::make(0, 0, 0, INT32_MAX - 1, INT32_MAX - 1, 0);

void use_block(VG2Block& block, int32_t bands, int64_t& budget) {
    const Region& r = block.region();
    check(r.x0 >= 0 && r.y0 >= 0 && r.x1 >= r.x0 && r.y1 >= r.y0);
    check(r.width() <= VG2_MAX_BLOCK_SIZE && r.height() <= VG2_MAX_BLOCK_SIZE);
    for (int32_t b = 0; b < bands; ++b) {
        VG2CodedBand* band = block.band(b);
        check(band != nullptr);
        if (band->is_empty()) continue;
        check(band->symbol_count() <= VG2_MAX_SYMBOLS);
        volatile uint8_t sink = 0;
        for (int32_t i = 0; i < band->symbol_count(); ++i) sink = sink + band->code_symbols()[i];
        const Dimension size = band->subblock_size();
        check(size.width > 0 && size.height > 0);
        const int64_t n = ((int64_t(r.width()) + size.width - 1) / size.width) *
                          ((int64_t(r.height()) + size.height - 1) / size.height);
        check(band->subblock_count() == n);
        for (int32_t k = 0; k < band->subblock_count() && budget > 0; ++k) {
            const int32_t len = band->subblock_length(k);
            check(len >= 0);
            budget -= int64_t(len) + 2;
            const uint8_t* p = band->read_subblock(k);
            sink = sink + p[0] + p[size_t(len) + 1];
        }
        (void)sink;
    }
}

void walk(VG2Container& c, int64_t& budget) {
    for (int32_t e = 0; e < c.entry_count(); ++e) {
        int32_t seen = 0;
        for (SharedPtr<VG2BlockIterator> it = c.create_block_iterator(e, kEverything); it->current(); it->next()) {
            ++seen;
            use_block(*it->current(), c.band_count(), budget);
        }
        check(seen <= c.entry(e).block_count());
    }
}

// The grid visits exactly the blocks whose rectangles meet the region,
// those that start before it included (blocks sharing a corner aside: the
// grid keeps the last of them).
void check_region(VG2TiledContainer& c, const Region& region) {
    for (int32_t e = 0; e < c.entry_count(); ++e) {
        const VG2BlockGrid& grid = c.grid(e);
        std::vector<bool> visited(size_t(grid.block_count), false);
        for (SharedPtr<VG2BlockIterator> it = c.create_block_iterator(e, region); it->current(); it->next()) {
            const int32_t b = it->current()->index();
            check(b >= 0 && b < grid.block_count && !visited[size_t(b)]);
            visited[size_t(b)] = true;
        }
        for (int32_t b = 0; b < grid.block_count; ++b) {
            const int32_t* r = &grid.rects[size_t(b) * 4];
            const bool meets = r[2] >= region.x0 && r[0] <= region.x1 && r[3] >= region.y0 && r[1] <= region.y1;
            const int32_t kx = int32_t(std::lower_bound(grid.x_edges.begin(), grid.x_edges.end(), r[0]) - grid.x_edges.begin());
            const int32_t ky = int32_t(std::lower_bound(grid.y_edges.begin(), grid.y_edges.end(), r[1]) - grid.y_edges.begin());
            check(kx < grid.x_cell_count && ky < grid.y_cell_count);
            if (grid.cell(kx, ky) == b) check(visited[size_t(b)] == meets);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    int64_t budget = kReadBudget;
    try {
        VG2Container plain(new VG2MemoryStream(bytes), true, false, false);
        plain.begin_access();
        walk(plain, budget);
        plain.end_access();
    } catch (const Exception&) {
    }
    try {
        VG2TiledContainer tiled(new VG2MemoryStream(bytes), true, true, true);
        tiled.begin_access();
        walk(tiled, budget);
        // A region from the input's last bytes, small enough to fall inside
        // the blocks of the seeds.
        if (size >= 4) {
            const int32_t x0 = data[size - 4] % 64, y0 = data[size - 3] % 64;
            check_region(tiled, Region::make(x0, y0, 0, x0 + data[size - 2] % 32, y0 + data[size - 1] % 32, 0));
        }
        std::unique_ptr<VG2ContainerBase> clone(tiled.clone());
        VG2Container& copy = static_cast<VG2Container&>(*clone);
        copy.begin_access();
        for (int32_t e = 0; e < copy.entry_count(); ++e)
            if (copy.entry(e).block_count() > 0) {
                use_block(*copy.load_block(e, copy.entry(e).block_count() - 1), copy.band_count(), budget);
                break;
            }
        copy.end_access();
        tiled.end_access();
    } catch (const Exception&) {
    }
    return 0;
}
