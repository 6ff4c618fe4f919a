// Helpers shared by the fuzz targets: a read-only kit Stream over the input
// bytes, and a reader that takes parameters off the front of an input.
#ifndef FUZZ_INPUT_H
#define FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "qm_MemoryIoStream.h"
#include "qm_stream.h"

namespace Quillmark {
namespace fuzz {

// Borrows the bytes; seeks stay inside them, reads never go past the end.
class InputStream : public Stream {
public:
    InputStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool close() override { return true; }
    bool is_open() const override { return true; }
    bool is_seekable() const override { return true; }
    bool seek(int32_t offset, int32_t whence) override {
        int64_t base = whence == 1 ? 0 : whence == 2 ? int64_t(position_) : whence == 3 ? int64_t(size_) : -1;
        if (base < 0) return false;
        const int64_t target = base + offset;
        if (target < 0 || uint64_t(target) > size_) return false;
        position_ = size_t(target);
        return true;
    }
    bool tell(int32_t& position) override {
        position = int32_t(position_);
        return true;
    }
    bool read(void* buffer, uint32_t count) override {
        const size_t n = count <= size_ - position_ ? count : size_ - position_;
        if (n) std::memcpy(buffer, data_ + position_, n);
        position_ += n;
        return n == count;
    }
    bool write(const void*, uint32_t) override { return false; }
    bool open(const char*, const char*, void*) override { return true; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// An open IoStream holding a copy of the bytes, positioned at 0.
inline std::unique_ptr<MemoryIoStream> memory_io(const uint8_t* data, size_t size) {
    std::unique_ptr<MemoryIoStream> stream(new MemoryIoStream);
    stream->initialize(uint32_t(size > 0 ? size : 1));
    stream->open();
    if (size > 0) stream->write(data, uint32_t(size));
    stream->seek(0, kSeekFromStart);
    return stream;
}

// Takes little-endian parameters off the front of the input; past the end
// every value is zero, so short inputs still run.
class ParamReader {
public:
    ParamReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t u8() { return position_ < size_ ? data_[position_++] : 0; }
    // Each byte in its own statement: the order of two calls inside one
    // expression is the compiler's choice, and seeds must read alike in all.
    uint16_t u16() {
        const uint8_t lo = u8();
        const uint8_t hi = u8();
        return uint16_t(lo | (hi << 8));
    }
    uint32_t u32() {
        const uint16_t lo = u16();
        const uint16_t hi = u16();
        return uint32_t(lo) | (uint32_t(hi) << 16);
    }

    const uint8_t* rest() const { return data_ + position_; }
    size_t rest_size() const { return size_ - position_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

}  // namespace fuzz
}  // namespace Quillmark

#endif
