// Whole single-tile files from the test-side encoder, opened as a container
// and decoded through the decoder tool.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "VG3StripDecoder.h"
#include "qm_MemoryIoStream.h"
#include "qm_Win32File.h"
#include "qm_exception.h"
#include "vg3_container.h"
#include "vg3_decoderTool.h"
#include "vg3_file_builder.h"
#include "vg3_imageInfo.h"
#include "vg3_imageInfoRecord.h"
#include "vg3_planesetContext.h"
#include "vg3_tile_encoder.h"

using namespace Quillmark;
using fixture::CoefficientPlane;

namespace {

// Encodes generated images into whole files, decodes them through container, image info, planeset
// context and tool, and compares the samples with planes computed on the test side. OpenTile opens
// those four in that order, and its decode runs set_scene, prepare_strips, decode_strip until no
// strips remain, then finish. crop puts expected planes into the same pixel-interleaved order, so
// that plain vectors can be compared. Further tests cover refused scenes and levels, interrupts,
// progress, regions and damaged input.
std::vector<CoefficientPlane> test_image(uint32_t w, uint32_t h, uint16_t bands, int32_t max,
                                         uint32_t seed) {
    // A fixed seed repeats the image on a given platform, but standard libraries may map the
    // generator to a range differently, so expected samples are computed from the planes and not
    // stored as numbers.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> noise(-max / 20 - 1, max / 20 + 1);
    std::vector<CoefficientPlane> img;
    for (uint16_t b = 0; b < bands; ++b) {
        CoefficientPlane p(w, h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // The ramp is worked in 64 bits and may pass max: at 77 x 53 with max 255 the last
                // pixel of band 0 gets 332 * 255 / 397 = 213, that of band 4 gets 400 * 255 / 397
                // = 256. The next line clamps this together with the noise.
                const int64_t ramp = (int64_t(x) * 3 + y * 2 + b * 17) * max / (3 * w + 2 * h + 60);
                p.at(x, y) = int32_t(std::min<int64_t>(max, std::max<int64_t>(0, ramp + noise(rng))));
            }
        img.push_back(p);
    }
    return img;
}

class RecordingProgress : public ProgressDelegate {
public:
    VG3Status report_progress(float f) override {
        values.push_back(f);
        return VG3_OK;
    }
    std::vector<float> values;
};

// The first n checks pass; the next one and those after it report VG3_INTERRUPTED.
class StopAfter : public InterruptDelegate {
public:
    explicit StopAfter(int n) : left(n) {}
    VG3Status check_interrupt() override { return --left < 0 ? VG3_INTERRUPTED : VG3_OK; }
    int left;
};

// An opened file with its tool.
struct OpenTile {
    // Each object is given a plain pointer to the one declared above it. Members are destroyed in
    // reverse order, so the tool goes first and the stream last; keep the declarations in this
    // order.
    std::unique_ptr<MemoryIoStream> stream;
    std::unique_ptr<VG3Container> container;
    std::unique_ptr<VG3ImageInfo> info;
    std::unique_ptr<VG3PlanesetContext> context;
    std::unique_ptr<VG3DecoderTool> tool;

