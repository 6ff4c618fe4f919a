/*
 * Makes the region the support of a root Subband, whose constructor builds and numbers the rest of
 * the tree.
 */
#include "vg2_container.h"
#include "vg2_subband.h"

namespace Quillmark {

std::unique_ptr<Subband> make_subband_tree(const VG2ContainerBase& container, const Region& region,
                                           int32_t level, MemoryBudget* budget) {
    SubbandRange support;
    support.x0 = region.x0;
    support.x1 = region.x1;
    support.y0 = region.y0;
    support.y1 = region.y1;
    // A negative level also sets the flag that lets the root enlarge: -1 doubles the image's width
    // and height.
    return std::unique_ptr<Subband>(new Subband(container.width(), container.height(),
                                                container.band_count(), container.level_count(),
                                                level, support, level < 0, nullptr, 0, 0, budget));
}

}  // namespace Quillmark
