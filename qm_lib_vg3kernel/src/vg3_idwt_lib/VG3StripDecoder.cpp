/*
 * Turns subband coefficients into interleaved output samples, strip by strip down a window. For
 * one or two rows at a time the wavelet synthesis pulls coefficients from the row source into a
 * small buffer per band; these rows are clamped, optionally run through the CMYK step, and
 * interleaved into the output buffer. That buffer holds the rows first_buffered_ to last_produced_
 * in window coordinates, and next_strip hands out its start. After construction, set_parameters
 * and allocate_band_buffers must come before init, and init before the first next_strip.
 */
#include "VG3StripDecoder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Quillmark {

// Bytes per output sample; 0 marks a type that cannot be written, which init turns into
// VG3_NOT_SUPPORTED.
uint32_t strip_output_bytes(int32_t data_type) {
    switch (data_type) {
        case 5: return 1;
        case 7:
        case 8: return 2;
        case 9:
        case 10: return 4;
        default: return 0;
    }
}

namespace {

inline int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }

// The representable range of an output data type.
void type_limits(int32_t data_type, int64_t& lo, int64_t& hi) {
    switch (data_type) {
        case 5: lo = 0; hi = 255; return;
        case 7: lo = 0; hi = 65535; return;
        case 8: lo = -32768; hi = 32767; return;
        case 9: lo = 0; hi = 4294967295ll; return;
        // Type 10 ends up here, as would a type without a case; init has already refused the
        // latter.
        default: lo = std::numeric_limits<int32_t>::min(); hi = std::numeric_limits<int32_t>::max();
    }
}

}  // namespace

// Works in place on four bands. With the transform, c, m, y, k = 200, 150, 180, 30 and a range of
// 0 to 255 give a minimum of 150 and a new k of 120, and then 80, 30 and 60 for the first three.
// Without it the samples are only clamped.
void cmyk_step(int32_t* const* bands, bool transform, int32_t lo, int32_t hi, uint32_t step,
               uint32_t count) {
    int32_t* c = bands[0];
    int32_t* m = bands[1];
    int32_t* y = bands[2];
    int32_t* k = bands[3];
    for (size_t i = 0, p = 0; i < count; ++i, p += step) {
        if (transform) {
            // Computed in 64 bits, since the difference of two int32 values may not fit in 32. The
            // clamped result, not the raw difference, is what the other three bands lose.
            const int64_t kk = clamp64(int64_t(std::min(c[p], std::min(m[p], y[p]))) - k[p], lo, hi);
            k[p] = int32_t(kk);
            c[p] = int32_t(clamp64(int64_t(c[p]) - kk, lo, hi));
            m[p] = int32_t(clamp64(int64_t(m[p]) - kk, lo, hi));
            y[p] = int32_t(clamp64(int64_t(y[p]) - kk, lo, hi));
        } else {
            c[p] = int32_t(clamp64(c[p], lo, hi));
            m[p] = int32_t(clamp64(m[p], lo, hi));
            y[p] = int32_t(clamp64(y[p], lo, hi));
            k[p] = int32_t(clamp64(k[p], lo, hi));
        }
    }
}

// Data type 0 has no sample size, so init fails until set_parameters has supplied a real one.
StripDecoderBase::StripDecoderBase(SubbandRowSource& source, bool floor_flag)
    : source_(source),
      floor_(floor_flag),
      cmyk_(false),
      cmyk_transform_(false),
      multispectral_(false),
      range_min_(0),
      range_max_(0),
      data_type_(0),
      input_bands_(0),
      output_bands_(0),
      strip_height_(16) {}

StripDecoderBase::~StripDecoderBase() {}

