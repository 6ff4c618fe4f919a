// Shared by the stand-in's sources: the handle table and failure injection.
#ifndef QM_WIN32_INTERNAL_H
#define QM_WIN32_INTERNAL_H

#include <memory>

#include "qm_win32.h"

namespace qm_platform_detail {

struct Object {
    enum class Kind { file, mutex };
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    // Releases what the object holds; false when the system reports a failure.
    virtual bool release() { return true; }
    const Kind kind;
};

// A handle is the address of its object; the table keeps the objects alive
// and tells live handles from stale or forged ones.
HANDLE add_handle(std::shared_ptr<Object> object);
std::shared_ptr<Object> find_handle(HANDLE handle, Object::Kind kind);
std::shared_ptr<Object> take_handle(HANDLE handle);

// True when a failure was injected for the call; the last error is then set.
bool injected_failure(qm_platform_test::Call call);

}  // namespace qm_platform_detail

#endif
