/*
 * Runs a VG3PlanesetContext on complete files built in memory, from opening the container to
 * reading a single record. tile_file writes the header and a planeset packet, OpenFile opens
 * container and image info over the bytes, and the context made from that info must be initialized
 * before it gives out clients. Files without a planeset, with another storage kind or with too
 * many record slots must be refused by initialize().
 */
#include "qm_MemoryIoStream.h"
#include "vg3_container.h"
#include "vg3_file_builder.h"
#include "vg3_filePlaneStoreClient.h"
#include "vg3_imageInfo.h"
#include "vg3_imageInfoRecord.h"
#include "vg3_planesetContext.h"
#include "vg3_plane_record_writer.h"
#include "vg3_subblockIter.h"

#include <gtest/gtest.h>

#include <memory>

namespace Quillmark {
namespace {

// Each member points to the one before it, so the declaration order matters: destruction runs
// backwards and the stream goes last.
struct OpenFile {
    std::unique_ptr<MemoryIoStream> stream;
    std::unique_ptr<VG3Container> container;
    std::unique_ptr<VG3ImageInfo> info;

    explicit OpenFile(const vg3build::Bytes& bytes) {
        stream = vg3build::memory_stream(bytes);
        container.reset(new VG3Container(stream.get()));
        EXPECT_EQ(container->open(), VG3_OK);
        info.reset(new VG3ImageInfo(container.get(), 0, false));
        EXPECT_EQ(info->open(), VG3_OK);
    }
};

// A tile with one data record, written inline behind the planeset body.
vg3build::Bytes tile_file(const vg3build::HeaderBody& body, uint8_t storage) {
    // These fields must repeat the header's geometry, because the writer derives the order of keys
    // from them and the context derives it from the header.
    VG3ImageInfoFields f;
    f.width = body.width;
    f.height = body.height;
    f.level_count = body.levels;
    f.band_count = body.bands;
    f.plane_count = body.planes;
    f.subblock_size = body.subblock;
    f.data_type = 5;
    f.reserved2 = 1;
    // If this differed from the header, the two payload bytes would be taken for a tag.
    f.has_record_tag = (body.flags & 4) != 0;  // flag bit 2: every body starts with a tag
    const VG3ImageInfoRecord record(f);
    PlaneRecordWriter writer(record, SUBBLOCK_ORDER_FORWARD, RecordHeaderFormat::short_form);
    // Subblock 0, component 1, subband 2, plane 3: the header needs at least two bands and four
    // planes.
    writer.set_record(SubblockKey{0, 1, 2, 3}, PlaneRecordContent{{0xAB, 0xCD}, true, 0, 0});
    const vg3build::Bytes records = writer.write_inline();
    vg3build::Bytes planeset = vg3build::planeset_body(SUBBLOCK_ORDER_FORWARD, storage, records.size());
    vg3build::put_bytes(planeset, records);
    vg3build::FileBuilder file;
    file.add_header(0, body);
    file.add(vg3build::packet(vg3build::planeset_form(0), planeset));
    return file.bytes();
}

TEST(PlanesetContext, OpensTheTileAndServesRecords) {
    OpenFile f(tile_file(vg3build::HeaderBody(), 0));
    VG3PlanesetContext context(f.info.get());
    ASSERT_EQ(context.initialize(), VG3_OK);
    // A second call is refused, and the context must remain usable, as the reads below show.
    EXPECT_EQ(context.initialize(), VG3_INVALID_STATE);
    ASSERT_NE(context.record(), nullptr);
    EXPECT_EQ(context.record()->planeset_flags(), SUBBLOCK_ORDER_FORWARD);
    EXPECT_EQ(context.record()->plane_storage(), 0);
    // The caller owns the client.
    std::unique_ptr<PlaneStoreClient> client(context.create_plane_store_client());
    ASSERT_NE(client, nullptr);
    PlaneRecord r;
    ASSERT_EQ(client->read_record(SubblockKey{0, 1, 2, 3}, r), VG3_OK);
    ASSERT_TRUE(r.present());
    EXPECT_TRUE(r.raw());
    ASSERT_EQ(r.length, 2u);
    EXPECT_EQ(r.data[1], 0xCD);
    r.release();
    ASSERT_EQ(client->read_record(SubblockKey{0, 1, 2, 4}, r), VG3_OK);
    EXPECT_FALSE(r.present());
}

TEST(PlanesetContext, Refusals) {
    {
        vg3build::FileBuilder file;
        file.add_header(0, vg3build::HeaderBody());
        OpenFile f(file.bytes());
        VG3PlanesetContext context(f.info.get());
        EXPECT_EQ(context.initialize(), VG3_INVALID_STATE);  // no planeset packet
        // After a failed initialize() there is a null pointer instead of a client.
        EXPECT_EQ(context.create_plane_store_client(), nullptr);
    }
    {
        // Only the storage kind differs from the tile that opens above.
        OpenFile f(tile_file(vg3build::HeaderBody(), 1));
        VG3PlanesetContext context(f.info.get());
        EXPECT_EQ(context.initialize(), VG3_NOT_SUPPORTED);  // storage kind
    }
    {
        // Every client would hold bands x planes record slots.
        vg3build::HeaderBody body;
        // 9000 * 8 is 72000 slots for each client. Opening the image info still succeeds, so the
        // refusal comes from the context.
        body.bands = 9000;
        body.planes = 8;
        OpenFile f(tile_file(body, 0));
        VG3PlanesetContext context(f.info.get());
        EXPECT_EQ(context.initialize(), VG3_NOT_SUPPORTED);
    }
}

} // namespace
} // namespace Quillmark
