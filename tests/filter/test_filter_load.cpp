// The exports on decodable files: the FilterInfo, the offered dimensions,
// and a load's rows, flags, callback arguments, stop codes and kernel
// library blocks, checked against the kit's own decode of the same level.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "filter_harness.h"
#include "qm_imageBuffer.h"
#include "qm_navigator.h"
#include "qm_transformerRegistry.h"
#include "qm_vorselFileReader.h"
#include "vg2_encoder.h"
#include "vg2_file_writer.h"
#include "vg3_file_builder.h"
#include "vg3_mosaic_builder.h"
#include "vg3_tile_encoder.h"
#include "vg3_tool_decode.h"

using namespace filtertest;
using namespace Quillmark;

namespace {

// Each size leaves room past the highest field a test sets or reads, such as 0x204 bytes used of
// 0x300, so a stray write beyond the known fields still lands in garbage that untouched_except
// checks.
const size_t kRequestSize = 0x300;
const size_t kInfoSize = 0x80;
const size_t kBitmapSize = 0x60;

// levels is the number of halvings coded in the file, which makes it the index of the coarsest
// level as well.
struct SampleFile {
    std::string path;
    int32_t width, height, levels;
};

// A VG3 tile written once per test program.
SampleFile tile_file(const char* stem, uint32_t width, uint32_t height, uint16_t bands, uint8_t space,
                     uint8_t levels) {
    fixture::TileFileOptions o;
    o.color_space = space;
    o.coding.levels = levels;
    o.coding.subblock_size = 32;
    // scratch_path puts the process id in the name, so test programs running at the same time do
    // not overwrite each other's files.
    const SampleFile f{scratch_path(stem), int32_t(width), int32_t(height), levels};
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return one.
    EXPECT_TRUE(fixture::write_tile_file(f.path.c_str(), fixture::sample_image(width, height, bands, 255, width), o));
    return f;
}

// Written on first use and shared by the tests after that, so none of them may remove or change
// the file. Its level 1 is 50 x 30 and its level 2 is 25 x 15.
const SampleFile& rgb_file() {
    static const SampleFile f = tile_file("rgb.vg3", 100, 60, 3, 10, 3);
    return f;
}

// Rows follow each other without padding, three bytes a pixel, so row i starts at i * width * 3.
// The module's image size, by contrast, counts rows padded to four bytes.
struct Rgb {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rows;
};

// The kit's own decode of a region of a level as 8-bit RGB.
Rgb kit_decode(const std::string& path, int32_t level, int32_t width, int32_t height) {
    register_transformers();
    VorselFileReader reader(FileSpecification(path.c_str()), 0);
    VorselNavigator navigator(reader);
    navigator.zoom_to(level);
    navigator.move_to(0, 0, ANCHOR_TOP_LEFT);
    // The width and height are pixels of the chosen level, not of the full image; callers take
    // them from size_at for the same level.
    navigator.resize(width, height, ANCHOR_TOP_LEFT);
    // The default pixel properties serve as the 8-bit RGB target, and the copy below relies on
    // that with its three bytes a pixel.
    PixelProperties rgb;
    ImageBuffer buffer(rgb);
    navigator.decode(buffer);
    Rgb out{width, height, std::vector<uint8_t>(buffer.data(), buffer.data() + size_t(width) * height * 3)};
    return out;
}

// Asks the kit linked into the test, not the module, so expected sizes do not come from the
// exports under test. The level may lie past the coded ones: on the 100 x 60 file of three levels,
// level 10 gives 1 x 1.
Dimension size_at(const std::string& path, int32_t level) {
    VorselFileReader reader(FileSpecification(path.c_str()), 0);
    return reader.dimensions_at_level(level);
}

// One call of the row callback, as the module made it.
struct Call {
    // The first seven members keep the callback's arguments in their order; bitmap and row are
    // addresses passed as 32-bit values. The row's pixels are copied into rgb during the call,
    // because the tests look at them only after the load has returned and its blocks are due to be
    // released.
    int32_t first, bitmap, row, flags, index, sixth, last;
    std::vector<uint8_t> rgb;
    int32_t bitmap_decoded;  // HostBitmap 0x30 when the row came
};

// Set stop_at and stop_code before the load; load fills in row_bytes itself. Row indices start at
// 0, so the default -1 matches no row and the load runs to its end.
struct LoadRun {
    std::vector<Call> calls;
    int32_t row_bytes = 0;
    int32_t stop_at = -1;    // row index whose call answers stop_code
    int32_t stop_code = 1;
};

// The run that record_row adds to. load points it at its caller's run just before the module call
// and clears it after, so two loads cannot overlap.
LoadRun* g_run = nullptr;

int32_t record_row(int32_t first, int32_t bitmap, int32_t row, int32_t flags, int32_t index, int32_t sixth,
                   int32_t last) {
    // The cast through uint32_t keeps an address above 2 GB intact: 0x90000000 arrives as a
    // negative int32_t, and widening that directly to 64 bits would fill the upper half with ones.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(static_cast<uint32_t>(row)));
    const uint8_t* b = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(static_cast<uint32_t>(bitmap)));
    int32_t decoded;
    // Read during the call, since a look after the load could not tell whether the field was set
    // before the rows or after them.
    std::memcpy(&decoded, b + 0x30, 4);
    g_run->calls.push_back(Call{first, bitmap, row, flags, index, sixth, last,
                                std::vector<uint8_t>(p, p + g_run->row_bytes), decoded});
    // An answer of 1 asks for the next row; any other value ends the load and becomes its result.
    return index == g_run->stop_at ? g_run->stop_code : 1;
}

