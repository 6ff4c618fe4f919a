// Small files that declare the largest sizes the header accepts, decoded at
// their far corners, and scenes at the corners of 32-bit coordinates.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "WaveletLevel.h"
#include "WaveletSynthesis.h"
#include "qm_MemoryIoStream.h"
#include "vg3_container.h"
#include "vg3_decoderTool.h"
#include "vg3_file_builder.h"
#include "vg3_imageInfo.h"
#include "vg3_imageInfoRecord.h"
#include "vg3_planesetContext.h"
#include "vg3_sparse_tile.h"
#include "vg3_tile_encoder.h"

using namespace Quillmark;

namespace {

struct Tile {
    std::unique_ptr<MemoryIoStream> stream;
    std::unique_ptr<VG3Container> container;
    std::unique_ptr<VG3ImageInfo> info;
    std::unique_ptr<VG3PlanesetContext> context;
    std::unique_ptr<VG3DecoderTool> tool;

    explicit Tile(const std::vector<uint8_t>& file) {
        stream = vg3build::memory_stream(file);
        container.reset(new VG3Container(stream.get()));
        EXPECT_EQ(VG3_OK, container->open());
        info.reset(new VG3ImageInfo(container.get(), 0, false));
        EXPECT_EQ(VG3_OK, info->open());
        context.reset(new VG3PlanesetContext(info.get()));
        EXPECT_EQ(VG3_OK, context->initialize());
        tool.reset(new VG3DecoderTool(context.get()));
        EXPECT_EQ(VG3_OK, tool->initialize());
    }

    VG3Status decode(const VG3Rect& scene, int8_t level, std::vector<uint8_t>& out,
                     VG3Rect* window = nullptr);
};

// 8-bit samples of the scene, rows in order; the decode window too.
VG3Status decode_scene(VG3DecoderTool& tool, const VG3Rect& scene, int8_t level,
                       std::vector<uint8_t>& out, VG3Rect* window = nullptr) {
    out.clear();
    VG3Status st = tool.set_scene(scene, level);
    if (st == VG3_OK) st = tool.prepare_strips();
    if (st != VG3_OK) return st;
    if (window) *window = tool.decode_window();
    while (tool.has_more_strips()) {
        VG3Rect r{};
        const uint8_t* buf = nullptr;
        uint32_t bytes = 0;
        st = tool.decode_strip(r, &buf, bytes);
        if (st != VG3_OK) return st;
        out.insert(out.end(), buf, buf + bytes);
    }
    return tool.finish();
}

VG3Status Tile::decode(const VG3Rect& scene, int8_t level, std::vector<uint8_t>& out,
                       VG3Rect* window) {
    return decode_scene(*tool, scene, level, out, window);
}

std::vector<fixture::CoefficientPlane> flat_image(uint32_t w, uint32_t h, int32_t value) {
    fixture::CoefficientPlane p(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) p.at(x, y) = value;
    return {p};
}

}  // namespace

TEST(HostileSizes, MirrorPositionsOfLevelsWiderThanThirtyBits) {
    struct Case {
        int32_t p, n, want;
    };
    const int32_t wide = (1 << 30) + 2;
    const int32_t widest = int32_t(WAVELET_MAX_SIZE);
    const Case cases[] = {{-1, wide, 1},          {wide, wide, wide - 2},  {wide + 1, wide, wide - 3},
                          {-2, widest, 2},        {widest, widest, widest - 2},
                          {widest + 1, widest, widest - 3}, {5, 3, 1}, {-1, 2, 1}};
    for (const Case& c : cases) EXPECT_EQ(c.want, mirror_position(c.p, c.n)) << c.p << " " << c.n;
}

TEST(HostileSizes, WideTileDecodesAtItsEdges) {
    // One level 1 610 612 800 wide: the finest level's mirror period passes
    // 31 bits. A tile without data decodes as 128.
    fixture::SparseTileOptions o;
    o.width = 1610612800u;
    o.height = 64;
    o.levels = 1;
    o.subblock = 16384;
    const std::vector<uint8_t> file = fixture::sparse_tile_file(o);
    EXPECT_LT(file.size(), 200u);
    Tile tile(file);
    const int32_t w = int32_t(o.width);
    const VG3Rect scenes[] = {{w - 16, 56, w - 1, 63}, {w - 3, 0, w + 100, 5}, {0, 0, 5, 5},
                              {w / 2 - 3, 30, w / 2 + 2, 33}};
    for (const VG3Rect& s : scenes) {
        std::vector<uint8_t> out;
        VG3Rect window{};
        ASSERT_EQ(VG3_OK, tile.decode(s, 0, out, &window)) << s.x0;
        EXPECT_EQ(size_t(int64_t(window.x1) - window.x0 + 1) * size_t(window.y1 - window.y0 + 1),
                  out.size());
        EXPECT_EQ(std::vector<uint8_t>(out.size(), 128), out) << s.x0;
    }
}

