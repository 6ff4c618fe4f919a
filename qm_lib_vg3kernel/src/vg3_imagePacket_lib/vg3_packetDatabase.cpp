/*
 * Scans a stream's packets into a list of entries, which can then be searched, walked, copied and
 * written back. The scan parses headers through a block window and steps over bodies: an entry is
 * given the stream with the position and length of its body, and find_packet or find_packets asks
 * a matching entry for the packet itself. Top-level entries are also filed by type and tile for as
 * long as that index is complete; after that, searches walk the entry trees. A VG3 database needs
 * initialize before it can create packets, readers or writers.
 */
#include "vg3_packetDatabase.h"

#include <algorithm>
#include <memory>
#include <new>

#include "vg3_bytesPacket.h"

namespace Quillmark {

namespace {

// End of the stream, found by seeking there and back.
bool stream_end(IoStream& stream, int64_t& end) {
    const int64_t here = stream.tell();
    if (here < 0 || stream.seek(0, kSeekFromEnd) != 0) return false;
    end = stream.tell();
    // The position is restored before end is tested, so a failed tell at the end does not leave
    // the stream there.
    return stream.seek(here, kSeekFromStart) == 0 && end >= 0;
}

// A header with either wildcard cannot be tied to one (type, tile) key. Kind and sub are not part
// of the key, so their wildcards do not rule out the index.
constexpr uint8_t TYPE_OR_TILE_WILDCARD = VG3_MATCH_ANY_TYPE | VG3_MATCH_ANY_TILE;

}  // namespace

PacketDatabase::PacketDatabase() = default;

PacketDatabase::~PacketDatabase() {
    for (DBObjectProxy* entry : entries_) delete entry;
}

bool PacketDatabase::equals(const PacketDatabase& other) const {
    // With equal sizes, b can advance alongside a without an end check of its own. Order counts:
    // the same packets in another order are not equal.
    if (entries_.size() != other.entries_.size()) return false;
    auto b = other.entries_.begin();
    for (auto a = entries_.begin(); a != entries_.end(); ++a, ++b)
        if (!(*a)->equals(**b)) return false;
    return true;
}

VG3Status PacketDatabase::read(IoStream& stream) { return read_packets(nullptr, stream, VG3_NO_BUDGET); }

VG3Status PacketDatabase::write(IoStream& stream) {
    for (DBObjectProxy* entry : entries_) {
        const VG3Status status = entry->write(stream);
        if (status != VG3_OK) return status;
    }
    return VG3_OK;
}

// A zero budget is the end wherever the stream stands. Only a negative budget asks the stream, and
// one that cannot tell its end counts as not at the end.
bool PacketDatabase::at_end(IoStream& stream, int64_t budget) const {
    if (budget > 0) return false;
    if (budget == 0) return true;
    int64_t end = 0;
    if (!stream_end(stream, end)) return false;
    return stream.tell() == end;
}

namespace {

// The scan's window on the stream: packet headers are parsed from blocks in
// memory and bodies skipped by moving a position, so the stream is touched
// once per block, not once per header byte.
class ScanWindow {
public:
    ScanWindow(IoStream& stream, int64_t position, int64_t end)
        : stream_(stream), position_(position), end_(end) {}

    int64_t position() const { return position_; }
    // Moves no stream; the next fetch that has to refill the block does the seek.
    void move_to(int64_t position) { position_ = position; }

