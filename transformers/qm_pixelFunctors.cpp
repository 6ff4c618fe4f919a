/*
 * Prepares per-pixel colour conversions: each setup records both sample ranges, confirms that the
 * two pixel formats suit the conversion, then caches where each band sits in a pixel. The inline
 * convert methods do no checks of their own, so a setup must finish without throwing before
 * convert runs. Constructors fill in only placeholder values. The YIQK to RGB conversion chains
 * two other functors through a small buffer it owns, and the instantiations at the end supply
 * these definitions to the rest of the program.
 */
#include "qm_pixelFunctors.h"

#include <new>

#include "qm_exception.h"

namespace Quillmark {

namespace {

[[noreturn]] void throw_invalid_color_space()
{
    throw Exception(message_text(message_id(1, 427)));
}

// Raised only by the band copy, for a pair of spaces it cannot copy band by band.
[[noreturn]] void throw_incompatible_color_spaces()
{
    throw Exception(message_text(message_id(1, 428)));
}

// The code alone would let a "CMYK" format of three bands through, and the
// conversion would then read a band order entry that does not exist.
void require_space(const PixelProperties& p, int32_t kind, int32_t bands)
{
    // The band count is a minimum: a CMYK format with a fifth band passes, and only its first four
    // are used.
    if (p.color_space().kind() != kind || p.band_count() < bands)
        throw_invalid_color_space();
}

// For conversions that do not check the kind of space. A minimum of 0 suits the grayscale side,
// where convert uses sample 0 directly and so needs one sample per pixel.
void require_bands(const PixelProperties& p, int32_t bands)
{
    if (p.band_count() < bands || p.samples_per_pixel() < 1)
        throw_invalid_color_space();
}

// N comes from the member array, so the caller must first have checked for at least N bands. With
// an RGB order of 2, 1, 0, red is found at sample 2 and blue at sample 0.
template <size_t N>
void take_bands(int (&bands)[N], const PixelProperties& p)
{
    for (size_t i = 0; i < N; ++i) bands[i] = p.band_order(static_cast<int32_t>(i));
}

// Identity positions, which keep the array initialised until setup stores the real ones.
template <size_t N>
void clear_bands(int (&bands)[N])
{
    for (size_t i = 0; i < N; ++i) bands[i] = static_cast<int>(i);
}

void set_coefficients(float (&k)[6])
{
    for (int i = 0; i < 6; ++i) k[i] = functor_detail::yiq_coefficients[i];
}

}  // namespace

// ---- CMYK to RGB ----
template <typename D, typename S>
CmykToRgbFunctor<D, S>::CmykToRgbFunctor() : ink_scale_(1.0f)
{
    clear_bands(destination_bands);
    clear_bands(source_bands);
}

template <typename D, typename S>
void CmykToRgbFunctor<D, S>::setup(const PixelProperties& destination, const PixelProperties& source)
{
    // Must come first: the extent and the band orders below are read from members that this call
    // fills.
    this->setup_ranges(destination, source);
    const double extent = this->source_range.extent();
    // An extent of 256 gives 1. A 12-bit extent of 4096 gives 0.0625, so an ink of 4080 reaches
    // the table as 255. An empty range gives 0 instead of a division by zero.
    ink_scale_ = extent > 0.0 ? saturating_float(256.0 / extent) : 0.0f;
    // A throw from here on leaves new ranges beside the earlier band positions, so the functor
    // needs another, successful setup before use.
    require_space(source, COLOR_SPACE_CMYK, 4);
    require_space(destination, COLOR_SPACE_RGB, 3);
    take_bands(destination_bands, this->destination_properties);
    take_bands(source_bands, this->source_properties);
}

// ---- CMYK to RGBK ----
template <typename D, typename S>
CmykToRgbkFunctor<D, S>::CmykToRgbkFunctor()
{
    clear_bands(destination_bands);
    clear_bands(source_bands);
}

template <typename D, typename S>
void CmykToRgbkFunctor<D, S>::setup(const PixelProperties& destination, const PixelProperties& source)
{
    this->setup_ranges(destination, source);
    require_space(source, COLOR_SPACE_CMYK, 4);
    // The fourth band written is the least of C, M and Y, not the source K. For 8-bit C 100, M 50,
    // Y 200, K 20, convert hands 195, 220, 145 and 50 to the range mapping.
    require_space(destination, COLOR_SPACE_RGBK, 4);
    take_bands(destination_bands, this->destination_properties);
    take_bands(source_bands, this->source_properties);
}

// ---- RGB to CMYK ----
template <typename D, typename S>
RgbToCmykFunctor<D, S>::RgbToCmykFunctor()
{
    clear_bands(source_bands);
    clear_bands(destination_bands);
}

// Convert moves the ink common to all three bands into K: 8-bit RGB 200, 150, 100 inverts to 55,
// 105, 155 and becomes 0, 50, 100, 55 before mapping.
template <typename D, typename S>
void RgbToCmykFunctor<D, S>::setup(const PixelProperties& destination, const PixelProperties& source)
{
    this->setup_ranges(destination, source);
    require_space(source, COLOR_SPACE_RGB, 3);
    require_space(destination, COLOR_SPACE_CMYK, 4);
    take_bands(source_bands, this->source_properties);
    take_bands(destination_bands, this->destination_properties);
}

// ---- RGB to Grayscale ----
template <typename D, typename S>
RgbToGrayscaleFunctor<D, S>::RgbToGrayscaleFunctor()
{
    clear_bands(source_bands);
}

template <typename D, typename S>
void RgbToGrayscaleFunctor<D, S>::setup(const PixelProperties& destination,
                                        const PixelProperties& source)
{
    this->setup_ranges(destination, source);
    // No colour-space codes are checked (the registry pairs the spaces), but
    // the RGB side must have the three bands read and the other side a sample.
    require_bands(source, 3);
    require_bands(destination, 0);
    // Only source positions are cached, because convert writes the gray value to sample 0 whatever
    // the destination's band order.
    take_bands(source_bands, this->source_properties);
}

// ---- YIQ to RGB ----
template <typename D, typename S>
YiqToRgbFunctor<D, S>::YiqToRgbFunctor()
{
    clear_bands(destination_bands);
    clear_bands(source_bands);
    set_coefficients(coefficients);
}

// For an integer source each result is truncated before mapping: Y 100, I 10, Q 0 gives 109, 97,
// 89.
template <typename D, typename S>
void YiqToRgbFunctor<D, S>::setup(const PixelProperties& destination, const PixelProperties& source)
{
    this->setup_ranges(destination, source);
    require_space(source, COLOR_SPACE_YIQ, 3);
    require_space(destination, COLOR_SPACE_RGB, 3);
    take_bands(destination_bands, this->destination_properties);
    take_bands(source_bands, this->source_properties);
}

// ---- RGB to YIQ ----
template <typename D, typename S>
RgbToYiqFunctor<D, S>::RgbToYiqFunctor()
{
    clear_bands(source_bands);
    clear_bands(destination_bands);
    set_coefficients(coefficients);
}

template <typename D, typename S>
void RgbToYiqFunctor<D, S>::setup(const PixelProperties& destination, const PixelProperties& source)
{
    this->setup_ranges(destination, source);
    require_space(source, COLOR_SPACE_RGB, 3);
    require_space(destination, COLOR_SPACE_YIQ, 3);
    take_bands(source_bands, this->source_properties);
    take_bands(destination_bands, this->destination_properties);
}

// ---- CMYK to YIQK ----
template <typename D, typename S>
CmykToYiqkFunctor<D, S>::CmykToYiqkFunctor()
{
    clear_bands(source_bands);
    clear_bands(destination_bands);
}

template <typename D, typename S>
void CmykToYiqkFunctor<D, S>::setup(const PixelProperties& destination, const PixelProperties& source)
{
    this->setup_ranges(destination, source);
    require_space(source, COLOR_SPACE_CMYK, 4);
    require_space(destination, COLOR_SPACE_YIQK, 4);
    take_bands(source_bands, this->source_properties);
    take_bands(destination_bands, this->destination_properties);
}

// ---- YIQK to CMYK ----
template <typename D, typename S>
YiqkToCmykFunctor<D, S>::YiqkToCmykFunctor()
{
    clear_bands(source_bands);
    clear_bands(destination_bands);
    set_coefficients(coefficients);
}

template <typename D, typename S>
void YiqkToCmykFunctor<D, S>::setup(const PixelProperties& destination, const PixelProperties& source)
{
    this->setup_ranges(destination, source);
    require_space(source, COLOR_SPACE_YIQK, 4);
    require_space(destination, COLOR_SPACE_CMYK, 4);
    take_bands(source_bands, this->source_properties);
    take_bands(destination_bands, this->destination_properties);
}

// ---- YIQK to RGB, through CMYK ----
template <typename D, typename S>
YiqkToRgbFunctor<D, S>::YiqkToRgbFunctor() : intermediate_pixel(nullptr)
{
}

template <typename D, typename S>
YiqkToRgbFunctor<D, S>::~YiqkToRgbFunctor()
{
    delete[] intermediate_pixel;
}

template <typename D, typename S>
void YiqkToRgbFunctor<D, S>::setup(const PixelProperties& destination, const PixelProperties& source)
{
    this->setup_ranges(destination, source);
    require_space(source, COLOR_SPACE_YIQK, 4);
    require_space(destination, COLOR_SPACE_RGB, 3);

    // The source's sample type and bits, its bands in CMYK order.
    PixelProperties intermediate(source);
    intermediate.set_color_space_kind(COLOR_SPACE_CMYK);
    // The buffer holds just four samples, so a source order such as 1, 2, 3, 4 would index past
    // its end if it were kept.
    intermediate.set_band_order(nullptr);
    // Both stages get the same intermediate description, so the second reads the range and band
    // positions that the first wrote.
    cmyk_stage.setup(intermediate, source);
    rgb_stage.setup(destination, intermediate);

    if (!intermediate_pixel) {
        // The size depends only on S, so later setups with other formats can share it. After a
        // failed allocation the pointer stays null and the next setup tries again.
        intermediate_pixel = new (std::nothrow) S[4]();
        // No conversion may run through a missing buffer.
        if (!intermediate_pixel) throw Exception(message_text(message_id(1, 93)));
    }
}

// ---- Grayscale to RGB ----
template <typename D, typename S>
GrayscaleToRgbFunctor<D, S>::GrayscaleToRgbFunctor()
{
    clear_bands(destination_bands);
}

template <typename D, typename S>
void GrayscaleToRgbFunctor<D, S>::setup(const PixelProperties& destination,
                                        const PixelProperties& source)
{
    this->setup_ranges(destination, source);
    require_bands(destination, 3);
    require_bands(source, 0);
    take_bands(destination_bands, this->destination_properties);
}

// ---- band copy ----
template <typename D, typename S>
BandCopyFunctor<D, S>::BandCopyFunctor()
    : destination_order_(nullptr), source_order_(nullptr), band_count_(0)
{
}

// Both spaces are checked before any member changes, so a rejected pair leaves the previous setup
// usable.
template <typename D, typename S>
void BandCopyFunctor<D, S>::setup(const PixelProperties& destination, const PixelProperties& source)
{
    const ColorSpace& d = destination.color_space();
    const ColorSpace& s = source.color_space();
    if (d.kind() == COLOR_SPACE_GRAYSCALE) {
        // Grayscale takes the first band of a luminance-first space; that
        // space must have at least the bands copied.
        if (s.kind() != COLOR_SPACE_GRAYSCALE && s.kind() != COLOR_SPACE_YIQ &&
            s.kind() != COLOR_SPACE_YIQK)
            throw_incompatible_color_spaces();
        // The copy count comes from the destination, so a shorter source would have its band order
        // read past the end.
        if (s.band_count() < d.band_count()) throw_incompatible_color_spaces();
    } else if (d.differs(s)) {
        throw_incompatible_color_spaces();
    }
    // Until the copies are made, a failure below must not leave pointers
    // into properties about to be replaced.
    band_count_ = 0;
    this->setup_ranges(destination, source);
    // Taken from the functor's own copies, not the arguments, so the pointers do not depend on the
    // caller's objects outliving setup.
    destination_order_ = this->destination_properties.band_order();
    source_order_ = this->source_properties.band_order();
    // Set last, once both pointers are valid. A negative count becomes 0, which makes convert copy
    // nothing.
    band_count_ = d.band_count() > 0 ? d.band_count() : 0;
}

// Covers the nine destination and source pairings of the three sample types. The member
// definitions live here, so a further sample type or functor must be added to these lists or its
// users will not link.
#define QM_INSTANTIATE_FUNCTOR(F)      \
    template class F<uint8_t, uint8_t>;   \
    template class F<uint8_t, uint16_t>;  \
    template class F<uint8_t, float>;     \
    template class F<uint16_t, uint8_t>;  \
    template class F<uint16_t, uint16_t>; \
    template class F<uint16_t, float>;    \
    template class F<float, uint8_t>;     \
    template class F<float, uint16_t>;    \
    template class F<float, float>;

QM_INSTANTIATE_FUNCTOR(CmykToRgbFunctor)
QM_INSTANTIATE_FUNCTOR(CmykToRgbkFunctor)
QM_INSTANTIATE_FUNCTOR(RgbToCmykFunctor)
QM_INSTANTIATE_FUNCTOR(RgbToGrayscaleFunctor)
QM_INSTANTIATE_FUNCTOR(YiqToRgbFunctor)
QM_INSTANTIATE_FUNCTOR(RgbToYiqFunctor)
QM_INSTANTIATE_FUNCTOR(CmykToYiqkFunctor)
QM_INSTANTIATE_FUNCTOR(YiqkToCmykFunctor)
QM_INSTANTIATE_FUNCTOR(YiqkToRgbFunctor)
QM_INSTANTIATE_FUNCTOR(GrayscaleToRgbFunctor)
QM_INSTANTIATE_FUNCTOR(BandCopyFunctor)

#undef QM_INSTANTIATE_FUNCTOR

}  // namespace Quillmark
