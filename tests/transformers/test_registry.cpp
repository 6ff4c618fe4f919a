/*
 * Checks which converter the registry hands out for a pair of colour spaces and sample types, and
 * who owns the factories behind it. The helpers turn a returned Transformer into a Conversion
 * value by trying casts to the concrete template classes, so one table can state the expected
 * result for every combination it lists. The registry is reached through static functions and
 * keeps its factories between tests. Tests on the Registry fixture therefore register the standard
 * factories again before they run, which replaces entries under the same keys. The check of the
 * unregistered state needs a process of its own.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "qm_functorTransformer.h"
#include "qm_pixelFunctors.h"
#include "qm_transformerRegistry.h"

namespace Quillmark {
namespace {

// Some colour space codes bring no band count of their own. One band is set for those, so that
// codes such as 50001 can still form a pixel format.
PixelProperties format_of(int kind, int sample_type)
{
    ColorSpace space;
    space.set_kind(kind);
    if (space.band_count() == 0)
        space.set(kind, 1);
    return PixelProperties(0, space, sample_type);
}

// What a converter turned out to be, without its sample types. kNone stands both for a null
// converter and for one that matches none of the classes tried.
enum Conversion {
    kNone,
    kCmykToRgb,
    kCmykToRgbk,
    kRgbToCmyk,
    kRgbToGrayscale,
    kYiqToRgb,
    kRgbToYiq,
    kCmykToYiqk,
    kYiqkToCmyk,
    kYiqkToRgb,
    kGrayscaleToRgb,
    kBandCopy
};

// The sample types are part of the class, so the cast fails for the right functor with the wrong D
// or S. That is how a converter built for other sample types is noticed.
template <typename D, typename S, template <typename, typename> class F>
bool is(Transformer* t)
{
    return dynamic_cast<FunctorTransformer<D, S, F>*>(t) != nullptr;
}

// Each functor gives a separate class, so the order of the tests does not affect the result. A new
// functor needs a line here and a value in Conversion, or its converter is reported as kNone.
template <typename D, typename S>
Conversion conversion_of(Transformer* t)
{
    if (!t) return kNone;
    if (is<D, S, CmykToRgbFunctor>(t)) return kCmykToRgb;
    if (is<D, S, CmykToRgbkFunctor>(t)) return kCmykToRgbk;
    if (is<D, S, RgbToCmykFunctor>(t)) return kRgbToCmyk;
    if (is<D, S, RgbToGrayscaleFunctor>(t)) return kRgbToGrayscale;
    if (is<D, S, YiqToRgbFunctor>(t)) return kYiqToRgb;
    if (is<D, S, RgbToYiqFunctor>(t)) return kRgbToYiq;
    if (is<D, S, CmykToYiqkFunctor>(t)) return kCmykToYiqk;
    if (is<D, S, YiqkToCmykFunctor>(t)) return kYiqkToCmyk;
    if (is<D, S, YiqkToRgbFunctor>(t)) return kYiqkToRgb;
    if (is<D, S, GrayscaleToRgbFunctor>(t)) return kGrayscaleToRgb;
    if (is<D, S, BandCopyFunctor>(t)) return kBandCopy;
    return kNone;
}

// The conversion a converter of sample types (d, s) performs; kNone for a
// null converter, and a mismatch of sample types shows as kNone too.
template <typename D>
Conversion conversion_for_source(Transformer* t, int s)
{
    switch (s) {
    case SAMPLE_UINT8: return conversion_of<D, uint8_t>(t);
    case SAMPLE_UINT16: return conversion_of<D, uint16_t>(t);
    default: return conversion_of<D, float>(t);
    }
}

Conversion conversion(Transformer* t, int d, int s)
{
    switch (d) {
    case SAMPLE_UINT8: return conversion_for_source<uint8_t>(t, s);
    case SAMPLE_UINT16: return conversion_for_source<uint16_t>(t, s);
    default: return conversion_for_source<float>(t, s);
    }
}

// SetUp runs before each test of the fixture. Repeating the registration is harmless to the count
// of factories because the same keys are filed again, but it deletes the earlier standard
// factories.
class Registry : public ::testing::Test {
protected:
    void SetUp() override { register_transformers(); }
};

// make_key takes the destination first, yet writes the source first: destination RGB and source
// CMYK give "2.to.0" the other way round from the arguments' order. The second call reuses the
// string, so the old text must be replaced and not extended. Negative codes are written with their
// sign.
TEST(RegistryKey, IsSourceThenDestination)
{
    std::string key;
    TransformerRegistry::make_key(key, COLOR_SPACE_RGB, COLOR_SPACE_CMYK);
    EXPECT_EQ(key, "2.to.0");
    TransformerRegistry::make_key(key, -1, 50001);
    EXPECT_EQ(key, "50001.to.-1");
}

// Returns how many of three pairs get a converter. The pairs are destination then source, and
// include two that need no keyed factory, so the default band copy is covered as well. The result
// serves as a process exit code in the death test.
int count_offered()
{
    const int pairs[][2] = {{COLOR_SPACE_RGB, COLOR_SPACE_RGB},
                            {COLOR_SPACE_RGB, COLOR_SPACE_CMYK},
                            {COLOR_SPACE_GRAYSCALE, COLOR_SPACE_YIQ}};
    int found = 0;
    for (const auto& p : pairs) {
        Transformer* t = TransformerRegistry::create_transformer(format_of(p[0], SAMPLE_UINT8),
                                                                 format_of(p[1], SAMPLE_UINT8));
        found += t != nullptr;
        delete t;
    }
    return found;
}

// Runs in a fresh process (threadsafe death tests re-execute the program
// for this one test), so nothing has been registered yet.
TEST(RegistryDeathTest, OffersNothingBeforeRegistration)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The count is computed in the child process and comes back as its exit code. Code 0 means
    // that none of the three pairs was offered.
    EXPECT_EXIT(std::exit(count_offered()), ::testing::ExitedWithCode(0), "");
}

// Runs 25 colour space pairs through the nine sample type combinations, 225 lookups in total. The
// kNone rows matter as much as the others: they show that a pair of unequal codes does not slip
// through to the band copy, apart from grey taken from YIQ or YIQK.
TEST_F(Registry, OffersExactlyTheListedPairsForAllNineSampleTypePairs)
{
    struct Case {
        int destination, source;
        Conversion expected;
    };
    const Case cases[] = {
        {COLOR_SPACE_RGB, COLOR_SPACE_CMYK, kCmykToRgb},
        {COLOR_SPACE_RGBK, COLOR_SPACE_CMYK, kCmykToRgbk},
        {COLOR_SPACE_CMYK, COLOR_SPACE_RGB, kRgbToCmyk},
        {COLOR_SPACE_GRAYSCALE, COLOR_SPACE_RGB, kRgbToGrayscale},
        {COLOR_SPACE_RGB, COLOR_SPACE_YIQ, kYiqToRgb},
        {COLOR_SPACE_YIQ, COLOR_SPACE_RGB, kRgbToYiq},
        {COLOR_SPACE_YIQK, COLOR_SPACE_CMYK, kCmykToYiqk},
        {COLOR_SPACE_CMYK, COLOR_SPACE_YIQK, kYiqkToCmyk},
        {COLOR_SPACE_RGB, COLOR_SPACE_YIQK, kYiqkToRgb},
        {COLOR_SPACE_RGB, COLOR_SPACE_GRAYSCALE, kGrayscaleToRgb},
        // Equal codes of any kind, and grey from the luminance of YIQ(K).
        {COLOR_SPACE_RGB, COLOR_SPACE_RGB, kBandCopy},
        {COLOR_SPACE_CMYK, COLOR_SPACE_CMYK, kBandCopy},
        {COLOR_SPACE_ELEVATION, COLOR_SPACE_ELEVATION, kBandCopy},
        {50001, 50001, kBandCopy},
        {12345, 12345, kBandCopy},
        {COLOR_SPACE_NONE, COLOR_SPACE_NONE, kBandCopy},
        {COLOR_SPACE_GRAYSCALE, COLOR_SPACE_YIQ, kBandCopy},
        {COLOR_SPACE_GRAYSCALE, COLOR_SPACE_YIQK, kBandCopy},
        // Pairs nobody offers.
        {COLOR_SPACE_GRAYSCALE, COLOR_SPACE_CMYK, kNone},
        {COLOR_SPACE_GRAYSCALE, COLOR_SPACE_RGBK, kNone},
        {COLOR_SPACE_RGB, COLOR_SPACE_RGBK, kNone},
        {COLOR_SPACE_RGBK, COLOR_SPACE_RGB, kNone},
        {COLOR_SPACE_YIQ, COLOR_SPACE_YIQK, kNone},
        {COLOR_SPACE_CMYK, COLOR_SPACE_GRAYSCALE, kNone},
        {COLOR_SPACE_RGB, COLOR_SPACE_ELEVATION, kNone},
    };
    const int types[] = {SAMPLE_UINT8, SAMPLE_UINT16, SAMPLE_FLOAT32};
    for (const Case& c : cases)
        for (int d : types)
            for (int s : types) {
                // The caller owns the converter, so it is held in a unique_ptr. It may be null for
                // the pairs that are not offered, and conversion() reports that as kNone.
                std::unique_ptr<Transformer> t(TransformerRegistry::create_transformer(
                    format_of(c.destination, d), format_of(c.source, s)));
                EXPECT_EQ(conversion(t.get(), d, s), c.expected)
                    << c.source << ".to." << c.destination << " types " << d << "," << s;
            }
}

// The odd type is tried on the destination and then on the source, with the other side supported.
// One pair has a keyed factory and the other relies on the band copy, so both routes must refuse
// it.
TEST_F(Registry, OtherSampleTypesYieldNothing)
{
    const int pairs[][2] = {{COLOR_SPACE_RGB, COLOR_SPACE_CMYK}, {COLOR_SPACE_RGB, COLOR_SPACE_RGB}};
    for (const auto& p : pairs)
        for (int odd : {2, 11, -1}) {
            EXPECT_EQ(TransformerRegistry::create_transformer(format_of(p[0], odd),
                                                              format_of(p[1], SAMPLE_UINT8)),
                      nullptr);
            EXPECT_EQ(TransformerRegistry::create_transformer(format_of(p[0], SAMPLE_FLOAT32),
                                                              format_of(p[1], odd)),
                      nullptr);
        }
}

// A factory that makes nothing and counts its deletions, filed under a key
// of equal codes that would otherwise get the band copy.
int g_deleted = 0;
// The registry files a factory under the two codes it reports, here the same code twice. The
// destructor count makes the moment of deletion visible to the test.
class NullFactory : public TransformerFactory {
public:
    ~NullFactory() override { ++g_deleted; }
    int destination_color_space() const override { return 70002; }
    int source_color_space() const override { return 70002; }
    Transformer* create_instance(const PixelProperties&, const PixelProperties&) override
    {
        return nullptr;
    }
};

// First shows that code 70002 gets the band copy while no factory claims it. Registering hands
// ownership to the registry: the first factory adds a key, the second takes its place and the
// first is deleted, so the count grows by one and not two. The last factory stays filed after the
// test, so a new test should use another code.
TEST_F(Registry, AKeyedFactoryReplacesItsPredecessorAndIsNeverBypassed)
{
    const PixelProperties own = format_of(70002, SAMPLE_UINT8);
    std::unique_ptr<Transformer> copy(TransformerRegistry::create_transformer(own, own));
    EXPECT_EQ(conversion(copy.get(), SAMPLE_UINT8, SAMPLE_UINT8), kBandCopy);

    g_deleted = 0;
    const int before = TransformerRegistry::factory_count();
    TransformerRegistry::register_factory(new NullFactory());
    EXPECT_EQ(TransformerRegistry::factory_count(), before + 1);
    TransformerRegistry::register_factory(new NullFactory());
    EXPECT_EQ(g_deleted, 1);
    EXPECT_EQ(TransformerRegistry::factory_count(), before + 1);
    // The keyed factory's null stands; the default is not tried.
    EXPECT_EQ(TransformerRegistry::create_transformer(own, own), nullptr);

    register_transformers();
    EXPECT_EQ(TransformerRegistry::factory_count(), before + 1);  // the same ten keys again
}

// A converter must not refer back to its factory. Registering again deletes the factory that made
// the first converter, and that converter is then run next to a fresh one. Both must spread grey 7
// and 200 over three bands each.
TEST_F(Registry, ConvertersOutliveTheFactoriesThatMadeThem)
{
    const PixelProperties grey = format_of(COLOR_SPACE_GRAYSCALE, SAMPLE_UINT8);
    const PixelProperties rgb = format_of(COLOR_SPACE_RGB, SAMPLE_UINT8);
    std::unique_ptr<Transformer> early(TransformerRegistry::create_transformer(rgb, grey));
    ASSERT_NE(early, nullptr);
    register_transformers();  // deletes the factory that made `early`
    std::unique_ptr<Transformer> late(TransformerRegistry::create_transformer(rgb, grey));
    ASSERT_NE(late, nullptr);

    const uint8_t source[2] = {7, 200};
    for (Transformer* t : {early.get(), late.get()}) {
        uint8_t out[6] = {};
        // Two grey pixels take a row of 2 bytes and two RGB pixels a row of 6, which are the
        // strides passed here.
        t->set_source_buffer(source, Dimension(2, 1), 2, grey);
        t->set_destination_buffer(out, Dimension(2, 1), 6, rgb);
        t->transform();
        const uint8_t expected[6] = {7, 7, 7, 200, 200, 200};
        EXPECT_EQ(std::vector<uint8_t>(out, out + 6), std::vector<uint8_t>(expected, expected + 6));
    }
}

}  // namespace
}  // namespace Quillmark
