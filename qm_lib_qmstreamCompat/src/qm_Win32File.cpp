/*
 * Reads and writes a file through Win32 handle calls. Initialize stores the name and mode, open
 * turns the mode letters into access and creation flags, and reads and writes then advance the
 * system's file pointer. A null handle means closed, and each transfer remembers its direction so
 * that a switch between reading and writing goes through a seek first. Closing keeps the name and
 * mode, so the same file can be opened again without being truncated.
 */
#include "qm_Win32File.h"

#include <cstring>
#include <new>
#include <string>

#include "qm_streamTexts.h"

namespace Quillmark {

int32_t os_family() {
    OSVERSIONINFOA info;
    std::memset(&info, 0, sizeof info);
    // GetVersionExA needs the structure size filled in before the call and fails without it.
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info)) return 0;
    if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return info.dwMinorVersion == 0 ? 1 : 2;
    if (info.dwPlatformId == VER_PLATFORM_WIN32_NT) return 3;
    return 0;
}

Win32File::Win32File()
    : handle_(nullptr), at_end_(false), name_(nullptr), mode_(nullptr), last_direction_(kNone),
      opened_before_(false) {}

Win32File::~Win32File() {
    if (handle_) close();
    delete[] name_;
    delete[] mode_;
}

// Set only by a read that falls short. Reading exactly 10 bytes of a 10-byte file leaves it false;
// the next read gets 0 and sets it.
bool Win32File::at_end() { return at_end_; }

bool Win32File::is_open() const { return handle_ != nullptr; }

int32_t Win32File::initialize(const char* name, const char* mode) {
    close();
    // The arguments must not be this object's own name_ or mode_, which are freed before the new
    // copies are made.
    delete[] name_;
    delete[] mode_;
    name_ = copy_text_or_null(name);
    mode_ = copy_text_or_null(mode);
    at_end_ = false;
    last_direction_ = kNone;
    // The texts may now name another file, so the next open uses the mode exactly as given, and
    // "w" truncates.
    opened_before_ = false;
    if ((name && !name_) || (mode && !mode_)) return 1;
    return 0;
}

int32_t Win32File::open() {
    at_end_ = false;
    if (handle_ || !name_ || !mode_) return 1;
    // Opening again (after a close) must not wipe what was written.
    const std::string mode = opened_before_ ? non_truncating_mode(mode_) : std::string(mode_);
    DWORD access;
    DWORD creation;
    DWORD attributes;
    if (mode.find('r') != std::string::npos) {
        access = GENERIC_READ;
        creation = OPEN_EXISTING;
        attributes = FILE_ATTRIBUTE_READONLY;
    } else if (mode.find('w') != std::string::npos) {
        access = GENERIC_WRITE;
        creation = CREATE_ALWAYS;
        attributes = FILE_ATTRIBUTE_NORMAL;
    } else {
        return 1;
    }
    // Only the access widens; the creation rule stays. So "r+" still needs an existing file and
    // "w+" still empties it.
    if (mode.find('+') != std::string::npos) access = GENERIC_READ | GENERIC_WRITE;
    const DWORD share = os_family() == 2 ? (FILE_SHARE_READ | FILE_SHARE_WRITE)
                                         : (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    HANDLE h = CreateFileA(name_, access, share, nullptr, creation, attributes, nullptr);
    // A failed open holds nothing, so it never counts as open or gets closed.
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return 1;
    handle_ = h;
    last_direction_ = kNone;
    opened_before_ = true;
    return 0;
}

int32_t Win32File::close() {
    if (!handle_) return 0;
    // The handle is given up even when the close fails: closing it again
    // later could close an unrelated handle that reused its value.
    const BOOL ok = CloseHandle(handle_);
    handle_ = nullptr;
    last_direction_ = kNone;
    return ok ? 0 : 1;
}

uint32_t Win32File::read(void* buffer, uint32_t count) {
    if (!handle_) return 0;
    if (last_direction_ != kRead) {
        // Moves nothing, but seek also clears last_direction_ and at_end_, so the direction must
        // be recorded after it.
        seek(0, kSeekFromCurrent);
        last_direction_ = kRead;
    }
    DWORD got = 0;
    // A failed read also answers 0 but leaves at_end_ alone, which sets it apart from the end of
    // the file.
    if (!ReadFile(handle_, buffer, count, &got, nullptr)) return 0;
    if (got < count) at_end_ = true;
    return got;
}

uint32_t Win32File::write(const void* buffer, uint32_t count) {
    if (!handle_) return 0;
    if (last_direction_ != kWrite) {
        seek(0, kSeekFromCurrent);
        last_direction_ = kWrite;
    }
    at_end_ = false;
    DWORD put = 0;
    if (!WriteFile(handle_, buffer, count, &put, nullptr)) return 0;
    return put;
}

int32_t Win32File::seek(int64_t offset, int32_t whence) {
    DWORD method;
    switch (whence) {
        case kSeekFromStart: method = FILE_BEGIN; break;
        case kSeekFromCurrent: method = FILE_CURRENT; break;
        case kSeekFromEnd: method = FILE_END; break;
        default: return 1;
    }
    // Reset even when the stream is closed or the move fails; only an unknown whence leaves the
    // state as it was.
    last_direction_ = kNone;
    at_end_ = false;
    if (!handle_) return 1;
    // The offset is split into two halves that the system joins again as one signed value:
    // 4294967301 becomes high 1 and low 5, and -1 sets all bits in both.
    LONG high = static_cast<LONG>(static_cast<uint64_t>(offset) >> 32);
    const LONG low = static_cast<LONG>(static_cast<uint32_t>(static_cast<uint64_t>(offset)));
    // The all-bits-set answer is also a valid low half, so only an error
    // code set by this very call marks a failure.
    SetLastError(NO_ERROR);
    if (SetFilePointer(handle_, low, &high, method) == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
        return 1;
    return 0;
}

int64_t Win32File::tell() {
    if (!handle_) return -1;
    LONG high = 0;
    SetLastError(NO_ERROR);
    // A move by 0 only queries the pointer. Unlike seek, it leaves at_end_ and last_direction_ as
    // they are.
    const DWORD low = SetFilePointer(handle_, 0, &high, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
    // Going through unsigned types keeps the sign of either half from spreading into the other:
    // high 1 and low 5 give 4294967301.
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
}

IoStream* Win32File::duplicate() {
    Win32File* copy = new (std::nothrow) Win32File();
    if (!copy) return nullptr;
    // The duplicate opens a file that already exists; a write mode would
    // truncate it under this stream.
    const std::string mode = non_truncating_mode(mode_);
    // The copy has never been opened, so its own opened_before_ would not protect the file; the
    // changed mode has to be stored in it. The caller must still open it, and the position is not
    // carried over.
    if (copy->initialize(name_, mode_ ? mode.c_str() : nullptr) != 0) {
        delete copy;
        return nullptr;
    }
    return copy;
}

int32_t Win32File::last_error() const { return 1; }

}  // namespace Quillmark