// fltLoad of the file into a bitmap of the given size; the rows are taken
// as row_bytes wide.
int32_t load(const std::string& path, int32_t bitmap_width, int32_t bitmap_height, int32_t row_bytes,
             LoadRun& run, Record& bitmap, Record& request) {
    // The record holds only the address of the path's characters, so the string has to outlive the
    // call.
    request.set(0x00, path.c_str());
    request.set(0x04, bitmap.data());
    request.set(0x0C, reinterpret_cast<const void*>(&record_row));
    // This value and the -77 at 0x58 are arbitrary markers: the module has to hand them back as
    // the last and the first argument of every row call.
    request.set(0x10, 0x1234567);
    request.set(0x58, -77);
    // The bitmap's width selects the level to decode. Its height only decides which row carries
    // the last-row flag, not how many rows come.
    bitmap.set(0x0C, bitmap_width);
    bitmap.set(0x10, bitmap_height);
    bitmap.set(0x14, 24);
    // Has to be set before the call, because record_row copies this many bytes from each row
    // pointer; a value larger than the real row would read past its end.
    run.row_bytes = row_bytes;
    g_run = &run;
    const int32_t code = module().load(request.data());
    g_run = nullptr;
    return code;
}

int32_t info(const std::string& path, int32_t requested_width, int32_t requested_height, Record& out) {
    Record request(kRequestSize);
    request.set(0x00, path.c_str());
    request.set(0x08, out.data());
    request.set(0x18, requested_width);
    request.set(0x1C, requested_height);
    // Markers again: the module copies these two to 0x50 and 0x54 of the output record, where the
    // tests look for them.
    request.set(0x1FC, 0x11111111);
    request.set(0x200, -0x2222222);
    const int32_t code = module().info(request.data());
    // The request is input only. The fields set above are left out of this check; a write to any
    // other byte fails it.
    EXPECT_TRUE(request.untouched_except({0x00, 0x08, 0x18, 0x1C, 0x1FC, 0x200}));
    return code;
}

}  // namespace

