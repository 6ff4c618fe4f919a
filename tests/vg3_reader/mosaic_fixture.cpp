/*
 * Turns a tile-by-tile layout into a mosaic file and works out the expected composite by a second
 * route. tile_options and tile_geo feed both routes, so the mosaic and each tile's own file encode
 * the same picture. For the reference, each tile is decoded alone with the plain tool and painted
 * in list order over a background. The stage runners drive the stage under test through set_scene,
 * prepare_strips, decode_strip and finish, in that order. EmbeddedTileFactory supplies stages for
 * classical tiles and counts those alive.
 */
#include "mosaic_fixture.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "qm_MemoryIoStream.h"
#include "vg3_compositeStage.h"
#include "vg3_container.h"
#include "vg3_decoderTool.h"
#include "vg3_imageInfo.h"
#include "vg3_memoryBudget.h"
#include "vg3_planesetContext.h"

namespace Quillmark {
namespace test {

namespace {

fixture::TileFileOptions tile_options(const MosaicLayout& m, const TileLayout& t) {
    fixture::TileFileOptions o;
    o.coding.levels = t.levels;
    o.coding.subblock_size = 32;
    o.precision = m.precision;
    o.color_space = m.bands == 1 ? 1 : m.bands == 4 ? 11 : m.bands == 3 ? 10 : 5;
    o.coding.range_max = m.precision == 8 ? 255 : 65535;
    o.order_type = t.order_type;
    // Region corners are inclusive, so a tile 32 wide from column 5 ends at column 36.
    if (t.region)
        o.set_region(t.region_x0, t.region_y0, int32_t(t.region_x0 + t.w - 1),
                     int32_t(t.region_y0 + t.h - 1), t.level_offset);
    return o;
}

// Bytes of a pixel record's values in memory order, or none.
std::vector<uint8_t> record_values(const vg3build::Bytes& record) {
    // The header is a big-endian two-byte count and a type byte; values start at byte 3. The loop
    // trusts the count, so a record must hold as many values as it announces. Types other than 5
    // and 7 yield nothing, which callers treat like a missing record.
    std::vector<uint8_t> out;
    if (record.size() < 3) return out;
    const uint32_t count = uint32_t(record[0]) << 8 | record[1];
    const uint8_t type = record[2];
    for (uint32_t i = 0; i < count; ++i) {
        if (type == 5) {
            out.push_back(record[3 + i]);
        } else if (type == 7) {
            // Two-byte values are stored high byte first but compared with decoded samples by
            // memcmp, so they are rebuilt in host order.
            const uint16_t v = uint16_t(record[3 + 2 * i] << 8 | record[4 + 2 * i]);
            uint8_t b[2];
            std::memcpy(b, &v, 2);
            out.push_back(b[0]);
            out.push_back(b[1]);
        }
    }
    return out;
}

// Forwards every slot to the decoder tool of the embedded file it owns.
class EmbeddedStage : public ImageStage {
public:
    EmbeddedStage(const std::vector<uint8_t>& bytes, EmbeddedTileFactory& factory)
        : ImageStage(32), factory_(factory) {
        // The stage counts as alive before it opens, so one that fails to open still shows in
        // most_live.
        factory_.most_live = std::max(factory_.most_live, ++factory_.live);
        stream = vg3build::memory_stream(bytes);
        container.reset(new VG3Container(stream.get()));
        // Once a step fails, the short-circuit skips the later open and initialize calls, though
        // the objects are still constructed. create_stage reads the final value.
        ok = container->open() == VG3_OK;
        info.reset(new VG3ImageInfo(container.get(), 0, false));
        ok = ok && info->open() == VG3_OK;
        context.reset(new VG3PlanesetContext(info.get()));
        ok = ok && context->initialize() == VG3_OK;
        tool.reset(new VG3DecoderTool(context.get()));
        ok = ok && tool->initialize() == VG3_OK;
    }
    ~EmbeddedStage() override {
        // Each object holds a raw pointer to the one before it, so they go in reverse order of
        // creation.
        tool.reset();
        context.reset();
        info.reset();
        --factory_.live;
    }
    void set_progress_delegate(ProgressDelegate*) override {}
    void set_interrupt_delegate(InterruptDelegate*) override {}
    VG3Status size_at_level(const VG3Rect& r, int8_t l, VG3Rect& o) override { return tool->size_at_level(r, l, o); }
    VG3Status set_scene(const VG3Rect& r, int8_t l) override {
        ImageStage::set_scene(r, l);
        tool->set_strip_height(strip_height());
        return tool->set_scene(r, l);
    }
    VG3Status prepare_strips() override {
        // Passed again here so that a strip height changed after set_scene still reaches the tool.
        tool->set_strip_height(strip_height());
        return tool->prepare_strips();
    }
    bool has_more_strips() const override { return tool->has_more_strips(); }
    VG3Status decode_strip(VG3Rect& r, const uint8_t** b, uint32_t& n) override { return tool->decode_strip(r, b, n); }
    VG3Status finish() override { return tool->finish(); }
    const StageDescription& description() const override { return tool->description(); }

