// Mosaics through the reader and the composite stage, against composites
// built in the test from each tile's own decode.
#include <gtest/gtest.h>

#include <algorithm>

#include "mosaic_fixture.h"
#include "qm_MemoryIoStream.h"
#include "qm_exception.h"
#include "vg3_compositeStage.h"
#include "vg3_compositeTile.h"
#include "vg3_container.h"
#include "vg3_imageInfo.h"
#include "vg3_decimatingStripReader.h"
#include "vg3_memoryBudget.h"
#include "vg3_passList.h"
#include "vg3_planeRecord.h"
#include "vg3_rowFifo.h"

using namespace Quillmark;
using namespace Quillmark::test;
using fixture::CoefficientPlane;

namespace {

std::vector<CoefficientPlane> picture(uint32_t w, uint32_t h, uint16_t bands, int32_t max, uint32_t seed) {
    return fixture::sample_image(w, h, bands, max, seed);
}

// Sets every band of a rectangle of the picture to v.
void paint(std::vector<CoefficientPlane>& img, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, int32_t v) {
    // Both corners are included, so (0, 0)-(19, 9) covers 20 x 10 pixels. The coordinates are the
    // tile's own, not the mosaic's, and nothing is clipped, so the rectangle must lie inside the
    // picture.
    for (auto& p : img)
        for (uint32_t y = y0; y <= y1; ++y)
            for (uint32_t x = x0; x <= x1; ++x) p.at(x, y) = v;
}

TileLayout tile(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t levels, uint16_t bands,
              int32_t max, uint32_t seed) {
    TileLayout t;
    t.x = x;
    t.y = y;
    t.w = w;
    t.h = h;
    t.levels = levels;
    t.image = picture(w, h, bands, max, seed);
    return t;
}

// Background, no-data transparency, zero transparency, overlap (later
// tiles win), a gap, and a tile with fewer levels than the mosaic.
MosaicLayout layered(uint16_t bands, uint8_t precision) {
    MosaicLayout m;
    m.bands = bands;
    m.precision = precision;
    const int32_t max = precision == 8 ? 255 : 4000;
    const bool words = precision != 8;
    TileLayout t0 = tile(0, 0, 40, 30, 2, bands, max, 3);
    const std::vector<uint16_t> bg = bands == 1 ? std::vector<uint16_t>{77}
                                                : std::vector<uint16_t>{10, 20, 30};
    t0.background = words ? fixture::word_pixel(bg)
                          : fixture::byte_pixel(std::vector<uint8_t>(bg.begin(), bg.end()));
    TileLayout t1 = tile(30, 20, 40, 30, 2, bands, max, 4);
    paint(t1.image, 0, 0, 19, 9, 200);  // its no-data value: t0 shows through
    t1.nodata = words ? fixture::word_pixel(std::vector<uint16_t>(bands, 200))
                      : fixture::byte_pixel(std::vector<uint8_t>(bands, 200));
    TileLayout t2 = tile(80, 0, 20, 20, 1, bands, max, 5);
    paint(t2.image, 4, 4, 11, 11, 0);  // no pixel records: zeros are transparent
    TileLayout t3 = tile(60, 36, 30, 14, 2, bands, max, 6);  // overlaps t1's corner
    m.tiles = {t0, t1, t2, t3};
    return m;
}

}  // namespace

