// Files over POSIX descriptors. Positions are 64-bit on every build.
#define _FILE_OFFSET_BITS 64

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qm_win32.h"
#include "qm_win32_internal.h"

using qm_platform_detail::Object;
using qm_platform_test::Call;

namespace {

// Opens, reads, writes and seeks files through POSIX descriptors behind the Windows-style calls.
// CreateFileA wraps a new descriptor in a FileObject and registers it with add_handle; the other
// calls turn the handle back into that object with find_file and hold a shared_ptr to it while
// they work. Each call asks injected_failure before it checks its arguments or touches a file, so
// a planned test failure comes first. Real failures go through SetLastError, with errno values
// translated by error_from_errno. The 64-bit off_t asserted here lets SetFilePointer pass its
// computed target to lseek without losing bits.
static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit");

// Owns one descriptor. The two access flags are kept so that ReadFile and WriteFile can refuse
// with ERROR_ACCESS_DENIED before making a system call. The destructor closes only what release
// has not closed already.
struct FileObject : Object {
    FileObject(int descriptor, bool readable, bool writable)
        : Object(Kind::file), fd(descriptor), can_read(readable), can_write(writable) {}
    ~FileObject() override {
        if (fd >= 0) ::close(fd);
    }
    bool release() override {
        // The descriptor is gone whatever close answers.
        int r = ::close(fd);
        // Stops the destructor from closing the same number again, which by then could belong to
        // another open file.
        fd = -1;
        // An interrupted close counts as success, since the descriptor is not to be closed a
        // second time.
        if (r != 0 && errno != EINTR) {
            SetLastError(ERROR_GEN_FAILURE);
            return false;
        }
        return true;
    }
    int fd;
    const bool can_read;
    const bool can_write;
};

thread_local qm_platform_test::CreateFileRecord t_last_create{0, 0, 0, 0};

// Several errno values share one Windows code, and any value not listed becomes ERROR_GEN_FAILURE.
DWORD error_from_errno(int e) {
    switch (e) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
        case ENAMETOOLONG: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY: return ERROR_ACCESS_DENIED;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case ENOSPC:
        case EFBIG: return ERROR_HANDLE_DISK_FULL;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case EBADF: return ERROR_INVALID_HANDLE;
        default: return ERROR_GEN_FAILURE;
    }
}

// The returned pointer is borrowed: it stays valid only as long as the caller's keep does. The
// cast relies on the lookup having asked for Kind::file.
FileObject* find_file(HANDLE h, std::shared_ptr<Object>& keep) {
    keep = qm_platform_detail::find_handle(h, Object::Kind::file);
    if (!keep) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return static_cast<FileObject*>(keep.get());
}

// One system call moves at most this much, so counts of 2 GiB and more are
// safe where ssize_t is 32-bit.
constexpr size_t kMaxChunk = size_t(1) << 30;

