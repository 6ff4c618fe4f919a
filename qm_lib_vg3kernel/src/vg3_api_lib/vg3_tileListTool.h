// The tile list of a mosaic, copied from the container once the file's
// version is known to be the one whose mosaics the stage reads.
#ifndef VG3_TILE_LIST_TOOL_H
#define VG3_TILE_LIST_TOOL_H

#include <memory>

#include "qm_memoryBudget.h"
#include "vg3_container.h"
#include "vg3_status.h"
#include "vg3_tool.h"

namespace Quillmark {

class VG3PacketDatabase;

class VG3TileListTool : public VG3Tool {
public:
    // The container is borrowed.
    explicit VG3TileListTool(VG3ContainerBase* container);
    ~VG3TileListTool() override;

    // Once only. VG3_UNSUPPORTED unless the version is exactly 3.0.26.113.
    VG3Status initialize();
    const VG3TileList& tile_list() const { return tiles_; }
    // The copies of the database and of the tile list count against it
    // while the tool lives (null: nothing counted); before initialize.
    void set_memory_budget(MemoryBudget* budget) { held_.set_budget(budget); }

private:
    VG3ContainerBase* container_;
    std::unique_ptr<VG3PacketDatabase> database_;
    VG3TileList tiles_;
    MemoryHold held_;
};

}  // namespace Quillmark

#endif
