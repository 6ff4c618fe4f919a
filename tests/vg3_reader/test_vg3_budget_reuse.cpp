// One decoder decodes many scenes: what a decode counts on the decoder's
// budget is given back, so that a budget just above one decode's need keeps
// serving decodes, refused or not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mosaic_fixture.h"
#include "budget_probe.h"
#include "qm_exception.h"
#include "reader_fixture.h"
#include "vg3_decoder.h"
#include "vg3_memoryBudget.h"
#include "vg3_tile_encoder.h"

using namespace Quillmark;
using namespace Quillmark::test;

namespace {

struct Scene {
    int level;
    Region region;
    int strip;
};

// Decodes every scene through the decoder; the message of the first
// refusal, empty when all decoded.
std::string run(VG3Decoder& decoder, const std::vector<Scene>& scenes) {
    try {
        for (const Scene& s : scenes) decode_with_decoder(decoder, s.level, s.region, s.strip);
    } catch (const Exception& e) {
        return e.message();
    }
    return "";
}

// The least limit (above what the decoder holds at rest) under which the
// scenes decode.
uint64_t least_limit(VG3Decoder& decoder, const std::vector<Scene>& scenes) {
    return test::least_limit(decoder.memory_budget(), [&] { return run(decoder, scenes).empty(); });
}

void expect_no_creep(VG3Decoder& decoder, const std::vector<Scene>& scenes, int rounds) {
    MemoryBudget& budget = decoder.memory_budget();
    ASSERT_EQ("", run(decoder, scenes));
    const uint64_t rest = budget.used();
    const uint64_t need = least_limit(decoder, scenes);
    ASSERT_GT(need, rest);
    ASSERT_EQ("", run(decoder, scenes));
    const uint64_t settled = budget.used();
    for (int i = 0; i < rounds; ++i) {
        SCOPED_TRACE(i);
        budget.set_limit(need);
        ASSERT_EQ("", run(decoder, scenes));
        ASSERT_EQ(settled, budget.used());
        // A refused decode keeps no more than the next decode gives back.
        budget.set_limit(need - 1);
        ASSERT_EQ("[4][2095]Memory allocation error.", run(decoder, scenes));
        // An interrupted decode keeps what the next full one gives back (the
        // block cache of its scene may need more than the limit meanwhile).
        budget.set_limit(VG3_MEMORY_BUDGET);
        set_stop(decoder, i % 4);
        run(decoder, scenes);
        set_stop(decoder, -1);
        ASSERT_EQ("", run(decoder, scenes));
        ASSERT_EQ(settled, budget.used());
    }
    budget.set_limit(VG3_MEMORY_BUDGET);
}

}  // namespace

TEST(VG3BudgetReuse, SingleTileDecodersKeepServingScenesAtTheLeastLimit) {
    struct Case {
        uint32_t w, h;
        uint8_t levels;
        uint16_t subblock;
        std::vector<Scene> scenes;
    };
    const std::vector<Case> cases = {
        // Levels and windows across many subblocks.
        {150, 130, 3, 32,
         {{0, Region(Dimension(150, 130)), 128}, {1, Region(3, 5, 0, 60, 50, 0), 7},
          {0, Region(100, 0, 0, 149, 129, 0), 16}, {2, Region(Dimension(38, 33)), 1}}},
        // One subblock: every scene starts where the last one ended, and
        // its records are handed out again.
        {64, 64, 0, 64, {{0, Region(0, 0, 0, 10, 10, 0), 16}, {0, Region(0, 0, 0, 11, 10, 0), 16}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        fixture::TileFileOptions o;
        o.coding.levels = c.levels;
        o.coding.subblock_size = c.subblock;
        o.color_space = 10;
        OpenReader open(fixture::encode_tile_file(fixture::sample_image(c.w, c.h, 3, 255, 7), o));
        std::unique_ptr<ImageDecoder> decoder(open.reader->create_decoder());
        expect_no_creep(dynamic_cast<VG3Decoder&>(*decoder), c.scenes, 5);
    }
}

TEST(VG3BudgetReuse, MosaicDecodersKeepServingWindowsWalkedAcrossTheTiles) {
    MosaicLayout m;
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 3; ++c) {
            TileLayout t;
            t.x = c * 32;
            t.y = r * 32;
            t.image = fixture::sample_image(32, 32, 3, 255, r * 3 + c + 1);
            m.tiles.push_back(t);
        }
    OpenReader open(mosaic_file(m));
    std::unique_ptr<ImageDecoder> decoder(open.reader->create_decoder());
    std::vector<Scene> scenes;
    for (int32_t x = 0; x < 96; x += 20) scenes.push_back({0, Region(x, 10, 0, x + 30, 70, 0), 16});
    scenes.push_back({1, Region(Dimension(48, 48)), 8});
    expect_no_creep(dynamic_cast<VG3Decoder&>(*decoder), scenes, 4);
}