// Only stores the values. init checks the type and the CMYK conditions and sizes the output by the
// type, so a later change of type would no longer match the buffer.
void StripDecoderBase::set_parameters(bool cmyk, bool cmyk_transform, bool, bool multispectral,
                                      bool, int32_t range_min, int32_t range_max,
                                      int32_t data_type, uint16_t input_bands,
                                      uint16_t output_bands) {
    cmyk_ = cmyk;
    cmyk_transform_ = cmyk_transform;
    multispectral_ = multispectral;
    range_min_ = range_min;
    range_max_ = range_max;
    data_type_ = data_type;
    input_bands_ = input_bands;
    output_bands_ = output_bands;
}

VG3StripDecoder::VG3StripDecoder(const VG3Rect& window, uint8_t levels, uint32_t level_height,
                                 uint32_t level_width, uint16_t band_count, int8_t coded_level,
                                 int32_t synthesis_mode, SubbandRowSource& source,
                                 bool floor_flag, VG3Status& status, MemoryBudget* budget)
    : StripDecoderBase(source, floor_flag),
      window_(window),
      level_width_(level_width),
      band_count_(band_count),
      window_width_(0),
      sample_bytes_(0),
      row_bytes_(0),
      buffer_rows_(0),
      first_buffered_(window.y0),
      last_produced_(window.y0 - 1),
      band_bytes_held_(budget),
      output_bytes_held_(budget) {
    // A constructor cannot return a status, so the result goes out through the reference. On
    // failure synthesis_ is left null, and the later calls recognise that and answer
    // VG3_INVALID_STATE.
    status = VG3_FAILURE;
    bool ok = false;
    synthesis_.reset(new WaveletSynthesis(levels, level_height, level_width, band_count, window,
                                          coded_level, synthesis_mode, floor_flag, ok, budget));
    if (!ok) {
        // Only a lack of memory is passed on as such; other construction failures are reported as
        // an invalid argument.
        status = synthesis_->construction_status() == VG3_OUT_OF_MEMORY ? VG3_OUT_OF_MEMORY
                                                                         : VG3_INVALID_ARGUMENT;
        synthesis_.reset();
        return;
    }
    window_width_ = uint32_t(window.width());
    status = VG3_OK;
}

VG3StripDecoder::~VG3StripDecoder() { release(); }

// Room for two rows per band, the most decode_rows makes at once. A window 100 wide with three
// bands takes 600 coefficients, or 2400 bytes, and its bands start at 0, 200 and 400.
VG3Status VG3StripDecoder::allocate_band_buffers() {
    if (!synthesis_) return VG3_INVALID_STATE;
    const uint64_t count = uint64_t(band_count_) * 2 * window_width_;
    if (count * sizeof(int32_t) > VG3_MAX_STRIP_BUFFER_BYTES) return VG3_OUT_OF_MEMORY;
    if (!band_bytes_held_.try_hold(count * sizeof(int32_t))) return VG3_OUT_OF_MEMORY;
    try {
        band_data_.assign(size_t(count), 0);
        band_rows_.resize(band_count_);
        row_starts_.resize(band_count_);
    } catch (const std::bad_alloc&) {
        return VG3_OUT_OF_MEMORY;
    }
    for (uint16_t b = 0; b < band_count_; ++b)
        band_rows_[b] = &band_data_[size_t(b) * 2 * window_width_];
    return VG3_OK;
}