TEST(VG3Mosaic, TwoTilesSideBySideFormTheMosaicOfTheWorkedPlacement) {
    MosaicLayout m;
    m.tiles = {tile(0, 0, 100, 100, 3, 3, 255, 1), tile(100, 0, 100, 100, 1, 3, 255, 2)};
    const std::vector<uint8_t> file = mosaic_file(m);
    // The geo records are those of the example: corners (0, 99)-(99, 0) and
    // (100, 99)-(199, 0) at resolution 1.
    const vg3build::GeoForm g = tile_geo(m.tiles[1], mosaic_top(m));
    EXPECT_EQ(100.0, g.upper_left_x);
    EXPECT_EQ(99.0, g.upper_left_y);
    EXPECT_EQ(199.0, g.lower_right_x);
    EXPECT_EQ(0.0, g.lower_right_y);

    std::unique_ptr<MemoryIoStream> stream = vg3build::memory_stream(file);
    VG3Container container(stream.get());
    ASSERT_EQ(VG3_OK, container.open());
    VG3ImageInfo info(&container, 0, true);
    ASSERT_EQ(VG3_OK, info.open());
    EXPECT_EQ(200u, info.width());
    EXPECT_EQ(100u, info.height());
    VG3CompositeStage stage(&container, &info, nullptr);
    ASSERT_EQ(VG3_OK, stage.initialize());
    ASSERT_EQ(2u, stage.tile_count());
    EXPECT_EQ((VG3Rect{0, 0, 99, 99}), stage.tile(0).mosaic_rect());
    EXPECT_EQ((VG3Rect{100, 0, 199, 99}), stage.tile(1).mosaic_rect());

    OpenReader open(file);
    EXPECT_EQ(200, open.reader->width());
    EXPECT_EQ(100, open.reader->height());
    for (int level = 0; level <= 3; ++level) {
        const Decoded want = expected_mosaic(m, level);
        EXPECT_EQ(want.bytes, decode_with_reader(*open.reader, level,
                                                 Region(Dimension(want.width, want.height)))
                                  .bytes)
            << "level " << level;
    }
}

TEST(VG3Mosaic, DecodesEqualTheCompositeOfTheTilesAndWindowsEqualItsCrops) {
    for (const MosaicLayout& m : {layered(3, 8), layered(1, 16)}) {
        const std::vector<uint8_t> file = mosaic_file(m);
        OpenReader open(file);
        EXPECT_EQ(100, open.reader->width());
        EXPECT_EQ(50, open.reader->height());
        for (int level = 0; level <= 2; ++level) {
            SCOPED_TRACE(testing::Message() << m.bands << " bands level " << level);
            const Decoded whole = expected_mosaic(m, level);
            for (int strip : {128, 7})
                EXPECT_EQ(whole.bytes, decode_with_reader(*open.reader, level,
                                                          Region(Dimension(whole.width, whole.height)),
                                                          strip)
                                           .bytes);
            const std::vector<Region> windows = {
                Region(level_size(35, level), level_size(15, level), 0, level_size(82, level),
                       level_size(44, level), 0),
                Region(-5, -9, 0, whole.width / 3, whole.height + 4, 0),
                Region(whole.width - 3, 1, 0, whole.width + 10, 2, 0)};
            for (const Region& w : windows)
                EXPECT_EQ(crop(whole, w, 0xEE).bytes,
                          decode_with_reader(*open.reader, level, w, 5, 0xEE).bytes)
                    << "window " << w.x0 << "," << w.y0 << " " << w.x1 << "," << w.y1;
        }
    }
}

TEST(VG3Mosaic, ClassicalTilesArePlacedByTheirOwnGeoreferenceAndDecimated) {
    // A classical tile of 3 levels in a mosaic of 5: at level 5 it is read
    // at level 3 and every 4th row and column kept.
    MosaicLayout m;
    m.tiles = {tile(0, 0, 128, 128, 5, 3, 255, 7), tile(128, 0, 96, 64, 3, 3, 255, 8),
               tile(40, 50, 96, 30, 2, 3, 255, 9)};
    m.tiles[1].classical = true;
    m.tiles[2].classical = true;
    const std::vector<uint8_t> file = mosaic_file(m);
    EmbeddedTileFactory factory(file);
    for (int level = 0; level <= 5; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        const Decoded whole = expected_mosaic(m, level);
        const Decoded got = decode_with_stage(file, &factory,
                                              VG3Rect{0, 0, whole.width - 1, whole.height - 1},
                                              int8_t(level), 16);
        EXPECT_EQ(whole.bytes, got.bytes);
    }
    EXPECT_GT(factory.created, 0);
}

