#include "qm_locks.h"

#include "qm_exception.h"

namespace Quillmark {

Mutex::Mutex() : handle_(nullptr) { mutex_create(); }

Mutex::~Mutex() {
    if (handle_) CloseHandle(handle_);
}

void Mutex::mutex_create() {
    handle_ = CreateMutexA(nullptr, 0, nullptr);
    if (!handle_) throw Exception("Could not create mutex");
}

DWORD Mutex::lock() {
    // An owner that ended without releasing hands the mutex over with
    // WAIT_ABANDONED; that counts as acquired.
    const DWORD result = WaitForSingleObject(handle_, INFINITE);
    if (result == WAIT_FAILED) throw Exception("Could not lock mutex");
    return result;
}

BOOL Mutex::unlock() {
    const BOOL result = ReleaseMutex(handle_);
    if (!result) throw Exception("Could not unlock mutex");
    return result;
}

BOOL Mutex::close() {
    if (!handle_) return 0;
    // A failed close still leaves nothing to close again, so the handle is
    // given up either way.
    HANDLE h = handle_;
    handle_ = nullptr;
    const BOOL result = CloseHandle(h);
    if (!result) throw Exception("Could not close mutex");
    return result;
}

CriticalSection::CriticalSection() { InitializeCriticalSection(&section_); }

CriticalSection::~CriticalSection() { DeleteCriticalSection(&section_); }

void CriticalSection::enter() { EnterCriticalSection(&section_); }

void CriticalSection::leave() { LeaveCriticalSection(&section_); }

// LONG is long in <windows.h>: the same 32 bits as the count, another type.
static_assert(sizeof(LONG) == sizeof(int32_t), "interlocked counts are 32-bit");

int32_t atomic_increment(volatile int32_t* count) {
    return static_cast<int32_t>(InterlockedIncrement(reinterpret_cast<volatile LONG*>(count)));
}

int32_t atomic_decrement(volatile int32_t* count) {
    return static_cast<int32_t>(InterlockedDecrement(reinterpret_cast<volatile LONG*>(count)));
}

}  // namespace Quillmark
