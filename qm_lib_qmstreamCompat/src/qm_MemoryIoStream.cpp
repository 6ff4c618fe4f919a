/*
 * Keeps a byte block with a size and one position, growing it on writes through the allocation
 * functions given at construction. A stream can be opened with or without initialize(), since the
 * first write allocates when there is no block. Data calls work only while open; close() ends
 * access but leaves block and size in place for the next open(). Reads may come up short and then
 * set the end flag, whereas a write stores all its bytes or none.
 */
#include "qm_MemoryIoStream.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "qm_ioStreamUtils.h"

namespace Quillmark {

namespace {

constexpr uint32_t kClosedPosition = 0xFFFFFFFFu;
// Data must stay addressable by a signed 32-bit offset.
constexpr uint64_t kMaxDataSize = 0x7FFFFFFFu;

void* heap_allocate(size_t size) { return std::malloc(size); }
void heap_free(void* block) { std::free(block); }
void* heap_resize(void* block, size_t size) { return std::realloc(block, size); }

}  // namespace

MemoryIoStream::MemoryIoStream() : MemoryIoStream(heap_allocate, heap_free, heap_resize) {}

// The functions are kept for the whole life of the stream, as each block must be freed by the
// partner of the function that made it. The error starts at 1, the value that read, write and tell
// also set when they begin.
MemoryIoStream::MemoryIoStream(AllocateFunction allocate, FreeFunction free, ResizeFunction resize)
    : allocate_(allocate), free_(free), resize_(resize), block_(nullptr), requested_capacity_(0), capacity_(0),
      size_(0), position_(kClosedPosition), open_(false), last_error_(1), at_end_(false) {}

MemoryIoStream::~MemoryIoStream() {
    close();
    // close() keeps the block, so it has to be freed here.
    if (block_) free_(block_);
}

bool MemoryIoStream::at_end() { return at_end_; }

bool MemoryIoStream::is_open() const { return open_; }

// The new block is allocated before the old one is freed, so a failure keeps the earlier data.
// Capacity 0 leaves no block at all.
int32_t MemoryIoStream::initialize(uint32_t capacity) {
    if (open_) return kMemoryIoInitializeWhileOpen;
    uint8_t* block = nullptr;
    if (capacity > 0) {
        block = static_cast<uint8_t*>(allocate_(capacity));
        if (!block) return kMemoryIoAllocationFailed;
    }
    if (block_) free_(block_);  // a second initialize must not leak the first block
    block_ = block;
    size_ = 0;
    position_ = 0;
    capacity_ = capacity;
    requested_capacity_ = capacity;
    at_end_ = false;
    return 0;
}

int32_t MemoryIoStream::open() {
    // Opening an open stream changes nothing, not even the position.
    if (open_) return 0;
    open_ = true;
    position_ = 0;
    at_end_ = false;
    return 0;
}

int32_t MemoryIoStream::close() {
    if (open_) {
        position_ = kClosedPosition;
        open_ = false;
    }
    return 0;
}

// Takes the end offset that a write will reach, not a number of extra bytes. With capacity 4096,
// an end of 5000 gives 8192; with capacity 0, an end of 10 gives 10.
bool MemoryIoStream::grow(uint64_t needed_end) {
    if (needed_end > kMaxDataSize) return false;
    if (needed_end <= capacity_) return true;
    // Doubling keeps a run of small writes to a bounded number of copies.
    uint64_t new_capacity = uint64_t(capacity_) * 2;
    if (new_capacity < needed_end) new_capacity = needed_end;
    if (new_capacity > 0xFFFFFFFFu || new_capacity > SIZE_MAX) return false;
    const size_t bytes = static_cast<size_t>(new_capacity);
    uint8_t* block;
    // The block is null when the stream had no capacity so far, so a supplied resize function must
    // then allocate, as realloc does.
    if (resize_) {
        block = static_cast<uint8_t*>(resize_(block_, bytes));
        if (!block) return false;  // the old block stays valid
    } else {
        block = static_cast<uint8_t*>(allocate_(bytes));
        if (!block) return false;
        if (size_ > 0) std::memcpy(block, block_, size_);
        if (block_) free_(block_);
    }
    block_ = block;
    capacity_ = static_cast<uint32_t>(new_capacity);
    return true;
}

// With size 10 and position 8, a read of 2 returns 2 and does not set the end flag. A read of 3
// also returns 2 but sets it, because more was asked for than was left.
uint32_t MemoryIoStream::read(void* buffer, uint32_t count) {
    last_error_ = 1;
    if (!open_) return 0;
    const uint32_t available = size_ - position_;  // position never passes size while open
    if (count < available) {
        if (count > 0) std::memcpy(buffer, block_ + position_, count);
        position_ += count;
        at_end_ = false;
        return count;
    }
    if (available > 0) std::memcpy(buffer, block_ + position_, available);
    position_ += available;
    if (available != count) at_end_ = true;
    return available;
}

uint32_t MemoryIoStream::write(const void* buffer, uint32_t count) {
    last_error_ = 1;
    if (!open_) return 0;
    at_end_ = false;
    // Room is made before anything changes, so a refused write returns 0 with data and position as
    // they were.
    if (!grow(uint64_t(position_) + count)) {
        last_error_ = kMemoryIoAllocationFailed;
        return 0;
    }
    if (count > 0) std::memcpy(block_ + position_, buffer, count);
    position_ += count;
    if (position_ > size_) size_ = position_;
    return count;
}

int32_t MemoryIoStream::seek(int64_t offset, int32_t whence) {
    // The limit also keeps the 64-bit sums below from overflowing.
    if (offset < INT32_MIN || offset > INT32_MAX) return kMemoryIoSeekOutOfRange;
    int64_t target;
    switch (whence) {
        case kSeekFromStart: target = offset; break;
        case kSeekFromCurrent: target = offset + int64_t(position_); break;
        case kSeekFromEnd: target = offset + int64_t(size_); break;
        default: return 1;
    }
    at_end_ = false;
    // The end itself is a valid position; before the start is not.
    if (target < 0 || target >= int64_t(kClosedPosition) || target > int64_t(size_)) return 1;
    position_ = static_cast<uint32_t>(target);
    return 0;
}

int64_t MemoryIoStream::tell() {
    last_error_ = 1;
    if (!open_) return -1;
    return int64_t(position_);
}

// Copies the content by reading this stream from the start, so its own position is saved and put
// back. A stream that is not open has position -1 and yields null.
IoStream* MemoryIoStream::duplicate() {
    last_error_ = 1;
    MemoryIoStream* copy = new (std::nothrow) MemoryIoStream(allocate_, free_, resize_);
    if (!copy) return nullptr;
    bool ok = copy->initialize(4096) == 0 && copy->open() == 0;
    const int64_t position = ok ? tell() : -1;
    ok = ok && position >= 0 && seek(0, kSeekFromStart) == 0;
    if (ok) {
        ok = copy_io_stream(*copy, *this) == 0;
        // The seek stands left of "ok" so that the position is restored even when the copy failed.
        ok = seek(position, kSeekFromStart) == 0 && ok;
    }
    // Copying left the new stream at its end; the caller gets it at the start.
    ok = ok && copy->seek(0, kSeekFromStart) == 0;
    if (!ok) {
        delete copy;
        return nullptr;
    }
    return copy;
}

int32_t MemoryIoStream::last_error() const { return last_error_; }

}  // namespace Quillmark