TEST(VG3Mosaic, RegionTilesShowTheirRegionFromItsCornerAndDecimate) {
    // Tiles whose records keep a region of a 50 x 40 picture at odd corners,
    // one with a level offset of 1 (its region given at that level), beside
    // a tile of one level: at the mosaic's coarser levels both are decimated.
    MosaicLayout m;
    TileLayout t0 = tile(0, 0, 36, 28, 3, 3, 255, 12);
    t0.image = picture(50, 40, 3, 255, 12);
    t0.region = true;
    t0.region_x0 = 5;
    t0.region_y0 = 3;
    TileLayout t1 = tile(0, 28, 19, 17, 3, 3, 255, 13);
    t1.image = picture(50, 40, 3, 255, 13);
    t1.region = true;
    t1.region_x0 = 3;
    t1.region_y0 = 1;
    t1.level_offset = 1;
    m.tiles = {t0, t1, tile(36, 0, 30, 28, 1, 3, 255, 14)};
    const std::vector<uint8_t> file = mosaic_file(m);
    OpenReader open(file);
    for (int level = 0; level <= 3; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        const Decoded whole = expected_mosaic(m, level);
        for (int strip : {128, 5})
            EXPECT_TRUE(whole.bytes == decode_with_reader(*open.reader, level,
                                                          Region(Dimension(whole.width, whole.height)), strip)
                                           .bytes)
                << "strip " << strip;
        const Region w(1, level_size(20, level), 0, level_size(40, level), whole.height + 2, 0);
        EXPECT_TRUE(crop(whole, w, 0xEE).bytes == decode_with_reader(*open.reader, level, w, 5, 0xEE).bytes);
    }
}

TEST(VG3Mosaic, ClassicalTilesOpenTheirStagesOnlyWhileAScenesRowsReachThem) {
    // A 4 x 4 grid of classical tiles: once placed, none keeps its stage.
    MosaicLayout m;
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c) {
            m.tiles.push_back(tile(c * 32, r * 32, 32, 32, 2, 3, 255, r * 4 + c + 1));
            m.tiles.back().classical = r * 4 + c > 0;  // tile 0 gives the mosaic its format
        }
    const std::vector<uint8_t> file = mosaic_file(m);
    const Decoded whole = expected_mosaic(m, 0);
    EmbeddedTileFactory factory(file);
    {
        std::unique_ptr<MemoryIoStream> stream = vg3build::memory_stream(file);
        VG3Container container(stream.get());
        ASSERT_EQ(VG3_OK, container.open());
        VG3ImageInfo info(&container, 0, true);
        ASSERT_EQ(VG3_OK, info.open());
        VG3CompositeStage stage(&container, &info, &factory);
        ASSERT_EQ(VG3_OK, stage.initialize());
        EXPECT_EQ(15, factory.created);
        EXPECT_EQ(0, factory.live);
    }
    // A scene inside one tile opens that tile's stage alone; the whole
    // mosaic at most two rows of them, and none stays.
    factory.most_live = 0;
    EXPECT_EQ(crop(whole, Region(68, 40, 0, 90, 62, 0), 0).bytes,
              decode_with_stage(file, &factory, VG3Rect{68, 40, 90, 62}, 0, 16).bytes);
    EXPECT_EQ(1, factory.most_live);
    factory.most_live = 0;
    EXPECT_EQ(whole.bytes, decode_with_stage(file, &factory, VG3Rect{0, 0, 127, 127}, 0, 16).bytes);
    EXPECT_LE(factory.most_live, 8);
    EXPECT_GE(factory.most_live, 4);
    EXPECT_EQ(0, factory.live);
}

TEST(VG3Mosaic, UntouchedTilesHoldNothingAndActiveTilesFollowTheStrips) {
    MosaicLayout m;
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c) m.tiles.push_back(tile(c * 32, r * 32, 32, 32, 2, 3, 255, r * 4 + c + 1));
    const std::vector<uint8_t> file = mosaic_file(m);
    const Decoded whole = expected_mosaic(m, 0);
    size_t most = 0;
    // A scene inside one tile: only that tile ever holds a decoder.
    Decoded got = decode_with_stage(file, nullptr, VG3Rect{36, 40, 60, 62}, 0, 16, &most);
    EXPECT_EQ(crop(whole, Region(36, 40, 0, 60, 62, 0), 0).bytes, got.bytes);
    EXPECT_EQ(1u, most);
    // The whole mosaic: tiles are let go once their rows are delivered, so
    // at most two rows of tiles hold decoders at a time.
    got = decode_with_stage(file, nullptr, VG3Rect{0, 0, 127, 127}, 0, 16, &most);
    EXPECT_EQ(whole.bytes, got.bytes);
    EXPECT_LE(most, 8u);
    EXPECT_GE(most, 4u);
}

namespace {

MosaicLayout grid_of_tiles() {
    MosaicLayout m;
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c) m.tiles.push_back(tile(c * 32, r * 32, 32, 32, 2, 3, 255, r * 4 + c + 1));
    return m;
}