// A requested size selects the level differently here than a load's bitmap does: a width above the
// image's gives level 0, while the same width in a load gives level 10. With both sizes zero the
// coarsest coded level is described.
TEST(FilterInfo, DescribesTheChosenLevelAtItsOffsets) {
    const SampleFile& f = rgb_file();
    struct Case {
        const char* name;
        int32_t requested_width, requested_height, level;
    } cases[] = {
        {"nothing asked: the coarsest level", 0, 0, f.levels},
        {"wider than the image: level 0", f.width + 1, 0, 0},
        {"exactly half the width: level 1", f.width / 2, 0, 1},
        {"width wins over height", f.width, 1, 0},
        {"height only", 0, f.height / 4, 2},
        // 100 halves to 1 at level 6, where the level is 2 pixels wide.
        {"width 1: down to the last halving", 1, 0, 6},
    };
    for (const Case& c : cases) {
        BlockCheck blocks;
        Record out(kInfoSize);
        ASSERT_EQ(info(f.path, c.requested_width, c.requested_height, out), 1) << c.name;
        const Dimension d = size_at(f.path, c.level);
        EXPECT_EQ(out.get(0x04), 306) << c.name;
        EXPECT_EQ(out.get(0x18), d.width) << c.name;
        EXPECT_EQ(out.get(0x1C), d.height) << c.name;
        EXPECT_EQ(out.get(0x20), 24) << c.name;
        // The image size with each row rounded up to whole 32-bit words. At 50 pixels: 50 * 24 +
        // 31 = 1231, divided by 32 is 38 words, so 152 bytes a row and 4560 for the 30 rows of
        // level 1.
        EXPECT_EQ(out.get(0x28), (d.width * 24 + 31) / 32 * 4 * d.height) << c.name;
        EXPECT_EQ(out.get(0x40), 1) << c.name;
        EXPECT_EQ(out.get(0x44), 0) << c.name;
        EXPECT_EQ(out.get(0x50), 0x11111111) << c.name;
        EXPECT_EQ(out.get(0x54), -0x2222222) << c.name;
        // A field that the module starts to write has to be added to this list as well as checked
        // above, or the test fails here.
        EXPECT_TRUE(out.untouched_except({0x04, 0x18, 0x1C, 0x20, 0x28, 0x40, 0x44, 0x50, 0x54})) << c.name;
        // Describing a file must not request any block from the kernel library.
        EXPECT_EQ(blocks.allocations(), 0);
    }
    // Rows padded to four bytes: 100 x 3 = 300 bytes a row at level 0,
    // 25 pixels = 75 bytes padded to 76 at level 2.
    Record out(kInfoSize);
    ASSERT_EQ(info(f.path, f.width, 0, out), 1);
    EXPECT_EQ(out.get(0x28), 300 * 60);
    ASSERT_EQ(info(f.path, 25, 0, out), 1);
    EXPECT_EQ(out.get(0x28), 76 * 15);
}

// The heights start at 150 for every file, although the tiles here are only 8 rows high. Width and
// height are then halved together, rounding down, and the list ends before either would reach 0:
// the 2000 wide file stops at 15 x 1 because of its height, the 20 wide one at 1 x 9 because of
// its width. The single coded level does not limit the list.
TEST(FilterEnumDimensions, CountAndPairs) {
    struct Case {
        const char* stem;
        uint32_t width;
        std::vector<std::pair<int32_t, int32_t>> pairs;
    } cases[] = {
        {"wide.vg3", 2000, {{2000, 150}, {1000, 75}, {500, 37}, {250, 18}, {125, 9}, {62, 4}, {31, 2}, {15, 1}}},
        {"narrow.vg3", 20, {{20, 150}, {10, 75}, {5, 37}, {2, 18}, {1, 9}}},
        {"three.vg3", 3, {{3, 150}, {1, 75}}},
    };
    for (const Case& c : cases) {
        const SampleFile f = tile_file(c.stem, c.width, 8, 1, 1, 1);
        BlockCheck blocks;
        // Room for twelve pairs of two 32-bit values, where the longest list has eight, so a pair
        // written past the end shows up in the garbage check.
        Record request(kRequestSize), pairs(8 * 12);
        int32_t count = -1;
        request.set(0x00, f.path.c_str());
        // A null pair pointer asks for the count alone, which lets a host size its array before
        // the second call.
        request.set(0x04, static_cast<const void*>(nullptr));
        request.set(0x08, &count);
        ASSERT_EQ(module().enum_dimensions(request.data()), 1) << c.stem;
        EXPECT_EQ(count, int32_t(c.pairs.size())) << c.stem << ": count without pairs";

        // Put back to -1 so that the second call has to write the count itself and cannot pass on
        // the value left by the first.
        count = -1;
        request.set(0x04, pairs.data());
        ASSERT_EQ(module().enum_dimensions(request.data()), 1) << c.stem;
        ASSERT_EQ(count, int32_t(c.pairs.size())) << c.stem;
        std::set<uint32_t> written;
        for (size_t j = 0; j < c.pairs.size(); ++j) {
            EXPECT_EQ(pairs.get(uint32_t(8 * j)), c.pairs[j].first) << c.stem << " pair " << j;
            EXPECT_EQ(pairs.get(uint32_t(8 * j + 4)), c.pairs[j].second) << c.stem << " pair " << j;
            written.insert(uint32_t(8 * j));
            written.insert(uint32_t(8 * j + 4));
        }
        EXPECT_TRUE(pairs.untouched_except(written)) << c.stem;
        EXPECT_TRUE(request.untouched_except({0x00, 0x04, 0x08})) << c.stem;
        std::remove(f.path.c_str());
    }
}

