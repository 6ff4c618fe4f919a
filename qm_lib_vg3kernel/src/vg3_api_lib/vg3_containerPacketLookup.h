// Data packets of a container by PacketId: the index of the ids a file holds
// and the short-lived lookup tool that copies a payload into a stream.
#ifndef VG3_CONTAINER_PACKET_LOOKUP_H
#define VG3_CONTAINER_PACKET_LOOKUP_H

#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "qm_ioStream.h"
#include "vg3_packetHeader.h"
#include "vg3_packetId.h"
#include "vg3_status.h"
#include "vg3_tool.h"

namespace Quillmark {

class VG3ContainerBase;

// What a lookup holds for one packet of its container: the header copied
// while the ids are collected (in a list that may grow to twice its use),
// the id in the available list (the same) and the used list, and a node in
// each of the two sets with the allocator's bookkeeping.
constexpr uint64_t VG3_LOOKUP_ENTRY_BYTES =
    2 * sizeof(VG3PacketHeader) + 3 * sizeof(PacketId) +
    2 * (6 * sizeof(void*) + sizeof(std::tuple<int32_t, int32_t, int32_t>));

// Data packets with a meaning.
constexpr int32_t DATA_KIND_CLASSICAL_METADATA = 1;  // id (1, 0, 0)
constexpr int32_t DATA_KIND_TILE_GEO = 3;            // id (3, 0, tile)

class VG3PacketIndex {
public:
    explicit VG3PacketIndex(VG3ContainerBase* container);
    ~VG3PacketIndex();

    // The ids of every data packet in file order, from the headers alone
    // (no body is loaded); an empty used list.
    VG3Status collect();
    // The exact template (2, kind, sub, tile, 0, 0): no field is a wildcard,
    // whatever values the id holds.
    static VG3PacketHeader make_header(const PacketId& id);
    bool is_available(const PacketId& id) const;
    bool is_used(const PacketId& id) const;
    void use_all();
    // VG3_INVALID_ARGUMENT when already used or not available.
    VG3Status mark_used(const PacketId& id);
    // Writes the payload (without its length) to the destination.
    // VG3_INVALID_ARGUMENT for an id that is not available or that several
    // packets share.
    VG3Status copy_packet(const PacketId& id, IoStream& destination);

    const std::vector<PacketId>& available() const { return available_; }

private:
    using IdKey = std::tuple<int32_t, int32_t, int32_t>;
    static IdKey key_of(const PacketId& id) { return IdKey(id.kind(), id.sub(), id.tile()); }

    VG3ContainerBase* container_;
    std::vector<PacketId> available_;
    std::vector<PacketId> used_;
    // The same ids as sets, so that a mosaic's per-tile questions do not
    // search the whole list each time.
    std::set<IdKey> available_keys_;
    std::set<IdKey> used_keys_;
};

class VG3PacketLookup : public VG3Tool {
public:
    explicit VG3PacketLookup(VG3ContainerBase* container);
    ~VG3PacketLookup() override;

    // Counts the index on the open file's budget, beside its packet
    // database, while the lookup lives: for lookups made while the file
    // opens. Before initialize.
    void count_on_open_file() { counted_ = true; }
    // Once only; indexes the container and uses every id. VG3_OUT_OF_MEMORY
    // before the index is made when a counted lookup passes the budget.
    VG3Status initialize();
    bool contains(const PacketId& id) const;
    VG3Status open_packet(const PacketId& id, IoStream& destination);

private:
    VG3ContainerBase* container_;
    VG3PacketIndex* index_;
    bool counted_ = false;
    uint64_t held_ = 0;
};

}  // namespace Quillmark

#endif
