// A read-only Stream over a byte vector, for feeding fixtures to readers.
#ifndef TEST_IMAGE_MEMORY_STREAM_H
#define TEST_IMAGE_MEMORY_STREAM_H

#include <cstring>
#include <vector>

#include "qm_stream.h"

namespace Quillmark {

class ByteStream : public Stream {
public:
    explicit ByteStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    bool close() override { return true; }
    bool is_open() const override { return true; }
    bool read(void* buffer, uint32_t count) override {
        const size_t n = count <= bytes_.size() - position_ ? count : bytes_.size() - position_;
        if (n) std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        return n == count;
    }
    bool write(const void*, uint32_t) override { return false; }
    bool open(const char*, const char*, void*) override { return true; }

    size_t position() const { return position_; }
    size_t size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
    size_t position_ = 0;
};

}  // namespace Quillmark

#endif
