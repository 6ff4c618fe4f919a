/*
 * Defines the factory base, whose create forwards to the concrete class's create_instance and
 * returns its result unchanged.
 */
#include "qm_transformer.h"

namespace Quillmark {

TransformerFactory::~TransformerFactory() {}

Transformer* TransformerFactory::create(const PixelProperties& destination,
                                        const PixelProperties& source)
{
    return create_instance(destination, source);
}

}  // namespace Quillmark
