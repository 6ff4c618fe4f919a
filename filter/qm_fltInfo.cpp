// fltInfo: the size of the file at the level the host asks for.
#include <cstdint>

#include "qm_filterErrors.h"
#include "qm_filterExports.h"
#include "qm_filterLevels.h"
#include "qm_filterOpen.h"
#include "qm_hostRecords.h"

using namespace Quillmark;

// Every refusal comes before the first write to the info record, so the host's record is only
// changed when the call answers success. Exceptions from the body are turned into codes by
// guard_export.
int32_t fltInfo(void* request) {
    return guard_export([&]() -> int32_t {
        if (!request) return host::kKitError;
        const char* name = static_cast<const char*>(host::read_pointer(request, host::kRequestFileName));
        if (!name) return host::kCannotOpen;
        void* info = host::read_pointer(request, host::kInfoRecord);
        if (!info) return host::kKitError;

        OpenedImage image;
        int32_t code;
        // On false, code holds the answer and nothing else in image may be used; a failed
        // allocation raises instead and leaves through guard_export as -1.
        if (!open_image(name, image, code)) return code;

        const int32_t requested_width = host::read_i32(request, host::kInfoRequestedWidth);
        const int32_t requested_height = host::read_i32(request, host::kInfoRequestedHeight);
        int32_t level;
        // Width wins: the height is looked at only when the requested width is 0. With both 0 the
        // level is the one the navigator stands at after opening.
        if (requested_width != 0)
            level = nearest_level(image.full.width, requested_width);
        else if (requested_height != 0)
            level = nearest_level(image.full.height, requested_height);
        else
            level = image.navigator->level();
        const Dimension size = image.reader->dimensions_at_level(level);

        // Rows padded to 4 bytes; in 64 bits, since 24 x width alone passes
        // 32 bits for widths the header admits.
        const int64_t row_bytes = (int64_t(host::kBitsPerPixel) * size.width + 31) / 32 * 4;
        // A width of 5 gives (120 + 31) / 32 * 4 = 16 bytes, 15 of samples and 1 of padding.
        // Bounding the row first keeps the product with the height within 64 bits.
        if (row_bytes > INT32_MAX) return host::kKitError;
        const int64_t image_bytes = row_bytes * size.height;  // both below 2^31
        if (image_bytes > INT32_MAX) return host::kKitError;

        host::write_i32(info, host::kFilterInfoKind, host::kFilterInfoKindValue);
        host::write_i32(info, host::kFilterInfoWidth, size.width);
        host::write_i32(info, host::kFilterInfoHeight, size.height);
        host::write_i32(info, host::kFilterInfoBitsPerPixel, host::kBitsPerPixel);
        host::write_i32(info, host::kFilterInfoPlanes, 1);
        host::write_i32(info, host::kFilterInfoCompression, 0);
        host::write_i32(info, host::kFilterInfoHostValueA, host::read_i32(request, host::kInfoHostValueA));
        host::write_i32(info, host::kFilterInfoHostValueB, host::read_i32(request, host::kInfoHostValueB));
        // The narrowing loses nothing, as larger sizes were refused above.
        host::write_i32(info, host::kFilterInfoImageSize, static_cast<int32_t>(image_bytes));
        return host::kSuccess;
    });
}