// The grid's file opened as a composite stage of 16-row strips.
struct GridStage {
    // The ASSERT macros return from the enclosing function and cannot be used in a constructor.
    // Failures are only recorded here, so each test must check HasFailure() before it uses the
    // stage.
    explicit GridStage(const std::vector<uint8_t>& file)
        : stream(vg3build::memory_stream(file)), container(stream.get()) {
        EXPECT_EQ(VG3_OK, container.open());
        info.reset(new VG3ImageInfo(&container, 0, true));
        EXPECT_EQ(VG3_OK, info->open());
        stage.reset(new VG3CompositeStage(&container, info.get(), nullptr));
        // Set before initialize(), so the stage is opened with this height. The byte counts in the
        // budget test are worked out from 16 rows.
        EXPECT_TRUE(stage->set_strip_height(16));
        EXPECT_EQ(VG3_OK, stage->initialize());
    }
    // The order of the members is the order of dependence: the stage is destroyed first and the
    // stream last.
    std::unique_ptr<MemoryIoStream> stream;
    VG3Container container;
    std::unique_ptr<VG3ImageInfo> info;
    std::unique_ptr<VG3CompositeStage> stage;
};

}  // namespace

TEST(VG3Mosaic, TilesOfADecodeShareTheStagesBudget) {
    const MosaicLayout m = grid_of_tiles();
    const std::vector<uint8_t> file = mosaic_file(m);
    const Decoded whole = expected_mosaic(m, 0);
    GridStage grid(file);
    ASSERT_FALSE(::testing::Test::HasFailure());
    VG3CompositeStage& stage = *grid.stage;
    EXPECT_EQ(VG3_INVALID_STATE, stage.share_memory_budget(&stage.memory_budget()));
    MemoryBudget& budget = stage.memory_budget();
    const uint64_t opened = budget.used();
    EXPECT_GE(opened, 16 * sizeof(VG3CompositeTile));

    // A column of tiles has one or two active at a time, a row four.
    const VG3Rect column{0, 0, 31, 127}, all{0, 0, 127, 127};
    std::vector<uint8_t> out;
    uint64_t column_most = 0, all_most = 0;
    ASSERT_EQ(VG3_OK, run_scene(stage, column, out, column_most));
    EXPECT_EQ(crop(whole, Region(0, 0, 0, 31, 127, 0), 0).bytes, out);
    ASSERT_EQ(VG3_OK, run_scene(stage, all, out, all_most));
    EXPECT_EQ(whole.bytes, out);
    EXPECT_EQ(0u, stage.active_tiles());
    // Only the strip stays once the tiles are let go.
    const uint64_t rest = budget.used();
    EXPECT_EQ(opened + 16u * 128 * 3, rest);
    ASSERT_GT(all_most - opened, 2 * (column_most - opened));

    // Room for the column, not for a row of tiles: refused without
    // holding more than the limit, and nothing of the tiles stays counted.
    const uint64_t limit = opened + (column_most - opened) + (all_most - column_most) / 2;
    budget.set_limit(limit);
    ASSERT_EQ(VG3_OK, run_scene(stage, column, out, column_most));
    EXPECT_EQ(VG3_OUT_OF_MEMORY, run_scene(stage, all, out, all_most));
    EXPECT_LE(all_most, limit);
    EXPECT_EQ(rest, budget.used());
    budget.set_limit(VG3_MEMORY_BUDGET);
    ASSERT_EQ(VG3_OK, run_scene(stage, all, out, all_most));
    EXPECT_EQ(whole.bytes, out);
}

TEST(VG3Mosaic, TilesOfADecodeSpendOneWorkBudget) {
    const MosaicLayout m = grid_of_tiles();
    const std::vector<uint8_t> file = mosaic_file(m);
    GridStage grid(file);
    ASSERT_FALSE(::testing::Test::HasFailure());
    VG3CompositeStage& stage = *grid.stage;
    const VG3WorkBudget& work = stage.work_budget();
    const VG3Rect column{0, 0, 31, 127}, all{0, 0, 127, 127};
    std::vector<uint8_t> out;
    uint64_t most = 0;
    ASSERT_EQ(VG3_OK, run_scene(stage, column, out, most));
    const uint64_t one_column = work.spent(), column_credit = work.credit();
    ASSERT_GT(one_column, 0u);
    // Four columns of tiles on the same budget, begun afresh for the scene:
    // one budget for the stage's scene, not one per tile.
    ASSERT_EQ(VG3_OK, run_scene(stage, all, out, most));
    const uint64_t all_tiles = work.spent(), all_credit = work.credit();
    EXPECT_GE(all_tiles, 3 * one_column);
    EXPECT_GE(all_credit, 3 * column_credit);
    ASSERT_EQ(VG3_OK, run_scene(stage, all, out, most));
    EXPECT_EQ(all_tiles, work.spent());
    EXPECT_EQ(all_credit, work.credit());
    // Real data needs a small part of its credit.
    EXPECT_LT(work.spent(), work.credit() / 100);
}