TEST(FilterLoad, RowsFlagsAndArgumentsAtEveryLevelChoice) {
    const SampleFile& f = rgb_file();
    const Dimension coarsest = size_at(f.path, f.levels);
    struct Case {
        const char* name;
        int32_t bitmap_width, bitmap_height, level;
    } cases[] = {
        {"full size", f.width, f.height, 0},
        {"coarsest size", coarsest.width, coarsest.height, f.levels},
        {"half width", f.width / 2, f.height / 2, 1},
        {"width 30: level_from_width gives 2", 30, 20, 2},
    };
    for (const Case& c : cases) {
        BlockCheck blocks;
        const Dimension d = size_at(f.path, c.level);
        const Rgb expected = kit_decode(f.path, c.level, d.width, d.height);
        Record request(kRequestSize), bitmap(kBitmapSize);
        LoadRun run;
        ASSERT_EQ(load(f.path, c.bitmap_width, c.bitmap_height, d.width * 3, run, bitmap, request), 1) << c.name;
        ASSERT_EQ(run.calls.size(), size_t(d.height)) << c.name;
        for (int32_t i = 0; i < d.height; ++i) {
            const Call& call = run.calls[size_t(i)];
            // Bits 1 and 2 are set on each row, 4 on the first, and 8 on the row that fills the
            // bitmap's last line. At full size row 0 has 7, row 59 has 11 and the rows between
            // have 3.
            int32_t flags = 3 | (i == 0 ? 4 : 0) | (i == c.bitmap_height - 1 ? 8 : 0);
            EXPECT_EQ(call.index, i) << c.name;
            EXPECT_EQ(call.flags, flags) << c.name << " row " << i;
            EXPECT_EQ(call.first, -77) << c.name;
            EXPECT_EQ(call.bitmap, int32_t(reinterpret_cast<uintptr_t>(bitmap.data()))) << c.name;
            EXPECT_EQ(call.sixth, 1) << c.name;
            EXPECT_EQ(call.last, 0x1234567) << c.name;
            EXPECT_EQ(call.bitmap_decoded, 1) << c.name << ": HostBitmap 0x30 set before the rows";
            EXPECT_TRUE(std::equal(call.rgb.begin(), call.rgb.end(), expected.rows.begin() + size_t(i) * d.width * 3))
                << c.name << " row " << i << " differs from the kit's decode";
        }
        EXPECT_EQ(bitmap.get(0x30), 1) << c.name;
        EXPECT_EQ(bitmap.get(0x34), 0) << c.name;
        EXPECT_TRUE(bitmap.untouched_except({0x0C, 0x10, 0x14, 0x30, 0x34})) << c.name;
        EXPECT_TRUE(request.untouched_except({0x00, 0x04, 0x0C, 0x10, 0x58})) << c.name;
        EXPECT_EQ(blocks.allocations(), 2) << c.name << ": image block and row buffer";
    }
}

// Flag 8 compares the row index with the bitmap's height, not with the level's. A bitmap of height
// 1 gets it on row 0 although 59 more rows follow; with 65 lines for 60 rows, index 64 is not
// reached and no row has it.
TEST(FilterLoad, LastRowFlagFollowsTheBitmapHeight) {
    const SampleFile& f = rgb_file();
    struct Case {
        int32_t bitmap_height;
        int32_t last_flag_row;  // -1: none
    } cases[] = {{f.height, f.height - 1}, {f.height - 10, f.height - 11}, {f.height + 5, -1}, {1, 0}};
    for (const Case& c : cases) {
        BlockCheck blocks;
        Record request(kRequestSize), bitmap(kBitmapSize);
        LoadRun run;
        ASSERT_EQ(load(f.path, f.width, c.bitmap_height, f.width * 3, run, bitmap, request), 1);
        ASSERT_EQ(run.calls.size(), size_t(f.height)) << "the delivered height is the level's";
        for (const Call& call : run.calls)
            EXPECT_EQ((call.flags & 8) != 0, call.index == c.last_flag_row) << c.bitmap_height << " row " << call.index;
    }
}

