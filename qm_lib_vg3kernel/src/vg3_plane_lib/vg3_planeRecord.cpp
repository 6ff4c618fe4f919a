/*
 * Frees and duplicates record payloads, the flag bits telling who deletes the buffer.
 */
#include "vg3_planeRecord.h"

#include <cstring>
#include <new>

namespace Quillmark {

void PlaneRecord::release() {
    if (present() && data != nullptr) {
        if (owns_data()) delete[] data;
        data = nullptr;
    }
}

bool PlaneRecord::copy_from(const PlaneRecord& other) {
    uint8_t* copy = nullptr;
    if (other.data != nullptr && other.length != 0) {
        copy = new (std::nothrow) uint8_t[other.length];
        if (copy == nullptr) return false;
        std::memcpy(copy, other.data, other.length);
    }
    // The last read of other.data is past, so copying a record onto itself works: length and flags
    // survive release().
    release();
    data = copy;
    length = other.length;
    tag = other.tag;
    value = other.value;
    flags = uint8_t(other.flags | OWNS_DATA);
    return true;
}

} // namespace Quillmark
