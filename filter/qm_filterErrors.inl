#include <new>

#include "qm_exception.h"
#include "qm_hostRecords.h"

namespace Quillmark {

template <typename Body>
int32_t guard_export(Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return host::kAllocationFailed;
    } catch (const Exception& e) {
        return map_exception_to_code(e);
    } catch (...) {
        return host::kKitError;
    }
}

}  // namespace Quillmark
