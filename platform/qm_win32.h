// The handful of Windows calls the kit makes, implemented over POSIX so the
// kit builds and is tested on Linux. Types keep their Windows widths:
// DWORD and LONG are 32-bit on every build.
#ifndef QM_WIN32_H
#define QM_WIN32_H

#include <cstdint>
#include <pthread.h>

typedef uint32_t DWORD;
typedef int32_t LONG;
typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef char CHAR;
typedef void* HANDLE;
typedef void* LPVOID;
typedef const char* LPCSTR;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;

// Neither is read: no call takes security attributes or overlapped I/O.
struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;

// A macro, so it holds its value even in other files' static initialisers.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

// Access rights.
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;

// Share modes (recorded, not enforced between handles).
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

// Creation dispositions; only these two are implemented.
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;

// Attributes (recorded; READONLY does not change the file's permissions).
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

// Seek origins.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

// Error codes.
constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_HANDLE_DISK_FULL = 39;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_NOT_OWNER = 288;

// Wait results and time-outs.
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 0x102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD INFINITE = 0xFFFFFFFFu;

// Operating-system version record.
constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;  // caller sets it to the record's size
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
typedef OSVERSIONINFOA* LPOSVERSIONINFOA;

// A re-entrant lock. depth counts the owner's nested entries; only the owner
// changes it.
struct CRITICAL_SECTION {
    pthread_mutex_t mutex;
    LONG depth;
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;

DWORD GetLastError();
void SetLastError(DWORD error);

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share_mode, LPSECURITY_ATTRIBUTES security,
                   DWORD creation, DWORD attributes, HANDLE template_file);
// A read at the end of the file succeeds with fewer bytes (0 at the end).
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, LPDWORD written,
               LPOVERLAPPED overlapped);
// 64-bit distances come as a low half and an optional high half; the new
// position goes back the same way. Success leaves the last error untouched,
// so a caller that tests it must clear it first.
DWORD SetFilePointer(HANDLE file, LONG distance_low, PLONG distance_high, DWORD method);
// Files and mutexes. The handle is released even when the close reports a
// failure, as a failed close leaves nothing that could be closed again.
BOOL CloseHandle(HANDLE object);

BOOL GetVersionExA(LPOSVERSIONINFOA info);

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);

// Recursive ownership: the owner may wait again and must release as often.
// A mutex whose owning thread ended is handed over with WAIT_ABANDONED.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initial_owner, LPCSTR name);
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
BOOL ReleaseMutex(HANDLE mutex);

inline LONG InterlockedIncrement(LONG volatile* value) {
    return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(LONG volatile* value) {
    return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

// Hooks for tests: what a call was given, which system the process claims to
// run on, and calls made to fail on purpose.
namespace qm_platform_test {

struct CreateFileRecord {
    DWORD access;
    DWORD share_mode;
    DWORD creation;
    DWORD attributes;
};
// Arguments of the last CreateFileA call on this thread (zeros before any).
CreateFileRecord last_create_file();

// GetVersionExA reports these from now on; reset_os_version restores the
// default (NT line, 5.1).
void set_os_version(DWORD platform_id, DWORD major, DWORD minor);
void reset_os_version();

enum class Call {
    create_file,
    read_file,
    write_file,
    set_file_pointer,
    close_handle,
    get_version,
    create_mutex,
    wait_for_single_object,
    release_mutex,
};
// The next `count` calls of `call` on this thread fail with `error` (a failing
// CloseHandle still releases the handle).
void fail_next(Call call, DWORD error, int count = 1);
void clear_failures();

// Live file and mutex handles of the whole process.
int open_handle_count();

// Nested entries of the owning thread, 0 when the section is free.
LONG critical_section_depth(const CRITICAL_SECTION* section);

}  // namespace qm_platform_test

#endif