TEST(FilterLoad, LevelBeyondTheCoarsestShowsItsTopLeft) {
    // A bitmap wider than the image picks level 10: its size is computed
    // there while the navigator stays at the coarsest level.
    const SampleFile& f = rgb_file();
    const Dimension d = size_at(f.path, 10);
    ASSERT_EQ(d.width, 1);
    ASSERT_EQ(d.height, 1);
    const Dimension coarsest = size_at(f.path, f.levels);
    // Holds the whole coarsest level, but the comparison below covers only the three bytes of the
    // one row delivered, which are the top-left pixel.
    const Rgb expected = kit_decode(f.path, f.levels, coarsest.width, coarsest.height);
    BlockCheck blocks;
    Record request(kRequestSize), bitmap(kBitmapSize);
    LoadRun run;
    // Width 200 against an image of 100 gives level 10. The row width is 3 because that level's
    // size is a single pixel.
    ASSERT_EQ(load(f.path, f.width * 2, 7, 3, run, bitmap, request), 1);
    ASSERT_EQ(run.calls.size(), 1u);
    EXPECT_TRUE(std::equal(run.calls[0].rgb.begin(), run.calls[0].rgb.end(), expected.rows.begin()));
}

// The callback's answer has to come back unchanged as the result of the load, whether zero,
// negative or positive. The blocks must be released on this early way out too, which BlockCheck
// tests when it goes out of scope.
TEST(FilterLoad, CallbackCodeStopsTheLoad) {
    const SampleFile& f = rgb_file();
    for (const int32_t code : {0, -1, 2, -9, 0x7fffffff}) {
        BlockCheck blocks;
        Record request(kRequestSize), bitmap(kBitmapSize);
        LoadRun run;
        // Rows 0 to 2 answer 1 and row 3 answers the code, which makes four calls.
        run.stop_at = 3;
        run.stop_code = code;
        EXPECT_EQ(load(f.path, f.width, f.height, f.width * 3, run, bitmap, request), code);
        EXPECT_EQ(run.calls.size(), 4u) << "stopped after the row that answered " << code;
    }
}

// The variable names which allocation is to fail. The first is the image block, so nothing is
// decoded and 0x30 keeps its garbage; the second is the row buffer, by which time the decode has
// set 0x30 to 1. No row is delivered in either case.
TEST(FilterLoad, AllocationFailures) {
    const SampleFile& f = rgb_file();
    struct Case {
        const char* nth;
        bool decoded;  // the first block was there, so the decode ran
    } cases[] = {{"1", false}, {"2", true}};
    for (const Case& c : cases) {
        set_environment("PLCORE_FAIL_NTH", c.nth);
        {
            // The inner scope ends BlockCheck before the variable is cleared and the counters are
            // reset, so its checks see the counts of the failing load.
            BlockCheck blocks;
            Record request(kRequestSize), bitmap(kBitmapSize);
            LoadRun run;
            EXPECT_EQ(load(f.path, f.width, f.height, f.width * 3, run, bitmap, request), -1) << c.nth;
            EXPECT_TRUE(run.calls.empty()) << c.nth;
            EXPECT_EQ(bitmap.get(0x30) == 1, c.decoded) << c.nth;
            // The failed request counts as an allocation too, so the total equals the number of
            // the one that failed.
            EXPECT_EQ(blocks.allocations(), std::atoi(c.nth)) << c.nth;
        }
        clear_environment("PLCORE_FAIL_NTH");
        module().reset_counts();
    }
}

namespace {

namespace vb = vg3build;

// A file that declares a huge image: it opens (nothing is decoded to
// describe it) but no level-0 load fits memory.
std::string huge_file(uint32_t width, uint32_t height) {
    vb::HeaderBody h;
    h.width = width;
    h.height = height;
    h.levels = 12;
    h.subblock = 65535;
    const std::string path = scratch_path("huge_" + std::to_string(width) + ".vg3");
    write_file(path, vb::FileBuilder().add_header(0, h).add_planeset(0).bytes());
    return path;
}

}  // namespace

