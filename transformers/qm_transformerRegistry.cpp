/*
 * Chooses and owns the factories that make converters. A request becomes a text key built from the
 * two colour-space codes; a keyed factory answers first, and a default band-copy factory serves
 * what the map lacks when the two spaces allow it. The chosen factory then switches on both sample
 * types to pick a converter class. The map and the default pointer are process-wide state, and
 * until registration fills them every request returns null.
 */
#include "qm_transformerRegistry.h"

#include <cstdio>
#include <map>

#include "qm_functorTransformer.h"

namespace Quillmark {

namespace {

typedef std::map<std::string, TransformerFactory*> FactoryMap;

// Created on first use and never destroyed: converters may be requested
// from static destructors of other objects.
FactoryMap* g_factories = nullptr;
TransformerFactory* g_default_factory = nullptr;

FactoryMap& factories()
{
    if (!g_factories)
        g_factories = new FactoryMap();
    return *g_factories;
}

// Second half of the type choice: D is already fixed, and the source type picks S.
template <typename D, template <typename, typename> class Functor>
Transformer* create_for_source(int source_type)
{
    switch (source_type) {
    case SAMPLE_UINT8: return FunctorTransformer<D, uint8_t, Functor>::create();
    case SAMPLE_UINT16: return FunctorTransformer<D, uint16_t, Functor>::create();
    case SAMPLE_FLOAT32: return FunctorTransformer<D, float, Functor>::create();
    default: return nullptr;
    }
}

}  // namespace

// Two nested switches turn the run-time sample types into one of nine classes. Only those types
// are read; the formats themselves are not passed on to the new converter.
template <template <typename, typename> class Functor, int SourceCode, int DestinationCode>
Transformer* ConversionFactory<Functor, SourceCode, DestinationCode>::create_instance(
    const PixelProperties& destination, const PixelProperties& source)
{
    switch (destination.sample_type()) {
    case SAMPLE_UINT8: return create_for_source<uint8_t, Functor>(source.sample_type());
    case SAMPLE_UINT16: return create_for_source<uint16_t, Functor>(source.sample_type());
    case SAMPLE_FLOAT32: return create_for_source<float, Functor>(source.sample_type());
    default: return nullptr;
    }
}

template class ConversionFactory<CmykToRgbFunctor, COLOR_SPACE_CMYK, COLOR_SPACE_RGB>;
template class ConversionFactory<CmykToRgbkFunctor, COLOR_SPACE_CMYK, COLOR_SPACE_RGBK>;
template class ConversionFactory<RgbToCmykFunctor, COLOR_SPACE_RGB, COLOR_SPACE_CMYK>;
template class ConversionFactory<RgbToGrayscaleFunctor, COLOR_SPACE_RGB, COLOR_SPACE_GRAYSCALE>;
template class ConversionFactory<YiqToRgbFunctor, COLOR_SPACE_YIQ, COLOR_SPACE_RGB>;
template class ConversionFactory<RgbToYiqFunctor, COLOR_SPACE_RGB, COLOR_SPACE_YIQ>;
template class ConversionFactory<CmykToYiqkFunctor, COLOR_SPACE_CMYK, COLOR_SPACE_YIQK>;
template class ConversionFactory<YiqkToCmykFunctor, COLOR_SPACE_YIQK, COLOR_SPACE_CMYK>;
template class ConversionFactory<YiqkToRgbFunctor, COLOR_SPACE_YIQK, COLOR_SPACE_RGB>;
template class ConversionFactory<GrayscaleToRgbFunctor, COLOR_SPACE_GRAYSCALE, COLOR_SPACE_RGB>;
template class ConversionFactory<BandCopyFunctor, -1, -1>;

// The arguments come destination first, but the text puts the source first: destination 3 and
// source 1 give 1.to.3.
void TransformerRegistry::make_key(std::string& key, int destination_code, int source_code)
{
    // Two 32-bit ints take at most 11 characters each, so with the 4 between them and the
    // terminator 27 bytes are enough.
    char text[32];
    std::snprintf(text, sizeof text, "%d.to.%d", source_code, destination_code);
    key = text;
}

Transformer* TransformerRegistry::create_transformer(const PixelProperties& destination,
                                                     const PixelProperties& source)
{
    FactoryMap& map = factories();
    const int destination_code = destination.color_space().kind();
    const int source_code = source.color_space().kind();
    std::string key;
    make_key(key, destination_code, source_code);
    FactoryMap::const_iterator it = map.find(key);
    // A factory found here has the last word: its null is returned as it is, without trying the
    // default.
    if (it != map.end() && it->second)
        return it->second->create(destination, source);
    // Equal codes, and the luminance band of YIQ and YIQK as grey, are a
    // plain band copy.
    const bool band_copy =
        destination_code == source_code ||
        (destination_code == COLOR_SPACE_GRAYSCALE &&
         (source_code == COLOR_SPACE_YIQ || source_code == COLOR_SPACE_YIQK));
    if (band_copy && g_default_factory)
        return g_default_factory->create(destination, source);
    return nullptr;
}

void TransformerRegistry::register_factory(TransformerFactory* factory)
{
    FactoryMap& map = factories();
    // Installed before the null check, so even a call without a factory connects the registry.
    install_transformer_source(&TransformerRegistry::create_transformer);
    if (!factory)
        return;
    std::string key;
    make_key(key, factory->destination_color_space(), factory->source_color_space());
    // A new key gets a null slot, so previous is then null and deleting it does nothing.
    TransformerFactory*& slot = map[key];
    TransformerFactory* previous = slot;
    slot = factory;
    // Registering the same object again must not delete the one the slot still holds.
    if (previous != factory)
        delete previous;
}

void TransformerRegistry::set_default_factory(TransformerFactory* factory)
{
    install_transformer_source(&TransformerRegistry::create_transformer);
    // Null is accepted: it drops the current default, and requests that miss the map then get
    // null.
    if (g_default_factory != factory)
        delete g_default_factory;
    g_default_factory = factory;
}

int TransformerRegistry::factory_count()
{
    return static_cast<int>(factories().size());
}

void register_transformers()
{
    TransformerRegistry::register_factory(new CmykToRgbFactory());
    TransformerRegistry::register_factory(new CmykToRgbkFactory());
    TransformerRegistry::register_factory(new RgbToCmykFactory());
    TransformerRegistry::register_factory(new RgbToGrayscaleFactory());
    TransformerRegistry::register_factory(new YiqToRgbFactory());
    TransformerRegistry::register_factory(new RgbToYiqFactory());
    TransformerRegistry::register_factory(new CmykToYiqkFactory());
    TransformerRegistry::register_factory(new YiqkToCmykFactory());
    TransformerRegistry::register_factory(new YiqkToRgbFactory());
    TransformerRegistry::register_factory(new GrayscaleToRgbFactory());
    // Kept out of the map, so its -1 codes never form a key; create_transformer turns to it only
    // after the key lookup fails.
    TransformerRegistry::set_default_factory(new BandCopyFactory());
}

}  // namespace Quillmark