TEST(VG3Mosaic, TilesOfManyBandsCountTheirRecordSlotsWhenActive) {
    // 1000 bands: an active tile's record slots and pass lists take more
    // than a megabyte before any record is read.
    MosaicLayout m;
    m.bands = 1000;
    m.tiles = {tile(0, 0, 4, 4, 1, 1000, 255, 1), tile(4, 0, 4, 4, 1, 1000, 255, 2)};
    const std::vector<uint8_t> file = mosaic_file(m);
    std::unique_ptr<MemoryIoStream> stream = vg3build::memory_stream(file);
    VG3Container container(stream.get());
    ASSERT_EQ(VG3_OK, container.open());
    VG3ImageInfo info(&container, 0, true);
    ASSERT_EQ(VG3_OK, info.open());
    VG3CompositeStage stage(&container, &info, nullptr);
    ASSERT_EQ(VG3_OK, stage.initialize());
    MemoryBudget& budget = stage.memory_budget();
    const uint64_t slots = 2 * 1000 * (sizeof(PlaneRecord) + 1) + 1000 * sizeof(PassList);
    const VG3Rect one{0, 0, 3, 3};
    std::vector<uint8_t> out;
    uint64_t most = 0;
    budget.set_limit(budget.used() + slots);
    EXPECT_EQ(VG3_OUT_OF_MEMORY, run_scene(stage, one, out, most));
    budget.set_limit(VG3_MEMORY_BUDGET);
    ASSERT_EQ(VG3_OK, run_scene(stage, one, out, most));
    EXPECT_EQ(crop(expected_mosaic(m, 0), Region(0, 0, 0, 3, 3, 0), 0).bytes, out);
}

TEST(VG3Mosaic, MosaicPastTheDecodersBudgetEndsInTheMemoryException) {
    const MosaicLayout m = grid_of_tiles();
    const std::vector<uint8_t> file = mosaic_file(m);
    const Decoded whole = expected_mosaic(m, 0);
    OpenReader open(file);
    std::unique_ptr<ImageDecoder> decoder(open.reader->create_decoder());
    VG3Decoder& vg3 = dynamic_cast<VG3Decoder&>(*decoder);
    VG3CompositeStage* stage = dynamic_cast<VG3CompositeStage*>(vg3.stage());
    ASSERT_NE(nullptr, stage);
    EXPECT_EQ(&vg3.memory_budget(), &stage->memory_budget());
    const Region region(Dimension(whole.width, whole.height));
    EXPECT_EQ(whole.bytes, decode_with_decoder(vg3, 0, region, 16).bytes);
    // Room for one more tile's decoder only.
    vg3.memory_budget().set_limit(vg3.memory_budget().used() + 300000);
    try {
        decode_with_decoder(vg3, 0, region, 16);
        ADD_FAILURE() << "decoded past the budget";
    } catch (const Exception& e) {
        EXPECT_STREQ("[4][2095]Memory allocation error.", e.message());
    }
    vg3.memory_budget().set_limit(VG3_MEMORY_BUDGET);
    EXPECT_EQ(whole.bytes, decode_with_decoder(vg3, 0, region, 16).bytes);
}

namespace {

void expect_refused(const std::vector<uint8_t>& file, const char* text, int level = 0) {
    // Opening and decoding are both inside the try block, since a mosaic may be refused at either
    // step. Exceptions of other types pass through and fail the test.
    try {
        OpenReader open(file);
        decode_with_reader(*open.reader, level, Region(Dimension(8, 8)));
        ADD_FAILURE() << "no exception, expected " << text;
    } catch (const Exception& e) {
        EXPECT_STREQ(text, e.message());
    }
}

}  // namespace

