// Converters and the factories that make them. The converter interface
// itself is declared with the image library, which drives converters
// without depending on this one.
#ifndef QM_TRANSFORMER_H
#define QM_TRANSFORMER_H

#include "qm_pixelProperties.h"
#include "qm_transformerInterface.h"

namespace Quillmark {

// Makes the converters of one colour conversion, one class per pair of
// destination and source sample types. Factories carry no data.
class TransformerFactory {
public:
    // Virtual so that the registry's delete reaches the concrete factory.
    virtual ~TransformerFactory();
    // A new converter for the two formats (destination first), or null.
    virtual Transformer* create(const PixelProperties& destination, const PixelProperties& source);
    virtual int destination_color_space() const = 0;
    virtual int source_color_space() const = 0;
    virtual Transformer* create_instance(const PixelProperties& destination,
                                         const PixelProperties& source) = 0;
};

}  // namespace Quillmark

#endif
