/*
 * Indexes a container's data packets by kind, sub and tile, and copies a chosen payload into a
 * stream. The index keeps each group of ids twice, as a list in file order and as a set for quick
 * membership tests. The lookup wraps it: initialize reserves memory if asked to, collects the ids
 * and marks them all used, after which contains and open_packet can serve them. Payloads are
 * fetched through the container at the time of the copy.
 */
#include "vg3_containerPacketLookup.h"

#include <algorithm>
#include <new>

#include "vg3_byteIo.h"
#include "vg3_container.h"
#include "vg3_bytesPacket.h"

namespace Quillmark {

VG3PacketIndex::VG3PacketIndex(VG3ContainerBase* container) : container_(container) {}

VG3PacketIndex::~VG3PacketIndex() = default;

VG3Status VG3PacketIndex::collect() {
    available_.clear();
    used_.clear();
    available_keys_.clear();
    used_keys_.clear();
    if (!container_) return VG3_INVALID_STATE;
    std::vector<VG3PacketHeader> headers;
    // Only the packet type is fixed here; the other fields are wildcards.
    const VG3PacketHeader all_data(PACKET_TYPE_DATA, VG3_ANY, VG3_ANY, VG3_ANY, VG3_ANY_VERSION,
                                   VG3_ANY_VERSION);
    const VG3Status status = container_->find_headers(all_data, headers);
    if (status != VG3_OK) return status;
    try {
        for (const VG3PacketHeader& h : headers) {
            available_.emplace_back(h.kind(), h.sub(), h.tile());
            // Packets that share an id appear repeatedly in the list but once in the set.
            available_keys_.insert(key_of(available_.back()));
        }
    } catch (const std::bad_alloc&) {
        return VG3_OUT_OF_MEMORY;
    }
    return VG3_OK;
}

VG3PacketHeader VG3PacketIndex::make_header(const PacketId& id) {
    return VG3PacketHeader::make_template(PACKET_TYPE_DATA, id.kind(), id.sub(), id.tile(), 0, 0, 0);
}

bool VG3PacketIndex::is_available(const PacketId& id) const {
    return available_keys_.count(key_of(id)) != 0;
}

bool VG3PacketIndex::is_used(const PacketId& id) const { return used_keys_.count(key_of(id)) != 0; }

// Appends without looking for ids already used, so it belongs straight after collect, which
// empties the used list.
void VG3PacketIndex::use_all() {
    used_.insert(used_.end(), available_.begin(), available_.end());
    used_keys_.insert(available_keys_.begin(), available_keys_.end());
}

VG3Status VG3PacketIndex::mark_used(const PacketId& id) {
    if (is_used(id) || !is_available(id)) return VG3_INVALID_ARGUMENT;
    try {
        used_.push_back(id);
    } catch (const std::bad_alloc&) {
        return VG3_OUT_OF_MEMORY;
    }
    try {
        used_keys_.insert(key_of(id));
    } catch (const std::bad_alloc&) {
        // Takes the id back out of the list, so that list and set still agree after a failed
        // insert.
        used_.pop_back();
        return VG3_OUT_OF_MEMORY;
    }
    return VG3_OK;
}

VG3Status VG3PacketIndex::copy_packet(const PacketId& id, IoStream& destination) {
    if (!is_available(id)) return VG3_INVALID_ARGUMENT;
    Packet* packet = nullptr;
    const VG3Status status = container_->find_packet(make_header(id), packet);
    if (status != VG3_OK) return status;
    // The cast also turns a null packet into null, so both a missing and a differently typed
    // packet end in VG3_INVALID_ARGUMENT.
    const DataPacket* data = dynamic_cast<const DataPacket*>(packet);
    if (!data) return VG3_INVALID_ARGUMENT;
    return vg3_write_bytes(destination, data->bytes().data(), data->length()) == VG3_OK
               ? VG3_OK
               : VG3_WRITE_FAILED;
}

VG3PacketLookup::VG3PacketLookup(VG3ContainerBase* container)
    : container_(container), index_(nullptr) {}

VG3PacketLookup::~VG3PacketLookup() {
    delete index_;
    // Nonzero only after a reservation through the container, which must therefore outlive a
    // counted lookup.
    if (held_ != 0) container_->release_memory(held_);
}

VG3Status VG3PacketLookup::initialize() {
    VG3Status status = initialize_once();
    if (status != VG3_OK) return status;
    if (counted_ && container_) {
        // At most one id per top-level entry of the database...
        const uint64_t bytes = uint64_t(container_->packet_count()) * VG3_LOOKUP_ENTRY_BYTES;
        // Reserving before the index is built makes a file that is too large fail before its ids
        // are copied. On any later failure held_ still records the amount, and the destructor
        // returns it.
        if (container_->reserve_memory(bytes) != VG3_OK) return VG3_OUT_OF_MEMORY;
        held_ = bytes;
    }
    try {
        index_ = new VG3PacketIndex(container_);
        status = index_->collect();
        if (status != VG3_OK) return status;
        // ...unless loaded bodies have added sub-packets, which their
        // entries already count: the copies are checked before they double.
        const uint64_t bytes = uint64_t(index_->available().size()) * VG3_LOOKUP_ENTRY_BYTES;
        if (counted_ && bytes > held_) {
            // Reserves only the difference: with 100 entries reserved and 130 ids collected, 30
            // more entries are added and held_ then covers all 130.
            if (container_->reserve_memory(bytes - held_) != VG3_OK) return VG3_OUT_OF_MEMORY;
            held_ = bytes;
        }
        index_->use_all();
    } catch (const std::bad_alloc&) {
        return VG3_OUT_OF_MEMORY;
    }
    return VG3_OK;
}

// False until initialize has reached use_all, since before that the used set is empty.
bool VG3PacketLookup::contains(const PacketId& id) const { return index_ && index_->is_used(id); }

VG3Status VG3PacketLookup::open_packet(const PacketId& id, IoStream& destination) {
    return index_ ? index_->copy_packet(id, destination) : VG3_INVALID_STATE;
}

}  // namespace Quillmark
