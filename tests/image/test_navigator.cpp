/*
 * Checks how VorselNavigator moves, resizes and zooms a pixel region over an image pyramid, and
 * how it decodes that region into an ImageBuffer. FakeImage stands in for the image: its script
 * sets the source format, level rules and failures, and its log records what the decoder was asked
 * to do. The geometry tests compare regions only. The decode tests share a fixture that registers
 * the pixel transformers first, then check the call order, the pixels, the locking and the
 * clean-up after errors. A last test covers the state of a decoder used without a navigator.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "fake_image.h"
#include "qm_exception.h"
#include "qm_imageBuffer.h"
#include "qm_navigator.h"
#include "qm_sharedPtr.h"
#include "qm_transformerRegistry.h"

namespace Quillmark {
namespace {

using testing_fakes::FakeDecoderScript;
using testing_fakes::FakeImage;
using testing_fakes::fake_sample;

// Builds a flat region from inclusive corners, with both z bounds 0. The width is x1 - x0 + 1, so
// R(0, 0, 31, 18) is 32 x 19 and an x1 of -1 with x0 at 0 means zero width.
Region R(int x0, int y0, int x1, int y1) { return Region::make(x0, y0, 0, x1, y1, 0); }

// A null message becomes an empty string, because building a std::string from a null pointer is
// undefined.
std::string message_of(const Exception& e) { return e.message() ? e.message() : ""; }

PixelProperties rgb8()
{
    return PixelProperties(0, ColorSpace(COLOR_SPACE_RGB, 3), SAMPLE_UINT8);
}

TEST(Navigator, StartsAtCoarsestLevelWithWholeLevel)
{
    // Each level halves the size, rounded up: 1000 / 32 = 31.25 gives 32 columns and 600 / 32 =
    // 18.75 gives 19 rows, hence the last indices 31 and 18.
    FakeImage image(1000, 600, 5);
    VorselNavigator nav(image);
    EXPECT_EQ(nav.level(), 5);
    EXPECT_EQ(nav.region(), R(0, 0, 31, 18));
    // Levels below 0 are allowed, so level 0 is not the limit for zooming in.
    EXPECT_EQ(nav.minimum_level(), -100);
    // No decoder exists until the first decode asks the image for one.
    EXPECT_EQ(nav.decoder(), nullptr);
}

TEST(Navigator, MoveToPutsTheAnchorPointOnTheTarget)
{
    struct Case {
        int anchor;
        Region expected;
    };
    // From (0, 0)-(31, 18): w 32, h 19, halves 16 and 9.
    const Case cases[] = {
        {ANCHOR_BOTTOM_RIGHT, R(69, 32, 100, 50)},
        {ANCHOR_CENTER, R(84, 41, 115, 59)},
        {ANCHOR_LEFT, R(100, 41, 131, 59)},
        {ANCHOR_RIGHT, R(69, 41, 100, 59)},
        {ANCHOR_TOP_LEFT, R(100, 50, 131, 68)},
        {ANCHOR_TOP, R(84, 50, 115, 68)},
        {ANCHOR_TOP_RIGHT, R(69, 50, 100, 68)},
        {ANCHOR_BOTTOM_LEFT, R(100, 32, 131, 50)},
        {ANCHOR_BOTTOM, R(84, 32, 115, 50)},
        {0, R(100, 50, 131, 68)},
        {42, R(100, 50, 131, 68)},
    };
    // Each case gets a fresh navigator, since a move starts from the current region. For
    // ANCHOR_CENTER, x0 = 100 - 16 = 84 and y0 = 50 - 9 = 41. Values that are no known anchor (0
    // and 42) act as ANCHOR_TOP_LEFT. The target is not clamped: (100, 50) lies outside the 32 x
    // 19 level.
    for (const Case& c : cases) {
        FakeImage image(1000, 600, 5);
        VorselNavigator nav(image);
        nav.move_to(100, 50, c.anchor);
        EXPECT_EQ(nav.region(), c.expected) << "anchor " << c.anchor;
    }
}

TEST(Navigator, ResizeKeepsTheAnchorAsStated)
{
    struct Case {
        int anchor;
        Region expected;
    };
    // From (0, 0)-(31, 18) to 10 x 10; centre (16, 9). The far-edge anchors
    // end one pixel inside the old far edge.
    const Case cases[] = {
        {ANCHOR_BOTTOM_RIGHT, R(21, 8, 30, 17)},
        {ANCHOR_BOTTOM_LEFT, R(0, 8, 9, 17)},
        {ANCHOR_CENTER, R(11, 4, 20, 13)},
        {ANCHOR_LEFT, R(0, 4, 9, 13)},
        {ANCHOR_RIGHT, R(21, 4, 30, 13)},
        {ANCHOR_TOP_LEFT, R(0, 0, 9, 9)},
        {ANCHOR_TOP, R(11, 0, 20, 9)},
        {ANCHOR_TOP_RIGHT, R(21, 0, 30, 9)},
        {ANCHOR_BOTTOM, R(11, 8, 20, 17)},
        {77, R(0, 0, 9, 9)},
    };
    // For a far edge, x0 = 31 - 10 = 21, so the new x1 is 30 and not 31. For the centre, x0 = 16 -
    // 5 = 11 and y0 = 9 - 5 = 4. The unknown anchor 77 again acts as the top left.
    for (const Case& c : cases) {
        FakeImage image(1000, 600, 5);
        VorselNavigator nav(image);
        nav.resize(10, 10, c.anchor);
        EXPECT_EQ(nav.region(), c.expected) << "anchor " << c.anchor;
    }
}

TEST(Navigator, ResizeToTheSameSizeChangesNothingAndNegativeSizesAreRefused)
{
    FakeImage image(1000, 600, 5);
    VorselNavigator nav(image);
    // The anchor is chosen to expose a needless recalculation: the far-edge rule would give x0 =
    // 31 - 32 = -1 and shift the region by one pixel although its size stays the same.
    nav.resize(32, 19, ANCHOR_BOTTOM_RIGHT);
    EXPECT_EQ(nav.region(), R(0, 0, 31, 18));
    try {
        nav.resize(-1, 5, ANCHOR_CENTER);
        FAIL() << "negative width accepted";
    } catch (const GeometryException& e) {
        EXPECT_EQ(message_of(e), "[4][2361]Error constructing an object: Cannot have negative dimensions.");
    }
    EXPECT_THROW(nav.resize(5, -1, ANCHOR_CENTER), GeometryException);
    // Zero is a valid size, unlike a negative one, and leaves an empty region whose far corner
    // lies one before its origin.
    nav.resize(0, 0, ANCHOR_TOP_LEFT);
    EXPECT_EQ(nav.region(), R(0, 0, -1, -1));
}

TEST(Navigator, ZoomKeepsTheRegionSizeAroundTheCentre)
{
    FakeImage image(1000, 600, 5);
    VorselNavigator nav(image);
    // Centre (16, 9) doubled twice: (64, 36); 32 x 19 around it, y0 =
    // trunc(36 - 9.5).
    nav.zoom_by(2);
    // A positive zoom_by goes to finer levels, so 5 - 2 = 3. The size stays 32 x 19 in pixels of
    // the new level, which covers less of the image.
    EXPECT_EQ(nav.level(), 3);
    EXPECT_EQ(nav.region(), R(48, 26, 79, 44));
    // Back: centre (64, 35) halved twice is (16, 8); y0 = trunc(8 - 9.5).
    nav.zoom_to(5);
    EXPECT_EQ(nav.level(), 5);
    // Zooming out again does not restore the first region: the truncated centre has moved it up by
    // one row.
    EXPECT_EQ(nav.region(), R(0, -1, 31, 17));
    nav.zoom_by(0);
    EXPECT_EQ(nav.level(), 5);
}

TEST(Navigator, ZoomIsClampedToTheImageLevels)
{
    FakeImage image(1000, 600, 5);
    VorselNavigator nav(image);
    // Level 5 is the coarsest, so this request leaves the level as it was, and the origin must
    // stay put too.
    nav.zoom_to(12);
    EXPECT_EQ(nav.level(), 5);
    EXPECT_EQ(nav.region().x0, 0);
    EXPECT_EQ(nav.region().y0, 0);

    nav.zoom_to(-1000);
    EXPECT_EQ(nav.level(), -100);
    // The centre saturates instead of overflowing; the region keeps its size.
    EXPECT_EQ(nav.region().x1 - nav.region().x0 + 1, 32);
    EXPECT_EQ(nav.region().y1 - nav.region().y0 + 1, 19);
}

TEST(Navigator, NegativeRegionSizesAreRefused)
{
    // A broken image of negative width gives a region of negative width.
    FakeImage image(-11, 10, 1);
    VorselNavigator nav(image);
    // With x0 at 0, an x1 of -6 makes the width -5. The constructor accepts this; the operations
    // below refuse it.
    EXPECT_EQ(nav.region().x1, -6);
    EXPECT_THROW(nav.zoom_by(1), GeometryException);
    // The refused zoom must leave the level untouched, so the sizes have to be checked before the
    // new level is stored.
    EXPECT_EQ(nav.level(), 1);
    ImageBuffer buffer(PixelProperties(0, ColorSpace(COLOR_SPACE_RGB, 3), SAMPLE_UINT8));
    EXPECT_THROW(nav.decode(buffer), GeometryException);
    // The region is checked before a decoder is requested and before the buffer enters its
    // decoding state, so there is nothing to undo.
    EXPECT_EQ(image.create_decoder_calls, 0);
    EXPECT_FALSE(buffer.decoding());
}

class NavigatorDecode : public ::testing::Test {
protected:
    // Runs before every test of the fixture, so registration is repeated within one process and
    // has to tolerate that.
    void SetUp() override { register_transformers(); }
};

TEST_F(NavigatorDecode, FillsTheBufferInItsOwnFormatThroughTheFakeDecoder)
{
    FakeImage image(1000, 600, 5);
    // 16-bit RGB strips of 12 significant bits, bands stored as B, G, R.
    PixelProperties source(0, ColorSpace(COLOR_SPACE_RGB, 3), SAMPLE_UINT16);
    source.set_bits_per_sample(12);
    const int32_t bgr[3] = {2, 1, 0};
    source.set_band_order(bgr);
    image.script.source_format = source;

    VorselNavigator nav(image);
    nav.zoom_to(1);
    // Zooming from level 5 to 1 recentres the region at (256, 144), so its origin must be put back
    // to (0, 0) before the resize, which keeps the top left corner.
    nav.move_to(0, 0, ANCHOR_TOP_LEFT);
    nav.resize(300, 260, ANCHOR_TOP_LEFT);

    PixelProperties out = rgb8();
    out.set_row_alignment(4);
    ImageBuffer buffer(out);
    nav.decode(buffer);

    EXPECT_EQ(image.log.last_level, 1);
    EXPECT_EQ(image.log.last_region, R(0, 0, 299, 259));
    EXPECT_EQ(image.log.strips_imported, 3);  // 128 + 128 + 4 rows
    EXPECT_EQ(buffer.region(), R(0, 0, 299, 259));
    // 300 pixels of 3 bytes make 900, already a multiple of the 4-byte alignment, so no padding is
    // added.
    EXPECT_EQ(buffer.row_stride(), 900);
    EXPECT_FALSE(buffer.decoding());
    EXPECT_EQ(buffer.completed_decodes(), 1);
    ASSERT_NE(buffer.data(), nullptr);
    // Mismatches are counted so that a broken conversion reports one failure instead of up to
    // 234000. The index b is the band in RGB order, so the sum also catches bands left in their
    // stored order.
    int wrong = 0;
    for (int y = 0; y < 260; ++y)
        for (int x = 0; x < 300; ++x)
            for (int b = 0; b < 3; ++b)
                // 12 bits into 8: scale 1/16.
                wrong += buffer.pixel_address(x, y)[b] != (fake_sample(x, y, b, 12) >> 4);
    EXPECT_EQ(wrong, 0);
}

TEST_F(NavigatorDecode, GivesTheDecoderLevelRegionAndCallbacksAndReusesIt)
{
    FakeImage image(1000, 600, 5);
    image.script.source_format = rgb8();
    VorselNavigator nav(image);
    ImageBuffer first(rgb8());
    nav.decode(first);
    ImageDecoder* decoder = nav.decoder();
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(image.log.last_region, R(0, 0, 31, 18));
    EXPECT_EQ(image.log.last_level, 5);
    EXPECT_NE(image.log.last_callbacks, nullptr);
    EXPECT_EQ(decoder->callbacks().use_count(), 3);  // navigator's two holders and the decoder's

    nav.zoom_to(4);
    ImageBuffer second(rgb8());
    nav.decode(second);
    EXPECT_EQ(nav.decoder(), decoder);
    EXPECT_EQ(image.create_decoder_calls, 1);
    EXPECT_EQ(image.log.last_level, 4);
    // The second decode begins and ends the kept decoder again, with no second create_decoder.
    const std::vector<std::string> expected = {"create_decoder", "begin", "decode", "end",
                                               "begin", "decode", "end"};
    EXPECT_EQ(image.log.calls, expected);
}

TEST_F(NavigatorDecode, LevelIsGivenOnlyWhereTheDecoderAllowsIt)
{
    struct Case {
        bool settable;
        bool negative_allowed;
        int level;
        int expected;
    };
    const Case cases[] = {
        {true, true, -2, -2},
        {true, false, -2, 0},
        {true, false, 3, 3},
        {false, true, 3, 0},
    };
    // Where 0 is expected for another requested level, the decode runs at level 0, which is also
    // where a new decoder starts. The navigator itself can still stand at -2.
    for (const Case& c : cases) {
        FakeImage image(1000, 600, 5);
        image.script.source_format = rgb8();
        image.script.level_settable = c.settable;
        image.script.negative_level_allowed = c.negative_allowed;
        VorselNavigator nav(image);
        nav.zoom_to(c.level);
        nav.resize(4, 4, ANCHOR_TOP_LEFT);
        ImageBuffer buffer(rgb8());
        nav.decode(buffer);
        EXPECT_EQ(image.log.last_level, c.expected) << c.settable << c.negative_allowed << c.level;
    }
}

// The lock must be free again: a decode from another thread finishes.
void expect_lock_released(VorselNavigator& nav, FakeImage& image)
{
    // Clears the scripted failure so that the decode below is expected to succeed.
    image.script.fail_at = FakeDecoderScript::kNone;
    // std::launch::async forces a real thread. A deferred task would never report ready and would
    // look like a held lock.
    std::future<void> other = std::async(std::launch::async, [&nav]() {
        ImageBuffer buffer(rgb8());
        nav.decode(buffer);
    });
    if (other.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "navigator lock still held after a failed decode";
        // Returning is no way out here: the destructor of a future from std::async waits for its
        // thread, so a blocked decode would hang the whole run.
        std::_Exit(1);
    }
    // get() rethrows what the other thread threw, so a decode that fails there also fails the
    // test.
    other.get();
}

TEST_F(NavigatorDecode, CleansUpOnEveryFailurePath)
{
    struct Case {
        FakeDecoderScript::FailAt fail_at;
        std::vector<std::string> calls;
    };
    // end follows a failed decode but not a failed begin.
    const Case cases[] = {
        {FakeDecoderScript::kBegin, {"create_decoder", "begin"}},
        {FakeDecoderScript::kDecode, {"create_decoder", "begin", "decode", "end"}},
        {FakeDecoderScript::kEnd, {"create_decoder", "begin", "decode", "end"}},
    };
    for (const Case& c : cases) {
        FakeImage image(100, 60, 1);
        image.script.source_format = rgb8();
        image.script.fail_at = c.fail_at;
        VorselNavigator nav(image);
        ImageBuffer buffer(rgb8());
        try {
            nav.decode(buffer);
            // ADD_FAILURE does not return, so the state checks after the catch still run.
            ADD_FAILURE() << "decoder failure swallowed";
        } catch (const DataFormatException& e) {
            // The decoder's own error reaches the caller.
            EXPECT_NE(message_of(e).find("fake"), std::string::npos);
        }
        EXPECT_EQ(image.log.calls, c.calls);
        EXPECT_FALSE(buffer.decoding());
        // The count rises for a failed decode as well: it tells that a decode has ended, not that
        // it succeeded.
        EXPECT_EQ(buffer.completed_decodes(), 1);
        // The lock is free again: a decode from another thread gets through
        // (and fails the same way, with the decoder kept from the first).
        std::future<void> other = std::async(std::launch::async, [&nav]() {
            ImageBuffer again(rgb8());
            try {
                nav.decode(again);
            } catch (const Exception&) {
            }
        });
        if (other.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "navigator lock still held after a failed decode";
            std::_Exit(1);
        }
        other.get();
        EXPECT_EQ(image.create_decoder_calls, 1);
    }
}

TEST_F(NavigatorDecode, NullDecoderIsReportedNotFollowed)
{
    FakeImage image(100, 60, 1);
    image.no_decoder = true;
    VorselNavigator nav(image);
    ImageBuffer buffer(rgb8());
    EXPECT_THROW(nav.decode(buffer), NullPointerException);
    EXPECT_FALSE(buffer.decoding());
    image.no_decoder = false;
    image.script.source_format = rgb8();
    // Besides the lock, this shows that a null decoder is not remembered: the next decode asks the
    // image again and gets a real one.
    expect_lock_released(nav, image);
    EXPECT_NE(nav.decoder(), nullptr);
}

TEST_F(NavigatorDecode, DecodesThroughOneNavigatorRunOneAfterTheOther)
{
    FakeImage image(64, 64, 0);
    image.script.source_format = rgb8();
    // Holding each decode for 30 ms gives the other threads time to arrive while it runs, so a
    // missing lock would show as more than one active decode.
    image.script.hold_microseconds = 30000;
    VorselNavigator nav(image);
    auto run = [&nav]() {
        ImageBuffer buffer(rgb8());
        nav.decode(buffer);
    };
    // Each thread has its own buffer, so the navigator and its image are all they share.
    std::thread a(run), b(run), c(run);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(image.log.most_active.load(), 1);
    EXPECT_EQ(image.create_decoder_calls, 1);
}

TEST_F(NavigatorDecode, EmptyRegionStillRunsTheDecoder)
{
    FakeImage image(0, 0, 0);
    image.script.source_format = rgb8();
    VorselNavigator nav(image);
    EXPECT_EQ(nav.region(), R(0, 0, -1, -1));
    ImageBuffer buffer(rgb8());
    nav.decode(buffer);
    EXPECT_EQ(image.create_decoder_calls, 1);
    // The region has zero width and height, so no strip is delivered, yet the decoder is created
    // and the buffer still counts a completed decode.
    EXPECT_EQ(image.log.strips_imported, 0);
    EXPECT_EQ(buffer.completed_decodes(), 1);
}

TEST_F(NavigatorDecode, DestructionDeletesTheDecoder)
{
    FakeImage image(100, 60, 1);
    image.script.source_format = rgb8();
    {
        // The navigator lives in an inner block while the image outlives it, so the log can be
        // read after the decoder is gone.
        VorselNavigator nav(image);
        ImageBuffer buffer(rgb8());
        nav.decode(buffer);
        EXPECT_EQ(image.log.decoders_destroyed, 0);
    }
    EXPECT_EQ(image.log.decoders_created, 1);
    EXPECT_EQ(image.log.decoders_destroyed, 1);
}

TEST(DecoderBase, StartsWithDefaultCallbacksAndAnEmptyScene)
{
    testing_fakes::FakeDecoderLog log;
    FakeDecoderScript script;
    script.level_settable = false;
    script.negative_level_allowed = false;
    testing_fakes::FakeDecoder decoder(log, script);
    EXPECT_EQ(decoder.level(), 0);
    EXPECT_EQ(decoder.region(), Region());
    EXPECT_FALSE(decoder.level_settable());
    ASSERT_NE(decoder.callbacks_object(), nullptr);
    EXPECT_EQ(decoder.callbacks_object()->report_progress(0.5f), 0);
    EXPECT_FALSE(decoder.callbacks_object()->is_interrupted());
    // The message is compared in full, including its path and line number, so a change to any part
    // of that text fails here.
    try {
        decoder.unimplemented_operation();
        FAIL();
    } catch (const UnimplementedException& e) {
        EXPECT_EQ(message_of(e),
                  "[4][2202]Unimplemented method - file:../../../../qm_lib_imageSupport/include\\qm_imageDecoder line:107.");
    }
    SharedPtr<QM_ProcessCallbacks> mine(new QM_DefaultCallbacks());
    decoder.set_callbacks(mine);
    EXPECT_EQ(decoder.callbacks_object(), mine.get());
    // The two owners are this test and the decoder: set_callbacks shares the object rather than
    // copying it.
    EXPECT_EQ(mine.use_count(), 2);
}

}  // namespace
}  // namespace Quillmark