    // A constructor cannot use ASSERT, so a step that fails is recorded and the next ones still
    // run.
    explicit OpenTile(const std::vector<uint8_t>& file) {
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

    // Decodes a scene; samples widened to int32, pixel-interleaved.
    VG3Status decode(const VG3Rect& scene, int8_t level, std::vector<int32_t>& out,
                     std::vector<uint32_t>* strip_rows = nullptr) {
        // Passes on the first status that is not VG3_OK; out then holds the strips decoded up to
        // that point.
        out.clear();
        VG3Status st = tool->set_scene(scene, level);
        if (st != VG3_OK) return st;
        st = tool->prepare_strips();
        if (st != VG3_OK) return st;
        while (tool->has_more_strips()) {
            VG3Rect r{};
            const uint8_t* buf = nullptr;
            uint32_t bytes = 0;
            st = tool->decode_strip(r, &buf, bytes);
            if (st != VG3_OK) return st;
            if (strip_rows) strip_rows->push_back(uint32_t(r.y1 - r.y0 + 1));
            // Corners are inclusive, hence the + 1 on both sizes. The byte count checked next
            // shows that rows are packed without padding, which lets the loop below run through
            // the strip with one index.
            const size_t n = size_t(r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1) * tool->description().band_count;
            EXPECT_EQ(n * tool->description().bytes_per_sample, bytes);
            // Only data type 8 is read as signed; through uint16_t a sample of -1 would come out
            // as 65535.
            const bool is_signed = info->record()->data_type() == 8;
            for (size_t i = 0; i < n; ++i)
                out.push_back(tool->description().bytes_per_sample == 1 ? int32_t(buf[i])
                              : is_signed ? int32_t(reinterpret_cast<const int16_t*>(buf)[i])
                                          : int32_t(reinterpret_cast<const uint16_t*>(buf)[i]));
        }
        return tool->finish();
    }
};

// Corners are inclusive, and the band runs fastest, then x, then y, the order in which the decoder
// delivers its samples.
std::vector<int32_t> crop(const std::vector<CoefficientPlane>& planes, const VG3Rect& r) {
    std::vector<int32_t> out;
    for (int32_t y = r.y0; y <= r.y1; ++y)
        for (int32_t x = r.x0; x <= r.x1; ++x)
            for (const auto& p : planes) out.push_back(p.at(uint32_t(x), uint32_t(y)));
    return out;
}

// Halves level times, rounding up: 77 at level 3 is (76 >> 3) + 1 = 10. v must be at least 1,
// since 0 - 1 wraps to the largest uint32_t.
uint32_t at_level(uint32_t v, uint8_t level) { return ((v - 1) >> level) + 1; }

}  // namespace

TEST(DecoderTool, EncodedFilesDecodeExactlyAtEveryLevelAndWindowsEqualCrops) {
    // precision 15: signed 16-bit samples.
    struct Case { uint16_t bands; uint8_t space; int32_t kind; uint8_t precision; uint8_t order; uint8_t minor; uint32_t raw; };
    const Case cases[] = {
        {1, 1, 1, 8, 1, 0, 0},       {3, 10, 4, 8, 1, 0, 0},  {3, 10, 10, 16, 5, 1, 0},
        {3, 10, 20, 8, 2, 0, 0xFF000000u}, {4, 11, 16, 8, 1, 1, 0}, {4, 12, 13, 8, 5, 0, 0},
        {4, 12, 7, 8, 2, 1, 0},      {5, 5, 19, 16, 1, 0, 0}, {1, 1, 1, 16, 5, 0, 0},
        {1, 1, 1, 15, 1, 1, 0},
    };
    // One generator serves the whole table, so adding or moving a row changes the windows that
    // later rows test.
    std::mt19937 rng(23);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bands " << c.bands << " kind " << c.kind << " precision "
                                        << int(c.precision));
        // Odd sizes make the halving round up: the levels are 77 x 53, 39 x 27, 20 x 14 and 10 x
        // 7.
        const uint32_t W = 77, H = 53;
        const int32_t max = c.precision == 16 ? 65535 : c.precision == 15 ? 32767 : 255;
        const int32_t min = c.precision == 15 ? -32768 : 0;
        // The image is made over 0 .. max - min and then shifted by min. For precision 15 that
        // turns 0 .. 65535 into -32768 .. 32767.
        auto img = test_image(W, H, c.bands, max - min, c.bands * 31u + uint32_t(c.kind));
        for (auto& p : img)
            for (auto& v : p.data) v += min;
        fixture::TileFileOptions opt;
        opt.coding.levels = 3;
        opt.coding.subblock_size = 16;
        opt.coding.color_transform = c.kind;
        opt.coding.range_min = min;
        opt.coding.range_max = max;
        opt.coding.raw_planes = c.raw;
        opt.coding.split_low_band = c.kind == 4;
        opt.color_space = c.space;
        opt.precision = c.precision;
        opt.order_type = c.order;
        opt.planeset_minor = c.minor;
        const std::vector<uint8_t> file = fixture::encode_tile_file(img, opt);
        OpenTile tile(file);
        ASSERT_TRUE(tile.tool);
        fixture::SubbandPyramid low = fixture::analyse_pyramid(img, 3, false);
        // Level -1 magnifies: the image synthesised once more with empty
        // high bands.
        std::vector<CoefficientPlane> magnified;
        for (uint16_t b = 0; b < c.bands; ++b) {
            const CoefficientPlane zero(W, H);
            magnified.push_back(fixture::inverse53_level(img[b], zero, zero, zero, false));
        }
        for (int level = -1; level <= 3; ++level) {
            const uint32_t w = level < 0 ? 2 * W : at_level(W, uint8_t(level));
            const uint32_t h = level < 0 ? 2 * H : at_level(H, uint8_t(level));
            std::vector<CoefficientPlane> want_planes =
                level < 0 ? magnified : std::vector<CoefficientPlane>();
            for (uint16_t b = 0; level >= 0 && b < c.bands; ++b)
                want_planes.push_back(low.low[b][level]);
            const VG3Rect full{0, 0, int32_t(w) - 1, int32_t(h) - 1};
            std::vector<int32_t> want = crop(want_planes, full);
            // The low-pass filter of the 5/3 wavelet has negative taps, so a reduced image can
            // overshoot the sample range near sharp changes. The decoder's output is expected to
            // be clamped, so the wanted samples are clamped too.
            for (auto& v : want) v = std::min(max, std::max(min, v));
            if (c.kind == 16)
                for (size_t i = 0; i < want.size(); i += 4) {
                    // For this colour kind the output is the planes after one more step, so
                    // cmyk_step is applied in place, pixel by pixel, through pointers to the four
                    // samples.
                    int32_t* s = &want[i];
                    int32_t* bands[] = {s, s + 1, s + 2, s + 3};
                    cmyk_step(bands, true, 0, max, 1, 1);
                }
            std::vector<int32_t> all;
            ASSERT_EQ(VG3_OK, tile.decode(full, int8_t(level), all)) << int(level);
            ASSERT_EQ(want, all) << "level " << int(level);
            // Level 0 must also match the source image, a check that does not rest on
            // analyse_pyramid. Kind 16 is left out because its output has gone through cmyk_step.
            if (level == 0 && c.kind != 16) {
                ASSERT_EQ(crop(img, full), all);
            }
            // Random windows, and single pixels, rows and columns on the edges.
            const int32_t xl = int32_t(w) - 1, yl = int32_t(h) - 1;
            std::vector<VG3Rect> windows = {{0, 0, 0, 0},   {xl, 0, xl, 0}, {0, yl, 0, yl},
                                            {xl, yl, xl, yl}, {0, yl, xl, yl}, {xl, 0, xl, yl}};
            for (int t = 0; t < 6; ++t) {
                std::uniform_int_distribution<int32_t> dx(0, xl), dy(0, yl);
                int32_t x0 = dx(rng), x1 = dx(rng), y0 = dy(rng), y1 = dy(rng);
                // A VG3Rect with x1 below x0 would be empty, so the corners are put in order.
                if (x1 < x0) std::swap(x0, x1);
                if (y1 < y0) std::swap(y0, y1);
                windows.push_back(VG3Rect{x0, y0, x1, y1});
            }
            for (const VG3Rect& win : windows) {
                // A new tool for each window, so that no window can profit from state left by an
                // earlier scene.
                OpenTile fresh(file);
                std::vector<int32_t> got;
                ASSERT_EQ(VG3_OK, fresh.decode(win, int8_t(level), got));
                // The expected samples are cut from the full decode verified above. At w = 77 with
                // 3 bands, pixel (2, 1) starts at (1 * 77 + 2) * 3 = 237.
                std::vector<int32_t> expect;
                for (int32_t y = win.y0; y <= win.y1; ++y)
                    for (int32_t x = win.x0; x <= win.x1; ++x)
                        for (uint16_t b = 0; b < c.bands; ++b)
                            expect.push_back(all[(size_t(y) * w + x) * c.bands + b]);
                ASSERT_EQ(expect, got) << "level " << int(level) << " window " << win.x0 << ","
                                       << win.y0 << " " << win.x1 << "," << win.y1;
            }
        }
    }
}

