#include "qm_overlayRaster.h"

#include <cstdio>

#include "qm_exception.h"
#include "qm_messageIds.h"

namespace Quillmark {

namespace {

[[noreturn]] void throw_invalid_rectangle()
{
    char text[256];
    std::snprintf(text, sizeof text, message_text(kMsgBadRectangle), message_text(kMsgPointsNotRectangle));
    throw GeometryException(text);
}

// Bytes from one pixel to the next: the whole pixel when interleaved, one
// sample otherwise.
int64_t pixel_step_bytes(const PixelProperties& format)
{
    const int64_t samples = format.is_interleaved() ? format.samples_per_pixel() : 1;
    return samples * format.bytes_per_sample();
}

}  // namespace

OverlayRaster::OverlayRaster() : row_stride_(0) {}

OverlayRaster::OverlayRaster(const SharedBuffer& pixels, const PixelProperties& format,
                             const Dimension& size, int row_stride)
    : pixels_(pixels), format_(format), size_(size), row_stride_(row_stride)
{
    if (size.width < 0 || size.height < 0)
        throw_invalid_rectangle();
    if (is_empty())
        return;
    const int64_t row_bytes = int64_t(size.width - 1) * pixel_step_bytes(format) +
                              int64_t(format.samples_per_pixel()) * format.bytes_per_sample();
    // The last row needs only its pixels, not a full stride. For 10 by 4 interleaved pixels of
    // three one-byte samples and a stride of 32, row_bytes is 27 + 3 = 30 and needed is 3 * 32 +
    // 30 = 126.
    const int64_t needed = int64_t(size.height - 1) * row_stride + row_bytes;
    if (row_stride < row_bytes || needed > static_cast<int64_t>(pixels.size()) || !pixels.data())
        throw_invalid_rectangle();
}

OverlayRaster::~OverlayRaster() {}

const uint8_t* OverlayRaster::pixel_address(int x, int y) const
{
    // x and y must lie within the size. In the same example, x = 2 and y = 1 give offset 6 + 32 =
    // 38.
    return pixels_.data() + int64_t(x) * pixel_step_bytes(format_) + int64_t(y) * row_stride_;
}

void OverlayRaster::release()
{
    pixels_.release();
    size_ = Dimension();
    row_stride_ = 0;
}

}  // namespace Quillmark
