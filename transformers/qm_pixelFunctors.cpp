/*
 * Prepares pixel functors for a transform: refuses color spaces that a conversion can't take, then
 * stores the ranges, scales and band orders that the per-pixel code relies on.
 * FunctorTransformer::transform calls setup before its first row, and again for each further
 * transform, so a setup has to replace what an earlier one left. Refusals are thrown as
 * exceptions, which keeps such tests out of the pixel loops. The template bodies live here, so the
 * sample type pairs they serve are fixed by the instantiations at the end.
 */
#include "qm_pixelFunctors.h"

#include <new>

#include "qm_exception.h"
#include "qm_messageIds.h"

namespace Quillmark {

namespace {

[[noreturn]] void throw_invalid_color_space()
{
    throw Exception(message_text(kMsgInvalidColorSpace));
}

[[noreturn]] void throw_incompatible_color_spaces()
{
    throw Exception(message_text(kMsgIncompatibleColorSpaces));
}

void check_side(const ConversionSide& want, const PixelProperties& p)
{
    // Surplus bands pass in both cases: with want.bands at 3, a 4-band pixel fits and a 2-band one
    // throws. ANY_COLOR_SPACE drops only the test of the kind, and asks for at least one sample
    // per pixel instead.
    const bool fits = want.space == ANY_COLOR_SPACE
                          ? p.band_count() >= want.bands && p.samples_per_pixel() >= 1
                          : p.color_space().kind() == want.space && p.band_count() >= want.bands;
    if (!fits) throw_invalid_color_space();
}

}  // namespace

namespace functor_detail {

void check_sides(const ConversionSides& row, const PixelProperties& destination,
                 const PixelProperties& source)
{
    check_side(row.source, source);
    check_side(row.destination, destination);
}

// Copies the values, so indices stays usable after p is gone. The caller's array must have room
// for count entries.
void take_band_order(int* indices, int count, const PixelProperties& p)
{
    for (int i = 0; i < count; ++i) indices[i] = p.band_order(static_cast<int32_t>(i));
}

}  // namespace functor_detail

// ---- CMYK to RGB ----
template <typename D, typename S>
void CmykToRgbFunctor<D, S>::setup(const PixelProperties& destination, const PixelProperties& source)
{
    this->setup_ranges(destination, source);
    // Read only after setup_ranges, which fills source_range. An extent of 255 gives a scale of
    // about 1.0039, and an extent of 1 gives 256; a zero or NaN extent fails the test and gives 0,
    // avoiding the division.
    const double extent = this->source_range.extent();
    ink_scale_ = extent > 0.0 ? saturating_float(256.0 / extent) : 0.0f;
    this->take_sides(destination, source);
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
    functor_detail::check_sides(kConversionSides[CONVERSION_YIQK_TO_RGB], destination, source);

    // The source's sample type and bits, its bands in CMYK order.
    PixelProperties intermediate(source);
    intermediate.set_color_space_kind(COLOR_SPACE_CMYK);
    intermediate.set_band_order(nullptr);
    // The same properties serve as the first stage's destination and the second's source, so both
    // agree on the range and band order of the samples passed between them.
    cmyk_stage.setup(intermediate, source);
    rgb_stage.setup(destination, intermediate);

    // The size is four samples whatever the properties, so a repeated setup keeps the buffer.
    // After a failed allocation the pointer is still null, and the next setup tries again.
    if (!intermediate_pixel) {
        intermediate_pixel = new (std::nothrow) S[4]();
        // No conversion may run through a missing buffer.
        if (!intermediate_pixel) throw Exception(message_text(kMsgMemoryAllocationError));
    }
}

// ---- band copy ----
template <typename D, typename S>
BandCopyFunctor<D, S>::BandCopyFunctor()
    : destination_order_(nullptr), source_order_(nullptr), band_count_(0)
{
}

template <typename D, typename S>
void BandCopyFunctor<D, S>::setup(const PixelProperties& destination, const PixelProperties& source)
{
    // The tests come before any member is written, so a refused pair leaves the previous setup
    // intact.
    const ColorSpace& d = destination.color_space();
    const ColorSpace& s = source.color_space();
    if (d.kind() == COLOR_SPACE_GRAYSCALE) {
        // Grayscale takes the first band of a luminance-first space; that
        // space must have at least the bands copied.
        if (s.kind() != COLOR_SPACE_GRAYSCALE && s.kind() != COLOR_SPACE_YIQ &&
            s.kind() != COLOR_SPACE_YIQK)
            throw_incompatible_color_spaces();
        if (s.band_count() < d.band_count()) throw_incompatible_color_spaces();
    } else if (d.differs(s)) {
        throw_incompatible_color_spaces();
    }
    // Until the copies are made, a failure below must not leave pointers
    // into properties about to be replaced.
    band_count_ = 0;
    this->setup_ranges(destination, source);
    // The orders point into the functor's own copies rather than the arguments, which may not
    // outlive this call. They must therefore be taken after setup_ranges, on every setup.
    destination_order_ = this->destination_properties.band_order();
    source_order_ = this->source_properties.band_order();
    band_count_ = d.band_count() > 0 ? d.band_count() : 0;
}

// Code elsewhere can link only against the pairs listed here, so a new sample type needs its
// combinations added.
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
