// The pixel functors' set-up: colour-space checks, band indices, the band
// copy's rules and the composite YIQK to RGB functor.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qm_exception.h"
#include "qm_pixelFunctors.h"

using namespace Quillmark;

namespace {

// Checks the state and errors that setup leaves behind, without converting a pixel. The helpers
// build properties for one side, setup_text turns a thrown Exception into its message, and the
// tests compare that text or look at the functor's public fields. Setup takes the destination
// first and the source second, and the helpers keep that order. Several tests call setup again on
// the same functor to see what a repeated or failed call changes.
PixelProperties space(int32_t kind, int32_t sample_type = SAMPLE_UINT8)
{
    ColorSpace cs;
    cs.set_kind(kind);
    return PixelProperties(0, cs, sample_type);
}

// A colour space of a given code and an explicit band count.
PixelProperties space_with_bands(int32_t kind, int32_t bands)
{
    return PixelProperties(0, ColorSpace(kind, bands), SAMPLE_UINT8);
}

// "" when the set-up passes, else the exception's text.
template <typename F>
std::string setup_text(F& f, const PixelProperties& d, const PixelProperties& s)
{
    // The functor belongs to the caller, so its fields can still be examined after a throw. Other
    // exception types are not caught and fail the test.
    try {
        f.setup(d, s);
        return "";
    } catch (const Exception& e) {
        return e.message();
    }
}

// Whole messages are compared, so changing a number or a word in the thrown text breaks these
// tests.
const std::string kInvalid = "[4][2428]Invalid Colorspace.";
const std::string kIncompatible = "[4][2429]Incompatible source and destination colorspace.";

// Rows list the source before the destination, while run takes the destination first. Swapping
// them would test the opposite conversion.
struct SpaceCase {
    const char* name;
    std::function<std::string(const PixelProperties&, const PixelProperties&)> run;
    int32_t source, destination;
};

// Hides the functor type behind std::function so that different templates fit in one case table.
// Each call builds a fresh functor, so a failed set-up cannot affect the next check.
template <template <typename, typename> class F>
std::function<std::string(const PixelProperties&, const PixelProperties&)> runner()
{
    return [](const PixelProperties& d, const PixelProperties& s) {
        F<uint8_t, uint8_t> f;
        return setup_text(f, d, s);
    };
}

}  // namespace

TEST(FunctorSetup, ColourSpaceCodesAndBandCounts)
{
    const SpaceCase cases[] = {
        {"CmykToRgb", runner<CmykToRgbFunctor>(), COLOR_SPACE_CMYK, COLOR_SPACE_RGB},
        {"CmykToRgbk", runner<CmykToRgbkFunctor>(), COLOR_SPACE_CMYK, COLOR_SPACE_RGBK},
        {"RgbToCmyk", runner<RgbToCmykFunctor>(), COLOR_SPACE_RGB, COLOR_SPACE_CMYK},
        {"YiqToRgb", runner<YiqToRgbFunctor>(), COLOR_SPACE_YIQ, COLOR_SPACE_RGB},
        {"RgbToYiq", runner<RgbToYiqFunctor>(), COLOR_SPACE_RGB, COLOR_SPACE_YIQ},
        {"CmykToYiqk", runner<CmykToYiqkFunctor>(), COLOR_SPACE_CMYK, COLOR_SPACE_YIQK},
        {"YiqkToCmyk", runner<YiqkToCmykFunctor>(), COLOR_SPACE_YIQK, COLOR_SPACE_CMYK},
        {"YiqkToRgb", runner<YiqkToRgbFunctor>(), COLOR_SPACE_YIQK, COLOR_SPACE_RGB},
    };
    for (const SpaceCase& t : cases) {
        const int32_t sb = ColorSpace::band_count_of(t.source);
        const int32_t db = ColorSpace::band_count_of(t.destination);
        // The matching pair has to pass first; each call after it spoils one side only, which ties
        // the error to that side.
        EXPECT_EQ(t.run(space(t.destination), space(t.source)), "") << t.name;
        EXPECT_EQ(t.run(space(t.destination), space(COLOR_SPACE_GRAYSCALE)), kInvalid) << t.name;
        EXPECT_EQ(t.run(space(COLOR_SPACE_ELEVATION), space(t.source)), kInvalid) << t.name;
        // The right code with too few bands would read past the pixel.
        EXPECT_EQ(t.run(space(t.destination), space_with_bands(t.source, sb - 1)), kInvalid)
            << t.name;
        EXPECT_EQ(t.run(space_with_bands(t.destination, db - 1), space(t.source)), kInvalid)
            << t.name;
    }
}

