#include "qm_hostImageWriter.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>

namespace qmhost {

namespace {

// zlib's fastest level: at its default, writing the PNG cost more than the
// decode; at 1 it adds a tenth to a load, for files 1 % larger than at 2.
const int kDeflateLevel = 1;
const size_t kChunkBytes = size_t(1) << 16;
// PNG's "Up" filter on every row: each byte less the one above it, one
// subtraction a byte, where trying every filter per row would cost more.
const uint8_t kFilterUp = 2;

// Only the characters of s are lowered, so suffix must be given in lower case.
bool ends_with(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
    return true;
}

void put_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

}  // namespace

bool is_image_path(const std::string& path) { return ends_with(path, ".png") || ends_with(path, ".ppm"); }

RowWriter::~RowWriter() {
    if (deflating_) deflateEnd(&zs_);
    if (file_) std::fclose(file_);
}

bool RowWriter::write(const void* bytes, size_t n) {
    if (!failed_ && n && std::fwrite(bytes, 1, n, file_) != n) failed_ = true;
    return !failed_;
}

bool RowWriter::write_chunk(const char* type, const uint8_t* data, size_t n) {
    uint8_t head[8];
    put_be32(head, static_cast<uint32_t>(n));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    if (n) crc = crc32(crc, data, static_cast<uInt>(n));
    uint8_t tail[4];
    put_be32(tail, static_cast<uint32_t>(crc));
    return write(head, 8) && write(data, n) && write(tail, 4);
}

// Compresses data; every full output buffer becomes an IDAT chunk, and with
// Z_FINISH the rest too.
bool RowWriter::deflate_into_chunks(const uint8_t* data, size_t n, int flush) {
    zs_.next_in = const_cast<Bytef*>(data);
    zs_.avail_in = static_cast<uInt>(n);
    for (;;) {
        const int rc = deflate(&zs_, flush);
        if (rc == Z_STREAM_ERROR) return failed_ = true, false;
        const size_t produced = out_.size() - zs_.avail_out;
        const bool done = flush == Z_FINISH ? rc == Z_STREAM_END : zs_.avail_in == 0 && zs_.avail_out != 0;
        if (zs_.avail_out == 0 || (flush == Z_FINISH && done && produced)) {
            if (!write_chunk("IDAT", out_.data(), produced)) return false;
            zs_.next_out = out_.data();
            zs_.avail_out = static_cast<uInt>(out_.size());
        }
        if (done) return true;
    }
}

bool RowWriter::open(const std::string& path, int32_t width, int32_t height, std::string& error) {
    if (!is_image_path(path)) {
        error = path + ": the output must end in .png or .ppm";
        return false;
    }
    // A row, with its filter byte, must fit in a size_t and in one deflate
    // input: the host is 32-bit, and widths reach 2^31 - 1.
    if (width < 0 || height < 0 || uint64_t(width) * 3 + 1 > std::numeric_limits<uInt>::max()) {
        error = path + ": a " + std::to_string(width) + " x " + std::to_string(height) + " image is too large to write";
        return false;
    }
    path_ = path;
    png_ = ends_with(path, ".png");
    width_ = width;
    height_ = height;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    const size_t stride = size_t(width) * 3;
    if (png_) {
        previous_.assign(stride, 0);
        filtered_.assign(stride + 1, 0);
        out_.assign(kChunkBytes, 0);
        if (deflateInit(&zs_, kDeflateLevel) != Z_OK) {
            error = path + ": cannot start the compressor";
            return false;
        }
        deflating_ = true;
        zs_.next_out = out_.data();
        zs_.avail_out = static_cast<uInt>(out_.size());
        static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        uint8_t header[13] = {0};
        put_be32(header, static_cast<uint32_t>(width));
        put_be32(header + 4, static_cast<uint32_t>(height));
        header[8] = 8;  // bits per sample
        header[9] = 2;  // RGB
        write(signature, 8);
        write_chunk("IHDR", header, sizeof header);
    } else {
        char header[64];
        const int n = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", width, height);
        write(header, size_t(n));
    }
    if (failed_) error = path + ": cannot write the image";
    return !failed_;
}

bool RowWriter::write_row(const uint8_t* rgb) {
    if (failed_ || rows_ >= height_) return failed_ = true, false;
    ++rows_;
    const size_t stride = size_t(width_) * 3;
    if (!png_) return write(rgb, stride);
    filtered_[0] = kFilterUp;
    for (size_t i = 0; i < stride; ++i) filtered_[i + 1] = uint8_t(rgb[i] - previous_[i]);
    std::memcpy(previous_.data(), rgb, stride);
    return deflate_into_chunks(filtered_.data(), filtered_.size(), Z_NO_FLUSH);
}

bool RowWriter::finish(std::string& error) {
    if (!failed_ && rows_ != height_) failed_ = true;
    if (png_ && !failed_) {
        deflate_into_chunks(nullptr, 0, Z_FINISH);
        write_chunk("IEND", nullptr, 0);
    }
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    if (failed_) error = path_ + ": cannot write the image";
    return !failed_;
}

void RowWriter::discard() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    std::remove(path_.c_str());
}

}  // namespace qmhost
