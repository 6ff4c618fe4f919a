// Large-file interfaces: a file too large for the buffer must be seen as such,
// not fail to open or report a wrapped size.
#define _FILE_OFFSET_BITS 64

#include "qm_FileMemoryStream.h"

#include <sys/stat.h>

#include <cstring>
#include <limits>
#include <new>

#include "qm_fileSpecification.h"

namespace Quillmark {

const char* const kFileMemoryStreamToken = "q7m2k4v";

namespace {

bool contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

// Positions and capacities are 32-bit; anything past this cannot be held.
constexpr uint64_t kMaxBufferSize = std::numeric_limits<uint32_t>::max();

}  // namespace

// Refused letters are looked for first, then the access bits are collected: "rb" gives 1, "wb"
// gives 2, "r+b" and "w+b" give 3. A mode with neither "r" nor "w", such as "b", ends with 0 and
// so is refused too.
uint32_t parse_stream_mode(const char* mode) {
    if (!mode) return 0;
    if ((contains(mode, "w") && contains(mode, "r")) || contains(mode, "a") ||
        contains(mode, "t") || contains(mode, "c") || contains(mode, "n") || !contains(mode, "b"))
        return 0;
    uint32_t access = 0;
    if (contains(mode, "w") || contains(mode, "r+")) access |= kStreamAccessWrite;
    if (contains(mode, "r") || contains(mode, "w+")) access |= kStreamAccessRead;
    return access;
}

FileMemoryStream::FileMemoryStream()
    : buffer_(nullptr),
      capacity_(0),
      size_(0),
      position_(0),
      owns_buffer_(true),
      access_(0),
      file_(nullptr) {}

// The result of close() is lost here, so a caller that must know whether the data reached the file
// has to call close() itself.
FileMemoryStream::~FileMemoryStream() { close(); }

bool FileMemoryStream::can_reopen() const { return false; }
bool FileMemoryStream::can_duplicate() const { return false; }
const char* FileMemoryStream::name() const { return "unknown"; }
const char* FileMemoryStream::mode() const { return ""; }
const char* FileMemoryStream::protocol() const { return "unknown"; }
bool FileMemoryStream::is_open() const { return buffer_ != nullptr; }
bool FileMemoryStream::is_seekable() const { return true; }
Stream* FileMemoryStream::duplicate(const char*, void*) { return nullptr; }
bool FileMemoryStream::reopen(const char*, void*) { return false; }

// Goes back to the closed state without writing anything. Failed opens use it instead of close(),
// so that a file that could not be loaded is not written over. position_ is left alone because
// open sets it.
void FileMemoryStream::release() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (owns_buffer_) delete[] buffer_;
    buffer_ = nullptr;
    capacity_ = 0;
    size_ = 0;
    owns_buffer_ = true;
    access_ = 0;
}

bool FileMemoryStream::close() {
    // Must come before release(), which closes the file and drops the buffer that is written here.
    const bool written = write_back();
    release();
    return written;
}

// With no file, or without write access, there is nothing to write back and that counts as
// success.
bool FileMemoryStream::write_back() {
    if (!file_ || !(access_ & kStreamAccessWrite)) return true;
    // All data goes back, not just what lies before the position: a seek
    // back before closing must not cut the file.
    if (std::fseek(file_, 0, SEEK_SET) != 0) return false;
    if (size_ > 0 && std::fwrite(buffer_, 1, size_, file_) != size_) return false;
    return std::fflush(file_) == 0;
}

bool FileMemoryStream::flush() {
    const bool written = write_back();
    // Unlike close(), this reports false for a stream that is not open.
    return is_open() && written;
}

// Makes room for count bytes from the position on, doubling the capacity or taking the needed size
// if that is larger. With capacity 4096 and position 4000, 200 more bytes need 4200 and give 8192,
// while 10000 more give 14000. A caller's buffer is never replaced.
bool FileMemoryStream::grow(uint32_t count) {
    // Summed in 64 bits, since two 32-bit values could wrap and look as if they fit.
    const uint64_t needed = uint64_t{position_} + count;
    if (needed <= capacity_) return true;
    if (!owns_buffer_ || needed > kMaxBufferSize) return false;
    uint64_t new_capacity = uint64_t{capacity_} * 2;
    if (new_capacity < needed) new_capacity = needed;
    if (new_capacity > kMaxBufferSize) new_capacity = kMaxBufferSize;
    unsigned char* grown = new (std::nothrow) unsigned char[static_cast<std::size_t>(new_capacity)];
    if (!grown) return false;
    if (size_ > 0) std::memcpy(grown, buffer_, size_);
    // The old buffer goes only after the copy, so a failed allocation leaves the stream usable as
    // it was.
    delete[] buffer_;
    buffer_ = grown;
    capacity_ = static_cast<uint32_t>(new_capacity);
    return true;
}

