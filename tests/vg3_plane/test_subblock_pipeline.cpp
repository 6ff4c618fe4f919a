/*
 * Tests how subblock windows are cut and how coefficients survive the trip from encoder to
 * decoder. The geometry tests compare computed windows with hand-worked bounds. The pipeline tests
 * share one helper that encodes random coefficients, writes and indexes the plane records in an
 * in-memory file, then decodes each subblock through a client and checks each output position.
 * Because encoding may stop at an early plane, the helper works out the expected truncated value
 * itself rather than comparing with the input alone.
 */
#include "qm_MemoryIoStream.h"
#include "vg3_filePlaneStore.h"
#include "vg3_filePlaneStoreClient.h"
#include "vg3_imageInfoRecord.h"
#include "vg3_packetHeader.h"
#include "vg3_pass_encoder.h"
#include "vg3_passList.h"
#include "vg3_planeDataReader.h"
#include "vg3_plane_record_writer.h"
#include "vg3_planesetPacket.h"
#include "vg3_subblockCache.h"
#include "vg3_subblockDecoder.h"
#include "vg3_subblockGeometry.h"
#include "vg3_subblockIter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace Quillmark {
namespace {

VG3ImageInfoRecord make_record(uint32_t w, uint32_t h, uint8_t levels, uint16_t s, uint16_t bands, uint8_t planes) {
    VG3ImageInfoFields f;
    f.width = w;
    f.height = h;
    f.level_count = levels;
    f.subblock_size = s;
    f.band_count = bands;
    f.plane_count = planes;
    f.data_type = 5;
    f.reserved2 = 1;
    return VG3ImageInfoRecord(f);
}

// Returns a heap-allocated stream that the caller receives as a raw pointer. The final seek
// matters because writing leaves the position at the end of the data.
IoStream* memory_stream(const std::vector<uint8_t>& bytes) {
    auto* s = new MemoryIoStream;
    s->initialize(uint32_t(bytes.size()));
    s->open();
    s->write(bytes.data(), uint32_t(bytes.size()));
    s->seek(0, kSeekFromStart);
    return s;
}

TEST(SubblockGeometry, CodedWindowFollowsTheRegion) {
    VG3ImageInfoRecord record = make_record(64, 64, 1, 8, 1, 32);
    const struct {
        VG3Rect region;
        uint8_t subband;
        uint32_t subblock;
        // Inclusive bounds counted from the subblock's own corner, with a start above its end
        // meaning empty. For region columns 40 to 63 the low band starts at 20, and subblock 2
        // covers columns 16 to 23, so x0 is 20 - 16 = 4.
        int32_t x0, x1, y0, y1;
    } cases[] = {
        {{0, 0, 63, 63}, 1, 5, 0, 7, 0, 7},    // whole image: whole subblocks
        {{0, 0, 31, 63}, 1, 0, 0, 7, 0, 7},    // low band reaches columns 0 .. 16
        {{0, 0, 31, 63}, 1, 1, 0, 7, 0, 7},
        {{0, 0, 31, 63}, 1, 2, 0, 0, 0, 7},
        {{0, 0, 31, 63}, 1, 3, 1, 0, 0, 7},    // nothing coded: empty x range
        {{0, 0, 31, 63}, 2, 2, 0, 0, 0, 7},    // high in x: same reach here
        {{40, 0, 63, 63}, 2, 2, 3, 7, 0, 7},   // high band starts one index early: 19
        {{40, 0, 63, 63}, 1, 2, 4, 7, 0, 7},   // low band at 20
        {{40, 0, 63, 63}, 1, 1, 1, 0, 0, 7},
        {{0, 0, 63, 9}, 4, 4, 0, 7, 1, 0},     // rows 8 .. 15 of a high band: beyond 5
    };
    for (const auto& c : cases) {
        // The region is part of the record, so it has to be set before the geometry is built from
        // it.
        record.set_region(c.region, 0);
        SubblockGeometry g(record, c.subband, c.subblock);
        const SubblockWindow w = g.coded_window();
        // The block keeps its full 8 by 8 size even when the coded window inside it is narrower or
        // empty.
        EXPECT_EQ(w.width, 8);
        EXPECT_EQ(w.height, 8);
        EXPECT_EQ((std::vector<int32_t>{w.x0, w.x1, w.y0, w.y1}), (std::vector<int32_t>{c.x0, c.x1, c.y0, c.y1}))
            << "region " << c.region.x0 << "," << c.region.y0 << ".." << c.region.x1 << "," << c.region.y1
            << " subband " << int(c.subband) << " subblock " << c.subblock;
    }
}

TEST(SubblockGeometry, EdgeSubblocksAreCut) {
    const VG3ImageInfoRecord record = make_record(250, 150, 1, 64, 1, 32);  // subbands 125 x 75
    SubblockGeometry g(record, 1, 3);  // row 1, column 1
    EXPECT_EQ(g.row(), 1);
    EXPECT_EQ(g.column(), 1);
    // What remains after the first 64 columns and rows: 125 - 64 = 61 and 75 - 64 = 11.
    EXPECT_EQ(g.width(), 61u);
    EXPECT_EQ(g.height(), 11u);
    const SubblockWindow w = g.coded_window();
    EXPECT_EQ((std::vector<int32_t>{w.x0, w.x1, w.y0, w.y1}), (std::vector<int32_t>{0, 60, 0, 10}));
}

// The whole path of a tile's coefficients: pass encoder, plane records in
// the file's walk, index, client, pass lists, subblock decoder.
void round_trip_tile(uint8_t order, uint8_t plane_count, const VG3Rect* region, uint32_t seed) {
    // Neither 45 nor 30 is a multiple of the subblock size, so cut edge subblocks are exercised
    // too.
    VG3ImageInfoRecord record = make_record(45, 30, 2, 8, 2, plane_count);
    if (region) record.set_region(*region, 0);
    std::mt19937 rng(seed);
    PlaneRecordWriter writer(record, order, RecordHeaderFormat::varint);
    struct Block {
        SubblockWindow window;
        std::vector<std::vector<int32_t>> values;
        // Last plane kept for each band, in band order. An entry is pushed even when no record is
        // written, so it stays aligned with values.
        std::vector<uint8_t> last;
    };
    std::vector<std::vector<Block>> blocks(record.subband_count());
    for (uint8_t b = 0; b < record.subband_count(); ++b) {
        const uint32_t n = uint32_t(record.subband(b).subblock_rows) * record.subband(b).subblock_columns;
        for (uint32_t s = 0; s < n; ++s) {
            Block blk;
            blk.window = SubblockGeometry(record, b, s).coded_window();
            for (uint16_t c = 0; c < 2; ++c) {
                std::vector<int32_t> v(size_t(blk.window.width) * blk.window.height);
                const int bits = 1 + int(rng() % 14);
                // Magnitudes stay below 2^14, and the last factor zeroes about half of the
                // coefficients or more.
                for (auto& x : v) x = (rng() % 2 ? 1 : -1) * int32_t(rng() % (1u << bits)) * int32_t(rng() % 2);
                const uint8_t first = first_plane_needed(v);
                const uint8_t top = uint8_t(std::min<int>(31, plane_count - 1));
                // Plane p carries magnitude bit 31 - p. With 20 planes top is 19, whose bit is
                // worth 4096, so a band with smaller values only has first above top: no record is
                // written and zeros are expected back.
                const uint8_t last = first > top ? top : uint8_t(first + rng() % (top - first + 1));
                blk.last.push_back(last);
                if (first <= last) {
                    PassEncoder enc(b, blk.window.width, blk.window.height, blk.window.x0, blk.window.x1,
                                    blk.window.y0, blk.window.y1);
                    for (const EncodedPlane& e : enc.encode(v, first, last, rng() % 4 == 0 ? 0xF0F0F0F0u : 0))
                        writer.set_record(SubblockKey{s, c, b, e.plane}, PlaneRecordContent{e.bytes, e.raw, 0, 0});
                }
                blk.values.push_back(std::move(v));
            }
            blocks[b].push_back(std::move(blk));
        }
    }
    VG3PlanesetPacket packet(VG3PacketHeader(PACKET_TYPE_PLANESET, 0, 0, 0, 0, 1));
    packet.set_body(order, PLANE_STORAGE_INLINE, 0, 0);
    // Zeros stand in for the packet header and body, so the record run begins right behind them.
    // The reader gets the packet as an object.
    std::vector<uint8_t> file(packet.header().encoded_size() + packet.body_size(), 0);
    const std::vector<uint8_t> run = writer.write_inline();
    file.insert(file.end(), run.begin(), run.end());

    VG3PlaneDataReader reader(record, packet, memory_stream(file));
    VG3FilePlaneStore store(record);
    ASSERT_EQ(store.build(reader), VG3_OK);
    // The client gets its own reader and stream, separate from those that built the index.
    VG3FilePlaneStoreClient client(&store, new VG3PlaneDataReader(record, packet, memory_stream(file)),
                                   new VG3SubblockCache(2, plane_count));
    for (uint8_t b = 0; b < record.subband_count(); ++b)
        for (uint32_t s = 0; s < blocks[b].size(); ++s) {
            const Block& blk = blocks[b][s];
            PassListSet passes(2);
            // This must succeed even for a subblock that has no records at all.
            ASSERT_EQ(collect_pass_records(client, b, s, passes), VG3_OK);
            const int w = blk.window.width, h = blk.window.height;
            // The 99 fill shows up any position the decoder leaves untouched, since those outside
            // the window must come back as zero.
            std::vector<int32_t> out(size_t(2) * w * h, 99);
            // One buffer per band, laid end to end, with neighbours 1 apart and rows w apart.
            int32_t* buffers[] = {out.data(), out.data() + w * h};
            SubblockDecoder dec(blk.window, 2);
            ASSERT_EQ(dec.run(passes, buffers, 1, w), VG3_OK);
            for (int c = 0; c < 2; ++c)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const size_t pos = size_t(y) * w + x;
                        const bool inside =
                            x >= blk.window.x0 && x <= blk.window.x1 && y >= blk.window.y0 && y <= blk.window.y1;
                        int32_t want = 0;
                        const int32_t v = blk.values[c][pos];
                        if (inside && v != 0) {
                            const uint8_t last = blk.last[c];
                            uint32_t m = uint32_t(std::abs(v));
                            if (last < 31) {
                                // Clears the bits of the planes that were not kept. With last = 29
                                // the low two bits go, so 13 becomes 12.
                                m &= ~((1u << (31 - last)) - 1u);
                                // A surviving magnitude moves to about the middle of its lost
                                // range, rounded by the parity of the position: 12 becomes 14 at
                                // odd positions and 13 at even ones. A magnitude cut to zero stays
                                // zero.
                                if (m) m += (pos & 1) ? (1u << (30 - last)) : (1u << (30 - last)) - 1;
                            }
                            want = v < 0 ? -int32_t(m) : int32_t(m);
                        }
                        ASSERT_EQ(out[size_t(c) * w * h + pos], want)
                            << "subband " << int(b) << " subblock " << s << " band " << c << " at " << x << "," << y;
                    }
        }
}

TEST(SubblockPipeline, TileRoundTripInEveryOrder) {
    for (uint8_t order : {SUBBLOCK_ORDER_LINEAR, SUBBLOCK_ORDER_FORWARD, SUBBLOCK_ORDER_BACKWARD}) {
        SCOPED_TRACE(int(order));
        round_trip_tile(order, 32, nullptr, order);
        // A failed ASSERT in the helper only returns from the helper, so the loop has to stop
        // itself.
        if (HasFatalFailure()) return;
    }
}

TEST(SubblockPipeline, PlanesAtOrAbovePlaneCountAreAbsent) {
    // With 20 planes the scan stops at plane 19 instead of asking for keys
    // the tile cannot have.
    round_trip_tile(SUBBLOCK_ORDER_FORWARD, 20, nullptr, 3);
}

// Coefficients are generated for the full block, yet those outside the narrowed window must decode
// to zero.
TEST(SubblockPipeline, RegionNarrowsTheCodedWindows) {
    const VG3Rect region{5, 3, 30, 20};
    round_trip_tile(SUBBLOCK_ORDER_LINEAR, 32, &region, 9);
}

} // namespace
} // namespace Quillmark
