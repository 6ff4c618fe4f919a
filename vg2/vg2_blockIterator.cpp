/*
 * Walks the blocks of an entry, loading one at a time through the container. A caller uses
 * start(), which already loads the first block, then alternates current() and next() until
 * current() is null. One iterator counts through every block; the other scans a window of grid
 * cells and skips blocks outside the region.
 */
#include "vg2_blockIterator.h"

#include "vg2_block.h"
#include "vg2_container.h"
#include "vg2_subbandEntry.h"
#include "vg2_tiledContainer.h"

namespace Quillmark {

VG2BlockIterator::~VG2BlockIterator() = default;

// ---------------------------------------------------------------------------

VG2EntryBlockIterator::VG2EntryBlockIterator(VG2Container* container)
    : container_(container), next_index_(0), block_count_(0) {}

VG2EntryBlockIterator::~VG2EntryBlockIterator() = default;

void VG2EntryBlockIterator::start(int32_t entry, const Region&) {
    entry_ = entry;
    block_count_ = container_->entry(entry).block_count();
    next_index_ = 0;
    current_ = nullptr;
    next();
}

void VG2EntryBlockIterator::next() {
    // Once past the last block, further calls keep giving null.
    if (next_index_ >= block_count_) {
        current_ = nullptr;
        return;
    }
    current_ = container_->load_block(entry_, next_index_);
    ++next_index_;
}

// ---------------------------------------------------------------------------

VG2GridBlockIterator::VG2GridBlockIterator(VG2TiledContainer* container)
    : container_(container),
      x_cells_(0),
      first_x_(0),
      last_x_(-1),
      current_x_(0),
      y_cells_(0),
      first_y_(0),
      last_y_(-1),
      current_y_(0) {}

VG2GridBlockIterator::~VG2GridBlockIterator() = default;

void VG2GridBlockIterator::start(int32_t entry, const Region& region) {
    entry_ = entry;
    region_ = region;
    current_ = nullptr;
    const VG2BlockGrid& grid = container_->grid(entry);
    x_cells_ = grid.x_cell_count;
    y_cells_ = grid.y_cell_count;
    if (grid.block_count <= 0 || x_cells_ <= 0 || y_cells_ <= 0 || region.is_empty()) {
        first_x_ = first_y_ = 0;
        // A last cell below the first makes next() return at once, so an empty grid or region
        // yields no block.
        last_x_ = last_y_ = -1;
        current_x_ = 0;
        current_y_ = 0;
        return;
    }
    // A block is entered in the cell of its corner only; one that starts
    // before the region but reaches into it sits up to the grid's reach
    // cells further back.
    first_x_ = find_edge_index(region.x0, grid.x_edges.data(), x_cells_, grid.x_step) - grid.x_reach;
    // Stepping back by the reach can pass the grid's edge, so the window is cut at cell 0.
    if (first_x_ < 0) first_x_ = 0;
    last_x_ = find_edge_index(region.x1, grid.x_edges.data(), x_cells_, grid.x_step);
    first_y_ = find_edge_index(region.y0, grid.y_edges.data(), y_cells_, grid.y_step) - grid.y_reach;
    if (first_y_ < 0) first_y_ = 0;
    last_y_ = find_edge_index(region.y1, grid.y_edges.data(), y_cells_, grid.y_step);
    current_x_ = first_x_;
    current_y_ = first_y_;
    next();
}

// Resumes from the stored cell. For x cells 2 to 3 and y cells 0 to 1 the order is (2,0), (2,1),
// (3,0), (3,1).
void VG2GridBlockIterator::next() {
    current_ = nullptr;
    if (last_x_ < first_x_ || last_y_ < first_y_) return;
    const VG2BlockGrid& grid = container_->grid(entry_);
    while (current_x_ <= last_x_) {
        while (current_y_ <= last_y_) {
            const int32_t block = grid.cell(current_x_, current_y_);
            // Advanced before the tests below, so a skipped cell cannot be looked at again.
            ++current_y_;
            if (block == NO_BLOCK) continue;
            // Cells looked at for the reach may hold blocks that end before
            // the region.
            const int32_t* r = &grid.rects[size_t(block) * 4];
            // Edges are inclusive: a block ending at x 63 is kept for a region starting at 63 and
            // skipped for one starting at 64.
            if (r[2] < region_.x0 || r[0] > region_.x1 || r[3] < region_.y0 || r[1] > region_.y1) continue;
            current_ = container_->load_block(entry_, block);
            return;
        }
        ++current_x_;
        current_y_ = first_y_;
    }
}

}  // namespace Quillmark
