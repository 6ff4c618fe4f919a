// The pixel converter as the image library sees it. The concrete
// converters and their registry live in the transformers library above
// this one; the image library reaches them only through this interface and
// the source hook below, so it never links against the layer above it.
#ifndef QM_TRANSFORMERINTERFACE_H
#define QM_TRANSFORMERINTERFACE_H

#include "qm_geometry.h"
#include "qm_pixelProperties.h"

namespace Quillmark {

// Converts a block of pixels in one format into a block in another. Set
// both blocks (and optionally tables and windows), then transform; every
// setter may be called again between transforms. The converter copies the
// tables and formats it is given and borrows the pixel data.
class Transformer {
public:
    virtual ~Transformer() {}
    virtual void set_destination_buffer(void* data, Dimension size, int row_stride,
                                        const PixelProperties& format) = 0;
    virtual void set_destination_lut(const LookupTable& table) = 0;
    virtual void set_source_buffer(const void* data, Dimension size, int row_stride,
                                   const PixelProperties& format) = 0;
    virtual void set_source_lut(const LookupTable& table) = 0;
    virtual void set_source_window_width(float width) = 0;
    virtual void set_source_window_center(float center) = 0;
    virtual void set_destination_window_width(float width) = 0;
    virtual void set_destination_window_center(float center) = 0;
    virtual void transform() = 0;
};

// Creates a converter from the source format into the destination format
// (destination first), or null when none is offered. The caller owns it.
typedef Transformer* (*TransformerSource)(const PixelProperties& destination,
                                          const PixelProperties& source);

// The registry installs itself here when it receives its first factory;
// until then every request answers null, as an empty registry does.
void install_transformer_source(TransformerSource source);
Transformer* create_registered_transformer(const PixelProperties& destination,
                                           const PixelProperties& source);

}  // namespace Quillmark

#endif
