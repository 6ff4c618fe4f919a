/*
 * Undoes the colour step of a tile on planar integer coefficients. A stored kind first passes
 * through init, which turns the two DC kinds into a level shift without a transform;
 * map_color_transform_kind turns the other kinds into the number that select_color_transform runs.
 * The two lifting routines cancel each other only while they share the same constants and
 * rounding.
 */
#include "VG3ColorTransform.h"

#include <cstddef>

#include "vg3_imageInfoRecord.h"

namespace Quillmark {

int32_t dc_level_shift(int32_t minimum, int32_t maximum) {
    if (minimum < 0) return 0;
    if (maximum <= 1) return -1;
    // Halving the maximum keeps p from overflowing. For 255 the loop runs while p <= 127 and stops
    // at 128, so the result is -128; for 256 it is -256.
    uint32_t p = 1;
    while (p <= static_cast<uint32_t>(maximum) / 2) p <<= 1;
    return -static_cast<int32_t>(p);
}

// Swaps the lifting directions: 4 and 10 trade places, as do 7 and 13, because decoding runs the
// inverse of the stored kind. Kind 16 shares the four-band routine of 7.
int32_t map_color_transform_kind(int32_t stored) {
    switch (stored) {
        case 1: return 1;
        case 4: return 10;
        case 7: return 13;
        case 10: return 4;
        case 13: return 7;
        case 16: return 7;
        case 19: return 19;
        case 20: return 20;
        default: return VG3_COLOR_UNKNOWN;
    }
}

VG3ColorTransform::VG3ColorTransform(const VG3ImageInfoRecord& record) {
    init(record.color_transform(), record.range_min(), record.range_max());
}

VG3ColorTransform::VG3ColorTransform(int32_t stored_kind, int32_t range_min, int32_t range_max) {
    init(stored_kind, range_min, range_max);
}

VG3ColorTransform::~VG3ColorTransform() {}

void VG3ColorTransform::init(int32_t stored_kind, int32_t range_min, int32_t range_max) {
    kind_ = stored_kind;
    dc_shift_ = 0;
    chroma_ = false;
    if (stored_kind == VG3_COLOR_DC_SHIFT || stored_kind == VG3_COLOR_DC_SHIFT_LUMA) {
        kind_ = VG3_COLOR_NONE;
        dc_shift_ = dc_level_shift(range_min, range_max);
        chroma_ = stored_kind == VG3_COLOR_DC_SHIFT_LUMA;
    }
}

namespace {

// floor((x + 8192) / 16384). Products are formed in 64 bits, so no
// coefficient a file carries can overflow them.
inline int64_t round14(int64_t x) { return (x + 8192) >> 14; }

// Keeps the low 32 bits, so a result out of range wraps.
inline int32_t narrow(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

}  // namespace

void inverse_color_lifting_a(int32_t* const* bands, uint32_t step, uint32_t count) {
    int32_t* p0 = bands[0];
    int32_t* p1 = bands[1];
    int32_t* p2 = bands[2];
    // Equal samples 80, 80, 80 give 80, 0, 0. The samples 100, 50, 60 give t = 36, out1 = 52, m =
    // 30 and so 66, 52, 26.
    for (size_t i = 0, k = 0; i < count; ++i, k += step) {
        const int64_t y0 = p0[k], y1 = p1[k], y2 = p2[k];
        const int64_t u = y0 - y1;
        const int64_t v = y2 - y1;
        const int64_t t = u + round14(-22640 * v);
        const int64_t out1 = v + round14(19309 * t);
        const int64_t m = y1 + round14(24279 * v - 11469 * u);
        p0[k] = narrow(t + m);
        p1[k] = narrow(out1);
        p2[k] = narrow(round14(19637 * out1) - t);
    }
}

void inverse_color_lifting_b(int32_t* const* bands, uint32_t step, uint32_t count) {
    int32_t* p0 = bands[0];
    int32_t* p1 = bands[1];
    int32_t* p2 = bands[2];
    for (size_t i = 0, k = 0; i < count; ++i, k += step) {
        const int64_t y0 = p0[k], y1 = p1[k], y2 = p2[k];
        // y0 + y2 is m plus the rounded product of y1, so w gets m back without loss; each later
        // line takes off the same rounded term that was added. From 66, 52, 26 come w = 30, z =
        // 10, b = 50 and w2 = 50, so 100, 50, 60.
        const int64_t w = y2 + y0 - round14(19637 * y1);
        const int64_t z = y1 - round14(19309 * (y0 - w));
        const int64_t b = y0 - w - round14(-22640 * z);
        const int64_t w2 = w - round14(24279 * z - 11469 * b);
        p0[k] = narrow(b + w2);
        p1[k] = narrow(w2);
        p2[k] = narrow(z + w2);
    }
}

VG3Status select_color_transform(int32_t applied_kind, int32_t* const* bands, uint16_t band_count,
                                 uint32_t step, uint32_t count) {
    switch (applied_kind) {
        case 1:
            return VG3_OK;
        case 4:
            if (band_count < 3) return VG3_FORMAT_ERROR;
            inverse_color_lifting_b(bands, step, count);
            return VG3_OK;
        case 7:
            // Band 3 must exist, but the routine leaves it as it is.
            if (band_count < 4) return VG3_FORMAT_ERROR;
            inverse_color_lifting_b(bands, step, count);
            return VG3_OK;
        case 10:
        case 18:
            if (band_count < 3) return VG3_FORMAT_ERROR;
            inverse_color_lifting_a(bands, step, count);
            return VG3_OK;
        case 13:
        case 16:
            if (band_count < 4) return VG3_FORMAT_ERROR;
            inverse_color_lifting_a(bands, step, count);
            return VG3_OK;
        default:
            return VG3_NOT_SUPPORTED;
    }
}

void add_band_offsets(int32_t amount, bool chroma, int32_t* const* bands, uint16_t band_count,
                      uint32_t step, uint32_t count) {
    for (uint16_t b = 0; b < band_count; ++b) {
        if (chroma && (b == 1 || b == 2)) continue;
        int32_t* p = bands[b];
        // Added as unsigned, where overflow wraps instead of being undefined.
        for (size_t i = 0, k = 0; i < count; ++i, k += step)
            p[k] = static_cast<int32_t>(static_cast<uint32_t>(p[k]) + static_cast<uint32_t>(amount));
    }
}

}  // namespace Quillmark