TEST(HostileSizes, MagnifiedValidFileDecodesAtItsFarCorner) {
    // 120 x 90 magnified to level -24 is 2 013 265 920 wide; a flat image
    // stays flat at every magnification.
    fixture::TileFileOptions opt;
    opt.coding.levels = 2;
    opt.coding.subblock_size = 32;
    opt.color_space = 1;
    Tile tile(fixture::encode_tile_file(flat_image(120, 90, 77), opt));
    const int32_t w = int32_t(120u << 24), h = int32_t(90u << 24);
    const VG3Rect scenes[] = {{w - 20, h - 9, w - 1, h - 1}, {0, 0, 3, 3}, {w - 1, 0, w - 1, 2}};
    for (const VG3Rect& s : scenes) {
        std::vector<uint8_t> out;
        ASSERT_EQ(VG3_OK, tile.decode(s, -24, out)) << s.x0;
        EXPECT_EQ(size_t(s.x1 - s.x0 + 1) * size_t(s.y1 - s.y0 + 1), out.size());
        EXPECT_EQ(std::vector<uint8_t>(out.size(), 77), out);
    }
}

TEST(HostileSizes, LastBlockRowOfASubbandNearThirtyOneBitsDecodes) {
    // Subblock size 65535 and a subband 2 147 483 000 rows high: the last
    // block row starts at 2 147 450 880 and its nominal end passes 2^31.
    fixture::SparseTileOptions o;
    o.width = 3;
    o.height = 2147483000u;
    o.levels = 0;
    o.subblock = 65535;
    Tile tile(fixture::sparse_tile_file(o));
    const int32_t h = int32_t(o.height);
    for (const VG3Rect& s : {VG3Rect{0, h - 4, 2, h - 1}, VG3Rect{0, 2147450879, 2, 2147450881}}) {
        std::vector<uint8_t> out;
        ASSERT_EQ(VG3_OK, tile.decode(s, 0, out)) << s.y0;
        EXPECT_EQ(std::vector<uint8_t>(size_t(3) * (s.y1 - s.y0 + 1), 128), out);
    }
}

TEST(HostileSizes, LargestDeclaredTileEndsCleanlyAtEveryCorner) {
    // 2^31 - 1 on both sides needs subblocks of 32769 or more: the corners
    // either decode or are refused with a status, never a fault.
    fixture::SparseTileOptions o;
    o.width = o.height = 0x7FFFFFFFu;
    o.levels = 4;
    o.subblock = 65535;
    Tile tile(fixture::sparse_tile_file(o));
    for (int8_t level : {int8_t(0), int8_t(1), int8_t(4)}) {
        const int32_t side = int32_t(((0x7FFFFFFFu - 1) >> level) + 1);
        for (const VG3Rect& s : {VG3Rect{side - 4, side - 4, side - 1, side - 1},
                                 VG3Rect{0, side - 2, 1, side - 1}, VG3Rect{0, 0, 3, 3}}) {
            std::vector<uint8_t> out;
            const VG3Status st = tile.decode(s, level, out);
            EXPECT_TRUE(st == VG3_OK || st == VG3_OUT_OF_MEMORY || st == VG3_INVALID_ARGUMENT ||
                        st == VG3_NOT_SUPPORTED)
                << int(level) << " " << st;
            if (st == VG3_OK) {
                EXPECT_EQ(std::vector<uint8_t>(out.size(), 128), out);
            }
        }
    }
}

