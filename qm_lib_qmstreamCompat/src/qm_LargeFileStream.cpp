#include "qm_LargeFileStream.h"

#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "qm_Win32File.h"
#include "qm_exception.h"
#include "qm_fileSpecification.h"
#include "qm_messageIds.h"
#include "qm_streamTexts.h"

namespace Quillmark {

namespace {

const char* unknown_text() { return message_text(kMsgIoUnknown); }

}  // namespace

LargeFileStream::LargeFileStream()
    : name_(nullptr), mode_(nullptr), file_(nullptr), open_(false) {}

LargeFileStream::LargeFileStream(const FileSpecification& spec, const char* mode)
    : LargeFileStream() {
    open(spec.path(), mode, nullptr);
}

LargeFileStream::~LargeFileStream() {
    close();
    delete file_;
    delete[] name_;
    delete[] mode_;
}

bool LargeFileStream::can_reopen() const { return true; }
bool LargeFileStream::can_duplicate() const { return true; }
const char* LargeFileStream::name() const { return name_ ? name_ : unknown_text(); }
const char* LargeFileStream::mode() const { return mode_ ? mode_ : unknown_text(); }
const char* LargeFileStream::protocol() const { return "file"; }

bool LargeFileStream::close() {
    if (!open_) return true;
    // Cleared before the file is closed, so a failed close is reported once and not tried again.
    open_ = false;
    return file_->close() == 0;
}

bool LargeFileStream::is_open() const { return open_; }
// This class holds no data of its own to push out, so it succeeds even while not open.
bool LargeFileStream::flush() { return true; }
bool LargeFileStream::is_seekable() const { return true; }

bool LargeFileStream::seek(int32_t offset, int32_t whence) { return seek64(offset, whence); }

// On failure the caller's variable keeps its value.
bool LargeFileStream::tell(int32_t& position) {
    int64_t current = 0;
    if (!tell64(current) || current > std::numeric_limits<int32_t>::max()) return false;
    position = static_cast<int32_t>(current);
    return true;
}

bool LargeFileStream::has_64bit_positions() const { return true; }

bool LargeFileStream::seek64(int64_t offset, int32_t whence) {
    if (whence < kSeekFromStart || whence > kSeekFromEnd || !open_) return false;
    return file_->seek(offset, whence) == 0;
}

bool LargeFileStream::tell64(int64_t& position) {
    if (!open_) return false;
    const int64_t current = file_->tell();
    if (current < 0) return false;
    position = current;
    return true;
}

bool LargeFileStream::read(void* buffer, uint32_t count) {
    // A short read counts as failure, although some bytes may already be in the buffer.
    return open_ && file_->read(buffer, count) == count;
}

bool LargeFileStream::write(const void* buffer, uint32_t count) {
    return open_ && file_->write(buffer, count) == count;
}

bool LargeFileStream::open(const char* name, const char* mode, void*) {
    if (open_) close();
    delete file_;
    file_ = new (std::nothrow) Win32File();
    if (!file_ || !name || !mode) return false;
    if (file_->initialize(name, mode) != 0) return false;
    if (file_->open() != 0) return false;
    // The copies are made before the old texts are deleted, because name and mode may be name_ and
    // mode_ themselves: reopen hands those on.
    char* new_name = copy_text(name);
    char* new_mode = copy_text(mode);
    delete[] name_;
    delete[] mode_;
    name_ = new_name;
    mode_ = new_mode;
    set_opened();
    open_ = true;
    return true;
}

Stream* LargeFileStream::duplicate(const char* mode, void*) {
    // Once this passes, name_ and mode_ are set, since open stores them before it calls
    // set_opened().
    if (!was_opened()) return nullptr;
    return open_duplicate(new (std::nothrow) LargeFileStream(), name_, mode_, mode);
}

bool LargeFileStream::reopen(const char* mode, void* params) {
    if (!was_opened()) return false;
    return reopen_named(name_, mode_, mode, params);
}

}  // namespace Quillmark
