/*
 * Reads and writes the file header, four magic bytes followed by four version bytes, and decides
 * whether a version is accepted. A read stores the version only after the magic matches, then
 * checks it against the default-constructed version; a failed read or wrong magic leaves the
 * object as it was.
 */
#include "vg3_fileVersion.h"

#include <cstring>

#include "vg3_byteIo.h"

namespace Quillmark {

namespace {

constexpr uint8_t MAGIC[4] = {'v', 'o', 'r', 's'};


}  // namespace

VG3FileVersion::VG3FileVersion() : bytes_{3, 0, 26, 113} {}

VG3FileVersion::VG3FileVersion(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4)
    : bytes_{b1, b2, b3, b4} {}

bool VG3FileVersion::operator==(const VG3FileVersion& o) const {
    return std::memcmp(bytes_, o.bytes_, sizeof bytes_) == 0;
}

VG3Status VG3FileVersion::read_file_header(IoStream& stream) {
    uint8_t header[VG3_FILE_HEADER_SIZE];
    if (vg3_read_bytes(stream, header, sizeof header) != VG3_OK) return VG3_READ_FAILED;
    if (std::memcmp(header, MAGIC, sizeof MAGIC) != 0) return VG3_UNSUPPORTED;
    std::memcpy(bytes_, header + 4, sizeof bytes_);
    return is_supported() ? VG3_OK : VG3_UNSUPPORTED;
}

VG3Status VG3FileVersion::write_file_header(IoStream& stream) const {
    uint8_t header[VG3_FILE_HEADER_SIZE];
    std::memcpy(header, MAGIC, sizeof MAGIC);
    std::memcpy(header + 4, bytes_, sizeof bytes_);
    return vg3_write_bytes(stream, header, sizeof header) == VG3_OK ? VG3_OK : VG3_WRITE_FAILED;
}

bool VG3FileVersion::is_supported() const { return vg3_version_compatible(VG3FileVersion(), *this); }

bool VG3FileVersion::is_current() const { return *this == VG3FileVersion(); }

bool vg3_version_compatible(const VG3FileVersion& reference, const VG3FileVersion& candidate) {
    if (reference == candidate) return true;
    return reference.byte(1) == candidate.byte(1) && reference.byte(2) == candidate.byte(2) &&
           static_cast<int8_t>(candidate.byte(3)) <= static_cast<int8_t>(reference.byte(3));
}

}  // namespace Quillmark
