// Writes a decoded RGB image as PNG (zlib's deflate) or binary PPM, one row
// at a time as the module delivers them: the host holds a row, never the
// image.
#ifndef QM_HOSTIMAGEWRITER_H
#define QM_HOSTIMAGEWRITER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <zlib.h>

namespace qmhost {

// True for a path ending in .png or .ppm (any case).
bool is_image_path(const std::string& path);

class RowWriter {
public:
    RowWriter() = default;
    ~RowWriter();
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    // Creates the file and writes its header; the format follows the
    // extension (.png or .ppm). False with a message on failure.
    bool open(const std::string& path, int32_t width, int32_t height, std::string& error);
    // The next row, width x 3 bytes.
    bool write_row(const uint8_t* rgb);
    // After the last row: false when a row is missing or a write failed.
    bool finish(std::string& error);
    // Removes the unfinished file (a failed load leaves nothing behind).
    void discard();

private:
    bool write(const void* bytes, size_t n);
    bool write_chunk(const char* type, const uint8_t* data, size_t n);
    bool deflate_into_chunks(const uint8_t* data, size_t n, int flush);

    std::FILE* file_ = nullptr;
    std::string path_;
    bool png_ = false;
    bool failed_ = false;
    bool deflating_ = false;
    int32_t width_ = 0, height_ = 0, rows_ = 0;
    z_stream zs_{};
    std::vector<uint8_t> previous_, filtered_, out_;
};

}  // namespace qmhost

#endif
