// Small files that declare the largest sizes the header accepts: decodes
// that would need more than a decode's budget end in the memory allocation
// error before the memory is taken, the budget is whole again afterwards,
// and scenes at the far corners of such images decode without leaving the
// int range. This program counts every operator new, so that memory taken
// past the budgets shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "metadata_block_builder.h"
#include "shared_bytes_stream.h"
#include "qm_exception.h"
#include "qm_imageBuffer.h"
#include "qm_transformerRegistry.h"
#include "vg2_container.h"
#include "vg2_decoder.h"
#include "vg2_encoder.h"
#include "vg2_file_writer.h"
#include "vg2_memory_file.h"
#include "vg2_memory_stream.h"
#include "vg2_reader.h"
#include "vg2_blockIterator.h"
#include "vg2_tiledContainer.h"
#include "vg2_tileFactory.h"
#include "vg3_decoder.h"
#include "vg3_file_builder.h"
#include "vg3_imageStage.h"
#include "vg3_memoryBudget.h"
#include "vg3_mosaic_builder.h"
#include "vg3_reader.h"

namespace {

// Live bytes of operator new and their highest mark; a header before each
// block keeps its size.
int64_t g_live = 0;
int64_t g_peak = 0;
constexpr size_t kHeader = 16;
// What a watched budget held when the live bytes last reached their mark.
const Quillmark::MemoryBudget* g_watched = nullptr;
uint64_t g_watched_at_peak = 0;

void* counted_new(size_t size) {
    unsigned char* p = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!p) return nullptr;
    std::memcpy(p, &size, sizeof size);
    g_live += int64_t(size);
    if (g_live > g_peak) {
        g_peak = g_live;
        if (g_watched) g_watched_at_peak = g_watched->used();
    }
    return p + kHeader;
}

