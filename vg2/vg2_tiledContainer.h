// The container that finds an entry's blocks through a grid of the
// distinct block edges, so that a region reads only the blocks it meets.
#ifndef VG2_TILEDCONTAINER_H
#define VG2_TILEDCONTAINER_H

#include <cstdint>
#include <memory>
#include <vector>

#include "vg2_container.h"

namespace Quillmark {

// A grid may hold this many cells per block (regular grids hold one), or
// VG2_MIN_GRID_CELLS, whichever is more: irregular layouts cost a few cells
// per block, hostile ones would cost the square of the block count.
constexpr int64_t VG2_GRID_CELLS_PER_BLOCK = 4;
constexpr int64_t VG2_MIN_GRID_CELLS = 65536;

struct VG2BlockGrid {
    int32_t block_count = 0;
    int32_t x_cell_count = 0;
    int32_t y_cell_count = 0;
    // The distinct edges ascending, without the largest: edge k is the first
    // coordinate of cell k.
    std::vector<int32_t> x_edges;
    std::vector<int32_t> y_edges;
    // Largest difference of neighbouring edges.
    int32_t x_step = 0;
    int32_t y_step = 0;
    // Most cells that one block reaches past its corner cell: a region must
    // look this far back to meet a block that starts before it.
    int32_t x_reach = 0;
    int32_t y_reach = 0;
    // x cell count columns of y cell count cells: the block whose corner lies
    // at the cell's first corner, or NO_BLOCK.
    std::vector<int32_t> cells;
    // x0, y0, x1, y1 of every block, in block order.
    std::vector<int32_t> rects;

    int32_t cell(int32_t x, int32_t y) const { return cells[size_t(x) * size_t(y_cell_count) + size_t(y)]; }
};

// The cell of n cells (first coordinates in edges, ascending, largest
// neighbour difference s) that holds c: 0 below the first edge, n - 1 at or
// above the last.
int32_t find_edge_index(int32_t c, const int32_t* edges, int32_t n, int32_t s);

class VG2TiledContainer : public VG2Container {
public:
    VG2TiledContainer(Stream* stream, bool dither, bool keep_open, bool cache);
    ~VG2TiledContainer() override;

    SharedPtr<VG2BlockIterator> create_block_iterator(int32_t entry, const Region& region) override;
    VG2ContainerBase* clone() override;

    // The grid of an entry; empty for an entry without blocks. Entries at
    // one file offset answer the same grid.
    const VG2BlockGrid& grid(int32_t entry) const;

private:
    // Grids are read-only once built: one per distinct entry offset, shared
    // by the entries at that offset and by the container's clones, so that
    // a directory naming one entry many times costs one grid.
    struct GridSet {
        std::vector<VG2BlockGrid> grids;
        // The file offset of each grid, all distinct.
        std::vector<int32_t> offsets;
        std::vector<int32_t> of_entry;
    };

    // A clone: the grids of the container it copies, when its directory
    // names the same entries.
    VG2TiledContainer(Stream* stream, bool dither, bool keep_open, bool cache,
                      const std::shared_ptr<const GridSet>& grids);
    bool same_entries(const GridSet& grids) const;
    void build_block_grids();
    void build_block_grid(int32_t entry, VG2BlockGrid& grid);

    std::shared_ptr<const GridSet> grids_;
};

}  // namespace Quillmark

#endif