// All or nothing: with size 10 and position 8, a read of 3 fails, copies nothing and leaves the
// position at 8.
bool FileMemoryStream::read(void* destination, uint32_t count) {
    if (!(access_ & kStreamAccessRead)) return false;
    if (uint64_t{position_} + count > size_) return false;
    if (count > 0) std::memcpy(destination, buffer_ + position_, count);
    position_ += count;
    return true;
}

bool FileMemoryStream::write(const void* source, uint32_t count) {
    if (!(access_ & kStreamAccessWrite) || !grow(count)) return false;
    if (count > 0) std::memcpy(buffer_ + position_, source, count);
    position_ += count;
    // Overwriting inside the data keeps the size; only a write past the end extends it.
    if (position_ > size_) size_ = position_;
    return true;
}

bool FileMemoryStream::seek(int32_t offset, int32_t whence) {
    if (!is_open()) return false;
    int64_t target;
    switch (whence) {
    case kSeekFromStart:
        if (offset < 0) return false;
        target = offset;
        break;
    case kSeekFromCurrent: target = int64_t{position_} + offset; break;
    case kSeekFromEnd:
        if (offset > 0) return false;
        target = int64_t{size_} + offset;
        break;
    default: return false;
    }
    if (target < 0 || target > int64_t{size_}) return false;
    position_ = static_cast<uint32_t>(target);
    return true;
}

bool FileMemoryStream::tell(int32_t& position) {
    if (!is_open() || position_ > uint32_t{std::numeric_limits<int32_t>::max()}) return false;
    position = static_cast<int32_t>(position_);
    return true;
}

bool FileMemoryStream::open(const char* name, const char* mode, void* params) {
    if (is_open()) close();
    const uint32_t access = parse_stream_mode(mode);
    if (access == 0) return false;

    bool owns = true;
    uint32_t capacity = kDefaultCapacity;
    void* given = nullptr;
    if (params) {
        const FileMemoryStreamParams& block = *static_cast<const FileMemoryStreamParams*>(params);
        // The block is checked before any member changes, so a refusal leaves the stream closed.
        if (!block.token || std::strcmp(block.token, kFileMemoryStreamToken) != 0) return false;
        if (block.read_only && (access & kStreamAccessWrite)) return false;
        owns = block.buffer == nullptr;
        given = block.buffer;
        capacity = block.capacity;
    }

    if (owns) {
        // At least one byte, so that an open stream always holds a buffer.
        buffer_ = new (std::nothrow) unsigned char[capacity > 0 ? capacity : 1];
        if (!buffer_) return false;
    } else {
        buffer_ = static_cast<unsigned char*>(given);
    }
    // Whatever a caller's buffer already contains does not count as data; the size starts at 0.
    size_ = 0;
    capacity_ = capacity;
    owns_buffer_ = owns;
    access_ = access;
    position_ = 0;

    if (!name || !*name) return true;

    file_ = FileSpecification(name).open(mode);
    if (!file_) {
        release();
        return false;
    }
    if (access & kStreamAccessRead) {
        struct stat status {};
        if (fstat(fileno(file_), &status) != 0 || status.st_size < 0 ||
            uint64_t(status.st_size) > kMaxBufferSize) {
            release();
            return false;
        }
        const uint32_t file_size = static_cast<uint32_t>(status.st_size);
        // Relies on position_ being 0, so that grow makes room for the whole file: 10000 bytes in
        // a capacity of 4096 give exactly 10000, because doubling reaches only 8192.
        if (!grow(file_size) ||
            (file_size > 0 && std::fread(buffer_, 1, file_size, file_) != file_size)) {
            release();
            return false;
        }
        // Set after the read succeeded, so size_ covers loaded bytes only.
        size_ = file_size;
    }
    return true;
}

}  // namespace Quillmark
