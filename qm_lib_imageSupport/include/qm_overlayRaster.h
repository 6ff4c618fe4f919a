// A raster stamped over every finished strip of an image buffer.
#ifndef QM_OVERLAYRASTER_H
#define QM_OVERLAYRASTER_H

#include <cstdint>

#include "qm_geometry.h"
#include "qm_pixelProperties.h"
#include "qm_sharedPtr.h"

namespace Quillmark {

class OverlayRaster {
public:
    // Empty: no pixels, size 0 x 0.
    OverlayRaster();
    // Shares the pixel bytes. Refuses (GeometryException [4][2360]) a row
    // stride shorter than a row or a block too small for the size, so the
    // raster never addresses outside its bytes.
    OverlayRaster(const SharedBuffer& pixels, const PixelProperties& format, const Dimension& size,
                  int row_stride);
    OverlayRaster(const OverlayRaster&) = default;
    OverlayRaster& operator=(const OverlayRaster&) = default;
    virtual ~OverlayRaster();

    bool is_empty() const { return size_.width == 0 || size_.height == 0; }
    // Byte address of pixel (x, y), stepping by whole pixels of the
    // overlay's own sample size.
    const uint8_t* pixel_address(int x, int y) const;

    const PixelProperties& pixel_properties() const { return format_; }
    const Dimension& size() const { return size_; }
    int row_stride() const { return row_stride_; }
    void release();

private:
    SharedBuffer pixels_;
    PixelProperties format_;
    Dimension size_;
    int row_stride_;
};

}  // namespace Quillmark

#endif