TEST(DecoderTool, StripsAndProgress) {
    fixture::TileFileOptions opt;
    opt.coding.levels = 2;
    opt.coding.subblock_size = 16;
    opt.color_space = 1;
    auto img = test_image(30, 50, 1, 255, 1);
    OpenTile tile(fixture::encode_tile_file(img, opt));
    RecordingProgress progress;
    tile.tool->set_progress_delegate(&progress);
    // A height of 0 is refused and the old one stays.
    EXPECT_FALSE(tile.tool->set_strip_height(0));
    EXPECT_EQ(16u, tile.tool->strip_height());
    std::vector<int32_t> out;
    std::vector<uint32_t> rows;
    ASSERT_EQ(VG3_OK, tile.decode(VG3Rect{2, 5, 29, 44}, 0, out, &rows));
    // Strips are counted from the top of the scene and not from multiples of 16: rows 5 .. 44 make
    // 40 rows, split into 16, 16 and 8.
    EXPECT_EQ((std::vector<uint32_t>{16, 16, 8}), rows);
    // Progress starts at 0, then gives for each strip its last row, counted from 0, over the 40
    // rows, and ends at 1. The comparison comes before the second decode because the delegate goes
    // on recording.
    EXPECT_EQ((std::vector<float>{0.0f, 15.0f / 40, 31.0f / 40, 39.0f / 40, 1.0f}), progress.values);
    EXPECT_EQ(crop(img, VG3Rect{2, 5, 29, 44}), out);
    // A new scene may follow finish.
    ASSERT_EQ(VG3_OK, tile.decode(VG3Rect{0, 0, 29, 49}, 0, out));
    EXPECT_EQ(crop(img, VG3Rect{0, 0, 29, 49}), out);
}

