// Seeds of the whole-file VG2 decode fuzz target: small encoder files of
// every colour kind, level count, grid and dither setting, and sparse files
// that declare the largest sizes, each behind the target's parameters
// (level, window corners, mode and strip height).
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_corpus_writer.h"
#include "vg2_encoder.h"
#include "vg2_file_writer.h"

namespace Quillmark {
namespace fuzzseed {

namespace {

// Low byte first, keeping the low 16 bits, so a negative corner is stored in two's complement: -5
// becomes FB FF.
void put16(std::vector<uint8_t>& out, int32_t v) {
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t((v >> 8) & 0xFF));
}

// The prefix is ten bytes long: one for the level, eight for the four corners and one for the
// strip. The file follows directly, and a level of -1 is stored as 0xFF.
std::vector<uint8_t> with_params(int8_t level, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t strip,
                                 const std::vector<uint8_t>& file) {
    std::vector<uint8_t> out{uint8_t(level)};
    put16(out, x0);
    put16(out, y0);
    put16(out, x1);
    put16(out, y1);
    out.push_back(strip);
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

}  // namespace

std::vector<Seed> vg2_decode_seeds() {
    using namespace vg2enc;
    // The rows are filled by position, so a new field has to be added to every row at the same
    // place. Block sizes of 64 exceed the images that use them and give one block per entry, while
    // lists such as {7, 12} split the entries unevenly.
    struct Case {
        const char* name;
        int32_t bands, levels, width, height;
        bool dither, metadata;
        std::vector<int32_t> bw, bh;
        int32_t sw, sh, empty;
        int8_t level;
        int32_t x0, y0, x1, y1;
        uint8_t strip;
    } cases[] = {
        {"grey_flat", 1, 0, 11, 9, true, true, {64}, {64}, 4, 4, 0, 0, 2, 1, 8, 6, 3},
        {"grey_levels", 1, 3, 29, 23, true, true, {7, 12}, {5}, 4, 3, 0, 1, 2, 1, 10, 9, 4},
        {"grey_enlarged", 1, 2, 16, 12, false, true, {64}, {64}, 8, 8, 0, -1, 3, 2, 20, 15, 5},
        {"rgb", 3, 2, 24, 20, true, true, {9}, {9}, 5, 4, 0, 0, 4, 3, 19, 17, 6},
        {"rgb_empty_bands", 3, 2, 21, 18, false, true, {6, 11}, {8}, 3, 3, 2, 1, 0, 0, 10, 8, 2},
        {"cmyk", 4, 1, 14, 10, true, false, {5}, {4}, 3, 2, 0, 0, 1, 1, 12, 8, 1},
    };
    std::vector<Seed> seeds;
    for (const Case& c : cases) {
        EncoderOptions o;
        o.levels = c.levels;
        o.step = 2.0f;
        o.dither = c.dither;
        o.metadata = c.metadata;
        o.block_widths = c.bw;
        o.block_heights = c.bh;
        o.subblock_width = c.sw;
        o.subblock_height = c.sh;
        o.empty_band_period = c.empty;
        // The fixed seed 7 gives a case the same samples on every run.
        const EncodedImage e = encode(make_test_image(c.width, c.height, c.bands, 7), o);
        seeds.push_back({c.name, with_params(c.level, c.x0, c.y0, c.x1, c.y1, c.strip, e.file)});
        if (std::string(c.name) == "rgb") {
            std::vector<uint8_t> cut = e.file;
            // Integer arithmetic keeps the first two thirds, so 1000 bytes become 666. The corners
            // 23 and 19 are the last column and row of the 24 by 20 image, so the window does not
            // steer round the lost data.
            cut.resize(cut.size() * 2 / 3);
            seeds.push_back({"rgb_truncated", with_params(0, 0, 0, 23, 19, 8, cut)});
        }
    }

    // Mode bits: 0x80 corners from the far edges, 0x40 a small budget.
    constexpr int32_t kMax = 2147483647;
    // put16() keeps 16 bits of a corner, too few to name a pixel near column 2147483647, which is
    // why these cases count from the far edges. The mode shares the strip's byte: 0x80 | 5 is
    // stored as 0x85.
    struct Huge {
        const char* name;
        int32_t bands, levels, width, height;
        bool far;
        int8_t level;
        int32_t x0, y0, x1, y1;
        uint8_t mode;
    } huge[] = {
        {"huge_far_corner", 1, 3, kMax, kMax, true, 0, 0, 0, 30, 20, 0x80 | 5},
        {"huge_far_corner_rgb_coarser", 3, 4, kMax, kMax, true, 2, 3, 0, 40, 25, 0x80 | 7},
        {"huge_deepest_levels", 1, 31, kMax, kMax, true, 7, 0, 0, 20, 20, 0x80 | 3},
        {"huge_long_thin", 1, 5, kMax, 64, false, 0, 0, 1, 16383, 1, 0},
        {"huge_enlarged_far_corner", 1, 2, (1 << 24) - 1, 1 << 20, true, -7, -5, -3, 20, 12, 0x80 | 4},
        {"small_budget", 3, 2, 4096, 4096, false, 0, 0, 0, 127, 127, 0x40},
    };
    for (const Huge& c : huge) {
        // These sizes cannot go through encode(), which allocates a float for every sample of the
        // image.
        const std::vector<uint8_t> file =
            vg2write::write_file(vg2write::sparse_file(c.bands, c.levels, c.width, c.height, 40, 16, c.far));
        seeds.push_back({c.name, with_params(c.level, c.x0, c.y0, c.x1, c.y1, c.mode, file)});
    }
    return seeds;
}

}  // namespace fuzzseed
}  // namespace Quillmark
