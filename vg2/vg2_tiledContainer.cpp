#include "vg2_tiledContainer.h"

#include <algorithm>

#include "qm_exception.h"
#include "vg2_blockIterator.h"
#include "vg2_subbandEntry.h"

namespace Quillmark {

int32_t find_edge_index(int32_t c, const int32_t* edges, int32_t n, int32_t s) {
    if (!edges || n <= 0) return 0;
    if (c >= edges[n - 1]) return n - 1;
    if (c <= edges[0]) return 0;
    // Start near the answer: cells are at most s wide.
    int32_t i = s > 0 ? c / s : 0;
    if (i > n - 1) i = n - 1;
    if (edges[i] < c) {
        while (i + 1 < n && edges[i + 1] <= c) ++i;
    } else {
        while (i > 0 && edges[i] > c) --i;
    }
    return i;
}

VG2TiledContainer::VG2TiledContainer(Stream* stream, bool dither, bool keep_open, bool cache)
    : VG2Container(stream, dither, keep_open, cache) {
    build_block_grids();
}

VG2TiledContainer::VG2TiledContainer(Stream* stream, bool dither, bool keep_open, bool cache,
                                     const std::shared_ptr<const GridSet>& grids)
    : VG2Container(stream, dither, keep_open, cache) {
    // The duplicate reads the same bytes; should its directory differ all
    // the same, it builds grids of its own.
    if (grids && same_entries(*grids))
        grids_ = grids;
    else
        build_block_grids();
}

VG2TiledContainer::~VG2TiledContainer() = default;

bool VG2TiledContainer::same_entries(const GridSet& grids) const {
    if (int32_t(grids.of_entry.size()) != entry_count()) return false;
    // Grid offsets are distinct: entries share a grid exactly when they
    // share an offset, checked in one pass rather than pair by pair.
    for (int32_t e = 0; e < entry_count(); ++e) {
        const size_t g = size_t(grids.of_entry[size_t(e)]);
        if (grids.grids[g].block_count != entry(e).block_count()) return false;
        if (grids.offsets[g] != entry(e).file_offset()) return false;
    }
    return true;
}

void VG2TiledContainer::build_block_grids() {
    const int32_t n = entry_count();
    std::shared_ptr<GridSet> set(new GridSet);
    set->of_entry.assign(size_t(n), -1);
    // Entries by offset, so that each distinct one is found in one pass.
    std::vector<int32_t> order(static_cast<size_t>(n));
    for (int32_t e = 0; e < n; ++e) order[size_t(e)] = e;
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return entry(a).file_offset() < entry(b).file_offset(); });
    int32_t distinct = 0;
    for (size_t i = 0; i < order.size(); ++i)
        if (i == 0 || entry(order[i]).file_offset() != entry(order[i - 1]).file_offset()) ++distinct;
    set->grids.resize(size_t(distinct));
    set->offsets.resize(size_t(distinct));
    reopen_stream();
    int32_t g = -1;
    for (size_t i = 0; i < order.size(); ++i) {
        const int32_t e = order[i];
        // One offset, one entry header: the same block count and blocks.
        if (i == 0 || entry(e).file_offset() != entry(order[i - 1]).file_offset()) {
            build_block_grid(e, set->grids[size_t(++g)]);
            set->offsets[size_t(g)] = entry(e).file_offset();
        }
        set->of_entry[size_t(e)] = g;
    }
    release_stream();
    grids_ = std::move(set);
}

const VG2BlockGrid& VG2TiledContainer::grid(int32_t e) const {
    entry(e);  // range check
    return grids_->grids[size_t(grids_->of_entry[size_t(e)])];
}

SharedPtr<VG2BlockIterator> VG2TiledContainer::create_block_iterator(int32_t e, const Region& region) {
    entry(e);  // range check
    SharedPtr<VG2BlockIterator> it(new VG2GridBlockIterator(this));
    it->start(e, region);
    return it;
}

// The grids stay counted on the budget of the container that built them.
VG2ContainerBase* VG2TiledContainer::clone() {
    return new VG2TiledContainer(stream()->duplicate_stream(nullptr, nullptr), dither_enabled(), keep_open(),
                                 cache_blocks(), grids_);
}

namespace {

int32_t largest_step(const std::vector<int32_t>& edges) {
    int32_t step = 0;
    for (size_t k = 1; k < edges.size(); ++k) step = std::max(step, edges[k] - edges[k - 1]);
    return step;
}

// Index of an edge known to be in the sorted list.
int32_t edge_index(const std::vector<int32_t>& edges, int32_t v) {
    return int32_t(std::lower_bound(edges.begin(), edges.end(), v) - edges.begin());
}

}  // namespace

void VG2TiledContainer::build_block_grid(int32_t e, VG2BlockGrid& grid) {
    const int32_t blocks = entry(e).block_count();
    if (blocks <= 0) return;

    // Rectangles are checked as they are read: corners not negative, not
    // inverted, x1 + 1 representable, so every block adds at least one cell.
    // Kept for the container's life: the rectangles, and the edges (two of
    // each kind per block at most).
    memory_budget().reserve(uint64_t(blocks) * 8 * sizeof(int32_t));
    std::vector<int32_t> rects;
    rects.reserve(size_t(blocks) * 4);
    std::vector<int32_t> xs{0}, ys{0};
    for_each_block_region(e, [&](int32_t, const Region& r) {
        rects.push_back(r.x0);
        rects.push_back(r.y0);
        rects.push_back(r.x1);
        rects.push_back(r.y1);
        xs.push_back(r.x0);
        xs.push_back(r.x1 + 1);
        ys.push_back(r.y0);
        ys.push_back(r.y1 + 1);
    });
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    const int64_t x_cells = int64_t(xs.size()) - 1;
    const int64_t y_cells = int64_t(ys.size()) - 1;
    if (x_cells < 1 || y_cells < 1) raise_vg2_corrupt();
    // The cells are the product of two edge counts that each grow with the
    // block count; refused before that product is allocated.
    const int64_t cell_limit = std::max(VG2_GRID_CELLS_PER_BLOCK * blocks, VG2_MIN_GRID_CELLS);
    if (x_cells * y_cells > cell_limit) raise_vg2_corrupt();
    memory_budget().reserve(uint64_t(x_cells * y_cells) * sizeof(int32_t));

    grid.block_count = blocks;
    grid.x_cell_count = int32_t(x_cells);
    grid.y_cell_count = int32_t(y_cells);
    grid.x_step = largest_step(xs);
    grid.y_step = largest_step(ys);
    grid.cells.assign(size_t(x_cells * y_cells), NO_BLOCK);
    for (int32_t b = 0; b < blocks; ++b) {
        const int32_t* r = &rects[size_t(b) * 4];
        const int32_t kx = edge_index(xs, r[0]);
        const int32_t ky = edge_index(ys, r[1]);
        grid.x_reach = std::max(grid.x_reach, edge_index(xs, r[2] + 1) - 1 - kx);
        grid.y_reach = std::max(grid.y_reach, edge_index(ys, r[3] + 1) - 1 - ky);
        // A later block with the same corner replaces an earlier one.
        grid.cells[size_t(kx) * size_t(y_cells) + size_t(ky)] = b;
    }
    xs.pop_back();
    ys.pop_back();
    grid.x_edges = std::move(xs);
    grid.y_edges = std::move(ys);
    grid.rects = std::move(rects);
}

}  // namespace Quillmark
