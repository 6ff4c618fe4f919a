// Mosaics with embedded second-generation tiles through the reader, against
// composites built from the embedded files' own decodes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "budget_probe.h"
#include "mosaic_fixture.h"
#include "qm_exception.h"
#include "qm_imageBuffer.h"
#include "qm_imageDecoder.h"
#include "qm_transformerRegistry.h"
#include "vg2_container.h"
#include "vg2_encoder.h"
#include "vg2_memory_file.h"
#include "vg2_file_writer.h"
#include "vg2_reader.h"
#include "vg2_tileFactory.h"
#include "shared_bytes_stream.h"
#include "qm_MemoryIoStream.h"
#include "vg3_compositeStage.h"
#include "vg3_container.h"
#include "vg3_imageInfo.h"
#include "vg3_memoryBudget.h"

using namespace Quillmark;
using namespace Quillmark::test;

namespace {

// The embedded file's whole level as the tile stage converts it: 8-bit
// RGB with the reader's bits per sample.
Decoded vg2_level(const std::vector<uint8_t>& file, int level) {
    register_transformers();
    VG2MemoryFile memory(file);
    VG2Reader reader(memory.stream(), 0);
    const Dimension at = reader.dimensions_at_level(level);
    std::unique_ptr<ImageDecoder> decoder(reader.create_decoder());
    PixelProperties format(0, ColorSpace(COLOR_SPACE_RGB, 3), SAMPLE_UINT8);
    format.set_bits_per_sample(reader.pixel_properties().bits_per_sample());
    ImageBuffer buffer(format);
    buffer.set_region(Region(at));
    buffer.begin_decode();
    decoder->set_level(level);
    decoder->set_region(Region(at));
    decoder->begin();
    decoder->decode(buffer);
    decoder->end();
    Decoded out;
    out.width = at.width;
    out.height = at.height;
    out.pixel_bytes = 3;
    for (int32_t y = 0; y < at.height; ++y) {
        const uint8_t* row = buffer.data() + size_t(y) * size_t(buffer.row_stride());
        out.bytes.insert(out.bytes.end(), row, row + size_t(at.width) * 3);
    }
    buffer.end_decode();
    return out;
}

// The embedded-file factory, counting the stages it makes.
class CountingFactory : public TileStageFactory {
public:
    explicit CountingFactory(Stream* stream) : inner_(stream) {}
    ImageStage* create_stage(int64_t start, int64_t end) override {
        ++created;
        return inner_.create_stage(start, end);
    }
    int created = 0;

private:
    VG2TileFactory inner_;
};

}  // namespace

TEST(VG3MosaicVG2, AStripAcrossMoreEmbeddedFilesThanTheBudgetHoldsIsRefusedBeforeOpeningThem) {
    // 1 x 1 embedded files of 35 bytes beside a VG3 tile: each holds a few
    // kilobytes while the strip is read, all of them at once.
    register_transformers();
    constexpr int kTiles = 200;
    const std::vector<uint8_t> embedded = fixture::tiny_vg2_file();
    const std::vector<uint8_t> file = fixture::tiny_vg2_row_mosaic(uint32_t(kTiles));
    fixture::SharedBytesStream bytes(file);
    CountingFactory factory(&bytes);
    std::unique_ptr<MemoryIoStream> stream = vg3build::memory_stream(file);
    VG3Container container(stream.get());
    ASSERT_EQ(VG3_OK, container.open());
    VG3ImageInfo info(&container, 0, true);
    ASSERT_EQ(VG3_OK, info.open());
    VG3CompositeStage stage(&container, &info, &factory);
    ASSERT_TRUE(stage.set_strip_height(16));
    ASSERT_EQ(VG3_OK, stage.initialize());
    EXPECT_EQ(kTiles, factory.created);

    const VG3Rect row{0, 0, kTiles + 15, 15};
    ASSERT_EQ(VG3_OK, run_scene(stage, row));
    EXPECT_EQ(2 * kTiles, factory.created);
    // Room for half of them: refused with none opened.
    fixture::SharedBytesStream own(embedded);
    VG2TileFactory alone(&own);
    std::unique_ptr<ImageStage> one(alone.create_stage(0, int64_t(embedded.size())));
    MemoryBudget counted;
    ASSERT_TRUE(one);
    ASSERT_EQ(VG3_OK, one->share_memory_budget(&counted));
    MemoryBudget& budget = stage.memory_budget();
    const uint64_t rest = budget.used();
    budget.set_limit(rest + kTiles / 2 * counted.used());
    EXPECT_EQ(VG3_OUT_OF_MEMORY, run_scene(stage, row));
    EXPECT_EQ(2 * kTiles, factory.created);
    EXPECT_EQ(rest, budget.used());
    // Without georeference of their own they all lie at the mosaic's
    // (0, 15): a scene beside them opens none and fits.
    EXPECT_EQ(VG3_OK, run_scene(stage, VG3Rect{1, 0, 40, 15}));
    EXPECT_EQ(2 * kTiles, factory.created);
    budget.set_limit(VG3_MEMORY_BUDGET);
}