TEST(DecoderTool, LevelsScenesAndStateAreChecked) {
    fixture::TileFileOptions opt;
    opt.coding.levels = 2;
    opt.coding.subblock_size = 16;
    opt.color_space = 1;
    auto img = test_image(40, 40, 1, 255, 2);
    OpenTile tile(fixture::encode_tile_file(img, opt));
    // OpenTile has already initialized the tool, and a second call is refused.
    EXPECT_EQ(VG3_INVALID_STATE, tile.tool->initialize());
    // The count leaves out full size: 2 means levels 0, 1 and 2 can be asked for.
    EXPECT_EQ(2, tile.tool->description().level_count);
    std::vector<int32_t> out;
    // The coarsest coded level decodes; one beyond it does not.
    EXPECT_EQ(VG3_OK, tile.decode(VG3Rect{0, 0, 9, 9}, 2, out));
    EXPECT_EQ(VG3_INVALID_ARGUMENT, tile.tool->set_scene(VG3Rect{0, 0, 4, 4}, 3));
    // Wholly outside the valid region.
    EXPECT_EQ(VG3_INVALID_ARGUMENT, tile.tool->set_scene(VG3Rect{50, 50, 60, 60}, 0));
    // Reaching outside: the decode window is what lies inside.
    ASSERT_EQ(VG3_OK, tile.tool->set_scene(VG3Rect{30, 35, 45, 50}, 0));
    // The image ends at 39, so 45 and 50 are cut back to it while the start stays.
    EXPECT_EQ((VG3Rect{30, 35, 39, 39}), tile.tool->decode_window());
    // Level and offset sums are not wrapped into a valid level.
    EXPECT_EQ(VG3_INVALID_ARGUMENT, tile.tool->set_scene(VG3Rect{0, 0, 4, 4}, int8_t(127)));
    // Magnified beyond what the synthesis can hold: refused, nothing sized.
    ASSERT_EQ(VG3_OK, tile.tool->set_scene(VG3Rect{0, 0, 4, 4}, int8_t(-128)));
    // The level passes set_scene and is refused only here. has_more_strips must then be false, or
    // a loop over the strips would start with nothing prepared.
    EXPECT_EQ(VG3_INVALID_ARGUMENT, tile.tool->prepare_strips());
    EXPECT_FALSE(tile.tool->has_more_strips());
}

