// The 8-byte VG3 file header ("vors" and four version bytes) and the rule
// that decides which versions this kernel reads.
#ifndef VG3_FILE_VERSION_H
#define VG3_FILE_VERSION_H

#include <cstdint>

#include "qm_ioStream.h"
#include "vg3_status.h"

namespace Quillmark {

constexpr uint32_t VG3_FILE_HEADER_SIZE = 8;

class VG3FileVersion {
public:
    // The current version, 3.0.26.113.
    VG3FileVersion();
    VG3FileVersion(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4);

    bool operator==(const VG3FileVersion& other) const;
    bool operator!=(const VG3FileVersion& other) const { return !(*this == other); }

    // Stores the version bytes once the magic matched, even when the version
    // is then refused (VG3_UNSUPPORTED).
    VG3Status read_file_header(IoStream& stream);
    VG3Status write_file_header(IoStream& stream) const;

    bool is_supported() const;
    bool is_current() const;

    uint8_t byte(int index) const { return bytes_[index]; }  // 0..3

private:
    uint8_t bytes_[4];
};

// Equal versions, or equal b2 and b3 with the candidate's b4 not above the
// reference's, both b4 compared as signed 8-bit values.
bool vg3_version_compatible(const VG3FileVersion& reference, const VG3FileVersion& candidate);

}  // namespace Quillmark

#endif
