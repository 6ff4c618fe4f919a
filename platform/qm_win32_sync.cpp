// Critical sections over recursive pthread mutexes; system mutexes with
// recursive ownership and hand-over of a mutex whose owner thread ended.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "qm_win32.h"
#include "qm_win32_internal.h"

using qm_platform_detail::Object;
using qm_platform_test::Call;

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Lets the thread that holds the section enter it again; each entry then needs its own leave.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    section->depth = 0;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_lock(&section->mutex);
    // Only the thread holding the mutex writes depth, so a plain read is enough here. The store is
    // atomic because critical_section_depth reads without the mutex.
    __atomic_store_n(&section->depth, section->depth + 1, __ATOMIC_RELAXED);
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    // Must come before the unlock: afterwards another thread may already be counting its own
    // entry.
    __atomic_store_n(&section->depth, section->depth - 1, __ATOMIC_RELAXED);
    pthread_mutex_unlock(&section->mutex);
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_destroy(&section->mutex); }

namespace {

struct OwnerRecord;

struct MutexObject : Object {
    MutexObject() : Object(Kind::mutex) {}
    std::mutex lock;
    std::condition_variable freed;
    // The address of the owning thread's record serves as its identity; null means free.
    const OwnerRecord* owner = nullptr;
    DWORD depth = 0;
    bool abandoned = false;
};

// The mutexes a thread owns; when the thread ends, they are released and
// marked abandoned for the next waiter.
struct OwnerRecord {
    std::vector<HANDLE> owned;
    // Runs at thread end. Handles are looked up again because a mutex may have been closed while
    // owned, and then it is skipped.
    ~OwnerRecord() {
        for (HANDLE h : owned) {
            std::shared_ptr<Object> o = qm_platform_detail::find_handle(h, Object::Kind::mutex);
            if (!o) continue;
            MutexObject* m = static_cast<MutexObject*>(o.get());
            std::lock_guard<std::mutex> guard(m->lock);
            // A handle is an address and can be reused after a close, so the mutex found may
            // belong to another thread or to none.
            if (m->owner != this) continue;
            m->owner = nullptr;
            m->depth = 0;
            m->abandoned = true;
            m->freed.notify_one();
        }
    }
};

OwnerRecord& this_thread_record() {
    static thread_local OwnerRecord record;
    return record;
}

// The returned pointer is valid only as long as keep holds its reference.
MutexObject* find_mutex(HANDLE h, std::shared_ptr<Object>& keep) {
    keep = qm_platform_detail::find_handle(h, Object::Kind::mutex);
    if (!keep) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return static_cast<MutexObject*>(keep.get());
}

}  // namespace

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCSTR name) {
    if (qm_platform_detail::injected_failure(Call::create_mutex)) return nullptr;
    if (name != nullptr) {  // named mutexes are not needed
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<MutexObject> m = std::make_shared<MutexObject>();
    HANDLE h = qm_platform_detail::add_handle(m);
    // No lock is taken, since the handle has not yet been handed out.
    if (initial_owner) {
        OwnerRecord& me = this_thread_record();
        m->owner = &me;
        m->depth = 1;
        me.owned.push_back(h);
    }
    return h;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    if (qm_platform_detail::injected_failure(Call::wait_for_single_object)) return WAIT_FAILED;
    // Declared before the guard, so that the guard unlocks the mutex before the last reference to
    // it can go.
    std::shared_ptr<Object> keep;
    MutexObject* m = find_mutex(object, keep);
    if (!m) return WAIT_FAILED;
    OwnerRecord& me = this_thread_record();
    std::unique_lock<std::mutex> guard(m->lock);
    // Checked before waiting, or a thread would wait for itself. Re-entry adds no entry to owned,
    // which has one per ownership, not per depth.
    if (m->owner == &me) {
        ++m->depth;
        return WAIT_OBJECT_0;
    }
    // The predicate covers spurious wakeups, and with a timeout of 0 it makes the wait a plain
    // test.
    auto is_free = [m] { return m->owner == nullptr; };
    if (milliseconds == INFINITE) {
        m->freed.wait(guard, is_free);
    } else if (!m->freed.wait_for(guard, std::chrono::milliseconds(milliseconds), is_free)) {
        return WAIT_TIMEOUT;
    }
    m->owner = &me;
    m->depth = 1;
    // WAIT_ABANDONED also grants ownership; the flag is read and then cleared, so just one waiter
    // learns of it.
    const DWORD result = m->abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
    m->abandoned = false;
    me.owned.push_back(object);
    return result;
}

BOOL ReleaseMutex(HANDLE mutex) {
    if (qm_platform_detail::injected_failure(Call::release_mutex)) return 0;
    std::shared_ptr<Object> keep;
    MutexObject* m = find_mutex(mutex, keep);
    if (!m) return 0;
    OwnerRecord& me = this_thread_record();
    std::lock_guard<std::mutex> guard(m->lock);
    if (m->owner != &me) {
        SetLastError(ERROR_NOT_OWNER);
        return 0;
    }
    // After two waits depth is 2: the first release leaves 1 and keeps the owner, the second
    // reaches 0 and frees the mutex for one waiter.
    if (--m->depth == 0) {
        m->owner = nullptr;
        // The entry exists whenever this thread is the owner, so find does not return end(), which
        // erase could not take.
        me.owned.erase(std::find(me.owned.begin(), me.owned.end(), mutex));
        m->freed.notify_one();
    }
    return 1;
}

namespace qm_platform_test {

LONG critical_section_depth(const CRITICAL_SECTION* section) {
    return __atomic_load_n(&section->depth, __ATOMIC_RELAXED);
}

}  // namespace qm_platform_test
