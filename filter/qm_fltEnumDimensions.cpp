// fltEnumDimensions: the resolutions the host may offer for the file.
#include <cstdint>

#include "qm_filterErrors.h"
#include "qm_filterExports.h"
#include "qm_filterOpen.h"
#include "qm_hostRecords.h"

using namespace Quillmark;

namespace {

const uint32_t kLargestOffered = 150;
// Starting from at most 150, seven halvings reach 1 (150, 75, 37, 18, 9, 4, 2, 1), so this bound
// matters for a width of 0, which halving never brings to 1.
const int32_t kMostHalvings = 9;

}  // namespace

int32_t fltEnumDimensions(void* request) {
    return guard_export([&]() -> int32_t {
        if (!request) return host::kKitError;
        const char* name = static_cast<const char*>(host::read_pointer(request, host::kRequestFileName));
        if (!name) return host::kCannotOpen;
        // May be null, unlike the count address: then the count alone is written.
        void* pairs = host::read_pointer(request, host::kEnumPairs);
        void* count_out = host::read_pointer(request, host::kEnumCount);
        if (!count_out) return host::kKitError;

        OpenedImage image;
        int32_t code;
        if (!open_image(name, image, code)) return code;

        // The count follows the smaller of the file's width and 150, so a width of 100 gives six
        // halvings and a count of 7.
        const uint32_t w0 = static_cast<uint32_t>(image.full.width);
        uint32_t m = w0 < kLargestOffered ? w0 : kLargestOffered;
        int32_t halvings = 0;
        while (m != 1 && halvings < kMostHalvings) {
            m /= 2;
            ++halvings;
        }
        const int32_t count = halvings + 1;
        host::write_i32(count_out, 0, count);

        if (pairs) {
            uint32_t first = w0;
            uint32_t second = kLargestOffered;
            // Each pair takes 8 bytes, so the host's block must hold 8 x count bytes. A width of
            // 1000 gives 8 pairs, beginning (1000, 150), (500, 75), (250, 37).
            for (int32_t j = 0; j < count; ++j) {
                host::write_i32(pairs, uint32_t(8 * j), static_cast<int32_t>(first));
                host::write_i32(pairs, uint32_t(8 * j + 4), static_cast<int32_t>(second));
                first >>= 1;
                second >>= 1;
            }
        }
        return host::kSuccess;
    });
}
