/*
 * Opens a packet file once, fills a database from its stream and serves that database to callers
 * one locked call at a time. The base class drives the sequence: open makes the lock and the
 * database, the subclass's read_packets fills it, and build_tile_list then derives the tile
 * descriptors from the packet headers. The locked calls first test the two pointers that open
 * creates and give up while either is null. VG3Container supplies the borrowed stream and notes
 * where the scan left it.
 */
#include "vg3_container.h"

#include <memory>
#include <new>

#include "qm_ioStreamUtils.h"
#include "qm_locks.h"

namespace Quillmark {

VG3ContainerBase::VG3ContainerBase()
    : database_(nullptr), opened_(false), tile_list_(nullptr), owns_tile_list_(false),
      lock_(nullptr) {}

VG3ContainerBase::~VG3ContainerBase() {
    delete database_;
    delete lock_;
    if (owns_tile_list_) delete tile_list_;
}

VG3Status VG3ContainerBase::open() {
    if (opened_) return VG3_INVALID_STATE;
    // Set before any work, so a failed open cannot be repeated on the same object; what it had
    // created stays in the members until the destructor frees it.
    opened_ = true;
    try {
        lock_ = new CriticalSection;
        database_ = new VG3PacketDatabase;
    } catch (const std::bad_alloc&) {
        return VG3_OUT_OF_MEMORY;
    }
    // The limit must be in place before the scan, so that what the database counts while reading
    // is already held to it.
    database_->memory_budget().set_limit(memory_limit_);
    VG3Status status = database_->initialize();
    if (status != VG3_OK) return status;
    {
        // The guard's block ends before build_tile_list, which takes the same lock itself.
        CriticalSectionGuard guard(*lock_);
        status = read_packets(*database_);
    }
    if (status != VG3_OK) return status;
    return build_tile_list();
}

VG3Status VG3ContainerBase::build_tile_list() {
    if (!database_ || !lock_) return VG3_INVALID_STATE;
    try {
        std::unique_ptr<VG3TileList> list(new VG3TileList);
        // The new list exists before the old one is deleted, so a failed allocation here leaves
        // the previous list in use.
        if (owns_tile_list_) delete tile_list_;
        tile_list_ = list.release();
        owns_tile_list_ = true;
        // Emptied together with the list; an index left over from an earlier build would keep its
        // tile out of the new one.
        listed_tiles_.clear();
        CriticalSectionGuard guard(*lock_);
        for (const DBObjectProxy* entry : database_->entries()) {
            const VG3PacketHeader& header = entry->header();
            if (header.type() == PACKET_TYPE_IMAGE_HEADER)
                add_tile(header.tile(), TILE_KIND_VG3);
            else if (header.type() == PACKET_TYPE_CLASSICAL_IMAGE)
                add_tile(header.tile(), TILE_KIND_CLASSICAL);
        }
        return VG3_OK;
    } catch (const std::bad_alloc&) {
        return VG3_OUT_OF_MEMORY;
    }
}

void VG3ContainerBase::add_tile(int32_t tile, int32_t kind) {
    // The insert both tests and records the index. Image headers for tiles 0 and 1 followed by a
    // classical packet for tile 0 give (0, 2) and (1, 2): the third insert fails and tile 0 keeps
    // its kind.
    if (!tile_list_ || !listed_tiles_.insert(tile).second) return;
    tile_list_->push_back(ValuePair(tile, kind));
}

// Counts distinct tile indices, not packets, so several packets of one tile do not make a mosaic.
bool VG3ContainerBase::is_mosaic() const { return tile_list_ && tile_list_->size() > 1; }

// Searches by tile index, not by position in the list, as indices need not be contiguous. The
// descriptor is left untouched when nothing matches.
VG3Status VG3ContainerBase::tile(int32_t tile_index, ValuePair& descriptor) const {
    if (tile_list_) {
        for (const ValuePair& d : *tile_list_) {
            if (d.first() == tile_index) {
                descriptor.copy(d);
                return VG3_OK;
            }
        }
    }
    return VG3_INVALID_ARGUMENT;
}

VG3FileVersion VG3ContainerBase::file_version() const {
    return database_ ? database_->file_version() : VG3FileVersion();
}

VG3Status VG3ContainerBase::find_packet(const VG3PacketHeader& templ, Packet*& packet) {
    packet = nullptr;
    if (!database_ || !lock_) return VG3_INVALID_STATE;
    CriticalSectionGuard guard(*lock_);
    return database_->find_packet(templ, packet);
}

VG3Status VG3ContainerBase::find_packets(const VG3PacketHeader& templ,
                                         std::vector<Packet*>& packets) {
    if (!database_ || !lock_) return VG3_INVALID_STATE;
    CriticalSectionGuard guard(*lock_);
    return database_->find_packets(templ, packets);
}

// Matching headers are appended to whatever the vector already holds. The lock is kept for the
// whole visit, so the callback must not call back into the container.
VG3Status VG3ContainerBase::find_headers(const VG3PacketHeader& templ,
                                         std::vector<VG3PacketHeader>& headers) {
    if (!database_ || !lock_) return VG3_INVALID_STATE;
    CriticalSectionGuard guard(*lock_);
    try {
        return database_->visit([&](DBObjectProxy& entry) {
            if (entry.header().matches(templ)) headers.push_back(entry.header());
            return VG3_OK;
        });
    } catch (const std::bad_alloc&) {
        return VG3_OUT_OF_MEMORY;
    }
}

VG3Status VG3ContainerBase::register_packet_type(PacketTypeFactory* factory) {
    if (!database_ || !lock_) {
        // Ownership passes with the call even when it is refused, so the caller must not delete
        // the factory afterwards.
        delete factory;
        return VG3_INVALID_STATE;
    }
    CriticalSectionGuard guard(*lock_);
    return database_->register_packet_type(factory);
}

// The output pointer is set only on full success; on a failure the unique_ptr destroys the partial
// copy and the caller receives null.
VG3Status VG3ContainerBase::clone_database(VG3PacketDatabase*& database) {
    database = nullptr;
    if (!database_ || !lock_) return VG3_INVALID_STATE;
    std::unique_ptr<VG3PacketDatabase> copy;
    try {
        copy.reset(new VG3PacketDatabase);
    } catch (const std::bad_alloc&) {
        return VG3_OUT_OF_MEMORY;
    }
    VG3Status status = copy->initialize();
    if (status != VG3_OK) return status;
    {
        // Only this step reads the shared database; the copy is still private to this call, so it
        // is created and initialised without the lock.
        CriticalSectionGuard guard(*lock_);
        status = copy->copy_from(*database_);
    }
    if (status != VG3_OK) return status;
    database = copy.release();
    return VG3_OK;
}

size_t VG3ContainerBase::packet_count() {
    if (!database_ || !lock_) return 0;
    CriticalSectionGuard guard(*lock_);
    return database_->entries().size();
}

// A refused reservation counts nothing, so only a VG3_OK result is to be paired with
// release_memory of the same number of bytes.
VG3Status VG3ContainerBase::reserve_memory(uint64_t bytes) {
    if (!database_ || !lock_) return VG3_OUT_OF_MEMORY;
    CriticalSectionGuard guard(*lock_);
    return database_->memory_budget().try_reserve(bytes) ? VG3_OK : VG3_OUT_OF_MEMORY;
}

void VG3ContainerBase::release_memory(uint64_t bytes) {
    if (!database_ || !lock_) return;
    CriticalSectionGuard guard(*lock_);
    database_->memory_budget().release(bytes);
}

uint64_t VG3ContainerBase::memory_available() {
    if (!database_ || !lock_) return 0;
    CriticalSectionGuard guard(*lock_);
    return database_->memory_budget().available();
}

VG3Container::VG3Container(IoStream* stream) : stream_(stream), scan_end_(0) {}

VG3Container::~VG3Container() = default;

VG3Status VG3Container::open() {
    // Checked before the base class runs, because read_packets dereferences the stream.
    if (!stream_) return VG3_INVALID_STATE;
    const VG3Status status = VG3ContainerBase::open();
    if (status != VG3_OK) return status;
    // Taken right after the scan, before later packet loads can move the shared stream. A negative
    // position means the stream could not tell it.
    scan_end_ = stream_->tell();
    return scan_end_ < 0 ? VG3_READ_FAILED : VG3_OK;
}

VG3Status VG3Container::read_packets(VG3PacketDatabase& database) {
    return database.read(*stream_);
}

IoStream* VG3Container::duplicate_stream() {
    return stream_ ? duplicate_io_stream_at_position(*stream_) : nullptr;
}

}  // namespace Quillmark