TEST(DecoderTool, InterruptEndsTheDecodeWithItsStatus) {
    fixture::TileFileOptions opt;
    opt.coding.levels = 2;
    opt.coding.subblock_size = 8;
    opt.color_space = 1;
    OpenTile tile(fixture::encode_tile_file(test_image(64, 64, 1, 255, 3), opt));
    // Ten checks pass and the eleventh stops the work, which therefore has to poll at least that
    // often for this image. decode hands the status back whichever call met it.
    StopAfter stop(10);
    tile.tool->set_interrupt_delegate(&stop);
    std::vector<int32_t> out;
    EXPECT_EQ(VG3_INTERRUPTED, tile.decode(VG3Rect{0, 0, 63, 63}, 0, out));
}

TEST(DecoderTool, WrappedSynthesisModeMovesTheSceneButIsNotDecoded) {
    fixture::TileFileOptions opt;
    opt.coding.levels = 1;
    opt.coding.subblock_size = 16;
    opt.color_space = 1;
    opt.synthesis_mode = 1;
    OpenTile tile(fixture::encode_tile_file(test_image(40, 20, 1, 255, 4), opt));
    EXPECT_EQ(VG3_CODING_WRAPPED, tile.tool->coding_mode());
    ASSERT_EQ(VG3_OK, tile.tool->set_scene(VG3Rect{-1, 0, 5, 5}, 0));
    VG3Rect scene{};
    int8_t level = -1;
    tile.tool->get_scene(scene, level);
    // The scene moves right by the image width of 40: -1 .. 5 becomes 39 .. 45. It keeps its seven
    // columns and may reach past the right edge.
    EXPECT_EQ(39, scene.x0);
    EXPECT_EQ(45, scene.x1);
    // Refused instead of reporting success with nothing to decode.
    EXPECT_EQ(VG3_NOT_SUPPORTED, tile.tool->prepare_strips());
    EXPECT_FALSE(tile.tool->has_more_strips());
}

TEST(DecoderTool, RegionLevelOffsetShiftsTheCodedLevel) {
    fixture::TileFileOptions opt;
    opt.coding.levels = 4;
    opt.coding.subblock_size = 8;
    opt.color_space = 1;
    opt.set_region(8, 8, 55, 47, 2);
    OpenTile tile(fixture::encode_tile_file(test_image(64, 64, 1, 255, 6), opt));
    // Four coded levels less the offset of 2 leave 2 for the caller.
    EXPECT_EQ(2, tile.tool->description().level_count);
    std::vector<int32_t> out;
    ASSERT_EQ(VG3_OK, tile.decode(VG3Rect{0, 0, 3, 3}, 1, out));
    // The coded level is the level asked for plus the offset, 1 + 2 = 3.
    EXPECT_EQ(3, tile.tool->coded_level());
    EXPECT_EQ(16u, out.size());
    // 127 + 2 must not wrap into a valid (negative) level.
    EXPECT_EQ(VG3_INVALID_ARGUMENT, tile.tool->set_scene(VG3Rect{0, 0, 3, 3}, int8_t(127)));
    // Below the offset the coded level is negative: a magnified view.
    ASSERT_EQ(VG3_OK, tile.decode(VG3Rect{0, 0, 3, 3}, int8_t(-3), out));
    EXPECT_EQ(-1, tile.tool->coded_level());
    EXPECT_EQ(16u, out.size());
}

TEST(DecoderTool, RegionTilesDecodeTheImageInsideTheRegionAtEveryLevel) {
    // The region is given at the level of its offset; the scene is relative
    // to it and reaches beyond it, so the decode window is the region there.
    const auto img = fixture::sample_image(64, 64, 1, 255, 3);
    const fixture::SubbandPyramid low = fixture::analyse_pyramid(img, 4, false);
    // Inside the image, and reaching its right and bottom edges.
    struct Case { uint8_t offset; int32_t x0, y0, x1, y1; };
    const Case cases[] = {{0, 9, 8, 55, 46}, {1, 4, 4, 27, 23}, {2, 2, 2, 13, 11},
                          {0, 33, 0, 63, 63}, {1, 7, 9, 31, 31}};
    for (const Case& c : cases) {
        const uint8_t offset = c.offset;
        fixture::TileFileOptions opt;
        opt.coding.levels = 4;
        opt.coding.subblock_size = 8;
        opt.color_space = 1;
        opt.set_region(c.x0, c.y0, c.x1, c.y1, offset);
        const std::vector<uint8_t> file = fixture::encode_tile_file(img, opt);
        // The offset uses up part of the four coded levels: at offset 2 only levels 0 .. 2 remain.
        for (uint8_t level = 0; level + offset <= 4; ++level) {
            SCOPED_TRACE(testing::Message() << "offset " << int(offset) << " level " << int(level));
            OpenTile tile(file);
            std::vector<int32_t> got;
            ASSERT_EQ(VG3_OK, tile.decode(VG3Rect{0, 0, 1000, 1000}, int8_t(level), got));
            const VG3Rect win = tile.tool->decode_window();
            // decode_window is in whole-image coordinates at the coded level, so it can crop the
            // pyramid's plane for level + offset as it stands.
            std::vector<CoefficientPlane> want_planes{low.low[0][level + offset]};
            std::vector<int32_t> want = crop(want_planes, win);
            for (auto& v : want) v = std::min(255, std::max(0, v));
            EXPECT_EQ(want, got);
        }
    }
}

