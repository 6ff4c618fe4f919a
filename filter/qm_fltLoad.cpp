// fltLoad: one resolution level decoded as 8-bit RGB and handed to the host
// row by row through its callback.
#include <cstdint>
#include <cstring>

#include "qm_exception.h"
#include "qm_filterErrors.h"
#include "qm_filterExports.h"
#include "qm_filterLevels.h"
#include "qm_filterOpen.h"
#include "qm_hostRecords.h"
#include "qm_imageBuffer.h"
#include "qm_pixelProperties.h"
#include "qm_plcoreImports.h"
#include "qm_transformerRegistry.h"

using namespace Quillmark;

namespace {

// The output image lives in one kernel-library block that an ImageBuffer
// addresses with int sizes.
const int64_t kMaxImageBytes = INT32_MAX;

// Row alignment 1 leaves no padding, so a row takes exactly width x 3 bytes. The block size and
// the row copies in fltLoad depend on that; fltInfo, by contrast, counts rows padded to 4 bytes.
PixelProperties rgb8_output() {
    PixelProperties format;
    format.set_interleave(0);
    format.set_sample_type(SAMPLE_UINT8);
    format.set_row_alignment(1);
    format.set_color_space(ColorSpace(COLOR_SPACE_RGB, 3));
    format.set_sample_count(3);
    const int32_t order[3] = {0, 1, 2};
    format.set_band_order(order);
    return format;
}

}  // namespace

// The whole level is decoded into one block before the first callback, so a decoding error reaches
// the host without any row having been delivered.
int32_t fltLoad(void* request) {
    return guard_export([&]() -> int32_t {
        if (!request) return host::kKitError;
        const char* name = static_cast<const char*>(host::read_pointer(request, host::kRequestFileName));
        if (!name) return host::kCannotOpen;
        void* bitmap = host::read_pointer(request, host::kLoadBitmap);
        const auto callback = reinterpret_cast<host::HostRowCallback>(host::read_pointer(request, host::kLoadCallback));
        if (!bitmap || !callback) return host::kKitError;
        // Checked before the file is touched: a bitmap of another depth answers -27 even if the
        // file could not be opened.
        if (host::read_i32(bitmap, host::kBitmapBitsPerPixel) != host::kBitsPerPixel) return host::kBadBitDepth;
        const int32_t bitmap_width = host::read_i32(bitmap, host::kBitmapWidth);
        const int32_t bitmap_height = host::read_i32(bitmap, host::kBitmapHeight);

        try {
            register_transformers();
        } catch (const Exception& e) {
            return map_exception_to_code(e);
        }
        OpenedImage image;
        int32_t code;
        if (!open_image(name, image, code)) return code;

        // The coarsest level when the bitmap has its size, else by width.
        int32_t level = image.navigator->level();
        // Both sides must match for the coarsest level to stay; a difference in height alone
        // already sends the choice to the width rule. From here on the decoded size comes from the
        // level, not from the bitmap.
        const Dimension coarsest = image.reader->dimensions_at_level(level);
        if (coarsest.width != bitmap_width || coarsest.height != bitmap_height)
            level = level_from_width(image.full.width, bitmap_width);
        const Dimension size = image.reader->dimensions_at_level(level);
        VorselNavigator& navigator = *image.navigator;
        // Zoom comes first because the window that follows is given in pixels of the chosen level;
        // origin 0, 0 with the level's own size covers all of it.
        navigator.zoom_to(level);
        navigator.move_to(0, 0, ANCHOR_TOP_LEFT);
        navigator.resize(size.width, size.height, ANCHOR_TOP_LEFT);

        const PixelProperties format = rgb8_output();
        const int64_t row_bytes = int64_t(size.width) * 3;
        // Too large a size is answered like a failed allocation, before the kernel library is
        // asked. A width of 800,000,000 would need 2,400,000,000 bytes per row and stops here.
        if (row_bytes > kMaxImageBytes) return host::kAllocationFailed;
        const int64_t image_bytes = row_bytes * size.height;  // both below 2^31
        if (image_bytes > kMaxImageBytes) return host::kAllocationFailed;

        PlcoreBlock pixels;
        if (!pixels.allocate(static_cast<uint32_t>(image_bytes))) return host::kAllocationFailed;
        try {
            // The buffer addresses the block but pixels still owns it; its scope ends before the
            // block can be freed, on success and on an exception alike.
            ImageBuffer buffer(format, pixels.get());
            navigator.decode(buffer);
        } catch (const Exception& e) {
            const Exception copy(e);
            pixels.free();
            return map_exception_to_code(copy);
        }

        // Set before the first callback, so the host already sees the decoded state while it
        // receives rows. The fields keep these values if a later step fails.
        host::write_i32(bitmap, host::kBitmapDecoded, 1);
        host::write_i32(bitmap, host::kBitmapLoadError, 0);

        PlcoreBlock row;
        if (!row.allocate(static_cast<uint32_t>(row_bytes))) return host::kAllocationFailed;
        const int32_t first_argument = host::read_i32(request, host::kLoadCallbackFirstArgument);
        const int32_t last_argument = host::read_i32(request, host::kLoadCallbackLastArgument);
        for (int32_t i = 0; i < size.height; ++i) {
            // One row buffer serves all calls, so the host can rely on its contents only until the
            // next row is copied in.
            std::memcpy(row.get(), pixels.get() + int64_t(i) * row_bytes, static_cast<size_t>(row_bytes));
            int32_t flags = host::ROW_FLAG_ALWAYS;
            if (i == 0) flags |= host::ROW_FLAG_FIRST;
            // The last flag follows the bitmap's height, not the level's. A middle row carries 3,
            // the first 7, the last 11, and a single row in a bitmap of height 1 carries 15.
            // Widening before the subtraction avoids overflow at the lowest int32 value.
            if (i == int64_t(bitmap_height) - 1) flags |= host::ROW_FLAG_LAST;
            const int32_t result = callback(first_argument, host::as_argument(bitmap), host::as_argument(row.get()),
                                            flags, i, 1, last_argument);
            // Any answer other than 1 stops the delivery and goes back to the host unchanged; both
            // blocks are released by their destructors.
            if (result != host::kSuccess) return result;
        }
        return host::kSuccess;
    });
}