TEST(VG3Mosaic, RefusedMosaicsEndInKitExceptions) {
    const char* format = "[4][2415]Error parsing Vorsel stream.";
    {  // a background record with fewer values than the pixel has samples
        MosaicLayout m = layered(3, 8);
        m.tiles[0].background = fixture::byte_pixel({1, 2});
        expect_refused(mosaic_file(m), format);
    }
    {  // a short no-data record of a later tile
        MosaicLayout m = layered(1, 16);
        m.tiles[1].nodata = fixture::byte_pixel({1});
        expect_refused(mosaic_file(m), format);
    }
    {  // a compatible version that is not the current one
        MosaicLayout m = layered(3, 8);
        fixture::MosaicBuilder b;
        b.version(3, 0, 26, 112);
        std::vector<uint8_t> file = mosaic_file(m);
        const std::vector<uint8_t> header = b.bytes();
        std::copy(header.begin(), header.end(), file.begin());
        expect_refused(file, format);
    }
    {  // a classical tile without a factory for it
        MosaicLayout m = layered(3, 8);
        m.tiles[2].classical = true;
        const std::vector<uint8_t> file = mosaic_file(m);
        std::unique_ptr<MemoryIoStream> stream = vg3build::memory_stream(file);
        VG3Container container(stream.get());
        ASSERT_EQ(VG3_OK, container.open());
        VG3ImageInfo info(&container, 0, true);
        ASSERT_EQ(VG3_OK, info.open());
        VG3CompositeStage stage(&container, &info, nullptr);
        EXPECT_EQ(VG3_INVALID_STATE, stage.initialize());
    }
}

TEST(VG3Mosaic, ClassicalTilesOutsideTheMosaicAreClippedOrRefused) {
    MosaicLayout m;
    m.tiles = {tile(0, 0, 40, 20, 2, 3, 255, 1), tile(1000, 0, 20, 20, 2, 3, 255, 2)};
    // Only the embedded file knows where the tile lies.
    m.tiles[1].classical = true;
    m.tiles[1].mosaic_geo = false;
    std::vector<uint8_t> file = mosaic_file(m);
    EmbeddedTileFactory beyond(file);
    Decoded got = decode_with_stage(file, &beyond, VG3Rect{0, 0, 39, 19}, 0, 16);
    MosaicLayout only = m;
    only.tiles.pop_back();
    EXPECT_EQ(expected_mosaic(only, 0).bytes, got.bytes);

    // An offset beyond 32-bit coordinates refuses the mosaic.
    m.tiles[1].x = 3000000000u;
    file = mosaic_file(m);
    EmbeddedTileFactory far(file);
    std::unique_ptr<MemoryIoStream> stream = vg3build::memory_stream(file);
    VG3Container container(stream.get());
    ASSERT_EQ(VG3_OK, container.open());
    VG3ImageInfo info(&container, 0, true);
    ASSERT_EQ(VG3_OK, info.open());
    VG3CompositeStage stage(&container, &info, &far);
    EXPECT_EQ(VG3_FORMAT_ERROR, stage.initialize());
}

TEST(VG3Mosaic, EmbeddedTilesMustHaveAStripLayoutOfTheMosaic) {
    struct Case {
        uint16_t mosaic_bands, tile_bands;
        VG3Status want;
    };
    // Two bands are no strip layout of an embedded tile, even in a mosaic
    // of two; a tile of other bands than the mosaic's is refused too.
    for (const Case c : {Case{2, 2, VG3_FORMAT_ERROR}, Case{3, 1, VG3_FORMAT_ERROR}, Case{4, 4, VG3_OK}}) {
        MosaicLayout m;
        m.bands = c.mosaic_bands;
        m.tiles = {tile(0, 0, 16, 16, 1, c.mosaic_bands, 255, 1), tile(16, 0, 16, 16, 1, c.tile_bands, 255, 2)};
        m.tiles[1].classical = true;
        std::vector<uint8_t> file = mosaic_file(m);
        std::unique_ptr<MemoryIoStream> stream = vg3build::memory_stream(file);
        VG3Container container(stream.get());
        ASSERT_EQ(VG3_OK, container.open());
        VG3ImageInfo info(&container, 0, true);
        ASSERT_EQ(VG3_OK, info.open());
        EmbeddedTileFactory factory(file);
        VG3CompositeStage stage(&container, &info, &factory);
        EXPECT_EQ(c.want, stage.initialize()) << c.mosaic_bands << " " << c.tile_bands;
    }
}

