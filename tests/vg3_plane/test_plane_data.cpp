/*
 * Checks that plane records laid out by PlaneRecordWriter come back unchanged through the reader,
 * the store's index and the caching client. A test builds a file image in memory, by hand or with
 * make_planeset, and a reader over it feeds store.build(), which walks the record headers into an
 * index. A client then takes a second reader on the same bytes, finds positions through that index
 * and hands out single records. Broken runs and excessive sizes are judged by status code, and a
 * MemoryBudget shows what store and client hold. The store is built first and destroyed after the
 * client that points to it.
 */
#include "qm_MemoryIoStream.h"
#include "vg3_filePlaneStore.h"
#include "vg3_filePlaneStoreClient.h"
#include "vg3_imageInfoRecord.h"
#include "vg3_memoryBudget.h"
#include "vg3_packetHeader.h"
#include "vg3_planeDataReader.h"
#include "vg3_planesetPacket.h"
#include "vg3_plane_record_writer.h"
#include "vg3_subblockCache.h"
#include "vg3_subblockIter.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace Quillmark {
namespace {

// Returns a raw pointer that the tests pass straight to a reader or to CountingStream and do not
// delete themselves. EXPECT is used because the ASSERT macros need a function returning void.
IoStream* memory_stream(const std::vector<uint8_t>& bytes) {
    auto* s = new MemoryIoStream;
    // One byte more than the content, so that an empty vector, as in the header case without
    // bytes, still asks for a nonzero capacity.
    EXPECT_EQ(s->initialize(uint32_t(bytes.size() + 1)), 0);
    EXPECT_EQ(s->open(), 0);
    if (!bytes.empty()) {
        EXPECT_EQ(s->write(bytes.data(), uint32_t(bytes.size())), bytes.size());
    }
    // Writing leaves the position behind the last byte; without the rewind a reader would start at
    // the end.
    EXPECT_EQ(s->seek(0, kSeekFromStart), 0);
    return s;
}

// Counts the reads of every duplicate made from it.
class CountingStream : public IoStream {
public:
    CountingStream(IoStream* inner, int* reads) : inner_(inner), reads_(reads) {}
    ~CountingStream() override { delete inner_; }
    bool at_end() override { return inner_->at_end(); }
    bool is_open() const override { return inner_->is_open(); }
    int32_t open() override { return inner_->open(); }
    int32_t close() override { return inner_->close(); }
    uint32_t read(void* b, uint32_t n) override {
        // Counts calls, not bytes, and counts them even when the inner read delivers nothing.
        ++*reads_;
        return inner_->read(b, n);
    }
    uint32_t write(const void* b, uint32_t n) override { return inner_->write(b, n); }
    int32_t seek(int64_t o, int32_t w) override { return inner_->seek(o, w); }
    int64_t tell() override { return inner_->tell(); }
    // The copy gets its own inner stream but the same counter, so reads stay visible even if the
    // code under test works on a duplicate. The int must outlive all copies.
    IoStream* duplicate() override { return new CountingStream(inner_->duplicate(), reads_); }
    int32_t last_error() const override { return inner_->last_error(); }

private:
    IoStream* inner_;
    int* reads_;
};

// The optional arguments set the prefix of a record body: tag adds a 16-bit tag, and value_width
// is the number of bytes of the value after it. By default a body is payload only.
VG3ImageInfoRecord make_record(uint32_t w, uint32_t h, uint8_t levels, uint16_t s, uint16_t bands, uint8_t planes,
                               bool tag = false, uint8_t value_width = 0) {
    VG3ImageInfoFields f;
    f.width = w;
    f.height = h;
    f.level_count = levels;
    f.subblock_size = s;
    f.band_count = bands;
    f.plane_count = planes;
    f.data_type = 5;
    f.reserved2 = 1;
    f.has_record_tag = tag;
    f.reserved_value_width = value_width;
    return VG3ImageInfoRecord(f);
}

// A planeset packet at position 7 of a file whose records a writer made.
struct Planeset {
    std::unique_ptr<VG3PlanesetPacket> packet;
    std::vector<uint8_t> file;
};

// Nonzero on purpose in effect: with a packet at 0, an offset counted from the packet and one
// counted from the start of the file would look the same.
constexpr int64_t kPacketPosition = 7;

// Lays out filler for the packet's header and body, then the records. Inline storage puts the
// writer's single run right behind the body. Otherwise the bodies go there, followed by three
// filler bytes and then the headers, which only the data offset can locate.
Planeset make_planeset(const PlaneRecordWriter& writer, uint8_t order, int32_t storage, uint8_t minor) {
    Planeset p;
    p.packet.reset(new VG3PlanesetPacket(VG3PacketHeader(PACKET_TYPE_PLANESET, 0, 0, 0, 0, minor)));
    p.packet->set_body(order, storage, 0, 0);
    p.packet->set_packet_position(kPacketPosition);
    // Both sizes are taken while the data offset is still 0. The layout therefore relies on
    // body_size() staying the same when set_body() is called again with the real offset.
    const size_t hs = p.packet->header().encoded_size(), bs = p.packet->body_size();
    p.file.assign(size_t(kPacketPosition) + hs + bs, 0xEE);
    if (storage == PLANE_STORAGE_INLINE) {
        const std::vector<uint8_t> run = writer.write_inline();
        p.file.insert(p.file.end(), run.begin(), run.end());
    } else {
        std::vector<uint8_t> headers, bodies;
        writer.write_split(headers, bodies);
        p.file.insert(p.file.end(), bodies.begin(), bodies.end());
        // The gap keeps the headers from directly following the bodies, so a reader that ignored
        // the offset and read on would meet 0xEE bytes.
        p.file.insert(p.file.end(), 3, 0xEE);
        const int64_t at = int64_t(p.file.size());
        p.file.insert(p.file.end(), headers.begin(), headers.end());
        // Minor version 0 counts the offset from the packet's start, later ones from the end of
        // its header. With the packet at 7, a 10-byte header and records at 60, the offsets would
        // be 53 and 43.
        p.packet->set_body(order, storage, 0, minor == 0 ? at - kPacketPosition : at - kPacketPosition - int64_t(hs));
    }
    return p;
}

// A reader over raw header bytes at position 0.
struct HeaderCase {
    std::vector<uint8_t> bytes;
    uint8_t minor;  // 0: short form; 1: varint
    // For a status other than VG3_OK the fields below keep their defaults and are not compared.
    VG3Status status;
    bool data = false, raw = false;
    uint64_t number = 0;
    // Encoded length of the header itself, without the body it announces.
    uint32_t header_bytes = 0;
};

TEST(PlaneDataReader, RecordHeaders) {
    // In the first byte bit 7 means data, bit 6 raw, bit 5 that another byte follows, and the low
    // five bits start the number. So A1 01 is 1 + (1 << 5) = 33. Four short-form bytes carry 27
    // bits. In the varint form seven bits are added per byte, so the 01 in the eighth byte lands
    // at bit 5 + 6 * 7 = 47; a continuation bit in that byte gives VG3_INVALID_STATE.
    const HeaderCase cases[] = {
        {{0x85}, 0, VG3_OK, true, false, 5, 1},
        {{0xA1, 0x01}, 0, VG3_OK, true, false, 33, 2},
        {{0xC4}, 0, VG3_OK, true, true, 4, 1},
        {{0x07}, 0, VG3_OK, false, false, 7, 1},
        {{0xBF, 0xFF, 0xFF, 0xFF}, 0, VG3_OK, true, false, (1u << 27) - 1, 4},
        {{0x00}, 0, VG3_READ_FAILED},  // skip of nothing
        {{0x41}, 0, VG3_READ_FAILED},  // raw flag without data
        {{0xA1}, 0, VG3_READ_FAILED},  // cut short after a continuation
        {{}, 0, VG3_READ_FAILED},
        {{0x85}, 1, VG3_OK, true, false, 5, 1},
        {{0xA1, 0x01}, 1, VG3_OK, true, false, 33, 2},
        {{0xA0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 1, VG3_OK, true, false, uint64_t(1) << 47, 8},
        {{0xA0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81}, 1, VG3_INVALID_STATE},
        {{0xA0, 0x80}, 1, VG3_READ_FAILED},
        {{0x40}, 1, VG3_READ_FAILED},
    };
    const VG3ImageInfoRecord record = make_record(16, 16, 1, 8, 1, 4);
    for (const HeaderCase& c : cases) {
        VG3PlanesetPacket packet(VG3PacketHeader(PACKET_TYPE_PLANESET, 0, 0, 0, 0, c.minor));
        packet.set_body(SUBBLOCK_ORDER_FORWARD, PLANE_STORAGE_INLINE, 0, 0);
        VG3PlaneDataReader reader(record, packet, memory_stream(c.bytes));
        bool data = false, raw = false;
        uint64_t number = 0;
        uint32_t n = 0;
        const VG3Status status = reader.read_record_header(data, raw, number, n);
        EXPECT_EQ(status, c.status) << ::testing::PrintToString(c.bytes);
        // After a failure the outputs have no expected value, and a header that cannot be read
        // cannot be encoded again either.
        if (status != VG3_OK || c.status != VG3_OK) continue;
        EXPECT_EQ(data, c.data);
        EXPECT_EQ(raw, c.raw);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(n, c.header_bytes);
        // The writer produces the same bytes.
        EXPECT_EQ(PlaneRecordWriter::encode_header(c.minor ? RecordHeaderFormat::varint : RecordHeaderFormat::short_form,
                                                   data, raw, number),
                  c.bytes);
    }
}

TEST(PlaneDataReader, HeadersParsedInTheBlockEqualTheByteWiseRead) {
    // Headers read from a whole block and, with one-byte blocks, byte by
    // byte: the same fields, sizes and statuses all along the run.
    const VG3ImageInfoRecord record = make_record(16, 16, 1, 8, 1, 4);
    // A fixed seed keeps the byte runs the same from one run of the test to the next, so a failing
    // header index can be reproduced.
    std::mt19937 rng(41);
    for (uint8_t minor = 0; minor < 2; ++minor) {
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<uint8_t> bytes(300);
            // Mostly continued bytes, so long headers and the 8-byte limit come up.
            for (auto& b : bytes) b = uint8_t(rng() % 4 == 0 ? rng() : (rng() | 0xA0));
            VG3PlanesetPacket packet(VG3PacketHeader(PACKET_TYPE_PLANESET, 0, 0, 0, 0, minor));
            packet.set_body(SUBBLOCK_ORDER_FORWARD, PLANE_STORAGE_INLINE, 0, 0);
            VG3PlaneDataReader whole(record, packet, memory_stream(bytes));
            VG3PlaneDataReader bytewise(record, packet, memory_stream(bytes));
            // With blocks of one byte no header of two or more bytes fits in a block, which forces
            // the path that fetches bytes singly.
            bytewise.set_block_size(1);
            // No bound here: the loop leaves through one of the breaks or the guard at its end.
            for (int k = 0;; ++k) {
                bool d1 = false, r1 = false, d2 = false, r2 = false;
                uint64_t n1 = 0, n2 = 0;
                uint32_t h1 = 0, h2 = 0;
                const VG3Status s1 = whole.read_record_header(d1, r1, n1, h1);
                const VG3Status s2 = bytewise.read_record_header(d2, r2, n2, h2);
                ASSERT_EQ(s1, s2) << "header " << k;
                // This status ends the trial for both readers; their sizes and fields are not
                // compared after it.
                if (s1 == VG3_INVALID_STATE) break;
                ASSERT_EQ(h1, h2);
                ASSERT_EQ(n1, n2);
                ASSERT_EQ(d1, d2);
                ASSERT_EQ(r1, r2);
                // The run ends at the stream's end; a refused header is
                // only a header here, and the next one follows it.
                if (s1 == VG3_READ_FAILED && h1 == 0) break;
                // Each accepted header takes at least one byte, so 300 bytes cannot hold 400 of
                // them. Getting here means a reader no longer moves forward.
                if (k > 400) FAIL();
            }
        }
    }
}

// The length given to read_record() counts the payload only; the tag and value in front of it come
// from the image record, here two bytes each.
TEST(PlaneDataReader, RecordBodies) {
    const VG3ImageInfoRecord record = make_record(16, 16, 1, 8, 1, 4, true, 2);
    VG3PlanesetPacket packet(VG3PacketHeader(PACKET_TYPE_PLANESET, 0, 0, 0, 0, 0));
    packet.set_body(SUBBLOCK_ORDER_FORWARD, PLANE_STORAGE_INLINE, 0, 0);
    {
        // Big-endian prefix: 12 34 is the tag 0x1234, AB CD the value 0xABCD, and 1, 2, 3 the
        // payload. This uses up the stream, so the next read has to fail.
        VG3PlaneDataReader reader(record, packet, memory_stream({0x12, 0x34, 0xAB, 0xCD, 1, 2, 3}));
        PlaneRecord r;
        ASSERT_EQ(reader.read_record(3, r), VG3_OK);
        EXPECT_TRUE(r.present());
        EXPECT_TRUE(r.owns_data());
        EXPECT_EQ(r.tag, 0x1234);
        EXPECT_EQ(r.value, 0xABCDu);
        ASSERT_EQ(r.length, 3u);
        EXPECT_EQ(r.data[2], 3);
        // Reading again replaces the record; a short body leaves it empty.
        EXPECT_EQ(reader.read_record(1, r), VG3_READ_FAILED);
        // The record held three bytes before the failed read; a caller must not find the old
        // payload behind an error.
        EXPECT_FALSE(r.present());
        EXPECT_EQ(r.data, nullptr);
    }
    {
        // The claimed length is checked against the stream before allocating.
        VG3PlaneDataReader reader(record, packet, memory_stream({0, 0, 0, 0, 1}));
        PlaneRecord r;
        EXPECT_EQ(reader.read_record(VG3_MAX_PLANE_RECORD_LENGTH, r), VG3_READ_FAILED);
        // One above the limit gives a different status from a length that is allowed but longer
        // than the stream.
        EXPECT_EQ(reader.read_record(uint64_t(VG3_MAX_PLANE_RECORD_LENGTH) + 1, r), VG3_FORMAT_ERROR);
        // Needs the four prefix bytes of a five-byte stream, so the two refused reads before it
        // may not have used up more than one byte.
        ASSERT_EQ(reader.read_record(0, r), VG3_OK);  // empty payload: no buffer
        EXPECT_TRUE(r.present());
        EXPECT_EQ(r.data, nullptr);
        EXPECT_EQ(r.length, 0u);
    }
    // Value widths 0, 1, 2 and 4 are read elsewhere in these tests; three bytes are refused when a
    // record is read, not when the reader is made.
    const VG3ImageInfoRecord odd = make_record(16, 16, 1, 8, 1, 4, false, 3);
    VG3PlaneDataReader reader(odd, packet, memory_stream({1, 2, 3, 4}));
    PlaneRecord r;
    EXPECT_EQ(reader.read_record(1, r), VG3_NOT_SUPPORTED);
}

// One way of storing a planeset. The minor version selects the header format as well as the base
// of the data offset.
struct Layout {
    uint8_t order;
    int32_t storage;
    uint8_t minor;
};

class PlaneStoreRoundTrip : public ::testing::TestWithParam<Layout> {};

// Every key comes back as written, through the index and the client.
TEST_P(PlaneStoreRoundTrip, EveryKeyReadsBack) {
    const Layout layout = GetParam();
    // The seed is built from the layout, so each parameter set has its own data and repeats it
    // exactly.
    std::mt19937 rng(layout.order * 100 + layout.storage * 10 + layout.minor);
    // The layout also varies the body prefix: minor version 1 adds tags, and storage 2 has
    // four-byte values where the others have one byte.
    const VG3ImageInfoRecord record = make_record(37, 21, 2, 4, 2, 5, layout.minor == 1, layout.storage == 2 ? 4 : 1);
    const RecordHeaderFormat format = layout.minor == 0 ? RecordHeaderFormat::short_form : RecordHeaderFormat::varint;
    PlaneRecordWriter writer(record, layout.order, format);
    // The map's key order is subband, subblock, component, plane, while SubblockKey starts with
    // subblock, component, subband. Mixing them up compiles without an error.
    std::map<std::tuple<uint8_t, uint32_t, uint16_t, uint8_t>, PlaneRecordContent> written;
    for (uint8_t b = 0; b < record.subband_count(); ++b)
        for (uint32_t s = 0; s < uint32_t(record.subband(b).subblock_rows) * record.subband(b).subblock_columns; ++s)
            for (uint16_t c = 0; c < 2; ++c)
                for (uint8_t p = 0; p < 5; ++p) {
                    // About two keys in three stay without a record, which gives the writer skips
                    // of varying length to encode.
                    if (rng() % 3 != 0) continue;
                    PlaneRecordContent content;
                    // 0 to 39 bytes, so records that are present but empty occur too.
                    content.payload.resize(rng() % 40);
                    for (auto& byte : content.payload) byte = uint8_t(rng());
                    content.raw = rng() % 2;
                    content.tag = uint16_t(rng());
                    content.value = uint32_t(rng());
                    // A one-byte value keeps only its low eight bits in the file. The expected
                    // content has to be cut the same way, or 0x1234 would be compared with 0x34.
                    if (record.reserved_value_width() == 1) content.value &= 0xFF;
                    writer.set_record(SubblockKey{s, c, b, p}, content);
                    written[std::make_tuple(b, s, c, p)] = content;
                }
    Planeset ps = make_planeset(writer, layout.order, layout.storage, layout.minor);
    // Headers and bodies are read in blocks: small blocks put their edges
    // inside headers and bodies everywhere (1 byte: every read is a stream call).
    for (uint32_t block : {1u, 5u, 64u, VG3_PLANE_READ_BLOCK}) {
        SCOPED_TRACE(block);
        // Everything counted on a budget of the default size, which an
        // honest tile stays far below.
        MemoryBudget budget;
        VG3PlaneDataReader reader(record, *ps.packet, memory_stream(ps.file));
        reader.set_block_size(block);
        VG3FilePlaneStore store(record, &budget);
        ASSERT_EQ(store.build(reader), VG3_OK);
        // No client exists yet, so the index alone must account for all that is counted.
        EXPECT_EQ(budget.used(), store.held_bytes());
        EXPECT_GT(store.held_bytes(), 0u);
        // The client reads bodies later and at other positions than build(), so it gets its own
        // reader and stream. Reader and cache are handed over as raw pointers, and the test does
        // not delete them.
        VG3PlaneDataReader* client_reader = new VG3PlaneDataReader(record, *ps.packet, memory_stream(ps.file));
        client_reader->set_block_size(block);
        std::unique_ptr<VG3FilePlaneStoreClient> owned(
            new VG3FilePlaneStoreClient(&store, client_reader, new VG3SubblockCache(2, 5)));
        VG3FilePlaneStoreClient& client = *owned;
        // Set before the first read, so that nothing the client holds escapes the count.
        client.set_memory_budget(&budget);
        for (uint8_t b = 0; b < record.subband_count(); ++b)
            for (uint32_t s = 0; s < uint32_t(record.subband(b).subblock_rows) * record.subband(b).subblock_columns; ++s)
                for (uint16_t c = 0; c < 2; ++c)
                    for (uint8_t p = 0; p < 5; ++p) {
                        const SubblockKey key{s, c, b, p};
                        PlaneRecord r;
                        // An absent key is no error: the status is VG3_OK and the record is simply
                        // not present.
                        ASSERT_EQ(client.read_record(key, r), VG3_OK);
                        bool has = false;
                        ASSERT_EQ(client.has_record(has, key), VG3_OK);
                        auto it = written.find(std::make_tuple(b, s, c, p));
                        ASSERT_EQ(r.present(), it != written.end()) << int(b) << " " << s << " " << c << " " << int(p);
                        EXPECT_EQ(has, r.present());
                        if (it == written.end()) continue;
                        // An empty payload has a null pointer and length 0, which makes an empty
                        // range here.
                        EXPECT_EQ(std::vector<uint8_t>(r.data, r.data + r.length), it->second.payload);
                        EXPECT_EQ(r.raw(), it->second.raw);
                        if (record.has_record_tag()) {
                            EXPECT_EQ(r.tag, it->second.tag);
                        }
                        EXPECT_EQ(r.value, it->second.value);
                        r.release();
                    }
        PlaneRecord r;
        // Each of these keys has one field out of range. Components end at 1 and planes at 4, so 2
        // and 5 are the first values refused.
        EXPECT_EQ(client.read_record(SubblockKey{0, 2, 0, 0}, r), VG3_INVALID_ARGUMENT);  // component
        EXPECT_EQ(client.read_record(SubblockKey{0, 0, 0, 5}, r), VG3_INVALID_ARGUMENT);  // plane
        EXPECT_EQ(client.read_record(SubblockKey{0, 0, 9, 0}, r), VG3_INVALID_ARGUMENT);  // subband
        EXPECT_EQ(budget.used(), store.held_bytes() + client.held_bytes());
        // Destroying the client must return exactly its own share and leave the store's untouched.
        owned.reset();
        EXPECT_EQ(budget.used(), store.held_bytes());
    }
}

// A selection, not the full product: each order type appears, and both storage kinds are run with
// both minor versions.
INSTANTIATE_TEST_SUITE_P(Layouts, PlaneStoreRoundTrip,
                         ::testing::Values(Layout{SUBBLOCK_ORDER_LINEAR, 0, 0}, Layout{SUBBLOCK_ORDER_FORWARD, 0, 1},
                                           Layout{SUBBLOCK_ORDER_BACKWARD, 2, 0}, Layout{SUBBLOCK_ORDER_LINEAR, 2, 1},
                                           Layout{SUBBLOCK_ORDER_FORWARD, 2, 0}));

// An entry remembers where its position's records begin, so keys in front of that first record
// must be reported absent rather than taken for the first one.
TEST(PlaneStore, PositionStartingLate) {
    // The first data record of the position is component 1, plane 3.
    const VG3ImageInfoRecord record = make_record(8, 8, 0, 8, 2, 5);
    PlaneRecordWriter writer(record, SUBBLOCK_ORDER_FORWARD, RecordHeaderFormat::short_form);
    writer.set_record(SubblockKey{0, 1, 0, 3}, PlaneRecordContent{{9, 9}, false, 0, 0});
    writer.set_record(SubblockKey{0, 1, 0, 4}, PlaneRecordContent{{7}, true, 0, 0});
    Planeset ps = make_planeset(writer, SUBBLOCK_ORDER_FORWARD, PLANE_STORAGE_INLINE, 0);
    int reads = 0;
    VG3PlaneDataReader reader(record, *ps.packet, new CountingStream(memory_stream(ps.file), &reads));
    VG3FilePlaneStore store(record);
    ASSERT_EQ(store.build(reader), VG3_OK);
    // Two records but one entry: both belong to subblock 0 of subband 0, and the index holds
    // entries per position, not per record.
    EXPECT_EQ(store.entry_count(), 1u);
    for (uint8_t p = 0; p < 5; ++p) EXPECT_FALSE(store.has_record(SubblockKey{0, 0, 0, p}));
    for (uint8_t p = 0; p < 3; ++p) EXPECT_FALSE(store.has_record(SubblockKey{0, 1, 0, p}));
    EXPECT_TRUE(store.has_record(SubblockKey{0, 1, 0, 3}));
    EXPECT_TRUE(store.has_record(SubblockKey{0, 1, 0, 4}));

    // Drops the reads made by build(), so that only the client's are counted from here.
    reads = 0;
    VG3FilePlaneStoreClient client(
        &store, new VG3PlaneDataReader(record, *ps.packet, new CountingStream(memory_stream(ps.file), &reads)),
        new VG3SubblockCache(2, 5));
    PlaneRecord a, b;
    ASSERT_EQ(client.read_record(SubblockKey{0, 1, 0, 3}, a), VG3_OK);
    // The first key costs stream reads for its whole position; the count is frozen here to show
    // that the next key adds none.
    const int after_first = reads;
    ASSERT_EQ(client.read_record(SubblockKey{0, 1, 0, 4}, b), VG3_OK);
    EXPECT_EQ(reads, after_first);  // the second key of the position came from the cache
    EXPECT_EQ(a.length, 2u);
    EXPECT_TRUE(b.raw());
    a.release();
    b.release();
}

TEST(PlaneStore, DataOffsetIsFromThePacketHeaderForMinorVersionZero) {
    const VG3ImageInfoRecord record = make_record(8, 8, 0, 8, 1, 2);
    VG3PlanesetPacket packet(VG3PacketHeader(PACKET_TYPE_PLANESET, 0, 0, 0, 0, 0));
    packet.set_body(SUBBLOCK_ORDER_FORWARD, PLANE_STORAGE_AT_OFFSET, 0, 100);
    packet.set_packet_position(20);
    // Bodies start right behind the packet's body even when the headers lie elsewhere.
    const size_t body_start = 20 + packet.header().encoded_size() + packet.body_size();
    std::vector<uint8_t> file(200, 0xEE);
    file[body_start] = 0x42;  // body of plane 1
    // 20 + 100 = 120. Counted from the end of the packet header instead, the walk would start
    // further on, in the filler.
    file[120] = 0x01;         // skip plane 0
    file[121] = 0x81;         // plane 1: one byte
    VG3PlaneDataReader reader(record, packet, memory_stream(file));
    VG3FilePlaneStore store(record);
    ASSERT_EQ(store.build(reader), VG3_OK);
    // One slot for each component and plane of a position, here 1 * 2.
    std::vector<uint8_t> present(2);
    std::vector<PlaneRecord> records(2);
    VG3PlaneDataReader second(record, packet, memory_stream(file));
    // The key names plane 1, but the call fills the slots of the whole position; slot 0 shows the
    // skipped plane.
    ASSERT_EQ(store.load_position(SubblockKey{0, 0, 0, 1}, second, present, records), VG3_OK);
    EXPECT_EQ(present, (std::vector<uint8_t>{0, 1}));
    ASSERT_EQ(records[1].length, 1u);
    EXPECT_EQ(records[1].data[0], 0x42);
    records[1].release();
}

TEST(PlaneStore, DataOffsetThatOverflowsThePositionIsAFormatError) {
    const VG3ImageInfoRecord record = make_record(8, 8, 0, 8, 1, 2);
    for (uint8_t minor : {uint8_t(0), uint8_t(1)}) {
        VG3PlanesetPacket packet(VG3PacketHeader(PACKET_TYPE_PLANESET, 0, 0, 0, 0, minor));
        // This is 15 below the largest int64_t, so adding the packet position 20 already passes it
        // by 5. Minor version 1 adds the header size as well.
        packet.set_body(SUBBLOCK_ORDER_FORWARD, PLANE_STORAGE_AT_OFFSET, 0, int64_t(0x7FFFFFFFFFFFFFF0));
        packet.set_packet_position(20);
        std::vector<uint8_t> file(200, 0xEE);
        VG3PlaneDataReader reader(record, packet, memory_stream(file));
        VG3FilePlaneStore store(record);
        EXPECT_EQ(store.build(reader), VG3_FORMAT_ERROR) << int(minor);
    }
}

TEST(PlaneStore, BrokenRunsFail) {
    const VG3ImageInfoRecord record = make_record(8, 8, 0, 8, 1, 2);
    // The record has one position with two keys, so a run is complete once it covers planes 0 and
    // 1. 01 E1 skips plane 0, then starts a header whose bit 5 promises a byte that is not there.
    // 1F skips 31 keys where two are left.
    const struct {
        uint8_t order;
        int32_t storage;
        std::vector<uint8_t> run;
        VG3Status status;
    } cases[] = {
        {SUBBLOCK_ORDER_FORWARD, 0, {0x81}, VG3_READ_FAILED},         // header, then the file ends
        {SUBBLOCK_ORDER_FORWARD, 0, {0x00}, VG3_READ_FAILED},         // a skip of nothing
        {SUBBLOCK_ORDER_FORWARD, 0, {0x01, 0xE1}, VG3_READ_FAILED},   // cut inside a header
        {SUBBLOCK_ORDER_FORWARD, 0, {0x02}, VG3_OK},                   // one skip over both keys
        {SUBBLOCK_ORDER_FORWARD, 0, {0x1F}, VG3_OK},                   // a skip past the end ends the walk
        {SUBBLOCK_ORDER_FORWARD, 1, {0x02}, VG3_NOT_SUPPORTED},        // storage kind
        {3, 0, {0x02}, VG3_INVALID_ARGUMENT},                          // order type
    };
    for (const auto& c : cases) {
        VG3PlanesetPacket packet(VG3PacketHeader(PACKET_TYPE_PLANESET, 0, 0, 0, 0, 0));
        packet.set_body(c.order, c.storage, 0, 0);
        // The packet position is not set here; the run lies behind header and body counted from
        // the start of the file.
        const size_t start = packet.header().encoded_size() + packet.body_size();
        std::vector<uint8_t> file(start, 0xEE);
        file.insert(file.end(), c.run.begin(), c.run.end());
        VG3PlaneDataReader reader(record, packet, memory_stream(file));
        VG3FilePlaneStore store(record);
        EXPECT_EQ(store.build(reader), c.status) << ::testing::PrintToString(c.run);
    }
}

TEST(PlaneStore, KeysAndIndexSizesAreBounded) {
    // One subband of 8192 x 4096 positions: its index is refused, not allocated.
    const VG3ImageInfoRecord big = make_record(8192, 4096, 0, 1, 1, 2);
    VG3FilePlaneStore store(big);
    const PlaneStoreEntry entry{0, 0, 0, 0};
    // 8192 * 4096 is 2^25 positions, twice the largest index accepted. No budget is given and the
    // key is in range, so the size alone causes the refusal.
    EXPECT_EQ(store.insert(SubblockKey{5, 0, 0, 1}, entry), VG3_NOT_SUPPORTED);
    const VG3ImageInfoRecord small = make_record(16, 16, 1, 8, 1, 2);
    VG3FilePlaneStore bounded(small);
    EXPECT_EQ(bounded.insert(SubblockKey{1, 0, 0, 1}, entry), VG3_INVALID_ARGUMENT);  // one subblock only
    EXPECT_EQ(bounded.insert(SubblockKey{0, 0, 5, 1}, entry), VG3_INVALID_ARGUMENT);  // subband
    EXPECT_EQ(bounded.insert(SubblockKey{0, 0, 4, 1}, entry), VG3_OK);
    // The second insert for a position succeeds but changes nothing. The entry still begins at
    // plane 1, which is why plane 0 is reported absent below.
    EXPECT_EQ(bounded.insert(SubblockKey{0, 0, 4, 0}, entry), VG3_OK);  // first record of a position stays
    EXPECT_FALSE(bounded.has_record(SubblockKey{0, 0, 4, 0}));
    EXPECT_TRUE(bounded.has_record(SubblockKey{0, 0, 4, 1}));
}

TEST(PlaneStore, EntriesComeFromPooledBlocks) {
    // 40 x 40 at subblock size 1 without levels: 1600 positions, one record each.
    const VG3ImageInfoRecord record = make_record(40, 40, 0, 1, 1, 2);
    PlaneRecordWriter writer(record, SUBBLOCK_ORDER_FORWARD, RecordHeaderFormat::short_form);
    for (uint32_t s = 0; s < 1600; ++s) writer.set_record(SubblockKey{s, 0, 0, 1}, PlaneRecordContent{{1}, false, 0, 0});
    Planeset ps = make_planeset(writer, SUBBLOCK_ORDER_FORWARD, PLANE_STORAGE_INLINE, 0);
    VG3PlaneDataReader reader(record, *ps.packet, memory_stream(ps.file));
    VG3FilePlaneStore store(record);
    ASSERT_EQ(store.build(reader), VG3_OK);
    EXPECT_EQ(store.entry_count(), 1600u);
    // A block holds 512 entries: three blocks give 1536, and the remaining 64 need a fourth.
    EXPECT_EQ(store.block_count(), 4u);
}

// Two positions: five 100-byte records at subblock 0, one of 10 bytes at
// subblock 1.
struct BudgetedTile {
    // 16 x 8 without levels at subblock size 8 makes two subblocks. Members are destroyed in
    // reverse order, so the client goes before the store and the budget it points to.
    VG3ImageInfoRecord record = make_record(16, 8, 0, 8, 1, 5);
    Planeset ps;
    MemoryBudget budget;
    std::unique_ptr<VG3FilePlaneStore> store;
    std::unique_ptr<VG3FilePlaneStoreClient> client;