// Windows tells a missing folder on the way (ERROR_PATH_NOT_FOUND) from a
// missing file in a folder that exists.
DWORD missing_name_error(const char* name) {
    const char* slash = std::strrchr(name, '/');
    if (!slash) return ERROR_FILE_NOT_FOUND;
    const std::string folder(name, slash == name ? 1 : static_cast<size_t>(slash - name));
    struct stat st;
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

}  // namespace

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share_mode, LPSECURITY_ATTRIBUTES,
                   DWORD creation, DWORD attributes, HANDLE) {
    t_last_create = qm_platform_test::CreateFileRecord{access, share_mode, creation, attributes};
    if (qm_platform_detail::injected_failure(Call::create_file)) return INVALID_HANDLE_VALUE;
    if (name == nullptr || name[0] == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const bool readable = (access & GENERIC_READ) != 0;
    const bool writable = (access & GENERIC_WRITE) != 0;
    int flags = O_CLOEXEC;
    if (readable && writable) flags |= O_RDWR;
    else if (writable) flags |= O_WRONLY;
    else flags |= O_RDONLY;
    if (creation == CREATE_ALWAYS) {
        flags |= O_CREAT | O_TRUNC;
    } else if (creation != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    int fd;
    do {
        fd = ::open(name, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        SetLastError(errno == ENOENT ? missing_name_error(name) : error_from_errno(errno));
        return INVALID_HANDLE_VALUE;
    }
    // Directories are not files here.
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return qm_platform_detail::add_handle(std::make_shared<FileObject>(fd, readable, writable));
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED) {
    if (read) *read = 0;
    if (qm_platform_detail::injected_failure(Call::read_file)) return 0;
    std::shared_ptr<Object> keep;
    FileObject* f = find_file(file, keep);
    if (!f) return 0;
    if (!f->can_read) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    if (buffer == nullptr && count != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    char* p = static_cast<char*>(buffer);
    DWORD done = 0;
    // Repeats until the count is met, the file ends or an error occurs. Asked for 10 bytes with 4
    // left, it reads 4, then 0, and reports success with *read at 4. A count of 0 skips the loop,
    // which is why a null buffer is accepted then.
    while (done < count) {
        size_t chunk = count - done;
        if (chunk > kMaxChunk) chunk = kMaxChunk;
        ssize_t n = ::read(f->fd, p + done, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Bytes that arrived before the error are still reported.
            if (read) *read = done;
            SetLastError(error_from_errno(errno));
            return 0;
        }
        if (n == 0) break;  // end of file: a short read, not a failure
        done += static_cast<DWORD>(n);
    }
    if (read) *read = done;
    return 1;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, LPDWORD written, LPOVERLAPPED) {
    if (written) *written = 0;
    if (qm_platform_detail::injected_failure(Call::write_file)) return 0;
    std::shared_ptr<Object> keep;
    FileObject* f = find_file(file, keep);
    if (!f) return 0;
    if (!f->can_write) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    if (buffer == nullptr && count != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char* p = static_cast<const char*>(buffer);
    DWORD done = 0;
    while (done < count) {
        size_t chunk = count - done;
        if (chunk > kMaxChunk) chunk = kMaxChunk;
        ssize_t n = ::write(f->fd, p + done, chunk);
        if (n < 0 && errno == EINTR) continue;
        // A write that moves nothing is treated as a full disk; retrying it could loop forever.
        // Short writes continue from done.
        if (n <= 0) {
            if (written) *written = done;
            SetLastError(n == 0 ? ERROR_HANDLE_DISK_FULL : error_from_errno(errno));
            return 0;
        }
        done += static_cast<DWORD>(n);
    }
    if (written) *written = done;
    return 1;
}

DWORD SetFilePointer(HANDLE file, LONG distance_low, PLONG distance_high, DWORD method) {
    if (qm_platform_detail::injected_failure(Call::set_file_pointer)) return INVALID_SET_FILE_POINTER;
    std::shared_ptr<Object> keep;
    FileObject* f = find_file(file, keep);
    if (!f) return INVALID_SET_FILE_POINTER;

    int64_t distance;
    if (distance_high) {
        // The low half is taken as unsigned so its sign bit cannot spread upwards. High -1 with
        // low -16 gives -16, while high 0 with low -1 gives 4294967295; without a high half, low
        // -1 means one byte back.
        distance = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distance_high)) << 32) |
                                        static_cast<uint32_t>(distance_low));
    } else {
        distance = distance_low;
    }

    int64_t base;
    if (method == FILE_BEGIN) {
        base = 0;
    } else if (method == FILE_CURRENT) {
        off_t cur = ::lseek(f->fd, 0, SEEK_CUR);
        if (cur < 0) {
            SetLastError(error_from_errno(errno));
            return INVALID_SET_FILE_POINTER;
        }
        base = cur;
    } else if (method == FILE_END) {
        // The size comes from fstat rather than a seek to the end, so a target rejected below
        // leaves the file position where it was.
        struct stat st;
        if (::fstat(f->fd, &st) != 0) {
            SetLastError(error_from_errno(errno));
            return INVALID_SET_FILE_POINTER;
        }
        base = st.st_size;
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }

    int64_t target;
    if (__builtin_add_overflow(base, distance, &target)) {
        SetLastError(distance < 0 ? ERROR_NEGATIVE_SEEK : ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high half the answer must fit in 32 bits.
    if (!distance_high && target > int64_t(UINT32_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    off_t now = ::lseek(f->fd, static_cast<off_t>(target), SEEK_SET);
    if (now < 0) {
        SetLastError(error_from_errno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    const uint64_t position = static_cast<uint64_t>(now);
    if (distance_high) *distance_high = static_cast<LONG>(static_cast<uint32_t>(position >> 32));
    // Position 0x100000005 comes back as high half 1 and result 5. At 4294967295 the result equals
    // INVALID_SET_FILE_POINTER although the seek succeeded; only the last error tells the two
    // apart.
    return static_cast<DWORD>(position);
}

namespace qm_platform_test {

CreateFileRecord last_create_file() { return t_last_create; }

}  // namespace qm_platform_test
