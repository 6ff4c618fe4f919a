#ifndef VG3_RAWBITREADER_H
#define VG3_RAWBITREADER_H

#include <cstdint>

namespace Quillmark {

// Reads a raw plane record most significant bit first. A record shorter
// than its pass gives 0-bits past its end; nothing beyond it is read.
class RawBitReader {
public:
    inline void init(const uint8_t* data, uint32_t length) {
        ptr_ = data;
        end_ = data + length;
        current_ = 0;
        left_ = 0;
    }

    inline uint32_t bit() {
        if (left_ == 0) {
            current_ = ptr_ < end_ ? uint32_t(*ptr_++) : 0u;
            left_ = 8;
        }
        --left_;
        return (current_ >> left_) & 1u;
    }

private:
    const uint8_t* ptr_ = nullptr;
    const uint8_t* end_ = nullptr;
    uint32_t current_ = 0;
    int left_ = 0;
};

} // namespace Quillmark

#endif