TEST(FilterLoad, SizesBeyondTheRecordsAndMemory) {
    // At level 0 a side of 100000 needs 300000 bytes a row and 30 000 000 000 in all, far past a
    // signed 32-bit field. The other side is the largest width an int32_t can hold.
    for (const uint32_t side : {100000u, 2147483647u}) {
        const std::string path = huge_file(side, side);
        BlockCheck blocks;
        Record out(kInfoSize);
        EXPECT_EQ(info(path, int32_t(side), 0, out), -9) << side << ": the image size does not fit FilterInfo 0x28";
        EXPECT_TRUE(out.untouched()) << side;
        // The coarsest of 12 levels: 25 pixels a side fits, 524288 does not.
        const int64_t coarsest = ((side - 1) >> 12) + 1;
        // coarsest is 64 bits wide so that this product cannot wrap: 524288 pixels a side come to
        // about 825 000 000 000 bytes, while 25 a side are 76 * 25 = 1900.
        const bool fits = (coarsest * 24 + 31) / 32 * 4 * coarsest <= INT32_MAX;
        EXPECT_EQ(info(path, 0, 0, out), fits ? 1 : -9) << side;
        if (fits) {
            EXPECT_EQ(out.get(0x18), int32_t(coarsest));
        }

        Record request(kRequestSize), bitmap(kBitmapSize);
        LoadRun run;
        // A size that does not fit gives -1 from a load, the same code as a failed allocation,
        // whereas info answers -9 for it. The row width of 3 is a placeholder, as no row may
        // arrive.
        EXPECT_EQ(load(path, int32_t(side), int32_t(side), 3, run, bitmap, request), -1) << side;
        EXPECT_EQ(blocks.allocations(), 0) << side << ": refused before asking the kernel library";
        EXPECT_TRUE(run.calls.empty());
        std::remove(path.c_str());
    }
}

TEST(FilterLoad, DecodeFailureFreesTheImageBlock) {
    // Two-band multispectral samples have no converter to RGB: the decode
    // fails after the image block was allocated.
    const SampleFile f = tile_file("multispectral.vg3", 40, 30, 2, 5, 2);
    BlockCheck blocks;
    Record request(kRequestSize), bitmap(kBitmapSize);
    LoadRun run;
    EXPECT_EQ(load(f.path, f.width, f.height, f.width * 3, run, bitmap, request), -9);
    // Only the image block was requested; the row buffer comes after a successful decode.
    // BlockCheck then confirms that the block was released.
    EXPECT_EQ(blocks.allocations(), 1);
    EXPECT_TRUE(run.calls.empty());
    EXPECT_TRUE(bitmap.untouched_except({0x0C, 0x10, 0x14})) << "0x30 set after a failed decode";
    std::remove(f.path.c_str());
}

// A second-generation file of four bands without levels, 300 000 pixels
// wide: the 115 MB image block fits, but each 128-row strip would take
// 614 MB of float samples, past the decode's budget. The host sees a kit
// error at once, with the image block freed.
TEST(FilterLoad, SecondGenerationStripsPastTheDecodeBudgetAreAKitError) {
    const std::string path = scratch_path("wide_cmyk.vg2");
    // The image block is 300000 * 128 * 3 bytes, about 115 MB; a strip holds 300000 * 128 pixels
    // of four bands at four bytes each, about 614 MB.
    const int32_t width = 300000, height = 128;
    write_file(path, vg2write::write_file(vg2write::sparse_file(4, 0, width, height, 40, 16, false)));
    BlockCheck blocks;
    Record request(kRequestSize), bitmap(kBitmapSize);
    LoadRun run;
    EXPECT_EQ(load(path, width, height, width * 3, run, bitmap, request), -9);
    EXPECT_EQ(blocks.allocations(), 1);
    EXPECT_TRUE(run.calls.empty());
    // The host code -9 covers many errors, so the same decode is repeated directly in the kit to
    // show that it is the memory error and not, say, a file the reader rejects.
    try {
        kit_decode(path, 0, width, height);
        ADD_FAILURE() << "decoded";
    } catch (const Exception& e) {
        EXPECT_STREQ("[4][2095]Memory allocation error.", e.message());
    }
    std::remove(path.c_str());
}

