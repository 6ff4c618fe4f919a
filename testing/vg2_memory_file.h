// A VG2 file held in memory behind a stream that a VG2 reader accepts: a
// window (SubStream) over a memory stream, which can reopen and duplicate
// itself. Bytes before the window let a test place the image inside a
// larger file.
#ifndef VG2_MEMORY_FILE_H
#define VG2_MEMORY_FILE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "qm_FileMemoryStream.h"
#include "qm_SubStream.h"

namespace Quillmark {

class VG2MemoryFile {
public:
    explicit VG2MemoryFile(const std::vector<uint8_t>& bytes, size_t prefix = 0, bool big_endian = true)
        : VG2MemoryFile(bytes.data(), bytes.size(), prefix, big_endian) {}
    VG2MemoryFile(const uint8_t* bytes, size_t size, size_t prefix = 0, bool big_endian = true) {
        parent_.open("", "r+b", nullptr);
        const std::vector<uint8_t> before(prefix, 0x5A);
        if (prefix) parent_.write(before.data(), uint32_t(prefix));
        if (size) parent_.write(bytes, uint32_t(size));
        parent_.seek(0, kSeekFromStart);
        window_.reset(new SubStream(&parent_, int64_t(prefix), int64_t(prefix + size)));
        window_->set_big_endian(big_endian);
    }
    VG2MemoryFile(const VG2MemoryFile&) = delete;
    VG2MemoryFile& operator=(const VG2MemoryFile&) = delete;
    ~VG2MemoryFile() { window_.reset(); }

    Stream* stream() const { return window_.get(); }

private:
    FileMemoryStream parent_;
    std::unique_ptr<SubStream> window_;
};

}  // namespace Quillmark

#endif