    // Up to count bytes at the position (fewer only at the end of the
    // stream); VG3_READ_FAILED when the stream cannot be read.
    VG3Status fetch(uint32_t count, const uint8_t*& bytes, uint32_t& available) {
        // A request that runs over the block's end refills from position_, not from the block's
        // end. With 512 bytes held from 0, a 28-byte fetch at 500 would need 528, so up to 64 KiB
        // are read from 500; a fetch at 5000 lies outside the block and reads up to 512.
        if (position_ < block_start_ || position_ + count > block_start_ + int64_t(block_.size())) {
            // Reading on from the block's end: a run of small packets, read
            // in large blocks. A jump past a body reads only a little, so
            // large bodies are never read for their headers.
            const bool sequential = !block_.empty() &&
                                    position_ <= block_start_ + int64_t(block_.size()) &&
                                    position_ >= block_start_;
            // At or past the end this is 0, so nothing is read and the caller gets VG3_OK with
            // available 0.
            const int64_t left = end_ > position_ ? end_ - position_ : 0;
            const uint32_t want = uint32_t(std::min<int64_t>(
                left, std::max<int64_t>(count, sequential ? kLargeBlock : kSmallBlock)));
            block_.resize(want);
            if (want != 0 && (stream_.seek(position_, kSeekFromStart) != 0 ||
                              stream_.read(block_.data(), want) != want)) {
                // An empty block forces the next fetch to read again instead of serving bytes that
                // were never filled.
                block_.clear();
                return VG3_READ_FAILED;
            }
            block_start_ = position_;
        }
        const int64_t offset = position_ - block_start_;
        // Points into block_, so it holds only until the next fetch, which may refill the block.
        bytes = block_.data() + offset;
        available = uint32_t(std::min<int64_t>(count, int64_t(block_.size()) - offset));
        return VG3_OK;
    }

    // Leaves the stream where the scan stands.
    void settle() { stream_.seek(position_, kSeekFromStart); }

private:
    static constexpr uint32_t kLargeBlock = 64 * 1024;
    static constexpr uint32_t kSmallBlock = 512;