TEST(FilterInfo, SecondGenerationFilesAreDescribed) {
    const std::string path = scratch_path("described.vg2");
    write_file(path, vg2write::write_file(vg2write::regular_file(3, 2, 50, 30, 16, 8)));
    BlockCheck blocks;
    Record out(kInfoSize);
    ASSERT_EQ(info(path, 0, 0, out), 1);
    // Level sizes round up: 50 becomes 25 and then 13, and 30 becomes 15 and then 8.
    EXPECT_EQ(out.get(0x18), 13) << "the coarsest of two levels";
    EXPECT_EQ(out.get(0x1C), 8);
    ASSERT_EQ(info(path, 50, 0, out), 1);
    EXPECT_EQ(out.get(0x18), 50);
    // 50 pixels take 150 bytes, padded to 152, for 30 rows.
    EXPECT_EQ(out.get(0x28), 152 * 30);

    Record request(kRequestSize);
    int32_t count = -1;
    request.set(0x00, path.c_str());
    request.set(0x04, static_cast<const void*>(nullptr));
    request.set(0x08, &count);
    ASSERT_EQ(module().enum_dimensions(request.data()), 1);
    // The offered widths round down, unlike the level sizes: 50, 25, 12, 6, 3 and 1.
    EXPECT_EQ(count, 6);
    std::remove(path.c_str());
}

// Each row call of the load is the matching d.width RGB pixels of `expected`.
void expect_rows_are(const LoadRun& run, const uint8_t* expected, const Dimension& d) {
    for (int32_t i = 0; i < d.height; ++i)
        EXPECT_TRUE(std::equal(run.calls[size_t(i)].rgb.begin(), run.calls[size_t(i)].rgb.end(),
                               expected + size_t(i) * d.width * 3))
            << "row " << i;
}

// Loads a whole level through the module: one call per row, each the
// kit's own decode of that row.
void expect_rows_are_the_kits(const std::string& path, int32_t level, const Dimension& d) {
    const Rgb expected = kit_decode(path, level, d.width, d.height);
    BlockCheck blocks;
    Record request(kRequestSize), bitmap(kBitmapSize);
    LoadRun run;
    // A failed ASSERT leaves only this helper, so the caller's loop still goes on to its next
    // level.
    ASSERT_EQ(load(path, d.width, d.height, d.width * 3, run, bitmap, request), 1) << level;
    ASSERT_EQ(run.calls.size(), size_t(d.height));
    SCOPED_TRACE(testing::Message() << "level " << level);
    expect_rows_are(run, expected.rows.data(), d);
}

TEST(FilterLoad, MosaicRowsAreTheKitsDecode) {
    const std::string path = scratch_path("mosaic.vg3");
    write_file(path, fixture::grid_mosaic(2, 2, 40, 30, 2));
    for (const int32_t level : {0, 1}) {
        const Dimension d = size_at(path, level);
        // Two tiles of 40 side by side make 80 pixels at level 0, so the rows compared cross the
        // seam between tiles.
        ASSERT_EQ(d.width, level == 0 ? 80 : 40);
        expect_rows_are_the_kits(path, level, d);
    }
    std::remove(path.c_str());
}

TEST(FilterLoad, SecondGenerationRowsAreTheKitsDecode) {
    vg2enc::EncoderOptions o;
    o.levels = 2;
    const std::string path = scratch_path("decoded.vg2");
    write_file(path, vg2enc::encode(vg2enc::make_test_image(48, 32, 3, 5), o).file);
    for (const int32_t level : {0, 1, 2}) {
        const Dimension d = size_at(path, level);
        expect_rows_are_the_kits(path, level, d);
    }
    std::remove(path.c_str());
}

namespace {

// The decoder tool's own decode of the top-left w x h of a level of a
// single-tile file, in the file's sample format.
std::vector<uint8_t> tool_decode(const std::vector<uint8_t>& file, int8_t level, int32_t w, int32_t h) {
    // The scene's corners are inclusive and count from the region's own corner at the given level,
    // so 0, 0 is the first pixel a load delivers.
    const VG3Rect scene{0, 0, w - 1, h - 1};
    return test::decode_with_tool(file, level, &scene).bytes;
}

}  // namespace