VG3Status VG3StripDecoder::init() {
    // An empty band_rows_ means that allocate_band_buffers has not run or did not succeed.
    if (!synthesis_ || band_rows_.empty() || strip_height_ == 0) return VG3_INVALID_STATE;
    sample_bytes_ = strip_output_bytes(data_type_);
    if (sample_bytes_ == 0) return VG3_NOT_SUPPORTED;
    if (cmyk_ && data_type_ != 5 && data_type_ != 7) return VG3_NOT_SUPPORTED;
    // cmyk_step reads and writes bands 0 to 3 without checking the count.
    if (cmyk_ && band_count_ < 4) return VG3_FORMAT_ERROR;
    const uint64_t row_bytes = uint64_t(window_width_) * band_count_ * sample_bytes_;
    // No strip holds more rows than the window: a strip height beyond it
    // must not size (or refuse) a buffer for rows that never come.
    const uint64_t window_rows = uint64_t(window_.height());
    // A strip also needs the row after its end, and the pair holding that row can run one further,
    // so up to two rows beyond the strip are kept. The three extra rows cover this: a strip height
    // of 16 in a window of 100 rows gives 19.
    buffer_rows_ = uint32_t(std::min<uint64_t>(strip_height_, window_rows) + 3);
    const uint64_t total = row_bytes * buffer_rows_;
    if (total > VG3_MAX_STRIP_BUFFER_BYTES) return VG3_OUT_OF_MEMORY;
    if (!output_bytes_held_.try_hold(total)) return VG3_OUT_OF_MEMORY;
    try {
        // Zeroed, so no row is ever handed out with stale memory.
        output_.assign(size_t(total), 0);
    } catch (const std::bad_alloc&) {
        return VG3_OUT_OF_MEMORY;
    }
    row_bytes_ = size_t(row_bytes);
    first_buffered_ = window_.y0;
    last_produced_ = window_.y0 - 1;
    // Rows come in pairs; an odd first row stands alone so the pairs align.
    const int32_t last = std::min(window_.y1, (window_.y0 & 1) ? window_.y0 : window_.y0 + 1);
    // A window that starts at row 5 gets row 5 alone, and next_strip goes on with 6 and 7; one
    // that starts at row 4 gets 4 and 5 here.
    VG3Status st = decode_rows(window_.y0, last, 0);
    if (st != VG3_OK) return st;
    return VG3_OK;
}

// Strips span the full window width and move downwards. The pointer handed out addresses the
// strip's first row and holds until the next call, which may move or overwrite the rows, or until
// release.
VG3Status VG3StripDecoder::next_strip(const VG3Rect& strip, const uint8_t** out) {
    if (!synthesis_ || output_.empty()) return VG3_INVALID_STATE;
    // A strip may begin at a row still in the buffer or at the one right after it. Earlier rows
    // are gone, and a gap would leave rows that were never produced.
    if (strip.y0 > strip.y1 || strip.y0 < first_buffered_ || strip.y1 > window_.y1 ||
        strip.y0 > last_produced_ + 1 || uint32_t(strip.y1 - strip.y0) >= strip_height_ ||
        strip.x0 != window_.x0 || strip.x1 != window_.x1)
        return VG3_INVALID_ARGUMENT;
    // Rows produced beyond the previous strip move to the front.
    const int32_t drop = strip.y0 - first_buffered_;
    if (drop > 0) {
        // With strips of 16 from row 0, the first call produces up to row 17. The strip from 16 to
        // 31 then drops 16 rows, keeps 2, and decoding goes on at row 18 with offset 2. Source and
        // destination may overlap, hence memmove.
        const int32_t keep = last_produced_ - strip.y0 + 1;
        if (keep > 0)
            std::memmove(output_.data(), output_.data() + size_t(drop) * row_bytes_,
                         size_t(keep) * row_bytes_);
        first_buffered_ = strip.y0;
    }
    // One row past the strip's end is produced as well, unless the window ends first.
    const int32_t target = std::min(window_.y1, strip.y1 + 1);
    while (last_produced_ < target) {
        const int32_t r0 = last_produced_ + 1;
        const int32_t r1 = std::min(r0 + 1, window_.y1);
        // decode_rows moves last_produced_ forward only when it succeeds, so after an error the
        // two row marks still describe what the buffer holds.
        VG3Status st = decode_rows(r0, r1, uint32_t(r0 - first_buffered_));
        if (st != VG3_OK) return st;
    }
    *out = output_.data();
    return VG3_OK;
}

namespace {

#if defined(__SSE2__)
// 16 samples to 16 bytes: the two saturating packs clamp to 0 .. 255, and
// lo .. hi lies inside that range.
inline __m128i clamped_bytes(const int32_t* p, __m128i lo, __m128i hi) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
    // Saturates in two stages, first to signed 16 bits and then to unsigned bytes: -5 becomes 0,
    // 300 becomes 255, and 70000 becomes 32767 and then 255.
    const __m128i v = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    return _mm_min_epu8(_mm_max_epu8(v, lo), hi);
}