TEST(FunctorSetup, FailedCheckLeavesTheRangeSetUpDone)
{
    CmykToRgbFunctor<uint8_t, uint16_t> f;
    // RGB is the wrong source for this functor, while the destination is right, so the source
    // check is what throws.
    PixelProperties source = space(COLOR_SPACE_RGB, SAMPLE_UINT16);
    source.set_bits_per_sample(12);
    EXPECT_EQ(setup_text(f, space(COLOR_SPACE_RGB), source), kInvalid);
    EXPECT_EQ(f.source_properties.color_space().kind(), COLOR_SPACE_RGB);
    // The range follows the 12 bits set above: 2^12 - 1 = 4095, not the 65535 of a full uint16_t.
    EXPECT_EQ(f.source_range.max, 4095);
    // Going from 12 to 8 bits divides by 16, and 1 / 16 is 0.0625.
    EXPECT_EQ(f.scale, 0.0625f);
}

TEST(FunctorSetup, GrayscaleFunctorsCheckOnlyBands)
{
    RgbToGrayscaleFunctor<uint8_t, uint8_t> to_gray;
    // Neither colour-space code suits the functor's name, yet set-up passes because both sides
    // have enough bands.
    EXPECT_EQ(setup_text(to_gray, space(COLOR_SPACE_RGB), space(COLOR_SPACE_CMYK)), "");
    EXPECT_EQ(setup_text(to_gray, space(COLOR_SPACE_GRAYSCALE), space(COLOR_SPACE_RGB)), "");
    // One source band is too few for a conversion that reads three.
    EXPECT_EQ(setup_text(to_gray, space(COLOR_SPACE_GRAYSCALE), space(COLOR_SPACE_GRAYSCALE)),
              kInvalid);
    GrayscaleToRgbFunctor<uint8_t, uint8_t> from_gray;
    EXPECT_EQ(setup_text(from_gray, space(COLOR_SPACE_RGB), space(COLOR_SPACE_GRAYSCALE)), "");
    EXPECT_EQ(setup_text(from_gray, space(COLOR_SPACE_YIQ), space(COLOR_SPACE_CMYK)), "");
    // Here the destination is the short side: one band cannot take three samples.
    EXPECT_EQ(setup_text(from_gray, space(COLOR_SPACE_GRAYSCALE), space(COLOR_SPACE_GRAYSCALE)),
              kInvalid);
}

