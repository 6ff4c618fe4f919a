// Large-file interfaces, so that a runtime file past 2 GiB opens and its
// 32-bit tell fails there instead of wrapping.
#define _FILE_OFFSET_BITS 64

#include "qm_StdioStream.h"

#include <sys/types.h>

#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "qm_exception.h"
#include "qm_fileSpecification.h"
#include "qm_messageIds.h"
#include "qm_streamTexts.h"

namespace Quillmark {

namespace {

const char* unknown_text() { return message_text(kMsgIoUnknown); }

}  // namespace

StdioStream::StdioStream() : name_(nullptr), mode_(nullptr), file_(nullptr) {}

// Delegating to the default constructor first completes the object, so if open throws, the
// destructor still runs. A plain failure to open is not reported here; is_open tells.
StdioStream::StdioStream(const FileSpecification& spec, const char* mode) : StdioStream() {
    open(spec.path(), mode, nullptr);
}

StdioStream::~StdioStream() {
    close();
    delete[] name_;
    delete[] mode_;
}

bool StdioStream::can_reopen() const { return true; }
bool StdioStream::can_duplicate() const { return true; }
const char* StdioStream::name() const { return name_ ? name_ : unknown_text(); }
const char* StdioStream::mode() const { return mode_ ? mode_ : unknown_text(); }
const char* StdioStream::protocol() const { return "file"; }

bool StdioStream::close() {
    // Nothing to close counts as success, so open and the destructor call this without a check.
    if (!file_) return true;
    // The runtime releases the file even when its close fails, so the
    // handle is dropped either way: closing it again would be a double close.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return closed;
}

bool StdioStream::is_open() const { return file_ != nullptr; }

bool StdioStream::flush() { return file_ && std::fflush(file_) == 0; }

bool StdioStream::is_seekable() const { return true; }

bool StdioStream::seek(int32_t offset, int32_t whence) {
    int origin;
    switch (whence) {
    case kSeekFromStart: origin = SEEK_SET; break;
    case kSeekFromCurrent: origin = SEEK_CUR; break;
    case kSeekFromEnd: origin = SEEK_END; break;
    default: return false;
    }
    return file_ && fseeko(file_, offset, origin) == 0;
}

bool StdioStream::tell(int32_t& position) {
    if (!file_) return false;
    const off_t current = ftello(file_);
    // Seeks relative to the current position can pass the 32-bit range even though each offset
    // fits. At 2147483648 this answers false and leaves position untouched.
    if (current < 0 || current > std::numeric_limits<int32_t>::max()) return false;
    position = static_cast<int32_t>(current);
    return true;
}

bool StdioStream::read(void* buffer, uint32_t count) {
    if (!file_) return false;
    // All or nothing: a short read answers false, though the bytes that did arrive are in the
    // buffer and the file position has moved past them. A count of 0 succeeds.
    return std::fread(buffer, 1, count, file_) == count;
}

bool StdioStream::write(const void* buffer, uint32_t count) {
    if (!file_) return false;
    return std::fwrite(buffer, 1, count, file_) == count;
}

bool StdioStream::open(const char* name, const char* mode, void*) {
    // The old file is closed before the new one is tried. If the new one fails to open, the stream
    // stays closed but keeps its previous name and mode.
    if (!close()) return false;
    if (!name) return false;
    std::FILE* file = FileSpecification(name).open(mode);
    if (!file) return false;
    file_ = file;
    // Both copies are made before the old texts are freed, because name may be this object's own
    // name_: reopen hands name_ and mode_ to reopen_named.
    char* new_name = copy_text(name);
    char* new_mode = copy_text(mode);
    delete[] name_;
    delete[] mode_;
    name_ = new_name;
    mode_ = new_mode;
    set_opened();
    return true;
}

Stream* StdioStream::duplicate(const char* mode, void*) {
    if (!was_opened()) return nullptr;
    return open_duplicate(new (std::nothrow) StdioStream(), name_, mode_, mode);
}

bool StdioStream::reopen(const char* mode, void* params) {
    if (!was_opened()) return false;
    return reopen_named(name_, mode_, mode, params);
}

}  // namespace Quillmark
