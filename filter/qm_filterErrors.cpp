/*
 * Picks the host code by comparing the whole message text, so rewording that message changes the
 * code returned.
 */
#include "qm_filterErrors.h"

#include <cstring>

#include "qm_exception.h"
#include "qm_hostRecords.h"

namespace Quillmark {

int32_t map_exception_to_code(const Exception& e) {
    const char* text = e.message();
    if (text && std::strcmp(text, "[4][2368]Cannot open file.") == 0) return host::kCannotOpen;
    return host::kKitError;
}

}  // namespace Quillmark