    bool ok = false;
    // Declared in order of dependence: implicit destruction runs backwards and frees the container
    // before the stream it reads.
    std::unique_ptr<MemoryIoStream> stream;
    std::unique_ptr<VG3Container> container;
    std::unique_ptr<VG3ImageInfo> info;
    std::unique_ptr<VG3PlanesetContext> context;
    std::unique_ptr<VG3DecoderTool> tool;

private:
    // The destructor writes to the factory's counters, so the factory must outlive its stages.
    EmbeddedTileFactory& factory_;
};

}  // namespace

// Halves level times, rounding up: 33 at level 1 is (32 >> 1) + 1 = 17, and 32 gives 16. Sizes of
// zero or less and levels of zero or less leave the value unchanged.
int32_t level_size(int64_t v, int level) {
    if (v <= 0 || level <= 0) return int32_t(v);
    return int32_t(((v - 1) >> level) + 1);
}

// Tiles take their vertical position from this one value, so they line up: a mosaic 64 rows high
// gives 63.
double mosaic_top(const MosaicLayout& m) {
    uint32_t h = 0;
    for (const TileLayout& t : m.tiles) h = std::max(h, t.y + t.h);
    return double(h) - 1;
}

vg3build::GeoForm tile_geo(const TileLayout& t, double top) {
    vg3build::GeoForm g = fixture::placed_geo(t.x, t.y, t.w, t.h, top);
    // Nodata and background travel in the geo form, so they reach the file only where the tile's
    // geo is on.
    g.nodata = t.nodata;
    g.background = t.background;
    return g;
}

std::vector<uint8_t> tile_file(const MosaicLayout& m, const TileLayout& t) {
    vg3build::FileBuilder f;
    f.add(fixture::encode_tile_packets(t.image, tile_options(m, t), 0));
    if (t.geo) f.add_geo(0, tile_geo(t, mosaic_top(m)));
    return f.bytes();
}

std::vector<uint8_t> mosaic_file(const MosaicLayout& m) {
    fixture::MosaicBuilder b;
    const double top = mosaic_top(m);
    for (size_t i = 0; i < m.tiles.size(); ++i) {
        const TileLayout& t = m.tiles[i];
        const vg3build::GeoForm g = tile_geo(t, top);
        if (t.classical) {
            // The embedded file carries its own geo whenever geo is on; mosaic_geo only decides
            // whether the mosaic repeats it.
            b.add_classical(uint32_t(i), tile_file(m, t), t.geo && t.mosaic_geo ? &g : nullptr);
        } else {
            b.add_tile(uint32_t(i), t.image, tile_options(m, t), t.geo ? &g : nullptr);
        }
    }
    return b.bytes();
}

Decoded expected_mosaic(const MosaicLayout& m, int level) {
    uint32_t w = 0, h = 0;
    for (const TileLayout& t : m.tiles) {
        w = std::max(w, t.x + t.w);
        h = std::max(h, t.y + t.h);
    }
    Decoded out;
    out.width = level_size(w, level);
    out.height = level_size(h, level);
    out.pixel_bytes = m.bands * (m.precision == 8 ? 1 : 2);
    const size_t pixel = size_t(out.pixel_bytes);
    // The first tile alone sets the canvas background, so the layout needs at least one tile.
    // Without readable values the canvas is zero.
    std::vector<uint8_t> background = record_values(m.tiles[0].background);
    background.resize(background.empty() ? 0 : pixel);
    out.bytes.resize(size_t(out.width) * out.height * pixel);
    for (size_t i = 0; i < out.bytes.size(); ++i) out.bytes[i] = background.empty() ? 0 : background[i % pixel];

    for (const TileLayout& t : m.tiles) {
        // A tile cannot be decoded beyond its coded levels, less those its region offset uses up;
        // the rest of the reduction is done by picking pixels.
        const int n = std::min<int>(level, t.levels - t.level_offset);
        // The tile's size at its level: a region's level rectangle may reach
        // a pixel beyond it.
        const VG3Rect scene{0, 0, level_size(t.w, n) - 1, level_size(t.h, n) - 1};
        const Decoded own = decode_with_tool(tile_file(m, t), int8_t(n), &scene);
        // With level 3 and two coded levels, n is 2 and f is 2. A tile 33 wide then decodes to 9
        // columns and fills 5, the last taken from column 8, so the picks stay inside the decode.
        const int f = 1 << (level - n);
        std::vector<uint8_t> transparent;
        // Nodata takes precedence over background, and with neither an all-zero pixel is
        // transparent. A record that is present but yields no values turns transparency off, so
        // the whole tile is painted.
        bool has_transparent = true;
        if (!t.nodata.empty()) {
            transparent = record_values(t.nodata);
            has_transparent = !transparent.empty();
        } else if (!t.background.empty()) {
            transparent = record_values(t.background);
            has_transparent = !transparent.empty();
        } else {
            transparent.assign(pixel, 0);
        }
        transparent.resize(pixel);
        const int32_t ox = level_size(t.x, level), oy = level_size(t.y, level);
        const int32_t tw = level_size(t.w, level), th = level_size(t.h, level);
        for (int32_t ty = 0; ty < th; ++ty)
            for (int32_t tx = 0; tx < tw; ++tx) {
                const int32_t mx = ox + tx, my = oy + ty;
                // Position and size round up separately and can overshoot: a tile at 33, 33 wide,
                // in a mosaic 66 wide reaches column 33 at level 1, where the mosaic has only
                // columns 0 to 32.
                if (mx >= out.width || my >= out.height) continue;
                const uint8_t* src = own.pixel(tx * f, ty * f);
                // All bands must match for a pixel to be skipped; what earlier tiles or the
                // background put there then stays.
                if (has_transparent && std::memcmp(src, transparent.data(), pixel) == 0) continue;
                std::memcpy(out.bytes.data() + (size_t(my) * out.width + mx) * pixel, src, pixel);
            }
    }
    return out;
}

Decoded crop(const Decoded& whole, const Region& r, uint8_t fill) {
    Decoded out;
    out.width = r.width();
    out.height = r.height();
    out.pixel_bytes = whole.pixel_bytes;
    out.bytes.assign(size_t(out.width) * out.height * out.pixel_bytes, fill);
    for (int32_t y = 0; y < out.height; ++y)
        for (int32_t x = 0; x < out.width; ++x) {
            // 64-bit sums keep region corners near the 32-bit limits from overflowing.
            const int64_t wx = int64_t(r.x0) + x, wy = int64_t(r.y0) + y;
            if (wx < 0 || wy < 0 || wx >= whole.width || wy >= whole.height) continue;
            std::memcpy(out.bytes.data() + (size_t(y) * out.width + x) * out.pixel_bytes,
                        whole.pixel(int32_t(wx), int32_t(wy)), size_t(out.pixel_bytes));
        }
    return out;
}

ImageStage* EmbeddedTileFactory::create_stage(int64_t start, int64_t end) {
    // The range is half open, with end one past the last byte.
    if (start < 0 || end < start || uint64_t(end) > file_.size()) return nullptr;
    // Counts attempts with a valid range, including those whose file then fails to open.
    ++created;
    std::unique_ptr<EmbeddedStage> s(
        new EmbeddedStage(std::vector<uint8_t>(file_.begin() + long(start), file_.begin() + long(end)), *this));
    // The caller takes ownership of the raw pointer; a stage that failed to open is destroyed
    // here.
    return s->ok ? s.release() : nullptr;
}

Decoded decode_with_stage(const std::vector<uint8_t>& file, TileStageFactory* factory,
                          const VG3Rect& scene, int8_t level, uint32_t strip_height,
                          size_t* most_active) {
    std::unique_ptr<MemoryIoStream> stream = vg3build::memory_stream(file);
    VG3Container container(stream.get());
    // EXPECT is used throughout because ASSERT needs a function returning void.
    EXPECT_EQ(VG3_OK, container.open());
    VG3ImageInfo info(&container, 0, true);
    EXPECT_EQ(VG3_OK, info.open());
    VG3CompositeStage stage(&container, &info, factory);
    Decoded out;
    EXPECT_EQ(VG3_OK, stage.initialize());
    out.width = scene.x1 - scene.x0 + 1;
    out.height = scene.y1 - scene.y0 + 1;
    out.pixel_bytes = stage.description().band_count * stage.description().bytes_per_sample;
    EXPECT_TRUE(stage.set_strip_height(strip_height));
    EXPECT_EQ(VG3_OK, stage.set_scene(scene, level));
    EXPECT_EQ(VG3_OK, stage.prepare_strips());
    size_t most = 0;
    // Strips must follow one another without gap or overlap and span the scene's full width, which
    // is what lets their bytes simply be appended.
    int64_t next_row = scene.y0;
    while (stage.has_more_strips()) {
        VG3Rect r{};
        const uint8_t* buf = nullptr;
        uint32_t bytes = 0;
        const VG3Status status = stage.decode_strip(r, &buf, bytes);
        EXPECT_EQ(VG3_OK, status);
        // Leaving at once keeps a failing stage from looping for ever on strips it never delivers.
        if (status != VG3_OK) break;
        EXPECT_EQ(next_row, r.y0);
        EXPECT_EQ(scene.x0, r.x0);
        EXPECT_EQ(scene.x1, r.x1);
        next_row = int64_t(r.y1) + 1;
        out.bytes.insert(out.bytes.end(), buf, buf + bytes);
        most = std::max(most, stage.active_tiles());
    }
    EXPECT_EQ(VG3_OK, stage.finish());
    EXPECT_EQ(0u, stage.active_tiles());
    if (most_active) *most_active = most;
    return out;
}

VG3Status run_scene(VG3CompositeStage& stage, const VG3Rect& scene, std::vector<uint8_t>& out,
                    uint64_t& most) {
    out.clear();
    // Starts from what the stage holds at rest, so a scene refused before its first strip still
    // reports a meaningful figure.
    most = stage.memory_budget().used();
    VG3Status status = stage.set_scene(scene, 0);
    if (status == VG3_OK) status = stage.prepare_strips();
    while (status == VG3_OK && stage.has_more_strips()) {
        VG3Rect r{};
        const uint8_t* buf = nullptr;
        uint32_t bytes = 0;
        status = stage.decode_strip(r, &buf, bytes);
        if (status == VG3_OK) out.insert(out.end(), buf, buf + bytes);
        most = std::max(most, stage.memory_budget().used());
    }
    // finish runs even after a refusal, so the stage can be used again; the earlier error takes
    // precedence over its result.
    const VG3Status finished = stage.finish();
    return status != VG3_OK ? status : finished;
}

VG3Status run_scene(VG3CompositeStage& stage, const VG3Rect& scene) {
    std::vector<uint8_t> out;
    uint64_t most = 0;
    return run_scene(stage, scene, out, most);
}

}  // namespace test
}  // namespace Quillmark
