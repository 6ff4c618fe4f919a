#ifndef VG3_PLANERECORD_H
#define VG3_PLANERECORD_H

#include <cstdint>

namespace Quillmark {

// Address of one plane record: subblock within its subband, component,
// subband, plane.
struct SubblockKey {
    uint32_t subblock;
    uint16_t component;
    uint8_t subband;
    uint8_t plane;

    static constexpr SubblockKey end_marker() { return SubblockKey{0xFFFFFFFFu, 0xFFFF, 0xFF, 0xFF}; }
    bool is_end() const { return subblock == 0xFFFFFFFFu && component == 0xFFFF && subband == 0xFF && plane == 0xFF; }
};

inline bool operator==(const SubblockKey& a, const SubblockKey& b) {
    return a.subblock == b.subblock && a.component == b.component && a.subband == b.subband && a.plane == b.plane;
}
inline bool operator!=(const SubblockKey& a, const SubblockKey& b) { return !(a == b); }

// One coded segment. A plain value: whoever holds a record with the owns
// bit frees its data through release(); copies that are not meant to own
// must clear that bit.
struct PlaneRecord {
    enum : uint8_t { PRESENT = 1u << 0, RAW = 1u << 1, OWNS_DATA = 1u << 2 };

    const uint8_t* data = nullptr;
    uint32_t length = 0;
    uint16_t tag = 0;
    uint32_t value = 0;
    uint8_t flags = 0;

    bool present() const { return (flags & PRESENT) != 0; }
    bool raw() const { return (flags & RAW) != 0; }
    bool owns_data() const { return (flags & OWNS_DATA) != 0; }

    // Frees owned data and clears the pointer; the present bit stays for the
    // caller to clear.
    void release();
    // Replaces this record by a copy of other with a new buffer of its own;
    // false (and this record unchanged) when the buffer cannot be had.
    bool copy_from(const PlaneRecord& other);
};

} // namespace Quillmark

#endif