TEST(VG3MosaicVG2, EmbeddedTilesDecodeIntoTheMosaicAtEveryLevel) {
    // Tile 0 is coded in VG3 planes (3 levels), tile 1 an embedded file of
    // 2 levels beside it: at level 3 the embedded tile is decimated.
    MosaicLayout m;
    TileLayout t0;
    t0.x = 40;
    t0.w = 40;
    t0.h = 30;
    t0.levels = 3;
    t0.image = fixture::sample_image(40, 30, 3, 255, 11);
    m.tiles = {t0};
    vg2enc::EncoderOptions o;
    o.levels = 2;
    const vg2enc::EncodedImage vg2 = vg2enc::encode(vg2enc::make_test_image(40, 30, 3, 12), o);

    fixture::MosaicBuilder b;
    const double top = 29;
    const vg3build::GeoForm g0 = tile_geo(t0, top);
    fixture::TileFileOptions opt;
    opt.coding.levels = 3;
    opt.coding.subblock_size = 32;
    b.add_tile(0, t0.image, opt, &g0);
    // The embedded file has no georeference of its own: it stands at
    // (0, height - 1), the mosaic's upper-left corner.
    const vg3build::GeoForm g1 = fixture::placed_geo(0, 0, 40, 30, top);
    b.add_classical(1, vg2.file, &g1);
    OpenReader open(b.bytes());
    ASSERT_EQ(80, open.reader->width());
    ASSERT_EQ(30, open.reader->height());

    for (int level = 0; level <= 3; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        const Decoded vg3 = decode_with_tool(tile_file(m, t0), int8_t(level));
        const int n = std::min(level, 2);
        const Decoded own = vg2_level(vg2.file, n);
        const int f = 1 << (level - n);
        Decoded want;
        want.width = level_size(80, level);
        want.height = level_size(30, level);
        want.pixel_bytes = 3;
        want.bytes.assign(size_t(want.width) * want.height * 3, 0);
        auto put = [&](int32_t x, int32_t y, const uint8_t* p) {
            if (x < want.width && y < want.height) std::memcpy(&want.bytes[(size_t(y) * want.width + x) * 3], p, 3);
        };
        const int32_t ox = level_size(40, level);
        for (int32_t y = 0; y < level_size(30, level); ++y)
            for (int32_t x = 0; x < level_size(40, level); ++x) {
                const uint8_t* p = vg3.pixel(x, y);
                if (p[0] || p[1] || p[2]) put(ox + x, y, p);
                const uint8_t* q = own.pixel(x * f, y * f);
                if (q[0] || q[1] || q[2]) put(x, y, q);
            }
        for (int strip : {128, 9})
            EXPECT_EQ(want.bytes,
                      decode_with_reader(*open.reader, level, Region(Dimension(want.width, want.height)), strip)
                          .bytes);
        const Region window(level_size(30, level), 1, 0, level_size(50, level), level_size(20, level), 0);
        EXPECT_EQ(crop(want, window, 0x33).bytes, decode_with_reader(*open.reader, level, window, 5, 0x33).bytes);
    }
    // After a decode the decoder holds what it held once open and the
    // mosaic's strip: both tiles, the embedded one's strip too, gave back
    // what they took.
    std::unique_ptr<ImageDecoder> decoder(open.reader->create_decoder());
    VG3Decoder& one = dynamic_cast<VG3Decoder&>(*decoder);
    const uint64_t opened = one.memory_budget().used();
    decode_with_decoder(one, 0, Region(Dimension(80, 30)), 9);
    EXPECT_EQ(opened + 9u * 80u * 3u, one.memory_budget().used());
}

TEST(VG3MosaicVG2, EmbeddedFilesOfTheWrongLayoutAreRefused) {
    // A grey embedded file in an RGB mosaic.
    TileLayout t0;
    t0.w = 16;
    t0.h = 16;
    t0.image = fixture::sample_image(16, 16, 3, 255, 1);
    fixture::TileFileOptions opt;
    opt.coding.levels = 2;
    opt.coding.subblock_size = 16;
    vg2enc::EncoderOptions o;
    const vg2enc::EncodedImage grey = vg2enc::encode(vg2enc::make_test_image(16, 16, 1, 2), o);
    fixture::MosaicBuilder b;
    const vg3build::GeoForm g0 = fixture::placed_geo(16, 0, 16, 16, 15);
    b.add_tile(0, t0.image, opt, &g0);
    const vg3build::GeoForm g1 = fixture::placed_geo(0, 0, 16, 16, 15);
    b.add_classical(1, grey.file, &g1);
    OpenReader open(b.bytes());
    try {
        std::unique_ptr<ImageDecoder> decoder(open.reader->create_decoder());
        ADD_FAILURE() << "opened";
    } catch (const Exception& e) {
        EXPECT_STREQ("[4][2415]Error parsing Vorsel stream.", e.message());
    }
}