TEST(HostileSizes, ScenesAtTheCornersOfThirtyTwoBitsDecodeTheirCrop) {
    fixture::TileFileOptions opt;
    opt.coding.levels = 2;
    opt.coding.subblock_size = 16;
    opt.color_space = 1;
    std::vector<fixture::CoefficientPlane> img(1, fixture::CoefficientPlane(40, 30));
    for (uint32_t y = 0; y < 30; ++y)
        for (uint32_t x = 0; x < 40; ++x) img[0].at(x, y) = int32_t((x * 7 + y * 3) % 256);
    Tile tile(fixture::encode_tile_file(img, opt));
    std::vector<uint8_t> whole;
    ASSERT_EQ(VG3_OK, tile.decode(VG3Rect{0, 0, 39, 29}, 0, whole));
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) ASSERT_EQ(img[0].at(uint32_t(x), uint32_t(y)), whole[size_t(y) * 40 + x]);

    std::vector<uint8_t> out;
    ASSERT_EQ(VG3_OK, tile.decode(VG3Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 0, out));
    EXPECT_EQ(whole, out);
    VG3Rect window{};
    ASSERT_EQ(VG3_OK, tile.decode(VG3Rect{INT32_MIN, INT32_MIN, 3, 1}, 0, out, &window));
    EXPECT_EQ((VG3Rect{0, 0, 3, 1}), window);
    EXPECT_EQ(std::vector<uint8_t>({whole[0], whole[1], whole[2], whole[3], whole[40], whole[41],
                                    whole[42], whole[43]}),
              out);
    ASSERT_EQ(VG3_OK, tile.decode(VG3Rect{38, 28, INT32_MAX, INT32_MAX}, 0, out));
    EXPECT_EQ(std::vector<uint8_t>({whole[29 * 40 - 2], whole[29 * 40 - 1], whole[30 * 40 - 2],
                                    whole[30 * 40 - 1]}),
              out);
    EXPECT_EQ(VG3_INVALID_ARGUMENT, tile.tool->set_scene(VG3Rect{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, 0));
    EXPECT_EQ(VG3_INVALID_ARGUMENT, tile.tool->set_scene(VG3Rect{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}, 0));
}

TEST(HostileSizes, DecodeBuffersCountAgainstTheToolsBudget) {
    fixture::SparseTileOptions o;
    o.width = 1610612800u;
    o.height = 64;
    o.levels = 3;
    o.subblock = 16384;
    Tile tile(fixture::sparse_tile_file(o));
    const VG3Rect wide{1000000, 10, 1000000 + 99999, 13};
    MemoryBudget& budget = tile.tool->memory_budget();
    EXPECT_EQ(VG3_MEMORY_BUDGET, budget.limit());
    // Lines of three levels, band rows and strip rows of a 100 000-wide
    // window need more than 2 MB: refused before they are allocated, and
    // nothing stays counted.
    budget.set_limit(2u << 20);
    std::vector<uint8_t> out;
    EXPECT_EQ(VG3_OUT_OF_MEMORY, tile.decode(wide, 0, out));
    EXPECT_FALSE(tile.tool->has_more_strips());
    EXPECT_EQ(0u, budget.used());
    // Within the budget the same scene decodes as before.
    budget.set_limit(VG3_MEMORY_BUDGET);
    ASSERT_EQ(VG3_OK, tile.decode(wide, 0, out));
    EXPECT_EQ(std::vector<uint8_t>(size_t(100000) * 4, 128), out);
    // Finishing gives back the scene's buffers; the block cache stays.
    const uint64_t cached = budget.used();
    ASSERT_EQ(VG3_OK, tile.decode(wide, 0, out));
    EXPECT_EQ(cached, budget.used());
}

TEST(HostileSizes, BlockCacheAndSubblockTemporariesCountAgainstTheBudget) {
    // 2048-row subblocks: each subband's block row of even a one-row scene
    // holds 2048 rows of the window's columns.
    fixture::SparseTileOptions o;
    o.width = 100000000u;
    o.height = 8192;
    o.levels = 2;
    o.subblock = 2048;
    Tile tile(fixture::sparse_tile_file(o));
    const VG3Rect row{50000000, 100, 50000000 + 1023, 100};
    MemoryBudget& budget = tile.tool->memory_budget();
    budget.set_limit(16u << 20);
    std::vector<uint8_t> out;
    EXPECT_EQ(VG3_OUT_OF_MEMORY, tile.decode(row, 0, out));
    EXPECT_LE(budget.used(), 16u << 20);
    budget.set_limit(VG3_MEMORY_BUDGET);
    ASSERT_EQ(VG3_OK, tile.decode(row, 0, out));
    EXPECT_EQ(std::vector<uint8_t>(1024, 128), out);
    // The cache keeps its blocks for the next scene, and they stay counted.
    EXPECT_GT(budget.used(), 16u << 20);
}

TEST(HostileSizes, ToolsOfOneDecodeCanShareABudget) {
    fixture::SparseTileOptions o;
    o.width = 100000000u;
    o.height = 8192;
    o.levels = 2;
    o.subblock = 2048;
    Tile tile(fixture::sparse_tile_file(o));
    MemoryBudget shared;
    VG3DecoderTool a(tile.context.get()), b(tile.context.get());
    ASSERT_EQ(VG3_OK, a.share_memory_budget(&shared));
    ASSERT_EQ(VG3_OK, b.share_memory_budget(&shared));
    ASSERT_EQ(VG3_OK, a.initialize());
    ASSERT_EQ(VG3_OK, b.initialize());
    EXPECT_EQ(VG3_INVALID_STATE, a.share_memory_budget(&shared));
    EXPECT_EQ(&shared, &b.memory_budget());
    const VG3Rect row{1000, 100, 1000 + 511, 100};
    std::vector<uint8_t> out;
    ASSERT_EQ(VG3_OK, decode_scene(a, row, 0, out));
    const uint64_t one = shared.used();
    ASSERT_GT(one, 0u);
    // Room for one and a half such decodes: the second tool's is refused.
    shared.set_limit(one + one / 2);
    EXPECT_EQ(VG3_OUT_OF_MEMORY, decode_scene(b, row, 0, out));
    EXPECT_LE(shared.used(), one + one / 2);
}

