// Strip decoder of a tile window: pulls rows from the wavelet synthesis,
// applies the CMYK step, clamps to the tile's range and writes
// pixel-interleaved samples of the output data type.
#ifndef VG3_STRIP_DECODER_H
#define VG3_STRIP_DECODER_H

#include <cstdint>
#include <memory>
#include <vector>

#include "SubbandRowSource.h"
#include "WaveletSynthesis.h"
#include "vg3_status.h"
#include "vg3_types.h"

namespace Quillmark {

// Largest output buffer of one strip decoder, in bytes.
constexpr uint64_t VG3_MAX_STRIP_BUFFER_BYTES = 256ull * 1024 * 1024;

// Bytes of one output sample, 0 for a data type the strip decoder cannot write.
uint32_t strip_output_bytes(int32_t data_type);

// CMYK step over count pixels (bands 0..3 of each, step samples apart): with
// the transform, K' = min(C, M, Y) - K and the K' is taken out of C, M and Y;
// every result is clamped to lo .. hi.
void cmyk_step(int32_t* const* bands, bool transform, int32_t lo, int32_t hi, uint32_t step,
               uint32_t count);

// Clamps count samples of every band to lo .. hi and writes them
// pixel-interleaved (band b of pixel p at p x band_count + b), as T.
// interleave_samples is the plain path; interleave_bytes is the fast one for
// 8-bit output (lo .. hi within 0 .. 255) and gives the same bytes.
template <typename T>
void interleave_samples(const int32_t* const* bands, uint16_t band_count, uint32_t count,
                        int32_t lo, int32_t hi, T* out) {
    for (uint16_t b = 0; b < band_count; ++b) {
        const int32_t* src = bands[b];
        for (uint32_t x = 0; x < count; ++x) {
            const int32_t v = src[x] < lo ? lo : (src[x] > hi ? hi : src[x]);
            out[size_t(x) * band_count + b] = T(v);
        }
    }
}
void interleave_bytes(const int32_t* const* bands, uint16_t band_count, uint32_t count, int32_t lo,
                      int32_t hi, uint8_t* out);

class StripDecoderBase {
public:
    // floor_flag: the tile's wavelet kind is 3 or 4.
    StripDecoderBase(SubbandRowSource& source, bool floor_flag);
    virtual ~StripDecoderBase();

    // Unused switches (third and fifth) are accepted and ignored: the decoder
    // tool always passes false.
    void set_parameters(bool cmyk, bool cmyk_transform, bool unused_a, bool multispectral,
                        bool unused_b, int32_t range_min, int32_t range_max, int32_t data_type,
                        uint16_t input_bands, uint16_t output_bands);
    void set_strip_height(uint32_t rows) { strip_height_ = rows; }
    uint32_t strip_height() const { return strip_height_; }

    virtual VG3Status allocate_band_buffers() = 0;
    // strip: rows sy0 .. sy1 of the window, the window's columns. out: the
    // strip's pixels, valid until the next call or release.
    virtual VG3Status next_strip(const VG3Rect& strip, const uint8_t** out) = 0;
    virtual VG3Status release() = 0;
    virtual VG3Status init() = 0;

    StripDecoderBase(const StripDecoderBase&) = delete;
    StripDecoderBase& operator=(const StripDecoderBase&) = delete;

protected:
    SubbandRowSource& source_;
    bool floor_;
    bool cmyk_;
    bool cmyk_transform_;
    bool multispectral_;
    int32_t range_min_;
    int32_t range_max_;
    int32_t data_type_;
    uint16_t input_bands_;
    uint16_t output_bands_;
    uint32_t strip_height_;
};

class VG3StripDecoder : public StripDecoderBase {
public:
    // status: 0 when the synthesis accepted the window and sizes. The
    // synthesis lines and the band and output buffers count against the
    // budget (when given) before they are allocated.
    VG3StripDecoder(const VG3Rect& window, uint8_t levels, uint32_t level_height,
                    uint32_t level_width, uint16_t band_count, int8_t coded_level,
                    int32_t synthesis_mode, SubbandRowSource& source, bool floor_flag,
                    VG3Status& status, MemoryBudget* budget = nullptr);
    ~VG3StripDecoder() override;

    VG3Status allocate_band_buffers() override;
    VG3Status next_strip(const VG3Rect& strip, const uint8_t** out) override;
    VG3Status release() override;
    VG3Status init() override;

    // Produces rows r0 .. r1 (at most two) behind offset_rows buffered rows.
    VG3Status decode_rows(int32_t r0, int32_t r1, uint32_t offset_rows);

private:
    template <typename T>
    void write_rows(uint32_t rows, uint32_t offset_rows, int32_t lo, int32_t hi);

    VG3Rect window_;
    uint32_t level_width_;
    uint16_t band_count_;
    std::unique_ptr<WaveletSynthesis> synthesis_;
    std::vector<int32_t> band_data_;
    std::vector<int32_t*> band_rows_;
    std::vector<const int32_t*> row_starts_;
    std::vector<uint8_t> output_;
    uint32_t window_width_;
    uint32_t sample_bytes_;
    size_t row_bytes_;
    uint32_t buffer_rows_;
    int32_t first_buffered_;
    int32_t last_produced_;
    MemoryHold band_bytes_held_;
    MemoryHold output_bytes_held_;
};

}  // namespace Quillmark

#endif
