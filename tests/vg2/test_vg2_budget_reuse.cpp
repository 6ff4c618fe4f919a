// One VG2 decoder decodes many scenes: what a decode counts on the
// decoder's budget (trees, state cache, planes) is given back, so that a
// budget just above one decode's need keeps serving decodes, refused,
// interrupted or not.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "budget_probe.h"
#include "qm_exception.h"
#include "qm_imageBuffer.h"
#include "qm_transformerRegistry.h"
#include "vg2_container.h"
#include "vg2_decoder.h"
#include "vg2_encoder.h"
#include "vg2_memory_file.h"
#include "vg2_reader.h"

namespace Quillmark {
namespace {

// Runs one decoder over a list of scenes again and again and compares what its budget holds
// between runs. The list runner gives an empty string on success or an exception's message, and
// the limit search uses that as its yes or no. The test then passes, refuses and interrupts
// decodes around the limit found, so a charge left behind by one run shows in the next check.
struct Scene {
    int32_t level;
    Region region;
    int32_t strip;
};

std::string run(VG2Decoder& decoder, const std::vector<Scene>& scenes) {
    register_transformers();
    try {
        for (const Scene& s : scenes) {
            ImageBuffer buffer(PixelProperties(0, ColorSpace(COLOR_SPACE_RGB, 3), SAMPLE_UINT8));
            // The buffer starts at the origin with the scene's inclusive extent: 3..60 by 5..50
            // becomes 0..57 by 0..45.
            buffer.set_region(Region::make(0, 0, 0, s.region.x1 - s.region.x0, s.region.y1 - s.region.y0, 0));
            buffer.set_strip_height(s.strip);
            buffer.begin_decode();
            decoder.set_level(s.level);
            decoder.set_region(s.region);
            decoder.begin();
            try {
                decoder.decode(buffer);
            } catch (...) {
                // The same decoder begins again in the next run, so a failed decode has to be
                // ended too before the message reaches the outer handler.
                decoder.end();
                throw;
            }
            decoder.end();
            buffer.end_decode();
        }
    } catch (const Exception& e) {
        return e.message();
    }
    return "";
}

uint64_t least_limit(VG2Decoder& decoder, const std::vector<Scene>& scenes) {
    return test::least_limit(decoder.memory_budget(), [&] { return run(decoder, scenes).empty(); });
}

using test::set_stop;

TEST(VG2BudgetReuse, DecodersKeepServingScenesAtTheLeastLimit) {
    vg2enc::EncoderOptions o;
    o.levels = 3;
    o.block_widths = {40, 24};
    o.block_heights = {32};
    const vg2enc::EncodedImage image = vg2enc::encode(vg2enc::make_test_image(150, 130, 3, 5), o);
    // Level 2 halves 150 x 130 twice, rounding up: 38 x 33.
    const std::vector<Scene> scenes = {{0, Region(Dimension(150, 130)), 16},
                                       {1, Region(3, 5, 0, 60, 50, 0), 7},
                                       {0, Region(100, 0, 0, 149, 129, 0), 128},
                                       {2, Region(Dimension(38, 33)), 1}};
    VG2MemoryFile memory(image.file);
    VG2Reader reader(memory.stream(), 0);
    VG2Decoder decoder(reader);
    MemoryBudget& budget = decoder.memory_budget();
    ASSERT_EQ("", run(decoder, scenes));
    // The baseline is what stays charged after a complete run, which need not be zero.
    const uint64_t rest = budget.used();
    const uint64_t need = least_limit(decoder, scenes);
    ASSERT_GT(need, rest);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        budget.set_limit(need);
        ASSERT_EQ("", run(decoder, scenes));
        ASSERT_EQ(rest, budget.used());
        budget.set_limit(need - 1);
        ASSERT_EQ("[4][2095]Memory allocation error.", run(decoder, scenes));
        ASSERT_EQ(rest, budget.used());
        // An interrupted decode gives back all it took too.
        budget.set_limit(need);
        // The stop moves through 0, 3, 6, 9 and 12 over the passes; -1 lifts it, as the next pass
        // expects a full run.
        set_stop(decoder, 3 * i);
        EXPECT_EQ("[4][2006]Program interrupt encountered", run(decoder, scenes));
        set_stop(decoder, -1);
        ASSERT_EQ(rest, budget.used());
    }
}

}  // namespace
}  // namespace Quillmark
