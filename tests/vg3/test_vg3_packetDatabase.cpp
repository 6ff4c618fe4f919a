// Packet database: scan, lazy loading, lookup, copying and writing, and the
// hostile lengths a scan or a packet reader must refuse.
#include <gtest/gtest.h>

#include <memory>

#include "qm_MemoryIoStream.h"
#include "qm_exception.h"
#include "vg3_bytesPacket.h"
#include "vg3_classicalImagePacket.h"
#include "vg3_file_builder.h"
#include "vg3_headerPacket.h"
#include "vg3_packetDatabase.h"
#include "vg3_planesetPacket.h"

namespace Quillmark {
namespace {

using namespace vg3build;

// Forwards to a memory stream and counts the reads.
class CountingStream : public IoStream {
public:
    explicit CountingStream(const Bytes& bytes) : inner_(memory_stream(bytes)) {}
    bool at_end() override { return inner_->at_end(); }
    bool is_open() const override { return inner_->is_open(); }
    int32_t open() override { return inner_->open(); }
    int32_t close() override { return inner_->close(); }
    uint32_t read(void* b, uint32_t n) override {
        ++reads;
        return inner_->read(b, n);
    }
    uint32_t write(const void* b, uint32_t n) override { return inner_->write(b, n); }
    int32_t seek(int64_t o, int32_t w) override { return inner_->seek(o, w); }
    int64_t tell() override { return inner_->tell(); }
    IoStream* duplicate() override { return nullptr; }
    int32_t last_error() const override { return 1; }
    // Only read adds to this. Seeks pass through uncounted, so a body skipped by seeking leaves
    // the number unchanged.
    int reads = 0;

private:
    std::unique_ptr<MemoryIoStream> inner_;
};

// Members are destroyed in reverse order, so db goes before the stream it loads packets from.
// Holding the struct through a unique_ptr keeps db at one address, which matters because entries
// are built with a pointer to their database.
struct Opened {
    std::unique_ptr<MemoryIoStream> stream;
    VG3PacketDatabase db;
    VG3Status status = VG3_FAILURE;
};

// Factories can be registered only after initialize; before it, registration returns
// VG3_INVALID_STATE. The result of read is stored rather than checked, since several tests expect
// the scan to fail.
std::unique_ptr<Opened> open_db(const Bytes& file) {
    std::unique_ptr<Opened> o(new Opened);
    o->stream = memory_stream(file);
    EXPECT_EQ(o->db.initialize(), VG3_OK);
    o->db.register_packet_type(new VG3PlanesetPacketFactory);
    o->db.register_packet_type(new VG3ClassicalImagePacketFactory);
    o->status = o->db.read(*o->stream);
    return o;
}

// The type stays at HeaderForm's default, which reads back as 0, so lookups for these packets use
// VG3PacketHeader(0, kind, ...).
HeaderForm raw_form(uint32_t kind) {
    HeaderForm f;
    f.kind = kind;
    return f;
}

TEST(VG3PacketDatabaseTest, OnlyTheFileHeaderGivesAnEmptyDatabase) {
    auto o = open_db(file_header());
    EXPECT_EQ(o->status, VG3_OK);
    EXPECT_TRUE(o->db.entries().empty());
    EXPECT_EQ(o->db.file_version(), VG3FileVersion());
}

TEST(VG3PacketDatabaseTest, ScanIndexesEveryPacketInOrderWithoutLoading) {
    HeaderForm type3;
    type3.type = 3;
    HeaderForm type15;
    type15.type = 15;
    const Bytes file = FileBuilder()
                           .version(3, 0, 26, 100)
                           .add(packet(raw_form(1), {1, 2, 3}))
                           .add(packet(data_form(3, 0, 2), data_body({9, 9})))
                           .add(packet(type3, {4, 4, 4, 4}))
                           .add(packet(type15, {}))
                           .bytes();
    // Set up by hand instead of through open_db, to put the counting stream under the database. No
    // factory is registered, so type 2 loads below purely through what initialize provides.
    CountingStream s(file);
    VG3PacketDatabase db;
    ASSERT_EQ(db.initialize(), VG3_OK);
    ASSERT_EQ(db.read(s), VG3_OK);
    EXPECT_EQ(db.file_version(), VG3FileVersion(3, 0, 26, 100));
    // Has to end the test on a mismatch: types holds four ints and the loop writes one per entry.
    ASSERT_EQ(db.entries().size(), 4u);
    int types[4];
    int i = 0;
    for (const DBObjectProxy* e : db.entries()) {
        types[i++] = e->header().type();
        // This name marks an entry that still points at the stream. A loaded one carries another
        // imp, as the copy test shows with DBObjectProxyImpObject.
        EXPECT_STREQ(e->imp()->name(), "DBObjectProxyImpStream");
    }
    EXPECT_EQ(types[0], 0);
    EXPECT_EQ(types[2], 3);
    EXPECT_EQ(types[3], 15);

    // Unknown types are indexed but cannot be loaded.
    Packet* p = nullptr;
    // In a lookup header, -1 in the first four fields and 255 in the last two match any value, so
    // this finds the type 3 entry by its type alone.
    EXPECT_EQ(db.find_packet(VG3PacketHeader(3, -1, -1, -1, 255, 255), p), VG3_INVALID_STATE);
    EXPECT_EQ(p, nullptr);

    // Loading twice reads the stream once and yields the same object.
    Packet* first = nullptr;
    ASSERT_EQ(db.find_packet(VG3PacketHeader(2, 3, 0, 2, 0, 0), first), VG3_OK);
    // Taken after the first load, so a second trip to the stream would raise the count. The next
    // lookup uses wildcards where the first was exact, yet both reach the one type 2 entry.
    const int reads = s.reads;
    Packet* second = nullptr;
    ASSERT_EQ(db.find_packet(VG3PacketHeader(2, -1, -1, -1, 255, 255), second), VG3_OK);
    EXPECT_EQ(first, second);
    EXPECT_EQ(s.reads, reads);
    EXPECT_EQ(dynamic_cast<DataPacket*>(first)->bytes(), (Bytes{9, 9}));
}

TEST(VG3PacketDatabaseTest, SmallPacketsAreScannedInBlocksAndCountedAgainstTheBudget) {
    HeaderForm tiny = raw_form(0);
    // With a one-byte length an empty packet takes 3 bytes, so 20000 of them make the 60 KB
    // mentioned below. One read per header would come to more than 20000 reads.
    tiny.length_width = 1;
    FileBuilder builder;
    for (int i = 0; i < 20000; ++i) builder.add(packet(tiny, {}));
    HeaderForm large = raw_form(1);
    builder.add(packet(large, Bytes(300000, 7)));
    builder.add(packet(tiny, {1}));
    const Bytes file = builder.bytes();
    CountingStream s(file);
    VG3PacketDatabase db;
    ASSERT_EQ(db.initialize(), VG3_OK);
    ASSERT_EQ(db.read(s), VG3_OK);
    ASSERT_EQ(db.entries().size(), 20002u);
    // 60 KB of headers and a body that is skipped, not read.
    EXPECT_LT(s.reads, 10);
    EXPECT_EQ(s.tell(), int64_t(file.size()));
    EXPECT_EQ(db.memory_budget().used(), 20002 * VG3_PACKET_ENTRY_BYTES);
    Packet* last = nullptr;
    ASSERT_EQ(db.find_packet(VG3PacketHeader(0, 0, 0, 0, 0, 0), last), VG3_OK);
    EXPECT_EQ(last, nullptr);  // 20001 matches
    // The last packet has the same header fields as the 20000 empty ones, so a lookup cannot
    // single it out; its entry is asked directly.
    ASSERT_EQ(db.entries().back()->get(last, false), VG3_OK);
    EXPECT_EQ(dynamic_cast<RawPacket*>(last)->length(), 1u);

    // Past the open file's budget the scan stops with the entries so far.
    VG3PacketDatabase capped;
    ASSERT_EQ(capped.initialize(), VG3_OK);
    // The limit pays for exactly 1000 entries: the next one is refused, and those already indexed
    // stay.
    capped.memory_budget().set_limit(1000 * VG3_PACKET_ENTRY_BYTES);
    std::unique_ptr<MemoryIoStream> again = memory_stream(file);
    EXPECT_EQ(capped.read(*again), VG3_OUT_OF_MEMORY);
    EXPECT_EQ(capped.entries().size(), 1000u);
}

TEST(VG3PacketDatabaseTest, OpenLengthRunsToTheEnd) {
    HeaderForm open = raw_form(2);
    // The body of such a packet is the rest of the file, so it can only come last. The seven bytes
    // appended below must end up in this one entry.
    open.open_length = true;
    Bytes file = FileBuilder().add(packet(raw_form(1), {5})).bytes();
    put_bytes(file, packet_header(open, 0));
    put_bytes(file, {1, 2, 3, 4, 5, 6, 7});
    auto o = open_db(file);
    ASSERT_EQ(o->status, VG3_OK);
    ASSERT_EQ(o->db.entries().size(), 2u);
    Packet* p = nullptr;
    ASSERT_EQ(o->db.find_packet(VG3PacketHeader(0, 2, -1, -1, 255, 255), p), VG3_OK);
    EXPECT_EQ(dynamic_cast<RawPacket*>(p)->bytes(), (Bytes{1, 2, 3, 4, 5, 6, 7}));
}

TEST(VG3PacketDatabaseTest, FindPacketNeedsExactlyOneMatch) {
    const Bytes file = FileBuilder()
                           .add(packet(data_form(1, 0, 0), data_body({1})))
                           .add(packet(data_form(1, 0, 0), data_body({2})))
                           .add(packet(data_form(3, 0, 0), data_body({3})))
                           .bytes();
    auto o = open_db(file);
    ASSERT_EQ(o->status, VG3_OK);
    // A non-null junk value, never dereferenced, so the null checks prove that find_packet wrote
    // to p.
    Packet* p = reinterpret_cast<Packet*>(1);
    // Two packets match here and none matches the 9 below. Both give VG3_OK with a null pointer,
    // so callers have to test the pointer and not just the status.
    EXPECT_EQ(o->db.find_packet(VG3PacketHeader(2, 1, 0, 0, 0, 0), p), VG3_OK);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(o->db.find_packet(VG3PacketHeader(2, 9, 0, 0, 0, 0), p), VG3_OK);
    EXPECT_EQ(p, nullptr);
    std::vector<Packet*> all;
    ASSERT_EQ(o->db.find_packets(VG3PacketHeader(2, -1, -1, -1, 255, 255), all), VG3_OK);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(dynamic_cast<DataPacket*>(all[1])->bytes(), Bytes{2});
}

// Exact lookups go through the index by type and tile; an entry whose header
// has a wildcard tile must still be seen by every lookup.
TEST(VG3PacketDatabaseTest, LookupSeesEntriesWithAWildcardTile) {
    auto o = open_db(FileBuilder().add(packet(data_form(1, 0, 5), data_body({1}))).bytes());
    ASSERT_EQ(o->status, VG3_OK);
    DBObjectProxy* entry = nullptr;
    ASSERT_EQ(o->db.find_one(VG3PacketHeader(2, 1, 0, 5, 0, 0), entry), VG3_OK);
    EXPECT_NE(entry, nullptr);

    o->db.add_entry(nullptr, new DBObjectProxy(&o->db, VG3PacketHeader(2, 1, 0, VG3_ANY, 0, 0)));
    // Tile 5 matches the file's entry and the wildcard one, so there is no single match. Tile 7
    // matches the wildcard entry alone. VG3_ANY matches both again.
    const struct {
        int32_t tile;
        bool single;
    } cases[] = {{5, false}, {7, true}, {VG3_ANY, false}};
    for (const auto& c : cases) {
        ASSERT_EQ(o->db.find_one(VG3PacketHeader(2, 1, 0, c.tile, 0, 0), entry), VG3_OK);
        EXPECT_EQ(entry != nullptr, c.single) << c.tile;
    }
}

TEST(VG3PacketDatabaseTest, PacketBodyEquality) {
    // Both packets hold the same six bytes, but the data packet reads them as a four-byte length
    // of 2 followed by 7 and 8. equals is asked from both sides, since each type brings its own
    // view of the body.
    auto o = open_db(FileBuilder()
                         .add(packet(raw_form(0), {0, 0, 0, 2, 7, 8}))
                         .add(packet(data_form(0, 0, 0), {0, 0, 0, 2, 7, 8}))
                         .bytes());
    std::vector<Packet*> all;
    ASSERT_EQ(o->db.find_packets(VG3PacketHeader(-1, -1, -1, -1, 255, 255), all), VG3_OK);
    ASSERT_EQ(all.size(), 2u);
    const TypedPacket* raw = dynamic_cast<TypedPacket*>(all[0]);
    const TypedPacket* data = dynamic_cast<TypedPacket*>(all[1]);
    EXPECT_FALSE(raw->equals(*data));
    EXPECT_FALSE(data->equals(*raw));
    // clone hands over a new object that the caller must delete; packets from find_packets stay
    // with the database.
    std::unique_ptr<Packet> raw_copy(raw->clone());
    EXPECT_TRUE(raw->equals(*raw_copy));
    EXPECT_TRUE(raw_copy->compare_header(*raw));

    // Text comparison stops at a zero byte both hold.
    RawPacket a(VG3PacketHeader(0, 0, 0, 0, 0, 0)), b(VG3PacketHeader(0, 0, 0, 0, 0, 0));
    // a and b differ only at index 2, after the zero at index 1, so they compare equal. With b
    // changed to {2, 0, 5} the difference sits at index 0, before the zero, and counts.
    a.bytes() = {1, 0, 5};
    b.bytes() = {1, 0, 6};
    EXPECT_TRUE(a.equals(b));
    b.bytes() = {2, 0, 5};
    EXPECT_FALSE(a.equals(b));
}

TEST(VG3PacketDatabaseTest, PlanesetBodies) {
    // body_size is 10 bytes plus the offset field if there is one: 14 with 4 bytes in minor 0, 18
    // with 8 bytes in minor 1. The 32-bit offset is signed, so 0x80000000 reads as -2147483648. In
    // the last row a 2-byte offset gives 12 bytes where 14 are needed. Failing rows leave the loop
    // early, so their last three values are never compared.
    const struct {
        const char* name;
        uint8_t minor;
        Bytes body;
        VG3Status status;
        int32_t storage;
        int64_t offset;
        uint32_t body_size;
    } cases[] = {
        {"inline", 0, planeset_body(3, 0, 1234), VG3_OK, 0, 0, 10},
        {"offset 32-bit", 0, planeset_body(1, 2, 50, 100, 4), VG3_OK, 2, 100, 14},
        {"negative 32-bit offset", 0, planeset_body(1, 2, 50, 0x80000000ll, 4), VG3_OK, 2,
         -2147483648ll, 14},
        {"offset 64-bit", 1, planeset_body(1, 2, 50, 0x123456789ll, 8), VG3_OK, 2, 0x123456789ll, 18},
        {"minor 2", 2, planeset_body(0, 0, 0), VG3_UNSUPPORTED, 4, 0, 10},
        {"body too short", 0, Bytes{1, 0, 0, 0}, VG3_READ_FAILED, 4, 0, 10},
        {"offset beyond body", 0, planeset_body(1, 2, 50, 7, 2), VG3_READ_FAILED, 4, 0, 10},
    };
    for (const auto& c : cases) {
        Bytes file = file_header();
        const size_t packet_at = file.size();
        put_bytes(file, packet(planeset_form(6, c.minor), c.body));
        // These bytes would be enough to fill up a body that is too short. The short rows
        // therefore fail only if the reader stops at its own packet's end, not at the end of the
        // stream.
        put_bytes(file, packet(raw_form(0), {0xAB, 0xCD, 0xEF, 0x01, 0x02, 0x03, 0x04, 0x05}));
        auto o = open_db(file);
        ASSERT_EQ(o->status, VG3_OK) << c.name;
        Packet* p = nullptr;
        EXPECT_EQ(o->db.find_packet(VG3PacketHeader(4, -1, -1, 6, 255, 255), p), c.status) << c.name;
        if (c.status != VG3_OK) {
            EXPECT_STREQ(o->db.entries().front()->imp()->name(), "DBObjectProxyImpStream") << c.name;
            continue;
        }
        const VG3PlanesetPacket* ps = dynamic_cast<VG3PlanesetPacket*>(p);
        ASSERT_NE(ps, nullptr);
        EXPECT_EQ(ps->storage_kind(), c.storage) << c.name;
        EXPECT_EQ(ps->data_offset(), c.offset) << c.name;
        EXPECT_EQ(ps->body_size(), c.body_size) << c.name;
        EXPECT_TRUE(ps->position_valid());
        EXPECT_EQ(ps->packet_position(), static_cast<int64_t>(packet_at)) << c.name;
        EXPECT_EQ(ps->data_length(), c.storage == 0 ? 1234u : 50u);
    }
}

// Lengths from a hostile file: the scan must refuse them, never seek back
// or past the end, never cut 64-bit lengths to 32 bits.
TEST(VG3PacketDatabaseTest, HostileLengthsEndTheScan) {
    // Four bytes follow the header, so 5 is the smallest length that must be refused. As signed
    // 64-bit values 2^63 and 2^64 - 2 turn negative (the second is -2), which would move a
    // relative seek backwards.
    const struct {
        const char* name;
        uint64_t length;
        int width;
    } cases[] = {
        {"one past the stream", 5, 1},
        {"2^32 + 1 (cut to 1 would fit)", (1ull << 32) + 1, 8},
        {"2^63", 1ull << 63, 8},
        {"2^64 - 2", ~0ull - 1, 8},
        {"4-byte all ones", 0xFFFFFFFFu, 4},
    };
    for (const auto& c : cases) {
        Bytes file = FileBuilder().add(packet(raw_form(1), {1})).bytes();
        HeaderForm f = raw_form(2);
        f.length_width = c.width;
        put_bytes(file, packet_header(f, c.length));
        put_bytes(file, {1, 2, 3, 4});
        auto o = open_db(file);
        EXPECT_EQ(o->status, VG3_FORMAT_ERROR) << c.name;
        EXPECT_EQ(o->db.entries().size(), 1u) << c.name;  // entries so far stay
    }
}

TEST(VG3PacketDatabaseTest, TruncatedHeaderAtTheEndFails) {
    Bytes file = FileBuilder().add(packet(raw_form(1), {1})).bytes();
    // One byte begins a header that the file ends before completing. This gives VG3_READ_FAILED,
    // unlike the VG3_FORMAT_ERROR for a complete header with an impossible length.
    file.push_back(0x02);
    auto o = open_db(file);
    EXPECT_EQ(o->status, VG3_READ_FAILED);
    EXPECT_EQ(o->db.entries().size(), 1u);
}

TEST(VG3PacketDatabaseTest, DataPacketLengthMustFitItsBody) {
    // The body opens with its own four-byte length. A value of 2 over three bytes is accepted; 4
    // is refused although the next packet's bytes would supply the fourth, because the limit is
    // the packet's body. Two bytes are too few to hold the length at all, which is also
    // VG3_FORMAT_ERROR.
    const struct {
        const char* name;
        Bytes body;
        VG3Status status;
    } cases[] = {
        {"exact", data_body_with_length(3, {1, 2, 3}), VG3_OK},
        {"shorter than body", data_body_with_length(2, {1, 2, 3}), VG3_OK},
        {"beyond body, within stream", data_body_with_length(4, {1, 2, 3}), VG3_FORMAT_ERROR},
        {"huge", data_body_with_length(0xFFFFFFF0u, {1, 2, 3}), VG3_FORMAT_ERROR},
        {"no length", Bytes{0, 0}, VG3_FORMAT_ERROR},
    };
    for (const auto& c : cases) {
        const Bytes file = FileBuilder()
                               .add(packet(data_form(1, 0, 0), c.body))
                               .add(packet(raw_form(0), Bytes(16, 0x55)))
                               .bytes();
        auto o = open_db(file);
        ASSERT_EQ(o->status, VG3_OK) << c.name;
        // Moved away from where the scan ended, so the check of tell shows that a load restores
        // the caller's position, on success as well as on failure.
        o->stream->seek(3, kSeekFromStart);
        Packet* p = nullptr;
        EXPECT_EQ(o->db.find_packet(VG3PacketHeader(2, -1, -1, -1, 255, 255), p), c.status) << c.name;
        // A failed load keeps nothing and puts the stream back.
        EXPECT_EQ(o->stream->tell(), 3) << c.name;
        if (c.status != VG3_OK) {
            EXPECT_STREQ(o->db.entries().front()->imp()->name(), "DBObjectProxyImpStream");
        }
    }
}

TEST(VG3PacketDatabaseTest, CopyKeepsLoadedPacketsAndSharesTheStream) {
    const Bytes file = FileBuilder()
                           .add(packet(data_form(1, 0, 0), data_body({1, 2})))
                           .add(packet(raw_form(4), {7, 7, 7}))
                           .bytes();
    auto o = open_db(file);
    Packet* loaded = nullptr;
    ASSERT_EQ(o->db.find_packet(VG3PacketHeader(2, 1, 0, 0, 0, 0), loaded), VG3_OK);
    VG3PacketDatabase copy;
    ASSERT_EQ(copy.initialize(), VG3_OK);
    ASSERT_EQ(copy.copy_from(o->db), VG3_OK);
    ASSERT_EQ(copy.entries().size(), 2u);
    // The loaded entry became an object of the copy's own; the unloaded one still reads from
    // o->stream, which must outlive the copy's later loads.
    EXPECT_STREQ(copy.entries().front()->imp()->name(), "DBObjectProxyImpObject");
    EXPECT_STREQ(copy.entries().back()->imp()->name(), "DBObjectProxyImpStream");
    Packet* copied = nullptr;
    ASSERT_EQ(copy.find_packet(VG3PacketHeader(2, 1, 0, 0, 0, 0), copied), VG3_OK);
    EXPECT_NE(copied, loaded);
    EXPECT_TRUE(dynamic_cast<TypedPacket*>(copied)->equals(*loaded));
    Packet* raw = nullptr;
    ASSERT_EQ(copy.find_packet(VG3PacketHeader(0, 4, -1, -1, 255, 255), raw), VG3_OK);
    EXPECT_EQ(dynamic_cast<RawPacket*>(raw)->bytes(), (Bytes{7, 7, 7}));
    EXPECT_FALSE(copy.equals(o->db));  // the raw entry is not loaded in the source
    Packet* source_raw = nullptr;
    o->db.find_packet(VG3PacketHeader(0, 4, -1, -1, 255, 255), source_raw);
    EXPECT_TRUE(copy.equals(o->db));
}

// Writing a database gives the canonical form of every packet: loaded ones
// through their writers, unloaded ones copied from the source.
TEST(VG3PacketDatabaseTest, WritesCanonicalPackets) {
    // The input uses length fields of 1 and 2 bytes, while the expected file is built with the
    // default width, so an output that merely repeated the source headers would not match.
    HeaderForm short_data = data_form(3, 0, 1);
    short_data.length_width = 1;
    HeaderForm short_raw = raw_form(9);
    short_raw.length_width = 2;
    const Bytes file = FileBuilder()
                           .add(packet(short_data, data_body({4, 5, 6})))
                           .add(packet(short_raw, {1, 2}))
                           .bytes();
    auto o = open_db(file);
    Packet* p = nullptr;
    // Loads the data packet alone. The raw one stays unloaded, so a single write covers both ways.
    ASSERT_EQ(o->db.find_packet(VG3PacketHeader(2, -1, -1, -1, 255, 255), p), VG3_OK);
    MemoryIoStream out;
    out.initialize(64);
    out.open();
    ASSERT_EQ(o->db.write(out), VG3_OK);
    const Bytes expected = FileBuilder()
                               .add(packet(data_form(3, 0, 1), data_body({4, 5, 6})))
                               .add(packet(raw_form(9), {1, 2}))
                               .bytes();
    EXPECT_EQ(Bytes(out.data(), out.data() + out.size()), expected);
}

// A body writer that fails leaves its status, not a patched length that
// looks like success.
TEST(VG3PacketDatabaseTest, FailedBodyWriteKeepsItsStatus) {
    VG3PacketDatabase db;
    ASSERT_EQ(db.initialize(), VG3_OK);
    db.register_packet_type(new VG3HeaderPacketFactory);
    const VG3PacketHeader header(1, 0, 0, 0, 0, 0);
    VG3ImageInfoFields f;
    f.width = f.height = 8;
    f.band_count = 1;
    f.plane_count = 8;
    f.subblock_size = 8;
    f.data_type = 1;  // no precision the body can store
    VG3HeaderPacket* packet = new VG3HeaderPacket(header);
    packet->set_record(new VG3ImageInfoRecord(f), true);
    DBObjectProxy* entry = new DBObjectProxy(&db, header);
    entry->set_imp(new DBObjectProxyImpObject(entry, packet));
    db.add_entry(nullptr, entry);
    MemoryIoStream out;
    out.initialize(64);
    out.open();
    // The length is written before the body and filled in afterwards. Here the body writer fails
    // first, and its VG3_INVALID_ARGUMENT has to come through write unchanged.
    EXPECT_EQ(db.write(out), VG3_INVALID_ARGUMENT);
    // The placeholder stays: 4294967295 is no valid length of this stream.
    ASSERT_GE(out.size(), 20u);
    // Bytes 10 to 17 are the eight-byte length, high byte first: four zeros and four 0xFF give
    // 4294967295.
    EXPECT_EQ(Bytes(out.data() + 10, out.data() + 18), (Bytes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(VG3PacketDatabaseTest, PlanesetWritingIsNotProvided) {
    auto o = open_db(FileBuilder().add(packet(planeset_form(1), planeset_body(0, 0, 0))).bytes());
    Packet* p = nullptr;
    // The load matters: write copies unloaded entries from the source, so only a loaded planeset
    // reaches its own writer. That case throws instead of returning a status.
    ASSERT_EQ(o->db.find_packet(VG3PacketHeader(4, -1, -1, -1, 255, 255), p), VG3_OK);
    MemoryIoStream out;
    out.initialize(64);
    out.open();
    EXPECT_THROW(o->db.write(out), UnimplementedException);
}

TEST(VG3PacketDatabaseTest, RegistryKeepsTheFirstFactory) {
    VG3PacketDatabase db;
    EXPECT_EQ(db.register_packet_type(new RawPacketFactory), VG3_INVALID_STATE);
    ASSERT_EQ(db.initialize(), VG3_OK);
    EXPECT_EQ(db.initialize(), VG3_INVALID_STATE);
    // initialize already serves type 2, as other tests load data packets without registering a
    // factory. Adding another for it still returns VG3_OK, and type 2 goes on producing a
    // DataPacket.
    EXPECT_EQ(db.register_packet_type(new DataPacketFactory), VG3_OK);
    EXPECT_EQ(db.registry()->size(), 3u);
    std::unique_ptr<Packet> p(db.create_packet(VG3PacketHeader(2, 0, 0, 0, 0, 0)));
    EXPECT_NE(dynamic_cast<DataPacket*>(p.get()), nullptr);
    // Type 5 has no factory here, so create_packet gives null, which callers must check for.
    EXPECT_EQ(db.create_packet(VG3PacketHeader(5, 0, 0, 0, 0, 0)), nullptr);
}

}  // namespace
}  // namespace Quillmark
