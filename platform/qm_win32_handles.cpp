/*
 * Keeps live handles and their objects in one locked table shared by all threads, and the last
 * error and planned failures per thread. add_handle enters an object under its own address,
 * find_handle lends a shared reference to it, and CloseHandle takes it out before releasing it.
 * The thread-local state needs no lock.
 */
#include <mutex>
#include <unordered_map>

#include "qm_win32.h"
#include "qm_win32_internal.h"

namespace {

thread_local DWORD t_last_error = 0;

struct HandleTable {
    std::mutex lock;
    std::unordered_map<HANDLE, std::shared_ptr<qm_platform_detail::Object>> objects;
};

// Never destroyed: handles may be closed from static destructors.
HandleTable& table() {
    static HandleTable* t = new HandleTable;
    return *t;
}

struct Injection {
    DWORD error = 0;
    int count = 0;
};
// Sizes the array by release_mutex; a Call value added behind it would index past the end.
constexpr int kCallCount = static_cast<int>(qm_platform_test::Call::release_mutex) + 1;
thread_local Injection t_injections[kCallCount];

}  // namespace

DWORD GetLastError() { return t_last_error; }
void SetLastError(DWORD error) { t_last_error = error; }

BOOL CloseHandle(HANDLE object) {
    // An injected failure still takes the handle out of the table, but release() is not called.
    if (qm_platform_detail::injected_failure(qm_platform_test::Call::close_handle)) {
        qm_platform_detail::take_handle(object);
        return 0;
    }
    std::shared_ptr<qm_platform_detail::Object> o = qm_platform_detail::take_handle(object);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!o->release()) return 0;
    return 1;
}

namespace qm_platform_detail {

HANDLE add_handle(std::shared_ptr<Object> object) {
    // Read before the move below, which leaves object null.
    HANDLE h = object.get();
    HandleTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    t.objects[h] = std::move(object);
    return h;
}

std::shared_ptr<Object> find_handle(HANDLE handle, Object::Kind kind) {
    HandleTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(handle);
    if (it == t.objects.end() || it->second->kind != kind) return nullptr;
    // The returned reference keeps the object alive if another thread closes the handle meanwhile.
    return it->second;
}

std::shared_ptr<Object> take_handle(HANDLE handle) {
    HandleTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(handle);
    if (it == t.objects.end()) return nullptr;
    std::shared_ptr<Object> o = std::move(it->second);
    t.objects.erase(it);
    return o;
}

// After fail_next(call, e, 2) the next two such calls on this thread fail with e, and the third
// goes through.
bool injected_failure(qm_platform_test::Call call) {
    Injection& i = t_injections[static_cast<int>(call)];
    if (i.count <= 0) return false;
    --i.count;
    SetLastError(i.error);
    return true;
}

}  // namespace qm_platform_detail

namespace qm_platform_test {

void fail_next(Call call, DWORD error, int count) {
    Injection& i = t_injections[static_cast<int>(call)];
    i.error = error;
    i.count = count;
}

void clear_failures() {
    for (Injection& i : t_injections) i = Injection();
}

int open_handle_count() {
    HandleTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    return static_cast<int>(t.objects.size());
}

}  // namespace qm_platform_test
