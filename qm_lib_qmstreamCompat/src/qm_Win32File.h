// IoStream over a system file handle, with 64-bit positions.
#ifndef QM_WIN32FILE_H
#define QM_WIN32FILE_H

#include <cstdint>

#include "qm_ioStream.h"
#include "qm_windows.h"

namespace Quillmark {

// Operating-system family: 1 the 9x line at minor version 0, 2 the 9x line
// at any other minor version, 3 the NT line, 0 anything else (or unknown).
int32_t os_family();

class Win32File : public IoStream {
public:
    Win32File();
    ~Win32File() override;

    bool at_end() override;
    bool is_open() const override;
    // Mode "r": read an existing file; "w": create or truncate for writing;
    // "+" adds the other access; anything else (append) answers 1.
    int32_t open() override;
    int32_t close() override;
    uint32_t read(void* buffer, uint32_t count) override;
    uint32_t write(const void* buffer, uint32_t count) override;
    int32_t seek(int64_t offset, int32_t whence) override;
    int64_t tell() override;
    // Same name, not opened; a write mode becomes one that keeps the data.
    IoStream* duplicate() override;
    int32_t last_error() const override;

    // Closes what is held and keeps copies of both texts; 0 on success.
    int32_t initialize(const char* name, const char* mode);

    const char* name() const { return name_; }
    const char* mode() const { return mode_; }

private:
    enum Direction : int32_t { kNone = 0, kRead = 1, kWrite = 2 };

    HANDLE handle_;
    bool at_end_;
    char* name_;
    char* mode_;
    int32_t last_direction_;
    // Set by a successful open: opening the same file again must not truncate it.
    bool opened_before_;
};

}  // namespace Quillmark

#endif
