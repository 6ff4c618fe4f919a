// The process-wide source of converters, keyed by the source and the
// destination colour-space codes. It has no lock: registration and
// requests must never overlap (the module is called from one host thread
// at a time), since a replaced factory is deleted at once.
#ifndef QM_TRANSFORMERREGISTRY_H
#define QM_TRANSFORMERREGISTRY_H

#include <string>

#include "qm_pixelFunctors.h"
#include "qm_pixelProperties.h"
#include "qm_transformer.h"

namespace Quillmark {

class TransformerRegistry {
public:
    // A new converter (owned by the caller) or null; the formats are only
    // read. Destination first.
    static Transformer* create_transformer(const PixelProperties& destination,
                                           const PixelProperties& source);
    // Takes ownership; a factory already under the same key is deleted.
    static void register_factory(TransformerFactory* factory);
    // Takes ownership; the previous default factory is deleted.
    static void set_default_factory(TransformerFactory* factory);
    // "source.to.destination" of the two codes.
    static void make_key(std::string& key, int destination_code, int source_code);

    // Number of keyed factories; for tests of the map's upkeep.
    static int factory_count();

private:
    TransformerRegistry() = delete;
};

// The factory of one conversion: its functor over every pair of sample
// types (uint8, uint16, float on either side). Any other sample type on
// either side gives null.
template <template <typename, typename> class Functor, int SourceCode, int DestinationCode>
class ConversionFactory : public TransformerFactory {
public:
    int destination_color_space() const override { return DestinationCode; }
    int source_color_space() const override { return SourceCode; }
    Transformer* create_instance(const PixelProperties& destination,
                                 const PixelProperties& source) override;
};

class CmykToRgbFactory : public ConversionFactory<CmykToRgbFunctor, COLOR_SPACE_CMYK, COLOR_SPACE_RGB> {};
class CmykToRgbkFactory : public ConversionFactory<CmykToRgbkFunctor, COLOR_SPACE_CMYK, COLOR_SPACE_RGBK> {};
class RgbToCmykFactory : public ConversionFactory<RgbToCmykFunctor, COLOR_SPACE_RGB, COLOR_SPACE_CMYK> {};
class RgbToGrayscaleFactory
    : public ConversionFactory<RgbToGrayscaleFunctor, COLOR_SPACE_RGB, COLOR_SPACE_GRAYSCALE> {};
class YiqToRgbFactory : public ConversionFactory<YiqToRgbFunctor, COLOR_SPACE_YIQ, COLOR_SPACE_RGB> {};
class RgbToYiqFactory : public ConversionFactory<RgbToYiqFunctor, COLOR_SPACE_RGB, COLOR_SPACE_YIQ> {};
class CmykToYiqkFactory : public ConversionFactory<CmykToYiqkFunctor, COLOR_SPACE_CMYK, COLOR_SPACE_YIQK> {};
class YiqkToCmykFactory : public ConversionFactory<YiqkToCmykFunctor, COLOR_SPACE_YIQK, COLOR_SPACE_CMYK> {};
class YiqkToRgbFactory : public ConversionFactory<YiqkToRgbFunctor, COLOR_SPACE_YIQK, COLOR_SPACE_RGB> {};
class GrayscaleToRgbFactory
    : public ConversionFactory<GrayscaleToRgbFunctor, COLOR_SPACE_GRAYSCALE, COLOR_SPACE_RGB> {};
// The default factory: never filed under a key.
class BandCopyFactory : public ConversionFactory<BandCopyFunctor, -1, -1> {};

extern template class ConversionFactory<CmykToRgbFunctor, COLOR_SPACE_CMYK, COLOR_SPACE_RGB>;
extern template class ConversionFactory<CmykToRgbkFunctor, COLOR_SPACE_CMYK, COLOR_SPACE_RGBK>;
extern template class ConversionFactory<RgbToCmykFunctor, COLOR_SPACE_RGB, COLOR_SPACE_CMYK>;
extern template class ConversionFactory<RgbToGrayscaleFunctor, COLOR_SPACE_RGB, COLOR_SPACE_GRAYSCALE>;
extern template class ConversionFactory<YiqToRgbFunctor, COLOR_SPACE_YIQ, COLOR_SPACE_RGB>;
extern template class ConversionFactory<RgbToYiqFunctor, COLOR_SPACE_RGB, COLOR_SPACE_YIQ>;
extern template class ConversionFactory<CmykToYiqkFunctor, COLOR_SPACE_CMYK, COLOR_SPACE_YIQK>;
extern template class ConversionFactory<YiqkToCmykFunctor, COLOR_SPACE_YIQK, COLOR_SPACE_CMYK>;
extern template class ConversionFactory<YiqkToRgbFunctor, COLOR_SPACE_YIQK, COLOR_SPACE_RGB>;
extern template class ConversionFactory<GrayscaleToRgbFunctor, COLOR_SPACE_GRAYSCALE, COLOR_SPACE_RGB>;
extern template class ConversionFactory<BandCopyFunctor, -1, -1>;

// Fills the registry with the ten colour conversions and the band-copy
// default; a second call replaces (and deletes) all eleven factories.
void register_transformers();

}  // namespace Quillmark

#endif