TEST(VG3MosaicVG2, EmbeddedDecodesTakeNoMoreThanTheMosaicHasLeft) {
    // A narrow VG3 tile beside a wide embedded one, whose decoder holds at
    // least the float planes of its 32-row strip: more than the mosaic's
    // own strips and FIFOs need.
    const int32_t w = 2000, h = 40;
    TileLayout t0;
    t0.x = w;
    t0.w = 8;
    t0.h = h;
    t0.image = fixture::sample_image(8, h, 3, 255, 20);
    vg2enc::EncoderOptions o;
    o.levels = 3;
    const vg2enc::EncodedImage vg2 = vg2enc::encode(vg2enc::make_test_image(w, h, 3, 21), o);
    fixture::MosaicBuilder b;
    const vg3build::GeoForm g0 = tile_geo(t0, h - 1);
    fixture::TileFileOptions opt;
    opt.coding.levels = 2;
    b.add_tile(0, t0.image, opt, &g0);
    const vg3build::GeoForm g1 = fixture::placed_geo(0, 0, w, h, h - 1);
    b.add_classical(1, vg2.file, &g1);
    OpenReader open(b.bytes());
    std::unique_ptr<ImageDecoder> decoder(open.reader->create_decoder());
    VG3Decoder& vg3 = dynamic_cast<VG3Decoder&>(*decoder);
    const Region whole(Dimension(w + 8, h));
    const Decoded want = decode_with_decoder(vg3, 0, whole, 8);
    const uint64_t rest = vg3.memory_budget().used();
    vg3.memory_budget().set_limit(rest + 32u * w * 3 * sizeof(float));
    try {
        decode_with_decoder(vg3, 0, whole, 8);
        ADD_FAILURE() << "the embedded decode went past the mosaic's budget";
    } catch (const Exception& e) {
        EXPECT_STREQ("[4][2095]Memory allocation error.", e.message());
    }
    vg3.memory_budget().set_limit(VG3_MEMORY_BUDGET);
    EXPECT_EQ(want.bytes, decode_with_decoder(vg3, 0, whole, 8).bytes);
    EXPECT_EQ(rest, vg3.memory_budget().used());
}

TEST(VG3MosaicVG2, EmbeddedFilesCountTheContainersOfTheirReaderAndDecoder) {
    // Blocks of 4 x 4: the block grids of the embedded file outweigh the
    // rest of what the open mosaic holds. Its reader and the decoder made
    // for it each open a container of their own, which the tile keeps only
    // while a scene reaches its rows; the decoder's clone shares the
    // reader's grids, so they count once.
    TileLayout t0;
    t0.x = 320;
    t0.w = 8;
    t0.h = 160;
    t0.image = fixture::sample_image(8, 160, 3, 255, 30);
    vg2enc::EncoderOptions o;
    o.levels = 1;
    o.block_widths = {4};
    o.block_heights = {4};
    o.subblock_width = 4;
    o.subblock_height = 4;
    const vg2enc::EncodedImage vg2 = vg2enc::encode(vg2enc::make_test_image(320, 160, 3, 31), o);
    fixture::MosaicBuilder b;
    const vg3build::GeoForm g0 = tile_geo(t0, 159);
    fixture::TileFileOptions opt;
    opt.coding.levels = 2;
    b.add_tile(0, t0.image, opt, &g0);
    const vg3build::GeoForm g1 = fixture::placed_geo(0, 0, 320, 160, 159);
    b.add_classical(1, vg2.file, &g1);
    OpenReader open(b.bytes());
    std::unique_ptr<ImageDecoder> decoder(open.reader->create_decoder());
    VG3Decoder& vg3 = dynamic_cast<VG3Decoder&>(*decoder);

    VG2MemoryFile memory(vg2.file);
    VG2Reader alone(memory.stream(), 0);
    const uint64_t container = dynamic_cast<VG2Container&>(alone.vg2_container()).memory_budget().used();
    const uint64_t opened = vg3.memory_budget().used();
    EXPECT_LT(opened, container);
    const Region inside(0, 0, 0, 15, 15, 0);
    const Decoded want = decode_with_decoder(vg3, 0, inside, 16);
    EXPECT_EQ(opened + 16u * 16u * 3u, vg3.memory_budget().used());
    const uint64_t least = test::least_limit(vg3.memory_budget(), [&] {
        try {
            return decode_with_decoder(vg3, 0, inside, 16).bytes == want.bytes;
        } catch (const Exception&) {
            return false;
        }
    });
    EXPECT_GE(least, opened + container);
    EXPECT_LT(least, opened + 2 * container);
}