namespace {

class CountingInterrupt : public InterruptDelegate {
public:
    explicit CountingInterrupt(int stop_at) : stop_at_(stop_at) {}
    VG3Status check_interrupt() override { return ++calls == stop_at_ ? VG3_INTERRUPTED : VG3_OK; }
    int calls = 0;

private:
    int stop_at_;
};

}  // namespace

TEST(HostileSizes, LargeSubblocksAskTheInterruptAfterEveryPass) {
    // One level of 256 x 256 subblocks: five subblocks of 65 536
    // coefficients, each with several coded planes.
    fixture::TileFileOptions opt;
    opt.coding.levels = 1;
    opt.coding.subblock_size = 256;
    opt.color_space = 1;
    std::vector<fixture::CoefficientPlane> img(1, fixture::CoefficientPlane(512, 512));
    uint32_t state = 7;
    for (uint32_t y = 0; y < 512; ++y)
        for (uint32_t x = 0; x < 512; ++x) {
            state = state * 1103515245u + 12345u;
            img[0].at(x, y) = int32_t((state >> 16) & 255);
        }
    const std::vector<uint8_t> file = fixture::encode_tile_file(img, opt);
    std::vector<uint8_t> out;
    {
        Tile tile(file);
        CountingInterrupt never(-1);
        tile.tool->set_interrupt_delegate(&never);
        ASSERT_EQ(VG3_OK, tile.decode(VG3Rect{0, 0, 511, 511}, 0, out));
        // Once per subblock and once per coded pass of each.
        EXPECT_GE(never.calls, 5 + 5 * 6) << never.calls;
    }
    Tile tile(file);
    CountingInterrupt stop(3);
    tile.tool->set_interrupt_delegate(&stop);
    EXPECT_EQ(VG3_INTERRUPTED, tile.decode(VG3Rect{0, 0, 511, 511}, 0, out));
    // The decode ends at the ask that said stop.
    EXPECT_EQ(3, stop.calls);
}

TEST(HostileSizes, PassWorkOutOfProportionToTheRecordsIsRefused) {
    // 1-byte records for planes 1 .. 12 of the subblock at the origin of
    // each subband: read as if followed by 1-bits, they make most of the
    // 65 536 cells of each significant and refine them, far more work than
    // 12 bytes of real data ask for. A 1-pixel scene decodes all four.
    fixture::SparseTileOptions o;
    o.width = o.height = 512;
    o.levels = 1;
    o.subblock = 256;
    o.planes = 32;
    for (uint8_t s = 0; s < 4; ++s)
        for (uint8_t p = 1; p <= 12; ++p) {
            fixture::SparseRecord r;
            r.key = SubblockKey{0, 0, s, p};
            r.payload = {0x00};
            o.records.push_back(r);
        }
    const std::vector<uint8_t> file = fixture::sparse_tile_file(o);
    const VG3Rect pixel{0, 0, 0, 0};
    std::vector<uint8_t> out;
    uint64_t spent = 0;
    {
        // Within the allowance of every decode.
        Tile tile(file);
        ASSERT_EQ(VG3_OK, tile.decode(pixel, 0, out));
        const VG3WorkBudget& work = tile.tool->work_budget();
        EXPECT_EQ(4u * 12u * VG3_WORK_PER_RECORD_BYTE, work.credit());
        spent = work.spent();
        EXPECT_GT(spent, 4u * 65536u * 12u / 2);
    }
    const uint64_t need = spent - 4u * 12u * VG3_WORK_PER_RECORD_BYTE;
    {
        // Half the allowance it needs: refused.
        Tile tile(file);
        VG3WorkBudget& work = tile.tool->work_budget();
        work.set_allowance(need / 2);
        EXPECT_EQ(VG3_NOT_SUPPORTED, tile.decode(pixel, 0, out));
        EXPECT_FALSE(tile.tool->has_more_strips());
        EXPECT_LT(work.spent(), spent);
    }
    // Each scene begins afresh: one that fits fits as often as it is asked.
    Tile tile(file);
    VG3WorkBudget& work = tile.tool->work_budget();
    work.set_allowance(need);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(VG3_OK, tile.decode(pixel, 0, out));
        EXPECT_LE(work.spent(), spent);
    }
}
