// The state every converter of one pair of sample types shares: the two
// blocks, the two lookup tables and the four window values. The setters
// store what they are given; the transform checks it.
#ifndef QM_TYPEDTRANSFORMER_H
#define QM_TYPEDTRANSFORMER_H

#include <cstdint>

#include "qm_pixelProperties.h"
#include "qm_rasterView.h"
#include "qm_transformerInterface.h"

namespace Quillmark {

// D is the destination sample type, S the source's: uint8_t, uint16_t or float.
template <typename D, typename S>
class TypedTransformer : public Transformer {
public:
    TypedTransformer()
        : source_window_width(kUnsetWindowWidth),
          source_window_center(0.0f),
          destination_window_width(kUnsetWindowWidth),
          destination_window_center(0.0f)
    {
    }
    ~TypedTransformer() override {}

    void set_destination_buffer(void* data, Dimension size, int row_stride,
                                const PixelProperties& format) override
    {
        destination_view = RasterView<D>(static_cast<D*>(data), size, row_stride, format);
    }
    void set_destination_lut(const LookupTable& table) override { destination_lut = table; }
    void set_source_buffer(const void* data, Dimension size, int row_stride,
                           const PixelProperties& format) override
    {
        source_view = RasterView<const S>(static_cast<const S*>(data), size, row_stride, format);
    }
    void set_source_lut(const LookupTable& table) override { source_lut = table; }
    void set_source_window_width(float width) override { source_window_width = width; }
    void set_source_window_center(float center) override { source_window_center = center; }
    void set_destination_window_width(float width) override { destination_window_width = width; }
    void set_destination_window_center(float center) override { destination_window_center = center; }

    // The source is only read, so its view is over const samples.
    RasterView<const S> source_view;
    LookupTable source_lut;
    RasterView<D> destination_view;
    LookupTable destination_lut;
    float source_window_width;
    float source_window_center;
    float destination_window_width;
    float destination_window_center;

private:
    TypedTransformer(const TypedTransformer&) = delete;
    TypedTransformer& operator=(const TypedTransformer&) = delete;
};

}  // namespace Quillmark

#endif