TEST(DecoderTool, DataTypeWidensForTheRange) {
    struct Case { int32_t type, max, widened; };
    // A type widens as soon as range_max reaches its top value, not when it passes it: 254 stays
    // in type 5 while 255 moves to 7, and 65535 moves to 9. The signed types go from 6 to 8 at 127
    // and from 8 to 10 at 32767. A maximum of -1 takes type 5 to 9, as reading it unsigned would.
    const Case cases[] = {{5, 254, 5}, {5, 255, 7},     {5, 65534, 7}, {5, 65535, 9},
                          {5, -1, 9},  {6, 126, 6},     {6, 127, 8},   {8, 32766, 8},
                          {8, 32767, 10}, {10, 5, 10}};
    for (const Case& c : cases) {
        VG3ImageInfoFields f;
        f.width = f.height = 4;
        f.band_count = 1;
        f.plane_count = 8;
        f.subblock_size = 4;
        f.data_type = c.type;
        f.range_max = c.max;
        VG3ImageInfoRecord rec(f);
        EXPECT_EQ(c.widened, data_type_for_range(c.type, rec)) << c.type << " " << c.max;
    }
}

TEST(DecoderTool, WaveletKindsOtherThanZeroAreUnimplemented) {
    struct Case { uint8_t kind; int line; };
    // Each kind has to be refused with its own number in the text, so the three cases can be told
    // apart.
    const Case cases[] = {{3, 174}, {4, 179}, {1, 183}};
    for (const Case& c : cases) {
        fixture::TileFileOptions opt;
        opt.coding.levels = 1;
        opt.coding.subblock_size = 8;
        opt.color_space = 1;
        opt.order_type = 5;  // the forward walk takes any wavelet kind
        opt.transform_kind = c.kind;
        const std::vector<uint8_t> file = fixture::encode_tile_file(test_image(16, 16, 1, 255, 7), opt);
        // Built step by step because OpenTile calls initialize in its constructor, where the
        // exception would escape before the try block.
        std::unique_ptr<MemoryIoStream> stream = vg3build::memory_stream(file);
        VG3Container container(stream.get());
        ASSERT_EQ(VG3_OK, container.open());
        VG3ImageInfo info(&container, 0, false);
        ASSERT_EQ(VG3_OK, info.open());
        VG3PlanesetContext context(&info);
        ASSERT_EQ(VG3_OK, context.initialize());
        VG3DecoderTool tool(&context);
        try {
            tool.initialize();
            ADD_FAILURE() << "kind " << int(c.kind) << " accepted";
        } catch (const UnimplementedException& e) {
            // A null message becomes an empty text, since building a std::string from null is
            // undefined.
            const std::string text = e.message() ? e.message() : "";
            EXPECT_NE(std::string::npos, text.find("vg3_decoderTool")) << text;
            EXPECT_NE(std::string::npos, text.find(std::to_string(c.line))) << text;
        }
    }
}