TEST(FunctorSetup, BandOrdersBecomeBandIndices)
{
    PixelProperties rgb = space(COLOR_SPACE_RGB);
    const int32_t reversed[3] = {2, 1, 0};
    rgb.set_band_order(reversed);
    PixelProperties cmyk = space(COLOR_SPACE_CMYK);
    // This order differs from its own inverse, {1, 3, 2, 0}, so indices stored the wrong way round
    // would show. The reversed RGB order is its own inverse and could not reveal that.
    const int32_t shuffled[4] = {3, 0, 2, 1};
    cmyk.set_band_order(shuffled);

    CmykToRgbFunctor<uint8_t, uint8_t> f;
    ASSERT_EQ(setup_text(f, rgb, cmyk), "");
    EXPECT_EQ(std::vector<int>(f.destination_bands, f.destination_bands + 3),
              (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(std::vector<int>(f.source_bands, f.source_bands + 4), (std::vector<int>{3, 0, 2, 1}));

    // The opposite conversion swaps the roles, so the three-band and four-band orders must each
    // follow their own side.
    RgbToCmykFunctor<uint8_t, uint8_t> g;
    ASSERT_EQ(setup_text(g, cmyk, rgb), "");
    EXPECT_EQ(std::vector<int>(g.source_bands, g.source_bands + 3), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(std::vector<int>(g.destination_bands, g.destination_bands + 4),
              (std::vector<int>{3, 0, 2, 1}));
}

TEST(FunctorSetup, BandCopyColourSpaceRules)
{
    struct Case {
        PixelProperties destination, source;
        bool passes;
    };
    // Passing rows either agree in code and band count or take grayscale from YIQ or YIQK, whose
    // first band is already the luma. RGB has no such band, so grayscale from RGB is refused here.
    const Case cases[] = {
        {space(COLOR_SPACE_GRAYSCALE), space(COLOR_SPACE_YIQ), true},
        {space(COLOR_SPACE_GRAYSCALE), space(COLOR_SPACE_YIQK), true},
        {space(COLOR_SPACE_GRAYSCALE), space(COLOR_SPACE_GRAYSCALE), true},
        {space(COLOR_SPACE_RGB), space(COLOR_SPACE_RGB), true},
        {space_with_bands(COLOR_SPACE_ELEVATION, 2), space_with_bands(COLOR_SPACE_ELEVATION, 2), true},
        {space(COLOR_SPACE_RGBK), space(COLOR_SPACE_RGB), false},
        {space(COLOR_SPACE_GRAYSCALE), space(COLOR_SPACE_RGB), false},
        {space_with_bands(COLOR_SPACE_ELEVATION, 2), space_with_bands(COLOR_SPACE_ELEVATION, 3), false},
        // A grayscale source without its one band has nothing to copy.
        {space(COLOR_SPACE_GRAYSCALE), space_with_bands(COLOR_SPACE_GRAYSCALE, 0), false},
    };
    for (const Case& t : cases) {
        BandCopyFunctor<uint8_t, uint8_t> f;
        EXPECT_EQ(setup_text(f, t.destination, t.source), t.passes ? "" : kIncompatible)
            << t.destination.color_space().name() << " from " << t.source.color_space().name();
    }
    // The colour spaces are checked before the sample sizes.
    BandCopyFunctor<uint16_t, uint16_t> f;
    // The template expects 16-bit samples but space() defaults to 8-bit, so both rules are broken
    // in this call. Getting the colour-space error shows which check runs first; the next call has
    // matching spaces and reaches the sample error.
    EXPECT_EQ(setup_text(f, space(COLOR_SPACE_RGBK), space(COLOR_SPACE_RGB)), kIncompatible);
    EXPECT_EQ(setup_text(f, space(COLOR_SPACE_RGB), space(COLOR_SPACE_RGB)),
              "[4][2430]Buffer properties mismatch.");
}

TEST(FunctorSetup, CompositeSetsUpBothStagesThroughCmyk)
{
    YiqkToRgbFunctor<uint8_t, uint16_t> f;
    // The buffer does not exist until the first successful set-up.
    EXPECT_EQ(f.intermediate_pixel, nullptr);
    PixelProperties source = space(COLOR_SPACE_YIQK, SAMPLE_UINT16);
    const int32_t order[4] = {3, 2, 1, 0};
    source.set_band_order(order);
    source.set_bits_per_sample(12);
    ASSERT_EQ(setup_text(f, space(COLOR_SPACE_RGB), source), "");
    // Kept to compare addresses after the later set-ups.
    uint16_t* const held = f.intermediate_pixel;
    ASSERT_NE(held, nullptr);

    // Stage one reads the source through its band order and writes CMYK in
    // identity order; stage two reads that.
    EXPECT_EQ(std::vector<int>(f.cmyk_stage.source_bands, f.cmyk_stage.source_bands + 4),
              (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(std::vector<int>(f.cmyk_stage.destination_bands, f.cmyk_stage.destination_bands + 4),
              (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(f.cmyk_stage.destination_properties.color_space().kind(), COLOR_SPACE_CMYK);
    // The intermediate pixel keeps the source's 12-bit depth and sample type. Reduction to 8 bits
    // is left to the second stage, whose source range must equal this one or the inks would be
    // scaled wrongly between the stages.
    EXPECT_EQ(f.cmyk_stage.destination_range.max, 4095);
    EXPECT_EQ(f.rgb_stage.source_properties.color_space().kind(), COLOR_SPACE_CMYK);
    EXPECT_EQ(f.rgb_stage.source_properties.sample_type(), SAMPLE_UINT16);
    EXPECT_EQ(f.rgb_stage.source_range.max, 4095);
    EXPECT_EQ(f.rgb_stage.destination_range.max, 255);

    // Setting up again reuses the buffer rather than allocating another.
    ASSERT_EQ(setup_text(f, space(COLOR_SPACE_RGB), source), "");
    EXPECT_EQ(f.intermediate_pixel, held);
    // CMYK is refused where YIQK is needed, and the buffer from the earlier set-up stays in place.
    EXPECT_EQ(setup_text(f, space(COLOR_SPACE_RGB), space(COLOR_SPACE_CMYK, SAMPLE_UINT16)), kInvalid);
    EXPECT_EQ(f.intermediate_pixel, held);
}

TEST(FunctorSetup, CoefficientsAreTheSingleFloatsOfTheInverseMatrix)
{
    // Bit patterns pin each float exactly, with no decimal rounding in the way.
    const uint32_t bits[6] = {0x3F71F9AE, 0x3F21F9AE, 0xBE9425ED, 0xBF1A12F7, 0xBF8CBDA1, 0x3FDB425F};
    YiqToRgbFunctor<uint8_t, float> a;
    RgbToYiqFunctor<float, uint8_t> b;
    YiqkToCmykFunctor<uint16_t, uint16_t> c;
    // No setup call comes first: the coefficients are in place from construction. The three
    // functors hold the same six in the same order, whatever their sample types.
    for (int i = 0; i < 6; ++i) {
        float want;
        // Copying the bytes reinterprets the pattern without breaking the aliasing rules, as a
        // pointer cast would.
        std::memcpy(&want, &bits[i], sizeof want);
        EXPECT_EQ(a.coefficients[i], want) << i;
        EXPECT_EQ(b.coefficients[i], want) << i;
        EXPECT_EQ(c.coefficients[i], want) << i;
    }
}
