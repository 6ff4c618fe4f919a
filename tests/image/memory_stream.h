// A read-only Stream over a byte vector, for feeding fixtures to readers.
#ifndef TEST_IMAGE_MEMORY_STREAM_H
#define TEST_IMAGE_MEMORY_STREAM_H

#include <cstring>
#include <vector>

#include "qm_stream.h"

namespace Quillmark {

// position_ never exceeds the vector's size; seek() and read() both keep to that.
class ByteStream : public Stream {
public:
    // A seekable stream lets readers learn how many bytes remain.
    explicit ByteStream(std::vector<uint8_t> bytes, bool seekable = false)
        : bytes_(std::move(bytes)), seekable_(seekable) {}

    bool close() override { return true; }
    bool is_open() const override { return true; }
    bool is_seekable() const override { return seekable_; }
    bool seek(int32_t offset, int32_t whence) override {
        if (!seekable_) return false;
        // whence 1 counts from the start, 2 from the current position and 3 from the end; other
        // values give -1 and are refused.
        const int64_t base = whence == 1 ? 0 : whence == 2 ? int64_t(position_) : whence == 3 ? int64_t(size()) : -1;
        // The end itself is a valid target. A refused seek leaves position_ as it was.
        if (base < 0 || base + offset < 0 || base + offset > int64_t(size())) return false;
        position_ = size_t(base + offset);
        return true;
    }
    bool tell(int32_t& position) override {
        if (!seekable_) return false;
        position = int32_t(position_);
        return true;
    }
    // A short read still copies what is left, moves to the end and returns false.
    bool read(void* buffer, uint32_t count) override {
        // Records the size asked for, even when fewer bytes remain.
        largest_read_ = count > largest_read_ ? count : largest_read_;
        // Comparing with the remainder avoids a sum that could overflow.
        const size_t n = count <= bytes_.size() - position_ ? count : bytes_.size() - position_;
        // An empty vector may have a null data(), which memcpy must not be given.
        if (n) std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        return n == count;
    }
    bool write(const void*, uint32_t) override { return false; }
    bool open(const char*, const char*, void*) override { return true; }

    size_t position() const { return position_; }
    size_t size() const { return bytes_.size(); }
    uint32_t largest_read() const { return largest_read_; }

private:
    std::vector<uint8_t> bytes_;
    bool seekable_;
    size_t position_ = 0;
    uint32_t largest_read_ = 0;
};

}  // namespace Quillmark

#endif
