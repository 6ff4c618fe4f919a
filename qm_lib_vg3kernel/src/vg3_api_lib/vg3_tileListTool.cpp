/*
 * Makes private copies of a container's packet database and tile list, with one budget hold
 * covering both taken before either copy exists. The container is only borrowed and must be open.
 */
#include "vg3_tileListTool.h"

#include <new>

#include "vg3_memoryBudget.h"
#include "vg3_packetDatabase.h"

namespace Quillmark {

VG3TileListTool::VG3TileListTool(VG3ContainerBase* container) : container_(container) {}

VG3TileListTool::~VG3TileListTool() {
    database_.reset();
}

VG3Status VG3TileListTool::initialize() {
    VG3Status status = initialize_once();
    if (status != VG3_OK) return status;
    if (container_ == nullptr || !container_->is_open()) return VG3_INVALID_STATE;
    if (!container_->file_version().is_current()) return VG3_UNSUPPORTED;
    const VG3TileList* tiles = container_->tile_list();
    if (tiles == nullptr) return VG3_INVALID_STATE;
    const uint64_t bytes = uint64_t(container_->packet_count()) * VG3_PACKET_ENTRY_BYTES +
                           uint64_t(tiles->size()) * sizeof(ValuePair);
    if (!held_.try_hold(bytes)) return VG3_OUT_OF_MEMORY;
    VG3PacketDatabase* copy = nullptr;
    status = container_->clone_database(copy);
    // Taken over before the status is looked at, so a copy that comes with an error is still
    // freed.
    database_.reset(copy);
    if (status != VG3_OK) return status;
    // The copy states its own version, so it is checked apart from the container's.
    if (!database_->file_version().is_current()) return VG3_UNSUPPORTED;
    try {
        tiles_.assign(tiles->begin(), tiles->end());
    } catch (const std::bad_alloc&) {
        return VG3_OUT_OF_MEMORY;
    }
    return VG3_OK;
}

}  // namespace Quillmark
