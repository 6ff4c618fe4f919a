/*
 * Turns sample planes into a VG3 tile. The image becomes a subband pyramid whose low band takes
 * the colour step; each subband is then cut into subblocks, and those with data are bit-plane
 * coded. The coded planes either fill pass lists directly or go through a PlaneRecordWriter into
 * packet bodies, which the remaining functions wrap as packets, as a file in memory or as a file
 * on disk.
 */
#include "vg3_tile_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "vg3_file_builder.h"
#include "vg3_imageInfoRecord.h"
#include "vg3_passList.h"
#include "vg3_planeRecord.h"
#include "vg3_plane_record_writer.h"
#include "vg3_subblockGeometry.h"

namespace Quillmark {
namespace fixture {

namespace {

// Divides a product with a 14-bit fixed-point factor by 16384, rounding to nearest and halves
// upwards: 8192 gives 1, -8192 gives 0, -8193 gives -1.
int64_t r14(double x) { return int64_t(std::floor((x + 8192.0) / 16384.0)); }

// Coefficients of the coarsest low band, for the kinds that shift DC: the
// largest power of two not above the maximum, as the file's range says.
int32_t dc_amount(int32_t lo, int32_t hi) {
    if (lo < 0) return 0;
    // 64 bits keep p * 2 from overflowing near the top of the int32 range. A maximum of 255 gives
    // 128, 65535 gives 32768.
    int64_t p = 1;
    while (p * 2 <= hi) p *= 2;
    return int32_t(p);
}

}  // namespace

// color_lifting_second inverts this exactly despite the rounding, since it forms each rounded term
// again from the same integers. Equal inputs (g, g, g) give (g, 0, 0); (10, 20, 30) has u = -10, v
// = 10, t = -24, o1 = -18, m = 42 and gives (18, -18, 2).
void color_lifting_first(int32_t& a0, int32_t& a1, int32_t& a2) {
    const double y0 = a0, y1 = a1, y2 = a2;
    const double u = y0 - y1, v = y2 - y1;
    const double t = u + double(r14(-22640.0 * v));
    const double o1 = v + double(r14(19309.0 * t));
    const double m = y1 + double(r14(24279.0 * v - 11469.0 * u));
    a0 = int32_t(t + m);
    a1 = int32_t(o1);
    a2 = int32_t(double(r14(19637.0 * o1)) - t);
}

// Undoes color_lifting_first from its last step back: w recovers m, z recovers v, b recovers u and
// w2 recovers y1. For (18, -18, 2) they are 42, 10, -10 and 20, which gives back (10, 20, 30).
// Each step needs the one before it, so the order is fixed.
void color_lifting_second(int32_t& a0, int32_t& a1, int32_t& a2) {
    const double y0 = a0, y1 = a1, y2 = a2;
    const double w = y2 + y0 - double(r14(19637.0 * y1));
    const double z = y1 - double(r14(19309.0 * (y0 - w)));
    const double b = y0 - w - double(r14(-22640.0 * z));
    const double w2 = w - double(r14(24279.0 * z - 11469.0 * b));
    a0 = int32_t(b + w2);
    a1 = int32_t(w2);
    a2 = int32_t(z + w2);
}

SubbandPyramid encode_coefficients(const std::vector<CoefficientPlane>& image,
                                   const TileEncoderOptions& options) {
    SubbandPyramid p = analyse_pyramid(image, options.levels, false);
    if (options.split_low_band) split_coarsest_low_band(p);
    const size_t n = p.subbands[0][0].data.size();
    const int32_t kind = options.color_transform;
    if (kind == 19 || kind == 20) {
        const int32_t dc = dc_amount(options.range_min, options.range_max);
        for (size_t b = 0; b < p.subbands.size(); ++b) {
            // Kind 20 leaves the second and third band unshifted.
            if (kind == 20 && (b == 1 || b == 2)) continue;
            for (int32_t& v : p.subbands[b][0].data) v -= dc;
        }
    } else if (kind == 4 || kind == 7 || kind == 10 || kind == 13 || kind == 16) {
        // Lifting mixes the first three bands sample by sample, so the image needs at least three;
        // further bands stay as they are.
        const bool second = kind == 4 || kind == 7;
        for (size_t i = 0; i < n; ++i) {
            int32_t& y0 = p.subbands[0][0].data[i];
            int32_t& y1 = p.subbands[1][0].data[i];
            int32_t& y2 = p.subbands[2][0].data[i];
            if (second)
                color_lifting_second(y0, y1, y2);
            else
                color_lifting_first(y0, y1, y2);
        }
    }
    return p;
}

EncodedSubblocks::EncodedSubblocks(const SubbandPyramid& pyramid,
                                   const TileEncoderOptions& options,
                                   const VG3ImageInfoRecord* region_record)
    : bands_(uint16_t(pyramid.subbands.size())) {
    const uint32_t s = options.subblock_size;
    // Plane 31 is the lowest bit, so planes are cut from that end: cut_planes = 2 gives last = 29
    // and loses the bits worth 2 and 1.
    const uint8_t last = uint8_t(31 - options.cut_planes);
    for (uint16_t b = 0; b < bands_; ++b) {
        for (size_t sb = 0; sb < pyramid.subbands[b].size(); ++sb) {
            const CoefficientPlane& plane = pyramid.subbands[b][sb];
            // Rounded up to keep partial subblocks at the right and bottom edges: width 100 with s
            // = 64 gives 2 columns, 64 and 36 wide.
            const uint32_t rows = (plane.height + s - 1) / s, cols = (plane.width + s - 1) / s;
            for (uint32_t r = 0; r < rows; ++r) {
                for (uint32_t c = 0; c < cols; ++c) {
                    const uint32_t w = std::min(s, plane.width - c * s);
                    const uint32_t h = std::min(s, plane.height - r * s);
                    int32_t wx0 = 0, wx1 = int32_t(w) - 1, wy0 = 0, wy1 = int32_t(h) - 1;
                    if (region_record != nullptr && region_record->has_region()) {
                        const SubblockWindow win =
                            SubblockGeometry(*region_record, uint8_t(sb), r * cols + c).coded_window();
                        wx0 = win.x0;
                        wx1 = win.x1;
                        wy0 = win.y0;
                        wy1 = win.y1;
                    }
                    // Coefficients outside the window stay 0 and so do not affect
                    // first_plane_needed.
                    std::vector<int32_t> coeffs(size_t(w) * h);
                    bool any = false;
                    for (int32_t y = wy0; y <= wy1; ++y)
                        for (int32_t x = wx0; x <= wx1; ++x) {
                            coeffs[size_t(y) * w + x] = plane.at(c * s + x, r * s + y);
                            any = any || coeffs[size_t(y) * w + x] != 0;
                        }
                    // A subblock of zeros gets no entry; its keys become skips in the plane
                    // records.
                    if (!any) continue;
                    const uint8_t first = first_plane_needed(coeffs);
                    // Every set bit lies in a cut plane: a largest magnitude of 5 needs plane 29
                    // first, which is past last = 28 when three planes are cut.
                    if (first > last) continue;
                    PassEncoder enc(uint8_t(sb), uint16_t(w), uint16_t(h), wx0, wx1, wy0, wy1);
                    planes_[Key(uint8_t(sb), r * cols + c, b)] =
                        enc.encode(coeffs, first, last, options.raw_planes);
                }
            }
        }
    }
}

void EncodedSubblocks::fill_pass_lists(uint8_t subband, uint32_t subblock,
                                       PassListSet& passes) const {
    for (uint16_t b = 0; b < passes.band_count(); ++b) {
        PassList& list = passes.replace(b);
        auto it = planes_.find(Key(subband, subblock, b));
        if (it == planes_.end()) continue;
        uint8_t next = 0;
        for (const EncodedPlane& e : it->second) {
            // Planes ahead of the first coded one get an empty record, so that each plane is put
            // at its own number: with a first plane of 24, planes 0 to 23 are empty.
            for (; next < e.plane; ++next) {
                PlaneRecord empty;
                list.put(next, empty, false);
            }
            PlaneRecord rec;
            rec.data = e.bytes.data();
            rec.length = uint32_t(e.bytes.size());
            rec.flags = uint8_t(PlaneRecord::PRESENT | (e.raw ? PlaneRecord::RAW : 0));
            list.put(next++, rec, false);
        }
    }
}

TileBodies encode_tile_bodies(const std::vector<CoefficientPlane>& image,
                              const TileFileOptions& options) {
    const TileEncoderOptions& o = options.coding;
    // The size comes from the first band, so the image must not be empty and its bands must share
    // one size.
    const uint32_t w = image[0].width, h = image[0].height;
    const uint16_t bands = uint16_t(image.size());
    SubbandPyramid pyramid = encode_coefficients(image, o);

    // This body is what gets written, while the record built from f below steers the geometry and
    // the key walk. Both must describe the same tile, or a reader would assign the plane records
    // to other keys.
    vg3build::HeaderBody body;
    body.flags = 6;  // every plane record carries a 16-bit tag
    body.width = w;
    body.height = h;
    body.levels = o.levels;
    body.bands = bands;
    body.planes = 32;
    body.subblock = o.subblock_size;
    body.precision = options.precision;
    body.range_min = o.range_min;
    body.range_max = o.range_max;
    body.color_space = options.color_space;
    body.color_transform = uint8_t(o.color_transform);
    body.synthesis = options.synthesis_mode;
    body.transform_kind = options.transform_kind;

    VG3ImageInfoFields f;
    f.width = w;
    f.height = h;
    f.level_count = o.levels;
    f.band_count = bands;
    f.plane_count = 32;
    f.subblock_size = o.subblock_size;
    f.data_type = options.precision == 16 ? 7 : (options.precision == 15 ? 8 : 5);
    f.range_min = o.range_min;
    f.range_max = o.range_max;
    f.color_space = options.color_space;
    f.color_transform = o.color_transform;
    f.reserved2 = 1;
    f.synthesis_mode = options.synthesis_mode;
    f.transform_kind = options.transform_kind;
    f.has_record_tag = true;
    f.planeset_flags = options.order_type;
    f.plane_storage = 0;
    VG3ImageInfoRecord record(f);
    // The region has to be in the record before coding, because EncodedSubblocks takes its windows
    // from there.
    if (options.region) {
        body.region = true;
        body.x0 = options.region_x0;
        body.y0 = options.region_y0;
        body.x1 = options.region_x1;
        body.y1 = options.region_y1;
        body.level_offset = options.level_offset;
        record.set_region(VG3Rect{options.region_x0, options.region_y0, options.region_x1,
                                  options.region_y1},
                          options.level_offset);
    }
    EncodedSubblocks coded(pyramid, o, &record);

    // The header format follows the minor version that tile_packets later puts in the packet form;
    // the two must match.
    PlaneRecordWriter writer(record, options.order_type,
                             options.planeset_minor == 0 ? RecordHeaderFormat::short_form
                                                         : RecordHeaderFormat::varint);
    for (const auto& entry : coded.planes()) {
        for (const EncodedPlane& plane : entry.second) {
            PlaneRecordContent content;
            content.payload = plane.bytes;
            content.raw = plane.raw;
            // The coded key runs subband, subblock, band, while SubblockKey starts with the
            // subblock, so the parts are reordered.
            writer.set_record(SubblockKey{std::get<1>(entry.first), std::get<2>(entry.first),
                                          std::get<0>(entry.first), plane.plane},
                              content);
        }
    }
    // The planeset packet's length covers its body and the inline records.
    const vg3build::Bytes records = writer.write_inline();
    vg3build::Bytes planeset = vg3build::planeset_body(options.order_type, 0, records.size());
    vg3build::put_bytes(planeset, records);
    TileBodies out;
    out.header = vg3build::header_body(body);
    out.planeset = planeset;
    out.planeset_minor = options.planeset_minor;
    return out;
}

std::vector<uint8_t> tile_packets(const TileBodies& bodies, uint32_t tile) {
    vg3build::Bytes out = vg3build::packet(vg3build::header_form(tile), bodies.header);
    vg3build::put_bytes(out, vg3build::packet(vg3build::planeset_form(tile, bodies.planeset_minor),
                                              bodies.planeset));
    return out;
}

std::vector<uint8_t> encode_tile_packets(const std::vector<CoefficientPlane>& image,
                                         const TileFileOptions& options, uint32_t tile) {
    return tile_packets(encode_tile_bodies(image, options), tile);
}

std::vector<uint8_t> encode_tile_file(const std::vector<CoefficientPlane>& image,
                                      const TileFileOptions& options) {
    vg3build::FileBuilder file;
    file.add(encode_tile_packets(image, options, 0));
    return file.bytes();
}

std::vector<CoefficientPlane> sample_image(uint32_t width, uint32_t height, uint16_t bands,
                                           int32_t max, uint32_t seed) {
    std::vector<CoefficientPlane> img(bands, CoefficientPlane(width, height));
    uint32_t state = seed;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Stepped once a pixel, not once a band, so the bands share their noise (-3 .. 4); the
            // same seed repeats the picture.
            state = state * 1103515245u + 12345u;
            const int64_t noise = int64_t((state >> 16) & 7) - 3;
            const int64_t shade = int64_t((x * 5 / 8 + y * 3 / 8) % 160);
            const int64_t edge = ((x / 97 + y / 61) & 1) ? 60 : 0;
            for (uint16_t b = 0; b < bands; ++b) {
                // At x = 97, y = 0 shade and edge are 60 each, so band 1 holds 140 plus noise when
                // max is 255. The third band can reach 159 + 60 + 4 + 40 = 263, and noise can pull
                // a dark pixel below 0, hence the clamp.
                const int64_t v = (shade + edge + noise + b * 20) * max / 255;
                img[b].at(x, y) = int32_t(std::min<int64_t>(max, std::max<int64_t>(0, v)));
            }
        }
    }
    return img;
}

bool write_tile_file(const char* path, const std::vector<CoefficientPlane>& image,
                     const TileFileOptions& options) {
    // Encoded before the file is opened, so an exception from the encoder leaves an existing file
    // untouched.
    const std::vector<uint8_t> bytes = encode_tile_file(image, options);
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that it runs after a short write too; its result also tells whether
    // buffered data went out.
    return std::fclose(f) == 0 && ok;
}

}  // namespace fixture
}  // namespace Quillmark
