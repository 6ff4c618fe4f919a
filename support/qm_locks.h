// Locks and shared counts over the system's mutex, critical section and
// interlocked calls.
#ifndef QM_LOCKS_H
#define QM_LOCKS_H

#include <cstdint>

#include "qm_windows.h"

namespace Quillmark {

// A system mutex; the owning thread may lock it again. Failures raise
// Exception with a plain text (no catalogue tag).
class Mutex {
public:
    Mutex();
    ~Mutex();  // closes without raising
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // The wait result (WAIT_OBJECT_0, or WAIT_ABANDONED after an owner ended).
    DWORD lock();
    // ReleaseMutex's non-zero result.
    BOOL unlock();
    // 0 when no handle is held, else CloseHandle's non-zero result.
    BOOL close();

private:
    void mutex_create();

    HANDLE handle_;
};

// Re-entrant for the thread that holds it; nothing here fails.
class CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter();
    void leave();

private:
    CRITICAL_SECTION section_;
};

// Leaves the section however the scope ends.
class CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(CriticalSection& section) : section_(section) { section_.enter(); }
    ~CriticalSectionGuard() { section_.leave(); }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    CriticalSection& section_;
};

// The only operations on a shared count; both answer the new value with full
// ordering. The owner whose decrement answers 0 frees the shared object.
int32_t atomic_increment(volatile int32_t* count);
int32_t atomic_decrement(volatile int32_t* count);

}  // namespace Quillmark

#endif
