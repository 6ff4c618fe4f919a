// The stage of an embedded second-generation tile: its fields from the
// embedded file's reader, its strips, and the regions it asks its decoder
// for. The decoder here is a stand-in that paints a known pattern.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qm_SubStream.h"
#include "qm_exception.h"
#include "qm_imageBuffer.h"
#include "qm_imageDecoder.h"
#include "qm_transformerRegistry.h"
#include "shared_bytes_stream.h"
#include "vg2_file_writer.h"
#include "vg2_reader.h"
#include "vg2_tileStage.h"
#include "vg3_memoryBudget.h"

using namespace Quillmark;

namespace {

// Neighbouring columns differ by 5 and rows by 3, modulo 256, so a strip shifted by one pixel
// either way shows up.
uint8_t pattern(int32_t x, int32_t y) { return uint8_t(x * 5 + y * 3); }

// Paints pattern(x, y) of the level coordinates into the buffer's region.
class PatternDecoder : public ImageDecoder {
public:
    void begin() override { ++begins; }
    void decode(ImageBuffer& buffer) override {
        // Recorded on each call so the test can check which region the stage requested for each
        // strip.
        regions.push_back(region());
        const Region& r = region();
        std::vector<uint8_t> strip;
        for (int32_t y = r.y0; y <= r.y1; ++y)
            for (int32_t x = r.x0; x <= r.x1; ++x) strip.push_back(pattern(x, y));
        // The strip is packed without padding, so its row stride is the region's width.
        buffer.import_pixels(strip.data(), Dimension(r.width(), r.height()), r.width(),
                             PixelProperties(0, ColorSpace(COLOR_SPACE_GRAYSCALE, 1), SAMPLE_UINT8),
                             Point(0, 0, 0));
    }
    void end() override {}
    int begins = 0;
    std::vector<Region> regions;
};

}  // namespace

TEST(VG2TileStage, StripsOfThirtyTwoRowsFromTheEmbeddedFile) {
    register_transformers();
    const std::vector<uint8_t> embedded = vg2write::write_file(vg2write::regular_file(1, 2, 40, 100, 32, 16));
    // A start other than zero shows that reads are made relative to the window and not to the
    // parent stream.
    std::vector<uint8_t> file(17, 0xEE);  // the embedded file lies behind other bytes
    file.insert(file.end(), embedded.begin(), embedded.end());
    fixture::SharedBytesStream parent(file);
    std::unique_ptr<SubStream> window(new SubStream(&parent, 17, int64_t(file.size())));
    window->set_big_endian(true);
    std::unique_ptr<VG2Reader> owned_reader(new VG2Reader(window.get(), 0));
    // Kept for the y check below, since ownership passes to the stage; the pointer is valid only
    // while the stage lives.
    VG2Reader* reader = owned_reader.get();
    PatternDecoder* decoder = new PatternDecoder;
    VG2TileStage stage(window.release(), owned_reader.release(), decoder);

    EXPECT_EQ(40u, stage.description().width);
    EXPECT_EQ(100u, stage.description().height);
    EXPECT_EQ(1, stage.description().band_count);
    EXPECT_EQ(1, stage.description().bytes_per_sample);
    EXPECT_TRUE(stage.description().has_geo);
    double uly = 0;
    reader->upper_left_y(uly);
    // Corners name the outermost pixels and not their outer edges: 100 rows lie 99 steps apart and
    // 40 columns 39, while the extent counts all 40. Y falls as rows go down.
    EXPECT_EQ(uly - 99.0, stage.description().lower_right_y);
    EXPECT_EQ(stage.description().upper_left_x + 39.0, stage.description().lower_right_x);
    EXPECT_EQ(40.0, stage.description().x_extent);
    EXPECT_FALSE(stage.description().has_nodata_pixel);
    // The nodata pixel object exists even when the file has none; it then holds zero values.
    EXPECT_EQ(0u, stage.description().nodata_pixel->value_count());

    // Rows 0..99 in strips of 32: four strips, the last of rows 96..99
    // still counting the bytes of 32 rows.
    ASSERT_EQ(VG3_OK, stage.set_scene(VG3Rect{3, 0, 22, 99}, 0));
    ASSERT_EQ(VG3_OK, stage.prepare_strips());
    EXPECT_EQ(4u, stage.strip_count());
    int32_t row = 0;
    while (stage.has_more_strips()) {
        VG3Rect r{};
        const uint8_t* b = nullptr;
        uint32_t n = 0;
        ASSERT_EQ(VG3_OK, stage.decode_strip(r, &b, n));
        EXPECT_EQ(row, r.y0);
        // Strips cover rows 0-31, 32-63, 64-95 and 96-99.
        EXPECT_EQ(std::min(row + 31, 99), r.y1);
        // Columns 3 to 22 are 20 one-byte pixels, so each strip reports 640 bytes, the short last
        // one included.
        EXPECT_EQ(32u * 20u, n);
        // Only the rows inside the rectangle are compared; the last strip's remaining 28 rows are
        // left unchecked.
        for (int32_t y = r.y0; y <= r.y1; ++y)
            for (int32_t x = r.x0; x <= r.x1; ++x) ASSERT_EQ(pattern(x, y), *b++) << x << "," << y;
        row = r.y1 + 1;
    }
    EXPECT_EQ(100, row);
    ASSERT_EQ(4u, decoder->regions.size());
    // The decoder is asked for just the four rows that exist, in level coordinates, although the
    // byte count covers 32.
    EXPECT_EQ(Region(3, 96, 0, 22, 99, 0), decoder->regions[3]);
    // The decoder is begun afresh for each strip, not once for the scene.
    EXPECT_EQ(4, decoder->begins);

    // A scene without columns cannot make a rectangle.
    ASSERT_EQ(VG3_OK, stage.set_scene(VG3Rect{5, 0, 4, 10}, 0));
    // Setting and preparing the empty scene both succeed; the refusal comes only when a strip's
    // rectangle is built.
    ASSERT_EQ(VG3_OK, stage.prepare_strips());
    VG3Rect r{};
    const uint8_t* b = nullptr;
    uint32_t n = 0;
    try {
        stage.decode_strip(r, &b, n);
        ADD_FAILURE() << "no exception";
    } catch (const GeometryException& e) {
        // The whole nested message is compared, doubled full stop included, so a change in how
        // exceptions are wrapped fails here.
        EXPECT_STREQ("[4][2360]Error constructing rectangle object: [4][2362]Points do not specify a valid rectangle..",
                     e.message());
    }
}

