/*
 * Picks PNG or binary PPM from the ending of the path and writes packed 8-bit RGB rows, row 0
 * first. write_rgb_image checks the name before it opens anything, passes the open file to one of
 * the two writers and closes it itself whatever they answer. The pixel vector must hold width *
 * height * 3 bytes, because the PNG writer steps through it by that stride without looking at its
 * size.
 */
#include "qm_hostImageWriter.h"

#include <png.h>

#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace qmhost {

namespace {

// Only the characters of s are lowered, so suffix must be given in lower case.
bool ends_with(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
    return true;
}

bool write_png(std::FILE* file, int32_t width, int32_t height, const std::vector<uint8_t>& rgb) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // libpng reports an error by jumping back here with a nonzero value, so a failure in the calls
    // below ends in this clean-up. The jump runs no destructors: create nothing below that owns a
    // resource.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t stride = size_t(width) * 3;
    for (int32_t y = 0; y < height; ++y) png_write_row(png, rgb.data() + size_t(y) * stride);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool write_ppm(std::FILE* file, int32_t width, int32_t height, const std::vector<uint8_t>& rgb) {
    if (std::fprintf(file, "P6\n%d %d\n255\n", width, height) < 0) return false;
    return std::fwrite(rgb.data(), 1, rgb.size(), file) == rgb.size();
}

}  // namespace

bool is_image_path(const std::string& path) { return ends_with(path, ".png") || ends_with(path, ".ppm"); }

bool write_rgb_image(const std::string& path, int32_t width, int32_t height, const std::vector<uint8_t>& rgb,
                     std::string& error) {
    const bool png = ends_with(path, ".png");
    if (!is_image_path(path)) {
        error = path + ": the output must end in .png or .ppm";
        return false;
    }
    // This empties a file that already exists, and a write that fails later leaves it incomplete.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = png ? write_png(file, width, height, rgb) : write_ppm(file, width, height, rgb);
    // Closing flushes the buffered bytes, so a failure here turns a seemingly good write into an
    // error.
    if (std::fclose(file) != 0) ok = false;
    if (!ok) error = path + ": cannot write the image";
    return ok;
}

}  // namespace qmhost
