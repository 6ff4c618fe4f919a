// Writes the bundled sample files with the test-side encoders.
//   qm_make_samples FOLDER
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "vg2_encoder.h"
#include "vg3_mosaic_builder.h"
#include "vg3_tile_encoder.h"

using namespace Quillmark;

namespace {

// A colourful test picture: hue across, light down, a ring and stripes, so
// that colour, levels and edges all show.
std::vector<fixture::CoefficientPlane> picture(uint32_t width, uint32_t height) {
    std::vector<fixture::CoefficientPlane> img(3, fixture::CoefficientPlane(width, height));
    // At 320 x 240 the ring is centred on (198.4, 108) with radius 67.2.
    const double cx = width * 0.62, cy = height * 0.45, ring = height * 0.28;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Hue runs from 0 to just under 6 across the width; light falls from 0.95 in the top
            // row to just above 0.35 in the last.
            const double hue = 6.0 * x / width, light = 0.35 + 0.6 * (1.0 - double(y) / height);
            double rgb[3];
            const double offset[3] = {5.0, 3.0, 1.0};
            for (int b = 0; b < 3; ++b) {
                // Each band follows the same curve, shifted by its offset. At x = 0, k is 5, 3 and
                // 1, the inner min gives -1, 1 and 1, and the bands become light, 0 and 0: pure
                // red.
                const double k = std::fmod(offset[b] + hue, 6.0);
                rgb[b] = (1.0 - std::max(0.0, std::min({k, 4.0 - k, 1.0}))) * light;
            }
            const double r = std::hypot(x - cx, y - cy);
            // White wherever the distance to the circle is under 4 pixels, which replaces the hue.
            if (std::fabs(r - ring) < 4.0) rgb[0] = rgb[1] = rgb[2] = 1.0;
            // At height 240 this takes rows 193 to 239: columns 0..7 turn dark, 8..15 keep their
            // colour, and so on.
            if (y > height * 0.8 && (x / 8) % 2 == 0) rgb[0] = rgb[1] = rgb[2] = 0.1;
            // The bands stay within 0..1, so samples stay within 0..255: 0.95 gives lround(242.25)
            // = 242.
            for (int b = 0; b < 3; ++b) img[size_t(b)].at(x, y) = int32_t(std::lround(rgb[b] * 255.0));
        }
    return img;
}

// Declared ahead because write_vg3_tile calls it before its definition.
fixture::TileFileOptions rgb_options(uint8_t levels);

bool write_vg3_tile(const std::string& path) {
    return fixture::write_tile_file(path.c_str(), picture(320, 240), rgb_options(4));
}

// Shared by the single tile and the mosaic tiles; only the level count differs, 4 for the 320 x
// 240 picture and 3 for its 160 x 120 parts.
fixture::TileFileOptions rgb_options(uint8_t levels) {
    fixture::TileFileOptions o;
    o.color_space = 10;  // RGB
    o.precision = 8;
    o.coding.levels = levels;
    o.coding.subblock_size = 32;
    o.coding.color_transform = 4;  // reversible colour lifting
    o.coding.cut_planes = 2;
    return o;
}

// The rectangle must lie inside the image, since nothing here checks or clips it.
std::vector<fixture::CoefficientPlane> crop(const std::vector<fixture::CoefficientPlane>& image, uint32_t x0,
                                            uint32_t y0, uint32_t w, uint32_t h) {
    std::vector<fixture::CoefficientPlane> out(image.size(), fixture::CoefficientPlane(w, h));
    for (size_t b = 0; b < image.size(); ++b)
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) out[b].at(x, y) = image[b].at(x0 + x, y0 + y);
    return out;
}

// Lays the planes out band after band, each row by row: sample (x, y) of band b lands at (b *
// height + y) * width + x. The size is taken from band 0, so there must be at least one band and
// the others must match it.
vg2enc::SourceImage vg2_source(const std::vector<fixture::CoefficientPlane>& image) {
    vg2enc::SourceImage s;
    s.width = int32_t(image[0].width);
    s.height = int32_t(image[0].height);
    s.bands = int32_t(image.size());
    for (const fixture::CoefficientPlane& band : image)
        for (uint32_t y = 0; y < band.height; ++y)
            for (uint32_t x = 0; x < band.width; ++x) s.samples.push_back(float(band.at(x, y)));
    return s;
}