void counted_delete(void* q) {
    if (!q) return;
    unsigned char* p = static_cast<unsigned char*>(q) - kHeader;
    size_t size;
    std::memcpy(&size, p, sizeof size);
    g_live -= int64_t(size);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = counted_new(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = counted_new(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_new(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_new(size); }
void operator delete(void* p) noexcept { counted_delete(p); }
void operator delete[](void* p) noexcept { counted_delete(p); }
void operator delete(void* p, std::size_t) noexcept { counted_delete(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_delete(p); }

namespace Quillmark {
namespace {

constexpr int32_t kMax = 2147483647;
const std::string kAllocationError = "[4][2095]Memory allocation error.";

// The highest mark of live bytes above those live when it started.
class PeakWatch {
public:
    PeakWatch() : start_(g_live) { g_peak = g_live; }
    int64_t above_start() const { return g_peak - start_; }

private:
    int64_t start_;
};

struct Outcome {
    std::string error;           // empty when the decode succeeded
    std::vector<float> samples;  // the scene's rows, when it did
    int64_t peak = 0;            // heap taken during the decode
    uint64_t used_after = 0;     // the decoder's budget after end
};

void decode_into(Outcome& out, const std::vector<uint8_t>& file, int32_t level, const Region& scene, uint64_t limit,
                 int32_t strip, MemoryModel model, bool strip_only);

// Decodes the scene at the level, the decoder's budget lowered to limit
// (0 keeps it), in strips of the given height (0: one strip). The buffer
// holds grey floats, or the image's own space when it can convert it. With
// strip_only the scene is decoded as one strip into a buffer of one pixel,
// for scenes wider than any buffer.
Outcome decode(const std::vector<uint8_t>& file, int32_t level, const Region& scene, uint64_t limit = 0,
               int32_t strip = 0, MemoryModel model = 0, bool strip_only = false) {
    Outcome out;
    try {
        decode_into(out, file, level, scene, limit, strip, model, strip_only);
    } catch (const Exception& e) {
        out.error = std::string("outside the decode: ") + e.message();
    }
    return out;
}

void decode_into(Outcome& out, const std::vector<uint8_t>& file, int32_t level, const Region& scene, uint64_t limit,
                 int32_t strip, MemoryModel model, bool strip_only) {
    register_transformers();
    VG2MemoryFile memory(file);
    VG2Reader reader(memory.stream(), model);
    VG2Decoder decoder(reader);
    if (limit) decoder.memory_budget().set_limit(limit);
    decoder.set_level(level);
    decoder.set_region(scene);
    const int32_t bands = reader.band_count();
    const PixelProperties format(0, bands == 1 || bands == 3 ? reader.color_space() : ColorSpace(COLOR_SPACE_GRAYSCALE, 1),
                                 SAMPLE_FLOAT32);
    ImageBuffer buffer(format);
    const int32_t w = strip_only ? 1 : int32_t(int64_t(scene.x1) - scene.x0 + 1);
    const int32_t h = strip_only ? 1 : int32_t(int64_t(scene.y1) - scene.y0 + 1);
    buffer.set_region(Region::make(0, 0, 0, w - 1, h - 1, 0));
    buffer.set_strip_height(strip);
    buffer.begin_decode();
    decoder.begin();
    {
        PeakWatch watch;
        try {
            if (strip_only) {
                decoder.level_region();
                decoder.decode_strip(decoder.level_region_rect(), Region(), buffer, Point());
            } else {
                decoder.decode(buffer);
            }
        } catch (const Exception& e) {
            out.error = e.message();
        }
        out.peak = watch.above_start();
    }
    decoder.end();
    buffer.end_decode();
    out.used_after = decoder.memory_budget().used();
    if (out.error.empty()) {
        const size_t row = size_t(w) * size_t(format.samples_per_pixel());
        for (int32_t y = 0; y < h; ++y) {
            const float* p = reinterpret_cast<const float*>(buffer.pixel_address(0, y));
            out.samples.insert(out.samples.end(), p, p + row);
        }
    }
}

std::vector<uint8_t> sparse(int32_t bands, int32_t levels, int32_t width, int32_t height, bool far = false) {
    vg2write::File f = vg2write::sparse_file(bands, levels, width, height, 40, 16, far);
    if (bands != 1 && bands != 3 && bands != 4) {
        // A colour space of any band count.
        f.with_metadata = true;
        f.metadata = MetadataBlockBuilder().add_uint32("IMAGE::COLOR_SCHEME", {99}).add_end().bytes();
    }
    return vg2write::write_file(f);
}

// Each of these files is a few kilobytes and declares an image whose decode
// of the scene needs more than the limit: the decode ends in the memory
// allocation error, takes no more than the limit and a little besides, and
// leaves the budget whole.
TEST(VG2HostileSizes, DecodesPastTheBudgetEndInTheAllocationErrorBeforeTakingTheMemory) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        int32_t level;
        Region scene;
        uint64_t limit;  // 0: the default budget
        bool strip_only;
    };
    const Case cases[] = {
        // One row of the full width: a single tree node of 8 GiB.
        {"widest row", sparse(1, 2, kMax, kMax), 0, Region::make(0, 0, 0, kMax - 1, 0, 0), 0, true},
        {"widest row, far corner", sparse(3, 4, kMax, kMax, true), 1,
         Region::make(0, kMax / 4, 0, kMax / 2, kMax / 4, 0), 0, true},
        // A 100 000 x 1 scene: its leaves hold five rows each.
        {"long thin scene", sparse(1, 5, kMax, 64), 0, Region::make(0, 1, 0, 99999, 1, 0), 4u << 20, false},
        {"long thin scene at a coarser level", sparse(3, 6, kMax, kMax, true), 2,
         Region::make(0, 7, 0, 99999, 7, 0), 4u << 20, false},
        // Many bands over a small scene.
        {"many bands", sparse(VG2_MAX_BANDS, 2, 5000, 40), 0, Region::make(0, 0, 0, 3999, 0, 0), 8u << 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.file.size(), size_t(1) << 20);
        const Outcome out = decode(c.file, c.level, c.scene, c.limit, 0, 0, c.strip_only);
        EXPECT_EQ(kAllocationError, out.error);
        const int64_t limit = int64_t(c.limit ? c.limit : MEMORY_BUDGET);
        EXPECT_LT(out.peak, limit + (int64_t(1) << 20));
        EXPECT_EQ(0u, out.used_after);
    }
}

// The same scenes within the budget decode as before: the budget changes
// nothing but where a decode stops.
TEST(VG2HostileSizes, ScenesWithinTheBudgetDecodeAsWithoutIt) {
    const std::vector<uint8_t> file = sparse(1, 5, kMax, 64);
    const Region scene = Region::make(0, 1, 0, 99999, 1, 0);
    const Outcome whole = decode(file, 0, scene);
    ASSERT_EQ("", whole.error);
    EXPECT_EQ(0u, whole.used_after);
    // Roomy enough for this decode alone.
    const Outcome tight = decode(file, 0, scene, 24u << 20);
    ASSERT_EQ("", tight.error);
    EXPECT_EQ(whole.samples, tight.samples);
    EXPECT_LT(whole.peak, int64_t(24) << 20);
}

// Scenes at the far corners of the largest images, partly outside them, or
// at enlargements up to the largest size: nothing leaves the int range, and
// every strip height gives the samples of one strip.
TEST(VG2HostileSizes, FarCornersOfTheLargestImagesDecodeAlikeInEveryStripHeight) {
    const int32_t kMin = -kMax - 1;
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        int32_t level;
        Region scene;
    };
    const int32_t w3 = 268435456;  // kMax at level 3
    const Case cases[] = {
        {"last pixels", sparse(1, 3, kMax, kMax, true), 0, Region::make(kMax - 40, kMax - 30, 0, kMax - 1, kMax - 1, 0)},
        {"past the last pixel", sparse(3, 3, kMax, kMax, true), 0, Region::make(kMax - 20, kMax - 12, 0, kMax, kMax, 0)},
        {"last pixels of the coarsest level", sparse(1, 3, kMax, kMax, true), 3,
         Region::make(w3 - 30, w3 - 25, 0, w3 + 5, w3 + 2, 0)},
        {"first pixels", sparse(1, 3, kMax, kMax, false), 0, Region::make(-9, -9, 0, 20, 11, 0)},
        {"before the first pixel", sparse(1, 3, kMax, kMax, false), 0, Region::make(kMin, kMin, 0, kMin + 9, kMin + 5, 0)},
        {"largest enlargement", sparse(1, 3, kMax >> 1, 1 << 28, true), -1,
         Region::make(kMax - 30, (1 << 29) - 20, 0, kMax, (1 << 29) + 3, 0)},
        {"deepest enlargement", sparse(1, 0, 1, 1), -30, Region::make((1 << 30) - 12, (1 << 30) - 3, 0, (1 << 30) + 5, (1 << 30) + 2, 0)},
        {"enlarged levels", sparse(1, 2, 5, 4), -28, Region::make(5 * (1 << 28) - 9, (1 << 30) - 4, 0, 5 * (1 << 28) + 3, (1 << 30) + 3, 0)},
        {"every level", sparse(1, 31, kMax, kMax, true), 29, Region::make(0, 0, 0, 5, 5, 0)},
        {"the single pixel of the last level", sparse(3, 31, kMax, kMax), 31, Region::make(-3, -3, 0, 3, 3, 0)},
        {"far corner of a deep level", sparse(1, 31, kMax, kMax, true), 20,
         Region::make(2048 - 15, 2048 - 9, 0, 2100, 2100, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome whole = decode(c.file, c.level, c.scene);
        ASSERT_EQ("", whole.error);
        for (int32_t strip : {1, 3, 7}) {
            const Outcome strips = decode(c.file, c.level, c.scene, 0, strip);
            ASSERT_EQ("", strips.error) << strip;
            EXPECT_EQ(whole.samples, strips.samples) << strip;
        }
    }
}

// With the cache flag every block read stays, and a block costs a coded
// band object for each band, present or not: blocks of many empty bands
// cost some twenty times their header. The container's own budget ends the
// reading; the limit holds all it keeps.
TEST(VG2HostileSizes, CachedBlocksCountAgainstTheContainersBudget) {
    vg2write::File f;
    f.bands = 256;
    f.width = 2000;
    f.height = 1;
    vg2write::Entry entry;
    for (int32_t x = 0; x < 2000; ++x) {
        vg2write::Block block;
        block.x0 = block.x1 = x;
        block.bands.resize(size_t(f.bands));
        for (vg2write::Band& band : block.bands) band.present = false;
        entry.blocks.push_back(block);
    }
    f.entries.push_back(entry);
    const std::vector<uint8_t> bytes = vg2write::write_file(f);
    for (bool cache : {false, true}) {
        SCOPED_TRACE(cache);
        VG2TiledContainer container(new VG2MemoryStream(bytes), true, false, cache);
        container.memory_budget().set_limit(container.memory_budget().used() + (4u << 20));
        container.begin_access();
        std::string error;
        int32_t loaded = 0;
        try {
            for (SharedPtr<VG2BlockIterator> it = container.create_block_iterator(0, Region::make(0, 0, 0, 1999, 0, 0));
                 it->current(); it->next())
                ++loaded;
        } catch (const Exception& e) {
            error = e.message();
        }
        container.end_access();
        EXPECT_LE(container.memory_budget().used(), container.memory_budget().limit());
        if (cache) {
            EXPECT_EQ(kAllocationError, error);
            EXPECT_LT(loaded, 2000);
        } else {
            EXPECT_EQ("", error);
            EXPECT_EQ(2000, loaded);
        }
    }
}


// A mosaic's tile stage over an embedded file holds its reader, the
// decoder's copy of the container, their streams, blocks and metadata: a
// few kilobytes for the smallest file. What its share of the mosaic's
// budget counts must cover that heap, or a mosaic of many tiny embedded
// files holds gigabytes its budget never sees.
TEST(VG2HostileSizes, EmbeddedTileStagesCountTheHeapTheyHold) {
    register_transformers();
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        int32_t width, height;
    };
    std::vector<Case> cases;
    {
        vg2write::File tiny;  // 1 x 1, one entry without blocks
        tiny.bands = 3;
        tiny.entries.resize(1);
        cases.push_back({"tiny", vg2write::write_file(tiny), 1, 1});
    }
    {
        vg2enc::EncoderOptions o;
        o.levels = 3;
        o.block_widths = {16};
        o.block_heights = {16};
        o.subblock_width = 8;
        o.subblock_height = 8;
        cases.push_back({"blocks", vg2enc::encode(vg2enc::make_test_image(64, 48, 3, 5), o).file, 64, 48});
        // One large segment a band: the read buffer grows to hold it.
        o.levels = 1;
        o.block_widths = {256};
        o.block_heights = {256};
        o.subblock_width = 256;
        o.subblock_height = 256;
        cases.push_back({"segments", vg2enc::encode(vg2enc::make_test_image(256, 32, 1, 6), o).file, 256, 32});
    }
    {
        vg2write::File tagged;
        tagged.entries.resize(1);
        tagged.with_metadata = true;
        tagged.metadata = MetadataBlockBuilder()
                              .add_uint8("IMAGE::NO_DITHER", {1})
                              .add_uint8("IMAGE::NOTES", std::vector<uint8_t>(600, 7))
                              .add_strings("IMAGE::NAMES", std::vector<std::string>(40, ""))
                              .add_end()
                              .bytes();
        cases.push_back({"metadata", vg2write::write_file(tagged), 1, 1});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::SharedBytesStream parent(c.file);
        VG2TileFactory factory(&parent);
        const int64_t before = g_live;
        std::unique_ptr<ImageStage> stage(factory.create_stage(0, int64_t(c.file.size())));
        ASSERT_TRUE(stage);
        const int64_t held = g_live - before;
        MemoryBudget budget;
        ASSERT_EQ(VG3_OK, stage->share_memory_budget(&budget));
        EXPECT_GE(int64_t(budget.used()), held);
        // Bounded, not guessed wildly: the metadata counts every value
        // byte as a value of its own, the rest comes close.
        EXPECT_LT(int64_t(budget.used()), 3 * held);
        // A decoded strip leaves the decoder's container its read buffer
        // and block, counted from then on too.
        ASSERT_EQ(VG3_OK, stage->set_scene(VG3Rect{0, 0, c.width - 1, c.height - 1}, 0));
        ASSERT_EQ(VG3_OK, stage->prepare_strips());
        VG3Rect r{};
        const uint8_t* rows = nullptr;
        uint32_t n = 0;
        try {
            ASSERT_EQ(VG3_OK, stage->decode_strip(r, &rows, n));
        } catch (const Exception& e) {
            FAIL() << e.message();
        }
        EXPECT_GE(int64_t(budget.used()), g_live - before);
        ASSERT_EQ(VG3_OK, stage->finish());
    }
}

// A mosaic of a row of tiny embedded files: what its decoder takes from
// the heap, once open and at the peak of a decode across every tile,
// stays within what its budget counts.
TEST(VG2HostileSizes, MosaicsOfTinyEmbeddedFilesHoldNoMoreThanTheirBudgetCounts) {
    register_transformers();
    constexpr uint32_t kTiles = 400;
    fixture::SharedBytesStream stream(fixture::tiny_vg2_row_mosaic(kTiles));
    VG3Reader reader(&stream);
    const int64_t before = g_live;
    std::unique_ptr<ImageDecoder> decoder(reader.create_decoder());
    VG3Decoder& vg3 = dynamic_cast<VG3Decoder&>(*decoder);
    MemoryBudget& budget = vg3.memory_budget();
    EXPECT_LE(g_live - before, int64_t(budget.used()));

    const Dimension size(int32_t(kTiles) + 16, 16);
    ImageBuffer buffer(vg3.output_format());
    buffer.set_region(Region(size));
    buffer.begin_decode();
    const uint64_t counted = budget.used();
    g_watched = &budget;
    g_watched_at_peak = counted;
    PeakWatch peak;
    decoder->set_level(0);
    decoder->set_region(Region(size));
    decoder->begin();
    decoder->decode(buffer);
    decoder->end();
    g_watched = nullptr;
    buffer.end_decode();
    // Every tile is open at once while the strip is read.
    EXPECT_GT(peak.above_start(), int64_t(kTiles) * 1000);
    EXPECT_LE(peak.above_start(), int64_t(g_watched_at_peak - counted));
}

}  // namespace
}  // namespace Quillmark
