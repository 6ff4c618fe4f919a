// Writes a decoded RGB image as PNG (through libpng) or binary PPM.
#ifndef QM_HOSTIMAGEWRITER_H
#define QM_HOSTIMAGEWRITER_H

#include <cstdint>
#include <string>
#include <vector>

namespace qmhost {

// True for a path ending in .png or .ppm (any case).
bool is_image_path(const std::string& path);

// The format follows the file's extension (.png or .ppm); false with a
// message when the file cannot be written.
bool write_rgb_image(const std::string& path, int32_t width, int32_t height, const std::vector<uint8_t>& rgb,
                     std::string& error);

}  // namespace qmhost

#endif