TEST(VG2TileStage, ReaderAndStripCountAgainstTheMosaicsBudget) {
    register_transformers();
    const std::vector<uint8_t> file = vg2write::write_file(vg2write::regular_file(1, 2, 40, 100, 32, 16));
    fixture::SharedBytesStream parent(file);
    std::unique_ptr<SubStream> window(new SubStream(&parent, 0, int64_t(file.size())));
    window->set_big_endian(true);
    VG2Reader* reader = new VG2Reader(window.get(), 0);
    // Declared outside the inner scope so that it outlives the stage, whose destructor must give
    // back what it counted.
    MemoryBudget budget;
    {
        VG2TileStage stage(window.release(), reader, new PatternDecoder);
        ASSERT_EQ(VG3_OK, stage.share_memory_budget(&budget));
        // A budget can be shared only once, even when it is the same one.
        EXPECT_EQ(VG3_INVALID_STATE, stage.share_memory_budget(&budget));
        // The resting amount is the baseline for the checks below.
        const uint64_t open = budget.used();
        // More than the stage object itself is counted, since the reader is charged as well.
        EXPECT_GT(open, sizeof(VG2TileStage));
        ASSERT_EQ(VG3_OK, stage.set_scene(VG3Rect{0, 0, 39, 99}, 0));
        ASSERT_EQ(VG3_OK, stage.prepare_strips());
        VG3Rect r{};
        const uint8_t* b = nullptr;
        uint32_t n = 0;
        ASSERT_EQ(VG3_OK, stage.decode_strip(r, &b, n));
        // One strip adds 32 rows of 40 one-byte pixels, 1280 bytes.
        EXPECT_EQ(open + 32u * 40u, budget.used());
        // Finished, the tile keeps no strip.
        ASSERT_EQ(VG3_OK, stage.finish());
        EXPECT_EQ(open, budget.used());
        // A strip past the budget is refused before it is allocated.
        budget.set_limit(open + 32u * 40u - 1);
        // Preparing again after finish reuses the scene set earlier and succeeds, as the strip is
        // charged only when it is decoded.
        ASSERT_EQ(VG3_OK, stage.prepare_strips());
        EXPECT_EQ(VG3_OUT_OF_MEMORY, stage.decode_strip(r, &b, n));
        // The refused strip leaves nothing on the budget.
        EXPECT_EQ(open, budget.used());
    }
    // With the stage gone, its resting share has been returned too.
    EXPECT_EQ(0u, budget.used());
}