// Four pixels held as 32-bit lanes (r, g, b, 0) become 12 bytes at out; the
// two stores write 14 bytes, so the caller leaves two bytes of room.
inline void store_four_pixels(__m128i p, uint8_t* out) {
    // Keeps the first pixel of each 64-bit half in bytes 0 to 2; the second, in bytes 4 to 6, is
    // moved down to bytes 3 to 5 and closes the gap.
    const __m128i low = _mm_and_si128(p, _mm_set_epi32(0, -1, 0, -1));
    const __m128i packed = _mm_or_si128(low, _mm_slli_epi64(_mm_srli_epi64(p, 32), 24));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
    // Must follow the first store: it starts at byte 6 and overwrites the two zero bytes that
    // store left there.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 6), _mm_srli_si128(packed, 8));
}
#endif

}  // namespace

// The vector loops take as many whole groups of 16 samples as they can, and interleave_samples
// does the rest, or the whole row for other band counts and ranges.
void interleave_bytes(const int32_t* const* bands, uint16_t band_count, uint32_t count, int32_t lo,
                      int32_t hi, uint8_t* out) {
    uint32_t x = 0;
#if defined(__SSE2__)
    // The packs saturate to 0 to 255 and the bounds are compared as unsigned bytes, so a range
    // outside that must take the general path.
    if (lo >= 0 && hi <= 255 && lo <= hi && (band_count == 1 || band_count == 3)) {
        const __m128i vlo = _mm_set1_epi8(char(lo));
        const __m128i vhi = _mm_set1_epi8(char(hi));
        if (band_count == 1) {
            for (; x + 16 <= count; x += 16)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                                 clamped_bytes(bands[0] + x, vlo, vhi));
        } else {
            const __m128i zero = _mm_setzero_si128();
            // The last group's stores run two bytes on: a pixel must follow it.
            for (; x + 17 <= count; x += 16) {
                const __m128i r = clamped_bytes(bands[0] + x, vlo, vhi);
                const __m128i g = clamped_bytes(bands[1] + x, vlo, vhi);
                const __m128i b = clamped_bytes(bands[2] + x, vlo, vhi);
                // Pairs r with g and b with zero; joining these pairs as 16-bit units then gives
                // the r, g, b, 0 lanes that store_four_pixels expects.
                const __m128i rg0 = _mm_unpacklo_epi8(r, g), rg1 = _mm_unpackhi_epi8(r, g);
                const __m128i b0 = _mm_unpacklo_epi8(b, zero), b1 = _mm_unpackhi_epi8(b, zero);
                uint8_t* o = out + size_t(x) * 3;
                store_four_pixels(_mm_unpacklo_epi16(rg0, b0), o);
                store_four_pixels(_mm_unpackhi_epi16(rg0, b0), o + 12);
                store_four_pixels(_mm_unpacklo_epi16(rg1, b1), o + 24);
                // Sixteen pixels fill 48 bytes, but this call writes up to byte 50. The next group
                // or the remaining pixels overwrite the two extra bytes.
                store_four_pixels(_mm_unpackhi_epi16(rg1, b1), o + 36);
            }
        }
    }
#endif
    if (x == count) return;
    // Only the one- and three-band paths stop part way.
    const int32_t* rest[3] = {};
    if (x != 0) {
        for (uint16_t b = 0; b < band_count; ++b) rest[b] = bands[b] + x;
        bands = rest;
    }
    interleave_samples<uint8_t>(bands, band_count, count - x, lo, hi, out + size_t(x) * band_count);
}

