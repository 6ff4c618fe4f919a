/*
 * Serves reads from an immutable byte vector held by shared pointer, so duplicates copy no bytes
 * and can outlive the stream they came from. Position and open flag belong to each stream, while
 * the read counter is common to a stream and its duplicates. Closing just clears the flag, and
 * reopening carries on at the old position.
 */
#include "shared_bytes_stream.h"

#include <cstring>

namespace Quillmark {
namespace fixture {

SharedBytesStream::SharedBytesStream(std::vector<uint8_t> bytes)
    : bytes_(std::make_shared<const std::vector<uint8_t>>(std::move(bytes))),
      reads_(std::make_shared<uint64_t>(0)) {}

SharedBytesStream::SharedBytesStream(std::shared_ptr<const std::vector<uint8_t>> bytes)
    : bytes_(std::move(bytes)), reads_(std::make_shared<uint64_t>(0)) {}

bool SharedBytesStream::close() {
    const bool was = open_;
    open_ = false;
    return was;
}

bool SharedBytesStream::tell(int32_t& position) {
    if (!open_ || position_ > INT32_MAX) return false;
    position = int32_t(position_);
    return true;
}

bool SharedBytesStream::seek64(int64_t offset, int32_t whence) {
    if (!open_) return false;
    const int64_t size = int64_t(bytes_->size());
    int64_t base;
    switch (whence) {
        case 1: base = 0; break;
        case 2: base = position_; break;
        case 3: base = size; break;
        default: return false;
    }
    // Refuses a target before the start, and one past INT64_MAX without forming the overflowing
    // sum. A target beyond the end is accepted.
    if ((offset < 0 && base + offset < 0) || (offset > 0 && offset > INT64_MAX - base)) return false;
    position_ = base + offset;
    return true;
}

bool SharedBytesStream::tell64(int64_t& position) {
    if (!open_) return false;
    position = position_;
    return true;
}

bool SharedBytesStream::read(void* buffer, uint32_t count) {
    if (!open_) return false;
    ++*reads_;
    const int64_t size = int64_t(bytes_->size());
    const int64_t left = position_ < size ? size - position_ : 0;
    const int64_t n = count < left ? int64_t(count) : left;
    if (n > 0) std::memcpy(buffer, bytes_->data() + position_, size_t(n));
    // A short read still delivers what is left and advances: 10 bytes asked with 4 left copies 4,
    // then returns false.
    position_ += n;
    return n == int64_t(count);
}

Stream* SharedBytesStream::duplicate(const char*, void*) {
    SharedBytesStream* copy = new SharedBytesStream(bytes_);
    copy->reads_ = reads_;
    copy->position_ = position_;
    copy->open_ = open_;
    return copy;
}

}  // namespace fixture
}  // namespace Quillmark
