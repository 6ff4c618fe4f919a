// The container of an open VG3 file: it owns the packet database and is the
// only way into it. Every database call runs under the container's critical
// section, because all packets share the container's stream.
#ifndef VG3_CONTAINER_H
#define VG3_CONTAINER_H

#include <cstdint>
#include <set>
#include <vector>

#include "qm_byteOrder.h"
#include "qm_ioStream.h"
#include "vg3_fileVersion.h"
#include "vg3_packet.h"
#include "vg3_packetDatabase.h"
#include "vg3_packetHeader.h"
#include "vg3_packetTypeRegistry.h"
#include "vg3_status.h"

namespace Quillmark {

class CriticalSection;

// Tile kinds of a tile descriptor (tile index first, kind second).
constexpr int32_t TILE_KIND_VG3 = 2;        // coded in VG3 planes (image header packet)
constexpr int32_t TILE_KIND_CLASSICAL = 3;  // an embedded second-generation file

using VG3TileList = std::vector<ValuePair>;

class VG3ContainerBase {
public:
    VG3ContainerBase();
    virtual ~VG3ContainerBase();

    // Once only (VG3_INVALID_STATE after). Creates and fills the database,
    // then lists the tiles.
    virtual VG3Status open();
    virtual VG3Status read_packets(VG3PacketDatabase& database) = 0;

    // One descriptor per tile index, in file order; the first packet of a
    // tile decides its kind.
    VG3Status build_tile_list();
    void add_tile(int32_t tile, int32_t kind);
    bool is_mosaic() const;
    // VG3_INVALID_ARGUMENT when the index is not listed.
    VG3Status tile(int32_t tile_index, ValuePair& descriptor) const;
    const VG3TileList* tile_list() const { return tile_list_; }
    VG3FileVersion file_version() const;
    bool is_open() const { return opened_; }

    // The database operations, each under the lock; VG3_INVALID_STATE
    // before open.
    VG3Status find_packet(const VG3PacketHeader& templ, Packet*& packet);
    VG3Status find_packets(const VG3PacketHeader& templ, std::vector<Packet*>& packets);
    // Headers of the matching entries, without loading any body.
    VG3Status find_headers(const VG3PacketHeader& templ, std::vector<VG3PacketHeader>& headers);
    // Takes ownership of the factory.
    VG3Status register_packet_type(PacketTypeFactory* factory);
    // A new, initialised copy of the database; the caller owns it.
    VG3Status clone_database(VG3PacketDatabase*& database);
    // Top-level entries of the database (0 before open): what a copy of it,
    // or an index over its packets, has to hold at most.
    size_t packet_count();
    // The open file's memory budget, which its packet database counts on,
    // under the lock: what the file's readers build beside the database is
    // held here while it lives. VG3_OUT_OF_MEMORY past it, or before open.
    VG3Status reserve_memory(uint64_t bytes);
    // Below VG3_MEMORY_BUDGET for hosts with less room; before open.
    void set_memory_limit(uint64_t limit) { memory_limit_ = limit; }
    void release_memory(uint64_t bytes);
    uint64_t memory_available();

    VG3ContainerBase(const VG3ContainerBase&) = delete;
    VG3ContainerBase& operator=(const VG3ContainerBase&) = delete;

private:
    VG3PacketDatabase* database_;
    bool opened_;
    VG3TileList* tile_list_;
    bool owns_tile_list_;
    CriticalSection* lock_;
    uint64_t memory_limit_ = VG3_MEMORY_BUDGET;
    // Tile indices already listed, so that a file of many tiles is listed
    // without comparing each packet with every descriptor.
    std::set<int32_t> listed_tiles_;
};

class VG3Container : public VG3ContainerBase {
public:
    // The stream is borrowed and stands at the start of the file.
    explicit VG3Container(IoStream* stream);
    ~VG3Container() override;

    VG3Status open() override;
    VG3Status read_packets(VG3PacketDatabase& database) override;

    // An open duplicate of the stream at its current position; null on
    // failure. The caller owns it.
    IoStream* duplicate_stream();

    IoStream* stream() const { return stream_; }
    int64_t scan_end_position() const { return scan_end_; }

private:
    IoStream* stream_;
    int64_t scan_end_;
};

}  // namespace Quillmark

#endif