TEST(DecoderTool, SampleFileOnDiskDecodesExactly) {
    const char* tmp = std::getenv("QM_TEST_TMP");
    const std::string path = std::string(tmp ? tmp : "/tmp") + "/vg3_decode_sample.vg3";
    fixture::TileFileOptions opt;
    opt.coding.levels = 3;
    opt.coding.subblock_size = 32;
    opt.coding.color_transform = 4;
    const auto img = fixture::sample_image(120, 90, 3, 255);
    ASSERT_TRUE(fixture::write_tile_file(path.c_str(), img, opt));
    Win32File file;
    ASSERT_EQ(0, file.initialize(path.c_str(), "r"));
    ASSERT_EQ(0, file.open());
    VG3Container container(&file);
    ASSERT_EQ(VG3_OK, container.open());
    VG3ImageInfo info(&container, 0, false);
    ASSERT_EQ(VG3_OK, info.open());
    VG3PlanesetContext context(&info);
    ASSERT_EQ(VG3_OK, context.initialize());
    VG3DecoderTool tool(&context);
    ASSERT_EQ(VG3_OK, tool.initialize());
    ASSERT_EQ(VG3_OK, tool.set_scene(VG3Rect{0, 0, 119, 89}, 0));
    ASSERT_EQ(VG3_OK, tool.prepare_strips());
    std::vector<int32_t> out;
    while (tool.has_more_strips()) {
        VG3Rect r{};
        const uint8_t* buf = nullptr;
        uint32_t bytes = 0;
        ASSERT_EQ(VG3_OK, tool.decode_strip(r, &buf, bytes));
        // One byte is one sample here; wider samples would need the buffer read as 16-bit values
        // first.
        out.insert(out.end(), buf, buf + bytes);
    }
    EXPECT_EQ(VG3_OK, tool.finish());
    EXPECT_EQ(crop(img, VG3Rect{0, 0, 119, 89}), out);
    // Closed before the removal, as Windows will not by default delete a file that is still open.
    file.close();
    std::remove(path.c_str());
}

TEST(DecoderTool, CorruptedPlaneDataDecodesWithoutFaults) {
    // Flipped payload bytes give arbitrary 32-bit coefficients: the lifting,
    // colour and clamping arithmetic must stay defined (the sanitizers watch).
    fixture::TileFileOptions opt;
    opt.coding.levels = 3;
    opt.coding.subblock_size = 16;
    opt.coding.color_transform = 10;
    opt.coding.range_max = 65535;
    opt.precision = 16;
    const std::vector<uint8_t> clean =
        fixture::encode_tile_file(test_image(48, 40, 3, 65535, 9), opt);
    std::mt19937 rng(77);
    int decoded = 0;
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<uint8_t> file = clean;
        // Keep the two packet headers and bodies in front intact.
        for (int k = 0; k < 4; ++k) {
            std::uniform_int_distribution<size_t> at(120, file.size() - 1);
            // Flips one bit. The seeded generator makes a failing trial repeatable; two flips may
            // hit the same bit and cancel.
            file[at(rng)] ^= uint8_t(1u << (rng() % 8));
        }
        std::unique_ptr<MemoryIoStream> stream = vg3build::memory_stream(file);
        VG3Container container(stream.get());
        // Being refused is a valid outcome at any stage from here to prepare_strips, so the trial
        // just ends without a failure.
        if (container.open() != VG3_OK) continue;
        VG3ImageInfo info(&container, 0, false);
        if (info.open() != VG3_OK) continue;
        VG3PlanesetContext context(&info);
        if (context.initialize() != VG3_OK) continue;
        VG3DecoderTool tool(&context);
        if (tool.initialize() != VG3_OK) continue;
        const int8_t level = int8_t(trial % 3);
        if (tool.set_scene(VG3Rect{1, 2, 20, 17}, level) != VG3_OK) continue;
        if (tool.prepare_strips() != VG3_OK) continue;
        bool whole = true;
        while (tool.has_more_strips()) {
            VG3Rect r{};
            const uint8_t* buf = nullptr;
            uint32_t bytes = 0;
            if (tool.decode_strip(r, &buf, bytes) != VG3_OK) {
                whole = false;
                break;
            }
        }
        // finish is called after a failed strip as well, and its status is not looked at.
        tool.finish();
        decoded += whole ? 1 : 0;
    }
    // Most corruptions stay inside payloads and decode to some picture.
    EXPECT_GT(decoded, 10);
}

