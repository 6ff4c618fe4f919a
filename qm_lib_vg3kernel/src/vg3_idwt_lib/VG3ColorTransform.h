// The colour transforms of a tile, applied to the coefficients of subband 0
// before the inverse wavelet transform: the DC level shift and the integer
// lifting decorrelations of three bands.
#ifndef VG3_COLOR_TRANSFORM_H
#define VG3_COLOR_TRANSFORM_H

#include <cstdint>

#include "vg3_status.h"

namespace Quillmark {

class VG3ImageInfoRecord;

// Stored kinds and the kinds applied when decoding.
constexpr int32_t VG3_COLOR_NONE = 1;
constexpr int32_t VG3_COLOR_DC_SHIFT = 19;
constexpr int32_t VG3_COLOR_DC_SHIFT_LUMA = 20;
constexpr int32_t VG3_COLOR_CMYK = 16;
constexpr int32_t VG3_COLOR_UNKNOWN = 254;

// 0 for a signed range; otherwise minus the largest power of two not above
// the maximum (-1 for a maximum of 1 or less).
int32_t dc_level_shift(int32_t minimum, int32_t maximum);

int32_t map_color_transform_kind(int32_t stored);

class VG3ColorTransform {
public:
    explicit VG3ColorTransform(const VG3ImageInfoRecord& record);
    VG3ColorTransform(int32_t stored_kind, int32_t range_min, int32_t range_max);
    virtual ~VG3ColorTransform();

    int32_t kind() const { return kind_; }
    void set_kind(int32_t kind) { kind_ = kind; }
    int32_t dc_shift() const { return dc_shift_; }
    void set_dc_shift(int32_t shift) { dc_shift_ = shift; }
    // Bands 1 and 2 receive no DC amount.
    bool chroma() const { return chroma_; }
    bool has_transform() const { return kind_ != VG3_COLOR_NONE; }

private:
    void init(int32_t stored_kind, int32_t range_min, int32_t range_max);

    int32_t kind_;
    int32_t dc_shift_;
    bool chroma_;
};

// In place over count samples, step apart, of bands 0, 1 and 2. The two
// routines are exact inverses of each other.
void inverse_color_lifting_a(int32_t* const* bands, uint32_t step, uint32_t count);
void inverse_color_lifting_b(int32_t* const* bands, uint32_t step, uint32_t count);

// Runs the routine of an applied kind. A routine needs three bands (four for
// the kinds that keep a fourth band); fewer give VG3_FORMAT_ERROR, and a kind
// without a routine VG3_NOT_SUPPORTED.
VG3Status select_color_transform(int32_t applied_kind, int32_t* const* bands, uint16_t band_count,
                                 uint32_t step, uint32_t count);

void add_band_offsets(int32_t amount, bool chroma, int32_t* const* bands, uint16_t band_count,
                      uint32_t step, uint32_t count);

}  // namespace Quillmark

#endif