    IoStream& stream_;
    int64_t position_;
    int64_t end_;
    std::vector<uint8_t> block_;
    int64_t block_start_ = 0;
};

}  // namespace

// budget counts the header and body bytes the scan may still cover, and a negative value means no
// limit. It is separate from budget_, which limits the memory held by entries.
VG3Status PacketDatabase::read_packets(DBObjectProxy* parent, IoStream& stream, int64_t budget) {
    int64_t end = 0;
    if (!stream_end(stream, end)) return VG3_READ_FAILED;
    const int64_t first = stream.tell();
    if (first < 0) return VG3_READ_FAILED;
    ScanWindow window(stream, first, end);
    // Whatever the outcome, the stream is left where the scan stopped.
    struct Settle {
        ScanWindow& window;
        ~Settle() { window.settle(); }
    } settle{window};
    try {
        std::unique_ptr<VG3PacketHeader> header(create_header());
        for (;;) {
            if (budget == 0) break;
            const int64_t start = window.position();
            // Only a scan without a budget may stop here. If the stream ends while budget is left,
            // the fetch below yields fewer than two bytes and the scan fails.
            if (budget < 0 && start == end) break;
            const uint8_t* bytes = nullptr;
            uint32_t available = 0;
            VG3Status status = window.fetch(2, bytes, available);
            if (status != VG3_OK) return status;
            if (available < 2) return VG3_READ_FAILED;
            const uint32_t size = vg3_packet_header_size(bytes[0], bytes[1]);
            // The window has not moved, so this fetch starts at the flag byte again and covers the
            // whole header. It may refill the block, so bytes is set anew.
            if ((status = window.fetch(size, bytes, available)) != VG3_OK) return status;
            uint64_t length = 0;
            status = header->parse(bytes, available, start, length);
            if (status != VG3_OK) return status;
            const int64_t body = start + size;
            const uint64_t remaining = end > body ? static_cast<uint64_t>(end - body) : 0;
            // Bodies must lie within the stream, so the scan never seeks
            // backwards or past the end, whatever width the length had.
            if (length != VG3_OPEN_LENGTH && length > remaining) return VG3_FORMAT_ERROR;
            // An open body takes everything that remains, so no packet can follow it. The entry is
            // still given the open length, not this count.
            const uint64_t body_bytes = length == VG3_OPEN_LENGTH ? remaining : length;
            // Also keeps budget from dropping below zero, where it would mean no limit. With 100
            // left, a 28-byte header and a 72-byte body bring it to exactly 0 and end the loop; a
            // 73-byte body makes 101 and is refused.
            if (budget >= 0 && static_cast<uint64_t>(body - start) + body_bytes >
                                   static_cast<uint64_t>(budget))
                return VG3_FORMAT_ERROR;

            if (!budget_.try_reserve(VG3_PACKET_ENTRY_BYTES)) return VG3_OUT_OF_MEMORY;
            std::unique_ptr<DBObjectProxy> entry(new DBObjectProxy(this, *header));
            entry->set_imp(new DBObjectProxyImpStream(entry.get(), &stream, body, length));
            add_entry(parent, entry.get());
            // Released only once the entry is listed; if listing a top-level entry throws, it is
            // still owned here and gets deleted.
            entry.release();

            window.move_to(body + static_cast<int64_t>(body_bytes));
            if (budget >= 0) budget -= window.position() - start;
        }
        return VG3_OK;
    } catch (const std::bad_alloc&) {
        return VG3_OUT_OF_MEMORY;
    }
}

VG3Status PacketDatabase::find_one(const VG3PacketHeader& templ, DBObjectProxy*& entry) {
    entry = nullptr;
    DBObjectProxy* match = nullptr;
    int matches = 0;
    // The bucket only narrows the search; matches still decides on kind and sub. VG3_OK does not
    // mean found: two matching entries leave entry null, just as none does.
    if (index_complete_ && !(templ.wildcards() & TYPE_OR_TILE_WILDCARD)) {
        // Only entries of the template's type and tile can match.
        const auto bucket = by_type_and_tile_.find(std::make_pair(templ.type(), templ.tile()));
        if (bucket != by_type_and_tile_.end()) {
            for (DBObjectProxy* e : bucket->second) {
                if (e->header().matches(templ)) {
                    match = e;
                    ++matches;
                }
            }
        }
        if (matches == 1) entry = match;
        return VG3_OK;
    }
    visit([&](DBObjectProxy& e) {
        if (e.header().matches(templ)) {
            match = &e;
            ++matches;
        }
        return VG3_OK;
    });
    if (matches == 1) entry = match;
    return VG3_OK;
}

VG3Status PacketDatabase::visit(const DBObjectProxyVisitor& visitor) {
    const DBObjectVisitor as_proxy = [&](DBObject& object) {
        // The cast relies on the entry trees handing over nothing but DBObjectProxy objects.
        return visitor(static_cast<DBObjectProxy&>(object));
    };
    for (DBObjectProxy* entry : entries_) {
        const VG3Status status = entry->visit(as_proxy);
        if (status != VG3_OK) return status;
    }
    return VG3_OK;
}

void PacketDatabase::add_entry(DBObjectProxy* parent, DBObjectProxy* entry) {
    if (parent) {
        parent->add_child(entry);
        // An index lookup would miss this sub-entry. Nothing sets the flag back to true, so later
        // entries are not indexed either.
        index_complete_ = false;
        return;
    }
    entries_.push_back(entry);
    if (!index_complete_) return;
    const VG3PacketHeader& header = entry->header();
    // A wildcard entry can match templates of other keys, and children would be missing from the
    // index.
    if ((header.wildcards() & TYPE_OR_TILE_WILDCARD) || !entry->children().empty()) {
        index_complete_ = false;
        return;
    }
    // The exception must not get out: the entry is already in entries_, and the caller's
    // unique_ptr would delete it and leave a dangling pointer in the list.
    try {
        by_type_and_tile_[std::make_pair(header.type(), header.tile())].push_back(entry);
    } catch (const std::bad_alloc&) {
        // The entry is listed; lookups fall back to the walk.
        index_complete_ = false;
    }
}

// Appends to the entries already held. If memory runs out midway, the copies made so far stay.
void PacketDatabase::copy_entries(const PacketDatabase& other) {
    for (const DBObjectProxy* entry : other.entries_) {
        std::unique_ptr<DBObjectProxy> copy(new DBObjectProxy(this, *entry));
        add_entry(nullptr, copy.get());
        copy.release();
    }
}

VG3PacketDatabase::VG3PacketDatabase() : registry_(nullptr) {}

VG3PacketDatabase::~VG3PacketDatabase() { delete registry_; }

VG3Status VG3PacketDatabase::initialize() {
    if (registry_) return VG3_INVALID_STATE;
    try {
        std::unique_ptr<PacketTypeRegistry> registry(new PacketTypeRegistry);
        registry->add(new DataPacketFactory);
        registry->add(new RawPacketFactory);
        // Set only after both factories are added, so a failed call leaves it null and initialize
        // can be called again.
        registry_ = registry.release();
        return VG3_OK;
    } catch (const std::bad_alloc&) {
        return VG3_OUT_OF_MEMORY;
    }
}

VG3Status VG3PacketDatabase::register_packet_type(PacketTypeFactory* factory) {
    // The factory is taken over whatever the status; before initialize it is deleted on return, so
    // the caller must not use it after a failure.
    std::unique_ptr<PacketTypeFactory> owned(factory);
    if (!registry_ || !factory) return VG3_INVALID_STATE;
    try {
        registry_->add(owned.get());
        owned.release();
        return VG3_OK;
    } catch (const std::bad_alloc&) {
        owned.release();  // add deleted it
        return VG3_OUT_OF_MEMORY;
    }
}

VG3Status VG3PacketDatabase::read(IoStream& stream) {
    // Must come first, because the packet scan starts wherever the stream then stands.
    const VG3Status status = version_.read_file_header(stream);
    if (status != VG3_OK) return status;
    return read_packets(nullptr, stream, VG3_NO_BUDGET);
}

VG3Status VG3PacketDatabase::write(IoStream& stream) {
    const VG3Status status = version_.write_file_header(stream);
    if (status != VG3_OK) return status;
    // The qualified name matters: a plain write(stream) would call this override again without
    // end.
    return PacketDatabase::write(stream);
}

// The caller owns the result; read_packets parses packet after packet into this one object.
VG3PacketHeader* VG3PacketDatabase::create_header() const {
    return new VG3PacketHeader(0, VG3_ANY, VG3_ANY, VG3_ANY, VG3_ANY_VERSION, VG3_ANY_VERSION);
}

Packet* VG3PacketDatabase::create_packet(const VG3PacketHeader& header) const {
    // Null until initialize has run, as in the two methods below.
    return registry_ ? registry_->create_packet(header) : nullptr;
}

PacketReader* VG3PacketDatabase::create_reader(Packet& packet) const {
    return registry_ ? registry_->create_reader(packet) : nullptr;
}

PacketWriter* VG3PacketDatabase::create_writer(Packet& packet) const {
    return registry_ ? registry_->create_writer(packet) : nullptr;
}

VG3Status VG3PacketDatabase::copy_from(const VG3PacketDatabase& other) {
    try {
        copy_entries(other);
    } catch (const std::bad_alloc&) {
        return VG3_OUT_OF_MEMORY;
    }
    // Taken last, so running out of memory leaves the old version in place.
    version_ = other.version_;
    return VG3_OK;
}

VG3Status VG3PacketDatabase::find_packet(const VG3PacketHeader& templ, Packet*& packet) {
    packet = nullptr;
    DBObjectProxy* entry = nullptr;
    try {
        const VG3Status status = find_one(templ, entry);
        // No match and several matches both leave here with a null packet and VG3_OK, so callers
        // must test the pointer too.
        if (status != VG3_OK || !entry) return status;
    } catch (const std::bad_alloc&) {
        return VG3_OUT_OF_MEMORY;
    }
    return entry->get(packet, false);
}

VG3Status VG3PacketDatabase::find_packets(const VG3PacketHeader& templ,
                                          std::vector<Packet*>& packets) {
    try {
        // The first entry that fails to give its packet ends the walk; packets appended before it
        // stay in the vector.
        return visit([&](DBObjectProxy& entry) {
            if (!entry.header().matches(templ)) return VG3_OK;
            Packet* packet = nullptr;
            const VG3Status status = entry.get(packet, false);
            if (status == VG3_OK) packets.push_back(packet);
            return status;
        });
    } catch (const std::bad_alloc&) {
        return VG3_OUT_OF_MEMORY;
    }
}

}  // namespace Quillmark