// Interleaves the rows waiting in the band buffers into the output, starting offset_rows below its
// first row. Rows of a band lie window_width_ apart, as produce_rows was told to write them.
template <typename T>
void VG3StripDecoder::write_rows(uint32_t rows, uint32_t offset_rows, int32_t lo, int32_t hi) {
    uint8_t* base = output_.data() + size_t(offset_rows) * row_bytes_;
    for (uint32_t r = 0; r < rows; ++r) {
        T* dst = reinterpret_cast<T*>(base + size_t(r) * row_bytes_);
        for (uint16_t b = 0; b < band_count_; ++b) row_starts_[b] = band_rows_[b] + size_t(r) * window_width_;
        interleave_samples<T>(row_starts_.data(), band_count_, window_width_, lo, hi, dst);
    }
}

// Byte output differs only in going through interleave_bytes, which has the vector paths.
template <>
void VG3StripDecoder::write_rows<uint8_t>(uint32_t rows, uint32_t offset_rows, int32_t lo, int32_t hi) {
    uint8_t* base = output_.data() + size_t(offset_rows) * row_bytes_;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint16_t b = 0; b < band_count_; ++b) row_starts_[b] = band_rows_[b] + size_t(r) * window_width_;
        interleave_bytes(row_starts_.data(), band_count_, window_width_, lo, hi, base + size_t(r) * row_bytes_);
    }
}

// Produces one row or two and places them offset_rows into the output buffer. The caller derives
// the offset from first_buffered_, so it has to be current.
VG3Status VG3StripDecoder::decode_rows(int32_t r0, int32_t r1, uint32_t offset_rows) {
    if (r1 < r0 || r1 - r0 > 1 || uint64_t(offset_rows) + uint32_t(r1 - r0) + 1 > buffer_rows_)
        return VG3_INVALID_ARGUMENT;
    VG3Status st =
        synthesis_->produce_rows(r0, r1, band_rows_.data(), int32_t(window_width_), source_);
    if (st != VG3_OK) return st;
    const uint32_t rows = uint32_t(r1 - r0 + 1);
    // The range is cut to what the output type can hold, so nothing wraps.
    int64_t lo, hi;
    type_limits(data_type_, lo, hi);
    // For type 5 a range of 0 to 1000 becomes 0 to 255; for type 8 a range of -100 to 40000
    // becomes -100 to 32767.
    lo = std::max<int64_t>(lo, range_min_);
    hi = std::min<int64_t>(hi, range_max_);
    if (hi < lo) hi = lo;
    if (cmyk_) {
        // Runs in the band buffers before interleaving. The one or two rows of a band adjoin, so
        // they pass as a single run.
        cmyk_step(band_rows_.data(), cmyk_transform_, int32_t(lo), int32_t(hi), 1,
                  rows * window_width_);
    }
    // Both bounds now fit in 32 bits (the range is int32, the type limits
    // cut it): every clamp can run in 32 bits.
    const int32_t lo32 = int32_t(lo), hi32 = int32_t(hi);
    switch (data_type_) {
        case 5: write_rows<uint8_t>(rows, offset_rows, lo32, hi32); break;
        case 7: write_rows<uint16_t>(rows, offset_rows, lo32, hi32); break;
        case 8: write_rows<int16_t>(rows, offset_rows, lo32, hi32); break;
        case 9: write_rows<uint32_t>(rows, offset_rows, lo32, hi32); break;
        case 10: write_rows<int32_t>(rows, offset_rows, lo32, hi32); break;
        default: return VG3_NOT_SUPPORTED;
    }
    // Set last, so rows count as produced only once they are in the output buffer.
    last_produced_ = r1;
    return VG3_OK;
}

// Also run by the destructor, and harmless when repeated. Swapping with an empty vector gives the
// memory back, which clear would not, and the budget holds go after it. Strip pointers handed out
// earlier are invalid from here on.
VG3Status VG3StripDecoder::release() {
    synthesis_.reset();
    std::vector<int32_t>().swap(band_data_);
    band_rows_.clear();
    std::vector<uint8_t>().swap(output_);
    band_bytes_held_.release();
    output_bytes_held_.release();
    return VG3_OK;
}

}  // namespace Quillmark
