/*
 * Serves reads from a byte vector in memory and counts what callers do. Both constructors end in
 * open(), so a new stream stands ready at position 0 with that open already counted. Position and
 * open state belong to each stream, while the counters and fault switches are shared with its
 * duplicates.
 */
#include "vg2_memory_stream.h"

#include <cstring>

namespace Quillmark {

VG2MemoryStream::VG2MemoryStream(std::vector<uint8_t> bytes, const std::string& name)
    : VG2MemoryStream(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)), std::make_shared<Counters>(),
                      name) {}

VG2MemoryStream::VG2MemoryStream(std::shared_ptr<const std::vector<uint8_t>> bytes, std::shared_ptr<Counters> counters,
                                 const std::string& name)
    : bytes_(std::move(bytes)), counters_(std::move(counters)), name_(name) {
    open(name_.c_str(), "rb", nullptr);
    set_big_endian(true);
}

VG2MemoryStream::~VG2MemoryStream() = default;

bool VG2MemoryStream::close() {
    if (!open_) return true;
    ++counters_->closes;
    open_ = false;
    return !counters_->fail_close;
}

// Offsets count from the start (whence 1), the position (2) or the end (3); other values fail. The
// end itself is a valid target.
bool VG2MemoryStream::seek(int32_t offset, int32_t whence) {
    if (!open_) return false;
    const int64_t base = whence == 1 ? 0 : whence == 2 ? position_ : whence == 3 ? int64_t(bytes_->size()) : -1;
    if (base < 0) return false;
    const int64_t target = base + offset;
    if (target < 0 || target > int64_t(bytes_->size())) return false;
    position_ = target;
    return true;
}

bool VG2MemoryStream::tell(int32_t& position) {
    if (!open_) return false;
    position = int32_t(position_);
    return true;
}

bool VG2MemoryStream::read(void* buffer, uint32_t count) {
    if (!open_) return false;
    ++counters_->reads;
    const int64_t left = int64_t(bytes_->size()) - position_;
    // With 3 bytes left, a request for 8 copies 3, moves to the end and returns false.
    const int64_t n = count <= left ? int64_t(count) : left;
    if (n > 0) std::memcpy(buffer, bytes_->data() + position_, size_t(n));
    position_ += n;
    counters_->bytes_read += n;
    return n == int64_t(count);
}

bool VG2MemoryStream::open(const char*, const char*, void*) {
    ++counters_->opens;
    open_ = true;
    position_ = 0;
    set_opened();
    return true;
}

// The copy starts at position 0, not at this stream's position; the caller owns it.
Stream* VG2MemoryStream::duplicate(const char*, void*) {
    if (counters_->fail_duplicate) return nullptr;
    ++counters_->duplicates;
    VG2MemoryStream* copy = new VG2MemoryStream(bytes_, counters_, name_);
    copy->set_big_endian(is_big_endian());
    return copy;
}

bool VG2MemoryStream::reopen(const char* mode, void* params) {
    // A failed close does not prevent the open; it only makes the result false.
    const bool closed = close();
    return open(name_.c_str(), mode, params) && closed;
}

}  // namespace Quillmark