TEST(RowFifo, AppendsBeyondTheCapacityAndTakesBeyondTheRowsAreRefused) {
    RowFifo fifo(4, 3, 10);
    ASSERT_EQ(VG3_OK, fifo.allocate());
    const uint8_t rows[18] = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6};
    EXPECT_EQ(VG3_OK, fifo.append(3, rows));
    EXPECT_EQ(VG3_INVALID_STATE, fifo.append(2, rows + 9));  // 5 > 4: nothing written
    EXPECT_EQ(3u, fifo.available_rows());
    const uint8_t* taken = nullptr;
    EXPECT_EQ(VG3_OK, fifo.take(2, taken));
    EXPECT_EQ(1, taken[0]);
    EXPECT_EQ(VG3_INVALID_STATE, fifo.take(2, taken));
    fifo.compact();
    EXPECT_EQ(12, fifo.first_row());
    EXPECT_EQ(VG3_OK, fifo.append(3, rows + 9));
    EXPECT_EQ(VG3_OK, fifo.take(4, taken));
    EXPECT_EQ((std::vector<uint8_t>{3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6}), std::vector<uint8_t>(taken, taken + 12));

    // Sizes beyond the limit are refused before anything is allocated.
    RowFifo huge(1u << 20, 1u << 20, 0);
    EXPECT_EQ(VG3_OUT_OF_MEMORY, huge.allocate());
    RowFifo wide(2, uint64_t(1) << 40, 0);
    EXPECT_EQ(VG3_OUT_OF_MEMORY, wide.allocate());

    // Within the limit, a budget counts the buffer while the FIFO lives.
    MemoryBudget budget(1000);
    {
        RowFifo counted(32, 40, 0);
        EXPECT_EQ(VG3_OUT_OF_MEMORY, counted.allocate(&budget));
        EXPECT_EQ(0u, budget.used());
        RowFifo fits(32, 20, 0);
        EXPECT_EQ(VG3_OK, fits.allocate(&budget));
        EXPECT_EQ(640u, budget.used());
    }
    EXPECT_EQ(0u, budget.used());
}

namespace {

// One level of w x h one-band 8-bit pixels, value (x * 7 + y * 13) & 255,
// in strips of the stage's height.
class SyntheticStage : public ImageStage {
public:
    SyntheticStage(uint32_t w, uint32_t h) : ImageStage(16), w_(w), h_(h) {
        description_.width = w;
        description_.height = h;
        description_.band_count = 1;
        description_.bytes_per_sample = 1;
        description_.x_resolution = 1;
        description_.y_resolution = 1;
    }
    void set_progress_delegate(ProgressDelegate*) override {}
    void set_interrupt_delegate(InterruptDelegate*) override {}
    VG3Status size_at_level(const VG3Rect& r, int8_t, VG3Rect& o) override { o = r; return VG3_OK; }
    VG3Status set_scene(const VG3Rect& r, int8_t l) override {
        ImageStage::set_scene(r, l);
        return l == 0 && r.x0 >= 0 && r.y0 >= 0 && uint32_t(r.x1) < w_ && uint32_t(r.y1) < h_
                   ? VG3_OK : VG3_INVALID_ARGUMENT;
    }
    VG3Status prepare_strips() override { next_ = scene_.y0; return VG3_OK; }
    bool has_more_strips() const override { return next_ <= scene_.y1; }
    VG3Status decode_strip(VG3Rect& r, const uint8_t** b, uint32_t& n) override {
        r = VG3Rect{scene_.x0, next_, scene_.x1, std::min<int32_t>(scene_.y1, next_ + int32_t(strip_height()) - 1)};
        buf_.clear();
        for (int32_t y = r.y0; y <= r.y1; ++y)
            for (int32_t x = r.x0; x <= r.x1; ++x) buf_.push_back(uint8_t(x * 7 + y * 13));
        next_ = r.y1 + 1;
        *b = buf_.data();
        n = uint32_t(buf_.size());
        return VG3_OK;
    }
    VG3Status finish() override { return VG3_OK; }

private:
    uint32_t w_, h_;
    int32_t next_ = 0;
    std::vector<uint8_t> buf_;
};

}  // namespace