TEST(DecoderTool, SignedSixteenBitSamplesDecodeExactly) {
    fixture::TileFileOptions opt;
    opt.coding.levels = 2;
    opt.coding.subblock_size = 16;
    opt.coding.range_min = -32768;
    opt.coding.range_max = 32767;
    opt.color_space = 1;
    opt.precision = 15;
    std::vector<CoefficientPlane> img = test_image(37, 29, 1, 60000, 12);
    // Gives samples in -30000 .. 30000, inside the signed 16-bit range and on both sides of zero.
    for (auto& v : img[0].data) v -= 30000;
    OpenTile tile(fixture::encode_tile_file(img, opt));
    ASSERT_EQ(8, tile.info->record()->data_type());
    ASSERT_EQ(VG3_OK, tile.tool->set_scene(VG3Rect{0, 0, 36, 28}, 0));
    ASSERT_EQ(VG3_OK, tile.tool->prepare_strips());
    std::vector<int32_t> out;
    while (tile.tool->has_more_strips()) {
        VG3Rect r{};
        const uint8_t* buf = nullptr;
        uint32_t bytes = 0;
        ASSERT_EQ(VG3_OK, tile.tool->decode_strip(r, &buf, bytes));
        const int16_t* s = reinterpret_cast<const int16_t*>(buf);
        out.insert(out.end(), s, s + bytes / 2);
    }
    EXPECT_EQ(VG3_OK, tile.tool->finish());
    EXPECT_EQ(crop(img, VG3Rect{0, 0, 36, 28}), out);
}

TEST(DecoderTool, TinyAndThinImagesDecodeExactlyOrAreRefused) {
    // Levels whose width or height is 2 or less are refused; every other
    // level of these sizes decodes, also at its edges. (Level counts leave
    // every subband at least one sample wide and high.)
    struct Case { uint32_t w, h; uint8_t levels; };
    const Case cases[] = {{1, 1, 0}, {2, 2, 1}, {3, 3, 1}, {1, 9, 0}, {3, 17, 1},
                          {5, 3, 2}, {7, 5, 2}, {33, 4, 2}, {4, 33, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " levels " << int(c.levels));
        fixture::TileFileOptions opt;
        opt.coding.levels = c.levels;
        opt.coding.subblock_size = 4;
        opt.coding.color_transform = 4;
        auto img = test_image(c.w, c.h, 3, 255, c.w * 7 + c.h);
        const std::vector<uint8_t> file = fixture::encode_tile_file(img, opt);
        fixture::SubbandPyramid low = fixture::analyse_pyramid(img, c.levels, false);
        for (uint8_t level = 0; level <= c.levels; ++level) {
            const uint32_t w = at_level(c.w, level), h = at_level(c.h, level);
            OpenTile tile(file);
            std::vector<int32_t> got;
            const VG3Rect full{0, 0, int32_t(w) - 1, int32_t(h) - 1};
            const VG3Status st = tile.decode(full, int8_t(level), got);
            // The limit applies to the level asked for, not to the file: 7 x 5 with two levels
            // decodes at 7 x 5 and 4 x 3 and is refused at 2 x 2. A 1 x 1 image has no level that
            // decodes.
            if (w <= 2 || h <= 2) {
                EXPECT_EQ(VG3_INVALID_ARGUMENT, st) << "level " << int(level);
                continue;
            }
            ASSERT_EQ(VG3_OK, st) << "level " << int(level);
            std::vector<CoefficientPlane> want_planes;
            for (uint16_t b = 0; b < 3; ++b) want_planes.push_back(low.low[b][level]);
            std::vector<int32_t> want = crop(want_planes, full);
            for (auto& v : want) v = std::min(255, std::max(0, v));
            EXPECT_EQ(want, got) << "level " << int(level);
            // The bottom right pixel alone, from a newly opened file: three samples, one for each
            // band, with nothing left over from the full decode.
            OpenTile corner(file);
            const VG3Rect last{int32_t(w) - 1, int32_t(h) - 1, int32_t(w) - 1, int32_t(h) - 1};
            ASSERT_EQ(VG3_OK, corner.decode(last, int8_t(level), got));
            EXPECT_EQ(crop(want_planes, last), got);
        }
    }
}