TEST(FilterLoad, RegionTileRowsAreTheRegionFromItsCornerAtEveryLevel) {
    // A 50 x 40 RGB picture whose record keeps a region with odd corners;
    // with a level offset the region is given at that level.
    struct Case { int32_t x0, y0, x1, y1; uint8_t offset; };
    // Corners are inclusive: 5 to 40 and 3 to 30 make 36 x 28. The second region is 19 x 14 and
    // lies in the 25 x 20 picture of level 1, because its offset is 1.
    const Case cases[] = {{5, 3, 40, 30, 0}, {3, 5, 21, 18, 1}};
    const auto picture = fixture::sample_image(50, 40, 3, 255, 4);
    for (const Case& c : cases) {
        const std::vector<uint8_t> file =
            fixture::encode_region_tile_file(picture, 16, c.x0, c.y0, c.x1, c.y1, c.offset);
        const std::string path = scratch_path("region.vg3");
        write_file(path, file);
        // Levels count from the one the region is given at, so offset 1 leaves levels 0 to 2 where
        // offset 0 has 0 to 3.
        for (int32_t level = 0; level + c.offset <= 3; ++level) {
            SCOPED_TRACE(testing::Message() << "region " << c.x0 << "," << c.y0 << " level " << level);
            const Dimension d = size_at(path, level);
            if (level == 0) {
                ASSERT_EQ(d.width, c.x1 - c.x0 + 1);
                ASSERT_EQ(d.height, c.y1 - c.y0 + 1);
            }
            const std::vector<uint8_t> expected = tool_decode(file, int8_t(level), d.width, d.height);
            // Three bytes a pixel means the tool's own sample format is already 8-bit RGB, which
            // is what allows a byte for byte comparison with the module's rows.
            ASSERT_EQ(expected.size(), size_t(d.width) * d.height * 3);
            // Ties the reference itself to the picture: its first pixel has to be the one at the
            // region's corner. Without this, a decode from the wrong corner in both the tool and
            // the module would go unnoticed.
            if (level == 0 && c.offset == 0) {  // lossless: the region's own pixels
                for (int b = 0; b < 3; ++b)
                    ASSERT_EQ(int32_t(expected[size_t(b)]), picture[size_t(b)].at(uint32_t(c.x0), uint32_t(c.y0)));
            }
            BlockCheck blocks;
            Record request(kRequestSize), bitmap(kBitmapSize);
            LoadRun run;
            ASSERT_EQ(load(path, d.width, d.height, d.width * 3, run, bitmap, request), 1);
            ASSERT_EQ(run.calls.size(), size_t(d.height));
            expect_rows_are(run, expected.data(), d);
        }
        std::remove(path.c_str());
    }
}

TEST(FilterLoad, RegionPastThePictureAtItsLevelIsAKitErrorWhereItCannotBeCovered) {
    // The region (level offset 1) reaches past the 25 x 20 its 50 x 40
    // picture has at that level: no level delivers all its pixels, so the
    // host gets a kit error and no rows rather than memory the decode never
    // wrote. A region one column past keeps its coarser levels.
    const auto picture = fixture::sample_image(50, 40, 3, 255, 4);
    struct Case { int32_t x0, y0, x1, y1; int32_t first_covered; };
    // The first region reaches to column 49 and row 39, and its first_covered of 3 lies past the
    // last level tried, so each one must fail. The second is 26 wide where the picture has 25
    // columns: level 0 fails, but at level 1 both round to 13 and the region is covered.
    for (const Case& c : {Case{20, 10, 49, 39, 3}, Case{0, 0, 25, 19, 1}}) {
        const std::vector<uint8_t> file =
            fixture::encode_region_tile_file(picture, 16, c.x0, c.y0, c.x1, c.y1, 1);
        const std::string path = scratch_path("region_past.vg3");
        write_file(path, file);
        for (int32_t level = 0; level <= 2; ++level) {
            SCOPED_TRACE(testing::Message() << "region " << c.x0 << "," << c.y0 << " level " << level);
            const Dimension d = size_at(path, level);
            BlockCheck blocks;
            Record request(kRequestSize), bitmap(kBitmapSize);
            LoadRun run;
            const int32_t code = load(path, d.width, d.height, d.width * 3, run, bitmap, request);
            if (level < c.first_covered) {
                EXPECT_EQ(code, -9);
                // The error has to come before the first row, so that the host is not left with
                // part of an image.
                EXPECT_TRUE(run.calls.empty());
                continue;
            }
            ASSERT_EQ(code, 1);
            const std::vector<uint8_t> expected = tool_decode(file, int8_t(level), d.width, d.height);
            ASSERT_EQ(run.calls.size(), size_t(d.height));
            expect_rows_are(run, expected.data(), d);
        }
        std::remove(path.c_str());
    }
}