TEST(DecimatingStripReader, KeepsEveryFactorthRowAndColumnUpToSevenExtraLevels) {
    SyntheticStage stage(1000, 700);
    DecimatingStripReader reader(&stage, 0);
    reader.initialize();
    for (int8_t level : {1, 3, 7}) {
        const int f = 1 << level;
        // Sizes round up so that a partial last step still gives a pixel. At level 7 the columns
        // are (999 >> 7) + 1 = 8 and the rows (699 >> 7) + 1 = 6.
        const int32_t w = int32_t((1000 - 1) >> level) + 1, h = int32_t((700 - 1) >> level) + 1;
        // Starting away from the origin checks that kept rows and columns are counted from the
        // picture's corner, not from the scene's. At level 7 the scene is (2, 1)-(7, 5), read from
        // source columns 256 to 896.
        const VG3Rect want{w / 3, 1, w - 1, h - 1};
        ASSERT_EQ(VG3_OK, reader.set_scene(want, level));
        ASSERT_EQ(VG3_OK, reader.prepare());
        // The next row expected: strips must follow each other without a gap or an overlap,
        // whatever their height.
        int32_t row = want.y0;
        while (reader.has_more()) {
            VG3Rect r{};
            const uint8_t* b = nullptr;
            uint32_t n = 0;
            ASSERT_EQ(VG3_OK, reader.read_strip(r, &b, n));
            ASSERT_EQ(row, r.y0);
            ASSERT_EQ(want.x0, r.x0);
            ASSERT_EQ(want.x1, r.x1);
            // Pixel (x, y) must be source pixel (x * f, y * f). At level 3, (41, 1) comes from
            // (328, 8), whose value is 2296 + 104 = 2400, or 96 in 8 bits. The pointer moves on
            // without skipping, so rows carry no padding.
            for (int32_t y = r.y0; y <= r.y1; ++y)
                for (int32_t x = r.x0; x <= r.x1; ++x)
                    ASSERT_EQ(uint8_t(x * f * 7 + y * f * 13), *b++) << int(level) << " " << x << "," << y;
            row = r.y1 + 1;
        }
        EXPECT_EQ(want.y1 + 1, row);
        EXPECT_EQ(VG3_OK, reader.finish());
    }
    // The factor is held in 8 bits: eight extra levels are refused.
    EXPECT_EQ(VG3_INVALID_ARGUMENT, reader.set_scene(VG3Rect{0, 0, 3, 2}, 8));
}

TEST(VG3Mosaic, RegionTilesPastThePictureAtTheirLevelEndInAKitErrorWhereTheyCannotBeCovered) {
    // A tile whose region (level offset 1) reaches past its 50 x 40 picture,
    // which is 25 x 20 at that level, beside a plain tile. Where the tile's
    // strips cannot cover its place, the mosaic must not show the
    // background there instead (its own levels, and the decimated level 3).
    struct Case {
        int32_t x0, y0;
        uint32_t w, h;
        std::vector<int> covered;
    };
    const Case cases[] = {{0, 15, 24, 20, {}},         // rows past the bottom edge
                          {0, 12, 24, 12, {}},         // the same, a shorter tile
                          {3, 1, 24, 18, {1, 2, 3}}};  // columns past: coarser levels hold them
    for (const Case& c : cases) {
        MosaicLayout m;
        TileLayout t = tile(0, 0, c.w, c.h, 3, 3, 255, 13);
        t.image = picture(50, 40, 3, 255, 13);
        t.region = true;
        t.region_x0 = c.x0;
        t.region_y0 = c.y0;
        t.level_offset = 1;
        m.tiles = {t, tile(c.w, 0, 30, 28, 3, 3, 255, 14)};
        const std::vector<uint8_t> file = mosaic_file(m);
        OpenReader open(file);
        for (int level = 0; level <= 3; ++level) {
            SCOPED_TRACE(testing::Message() << "tile " << c.x0 << "," << c.y0 << " level " << level);
            const Region whole(open.reader->dimensions_at_level(level));
            if (std::find(c.covered.begin(), c.covered.end(), level) == c.covered.end()) {
                for (int strip : {128, 5})
                    EXPECT_THROW(decode_with_reader(*open.reader, level, whole, strip), Exception)
                        << "strip " << strip;
                continue;
            }
            EXPECT_TRUE(expected_mosaic(m, level).bytes == decode_with_reader(*open.reader, level, whole, 5).bytes);
        }
    }
}
