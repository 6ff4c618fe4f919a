#ifndef VG3_PLANESTORE_H
#define VG3_PLANESTORE_H

#include <cstdint>

namespace Quillmark {

class PlaneStore {
public:
    virtual ~PlaneStore();
};

// Where the first data record of one subblock position lies; offsets are
// relative to the planeset packet's header.
struct PlaneStoreEntry {
    int64_t body_offset;
    int64_t header_offset;
    uint16_t first_component;
    uint8_t first_plane;
};

} // namespace Quillmark

#endif
