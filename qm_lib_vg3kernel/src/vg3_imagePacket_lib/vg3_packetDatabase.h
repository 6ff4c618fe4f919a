// The in-memory index of a VG3 file: one entry per packet in file order, its
// body loaded when first asked for.
#ifndef VG3_PACKET_DATABASE_H
#define VG3_PACKET_DATABASE_H

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "qm_ioStream.h"
#include "vg3_dbObjectProxy.h"
#include "vg3_fileVersion.h"
#include "vg3_memoryBudget.h"
#include "vg3_packet.h"
#include "vg3_packetHeader.h"
#include "vg3_packetTypeRegistry.h"

namespace Quillmark {

// A scan budget of all ones: no budget, scan to the end of the stream.
constexpr int64_t VG3_NO_BUDGET = -1;

// What one scanned packet holds in memory: its entry with the header copy,
// the stream location, the allocator's bookkeeping of both and its slots in
// the entry list and the lookup index. Counted against the open file's
// memory budget before the entry is made.
constexpr uint64_t VG3_PACKET_ENTRY_BYTES =
    sizeof(DBObjectProxy) + sizeof(DBObjectProxyImpStream) + 4 * sizeof(void*);

using DBObjectProxyVisitor = std::function<VG3Status(DBObjectProxy&)>;

class PacketDatabase {
public:
    PacketDatabase();
    virtual ~PacketDatabase();

    virtual bool equals(const PacketDatabase& other) const;
    virtual VG3Status read(IoStream& stream);
    virtual VG3Status write(IoStream& stream);
    virtual VG3PacketHeader* create_header() const = 0;
    virtual Packet* create_packet(const VG3PacketHeader& header) const = 0;
    virtual PacketReader* create_reader(Packet& packet) const = 0;
    virtual PacketWriter* create_writer(Packet& packet) const = 0;

    // Indexes the packets from the stream's position on. Every body must lie
    // within the stream and the budget (VG3_FORMAT_ERROR otherwise), so the
    // scan only moves forward. Entries read before a failure stay.
    VG3Status read_packets(DBObjectProxy* parent, IoStream& stream, int64_t budget);
    bool at_end(IoStream& stream, int64_t budget) const;

    // The single entry that matches, or null for none or several.
    VG3Status find_one(const VG3PacketHeader& templ, DBObjectProxy*& entry);
    // Top-level entries in order, each followed by its sub-entries.
    VG3Status visit(const DBObjectProxyVisitor& visitor);
    // Takes ownership.
    void add_entry(DBObjectProxy* parent, DBObjectProxy* entry);
    void copy_entries(const PacketDatabase& other);

    const std::vector<DBObjectProxy*>& entries() const { return entries_; }

    // The open file's budget: the entries count against it, and so may what
    // else the file makes its readers hold.
    MemoryBudget& memory_budget() { return budget_; }

    PacketDatabase(const PacketDatabase&) = delete;
    PacketDatabase& operator=(const PacketDatabase&) = delete;

private:
    std::vector<DBObjectProxy*> entries_;
    MemoryBudget budget_;
    // Top-level entries by (type, tile) in file order, so that an exact
    // lookup does not walk every packet of a large mosaic. Incomplete once an
    // entry is not in it (a sub-entry, a wildcard header, an allocation
    // failure); lookups then walk the whole tree.
    std::map<std::pair<int32_t, int32_t>, std::vector<DBObjectProxy*>> by_type_and_tile_;
    bool index_complete_ = true;
};

class VG3PacketDatabase : public PacketDatabase {
public:
    VG3PacketDatabase();
    ~VG3PacketDatabase() override;

    // Creates the registry with the data and raw packet types.
    VG3Status initialize();
    // Takes ownership of the factory; VG3_INVALID_STATE before initialize.
    VG3Status register_packet_type(PacketTypeFactory* factory);

    // The file header, then the packets up to the end of the stream.
    VG3Status read(IoStream& stream) override;
    VG3Status write(IoStream& stream) override;
    VG3PacketHeader* create_header() const override;
    Packet* create_packet(const VG3PacketHeader& header) const override;
    PacketReader* create_reader(Packet& packet) const override;
    PacketWriter* create_writer(Packet& packet) const override;

    VG3Status copy_from(const VG3PacketDatabase& other);
    // No match, or several: null and status 0.
    VG3Status find_packet(const VG3PacketHeader& templ, Packet*& packet);
    // Appends every match in visiting order.
    VG3Status find_packets(const VG3PacketHeader& templ, std::vector<Packet*>& packets);

    const VG3FileVersion& file_version() const { return version_; }
    const PacketTypeRegistry* registry() const { return registry_; }

private:
    VG3FileVersion version_;
    PacketTypeRegistry* registry_;
};

}  // namespace Quillmark

#endif