std::vector<uint8_t> vg2_file(const std::vector<fixture::CoefficientPlane>& image, int32_t levels,
                              const vg3build::GeoForm* geo = nullptr) {
    vg2enc::EncoderOptions o;
    o.levels = levels;
    o.step = 1.0f;
    // Without geo the encoder's georeference fields keep their defaults; write_vg2 takes that
    // path, the embedded mosaic tile does not.
    if (geo) {
        o.geo = true;
        o.upper_left_x = geo->upper_left_x;
        o.upper_left_y = geo->upper_left_y;
        o.x_resolution = geo->x_resolution;
        o.y_resolution = geo->y_resolution;
    }
    return vg2enc::encode(vg2_source(image), o).file;
}

bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. It also flushes, so
    // a full disk may show only here.
    return std::fclose(f) == 0 && ok;
}

bool write_vg2(const std::string& path) { return write_bytes(path, vg2_file(picture(320, 240), 4)); }

// The picture cut into a 2 x 2 grid of tiles that the mosaic puts back.
bool write_vg3_mosaic(const std::string& path) {
    const uint32_t w = 160, h = 120;
    const std::vector<fixture::CoefficientPlane> whole = picture(2 * w, 2 * h);
    fixture::MosaicBuilder b;
    // 239, the index of the last row of the whole picture; each tile is placed with the same
    // value.
    const double top = 2.0 * h - 1;
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t c = 0; c < 2; ++c) {
            const vg3build::GeoForm g = fixture::placed_geo(double(c) * w, double(r) * h, w, h, top);
            // Tiles are numbered row by row: r = 1, c = 0 is tile 2, cut from (0, 120).
            b.add_tile(r * 2 + c, crop(whole, c * w, r * h, w, h), rgb_options(3), &g);
        }
    return write_bytes(path, b.bytes());
}

// The same grid with its lower right tile an embedded VG2 file.
bool write_vg3_mosaic_with_vg2(const std::string& path) {
    const uint32_t w = 160, h = 120;
    const std::vector<fixture::CoefficientPlane> whole = picture(2 * w, 2 * h);
    fixture::MosaicBuilder b;
    const double top = 2.0 * h - 1;
    for (uint32_t t = 0; t < 4; ++t) {
        // Splits the tile number back into row and column: t = 3 gives r = 1, c = 1, cut from
        // (160, 120).
        const uint32_t r = t / 2, c = t % 2;
        const vg3build::GeoForm g = fixture::placed_geo(double(c) * w, double(r) * h, w, h, top);
        const std::vector<fixture::CoefficientPlane> part = crop(whole, c * w, r * h, w, h);
        if (t == 3)
            // An embedded file is placed by its own georeference.
            b.add_classical(t, vg2_file(part, 3, &g), &g);
        else
            b.add_tile(t, part, rgb_options(3), &g);
    }
    return write_bytes(path, b.bytes());
}

}  // namespace

int main(int argc, char** argv) {
    // The exit code is 2 for wrong usage, 1 for a sample that could not be written and 0 when all
    // were.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    // Pairs each file name with its writer; the writers share one signature, so a further sample
    // needs a function and a row.
    struct Sample {
        const char* name;
        bool (*write)(const std::string&);
    } samples[] = {
        {"tile_rgb.vg3", write_vg3_tile},
        {"mosaic_rgb.vg3", write_vg3_mosaic},
        {"mosaic_with_vg2.vg3", write_vg3_mosaic_with_vg2},
        {"image_rgb.vg2", write_vg2},
    };
    for (const Sample& s : samples) {
        // Nothing here creates the folder, and in a missing one the fopen of write_bytes fails.
        const std::string path = folder + "/" + s.name;
        // Stops at the first failure; samples written before it stay on disk.
        if (!s.write(path)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("wrote %s\n", path.c_str());
    }
    return 0;
}