    BudgetedTile() {
        PlaneRecordWriter writer(record, SUBBLOCK_ORDER_FORWARD, RecordHeaderFormat::short_form);
        for (uint8_t p = 0; p < 5; ++p)
            writer.set_record(SubblockKey{0, 0, 0, p}, PlaneRecordContent{std::vector<uint8_t>(100, p), false, 0, 0});
        writer.set_record(SubblockKey{1, 0, 0, 2}, PlaneRecordContent{std::vector<uint8_t>(10, 9), false, 0, 0});
        ps = make_planeset(writer, SUBBLOCK_ORDER_FORWARD, PLANE_STORAGE_INLINE, 0);
        VG3PlaneDataReader reader(record, *ps.packet, memory_stream(ps.file));
        store.reset(new VG3FilePlaneStore(record));
        EXPECT_EQ(store->build(reader), VG3_OK);
        client.reset(new VG3FilePlaneStoreClient(
            store.get(), new VG3PlaneDataReader(record, *ps.packet, memory_stream(ps.file)), new VG3SubblockCache(1, 5)));
        // Only the client counts here, since the store was made without a budget. The amounts in
        // the tests are therefore cached records and copies, without index tables.
        client->set_memory_budget(&budget);
    }

    VG3Status read(uint32_t subblock, uint8_t plane) {
        PlaneRecord r;
        const VG3Status status = client->read_record(SubblockKey{subblock, 0, 0, plane}, r);
        // Releasing the record does not lower the budget: the client goes on counting the copy
        // until it drops it itself.
        r.release();
        return status;
    }
};

TEST(PlaneStore, RecordsHeldCountAgainstTheBudget) {
    BudgetedTile t;
    // The position's 500 bytes do not fit: refused while it is read, and
    // nothing of it stays held or counted.
    t.budget.set_limit(300);
    // The position is loaded as a whole, so a single 100-byte record is refused although it would
    // fit in 300.
    EXPECT_EQ(t.read(0, 0), VG3_OUT_OF_MEMORY);
    EXPECT_EQ(t.budget.used(), 0u);
    EXPECT_EQ(t.read(1, 2), VG3_OK);  // another position still reads
    EXPECT_EQ(t.budget.used(), 20u);  // its record and the copy handed out

    // The cache holds the position once, and each copy handed out counts
    // until the decoder has moved on: room for the position and its five
    // copies. A slot handed out again (the subblock decoded anew) replaces
    // its copy, so a second round costs nothing more.
    t.budget.set_limit(1010);
    // The first round reaches the limit exactly, so a second round that counted its copies again
    // would fail.
    for (int round = 0; round < 2; ++round)
        for (uint8_t p = 0; p < 5; ++p) ASSERT_EQ(t.read(0, p), VG3_OK) << int(p);
    EXPECT_EQ(t.budget.used(), 1010u);  // 500 cached, 500 copied, 10 copied before
    bool present = false;
    EXPECT_EQ(t.client->has_record(present, SubblockKey{0, 0, 0, 4}), VG3_OK);  // no copy made
    EXPECT_TRUE(present);

    // Moving on drops the cached position and the copies before the last.
    EXPECT_EQ(t.read(1, 2), VG3_OK);
    EXPECT_EQ(t.budget.used(), 520u);  // 10 cached, 10 copied, 500 copied before
    EXPECT_EQ(t.read(0, 3), VG3_OK);
    // 500 for the position cached anew, 100 for the copy of plane 3 and 10 for the copy handed out
    // just before.
    EXPECT_EQ(t.budget.used(), 610u);
    t.client.reset();
    EXPECT_EQ(t.budget.used(), 0u);
}

TEST(PlaneStore, IndexTablesCountAgainstTheBudget) {
    // 40 x 40 positions of one record each: 1600 pointers and four blocks.
    const VG3ImageInfoRecord record = make_record(40, 40, 0, 1, 1, 2);
    PlaneRecordWriter writer(record, SUBBLOCK_ORDER_FORWARD, RecordHeaderFormat::short_form);
    for (uint32_t s = 0; s < 1600; ++s) writer.set_record(SubblockKey{s, 0, 0, 1}, PlaneRecordContent{{1}, false, 0, 0});
    Planeset ps = make_planeset(writer, SUBBLOCK_ORDER_FORWARD, PLANE_STORAGE_INLINE, 0);
    // One pointer per position, whether or not it has a record; 12800 bytes where pointers take
    // eight.
    const uint64_t table = 1600 * sizeof(void*);
    // Each block counts its 512 entry slots, used or not, and the pointer that keeps track of it.
    const uint64_t blocks = 4 * (512 * sizeof(PlaneStoreEntry) + sizeof(void*));
    MemoryBudget budget;
    {
        VG3PlaneDataReader reader(record, *ps.packet, memory_stream(ps.file));
        VG3FilePlaneStore store(record, &budget);
        ASSERT_EQ(store.build(reader), VG3_OK);
        EXPECT_EQ(budget.used(), table + blocks);
    }
    EXPECT_EQ(budget.used(), 0u);
    // The first limit is one byte short of the pointer table, the second one byte short of the
    // last block, so the build fails at its start and at its end.
    for (const uint64_t limit : {table - 1, table + blocks - 1}) {
        budget.set_limit(limit);
        VG3PlaneDataReader reader(record, *ps.packet, memory_stream(ps.file));
        VG3FilePlaneStore store(record, &budget);
        EXPECT_EQ(store.build(reader), VG3_OUT_OF_MEMORY) << limit;
        // A charge that is refused must not be added, or the count would pass the limit.
        EXPECT_LE(budget.used(), limit);
    }
    EXPECT_EQ(budget.used(), 0u);

    // The largest subband the index accepts, 2^24 positions, takes 64 MB
    // or more of pointers: refused by a smaller budget before they exist.
    const VG3ImageInfoRecord widest = make_record(4096, 4096, 0, 1, 1, 2);
    budget.set_limit(1u << 20);
    VG3FilePlaneStore store(widest, &budget);
    // 2^24 positions are within the index's own limit, so the status is VG3_OUT_OF_MEMORY and not
    // the VG3_NOT_SUPPORTED given for 2^25.
    EXPECT_EQ(store.insert(SubblockKey{5, 0, 0, 1}, PlaneStoreEntry{0, 0, 0, 0}), VG3_OUT_OF_MEMORY);
    EXPECT_EQ(budget.used(), 0u);
}

} // namespace
} // namespace Quillmark
