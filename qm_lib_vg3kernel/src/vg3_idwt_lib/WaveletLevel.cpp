#include "WaveletLevel.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Quillmark {

int32_t mirror_position(int32_t p, int32_t n) {
    // The period of a level wider than 2^30 + 1 passes 32 bits.
    const int64_t period = 2 * (int64_t(n) - 1);
    if (period <= 0) return 0;
    int64_t q = p % period;
    if (q < 0) q += period;
    return int32_t(q < n ? q : period - q);
}

namespace {

#if defined(__SSE2__)
// sum / 4 and sum / 2 rounded to nearest, ties to even, on four lanes.
inline __m128i round_quarter4(__m128i s) {
    const __m128i q = _mm_srai_epi32(s, 2);
    const __m128i t = _mm_add_epi32(_mm_and_si128(s, _mm_set1_epi32(3)),
                                    _mm_and_si128(q, _mm_set1_epi32(1)));
    return _mm_sub_epi32(q, _mm_cmpgt_epi32(t, _mm_set1_epi32(2)));
}
inline __m128i round_half4(__m128i s) {
    const __m128i q = _mm_srai_epi32(s, 1);
    return _mm_add_epi32(q, _mm_and_si128(_mm_and_si128(s, q), _mm_set1_epi32(1)));
}
#endif

}  // namespace

void lift_row_plain(const int32_t* in, int32_t* out, int32_t n) {
    if (in != out) {
        out[0] = in[0];
        out[n] = in[n];
    }
    for (int32_t i = 1; i < n; i += 2)
        out[i] = wrap_sub(in[i], lift_round_quarter(wrap_add(in[i - 1], in[i + 1])));
    for (int32_t i = 2; i < n - 1; i += 2)
        out[i] = wrap_add(in[i], lift_round_half(wrap_add(out[i - 1], out[i + 1])));
}

void lift_row(const int32_t* in, int32_t* out, int32_t n) {
    int32_t i = 0;
    const int32_t first = in[0];
#if defined(__SSE2__)
    // Eight positions a round: four high samples (even indices) and the four
    // low ones after them. A round reads one sample past what it writes, and
    // that sample is still unlifted when in and out are the same line.
    __m128i prev = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128 v0 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
        const __m128 v1 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 4)));
        const __m128i h = _mm_castps_si128(_mm_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i l = _mm_castps_si128(_mm_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128i next = _mm_or_si128(_mm_srli_si128(h, 4), _mm_slli_si128(_mm_cvtsi32_si128(in[i + 8]), 12));
        const __m128i lo = _mm_sub_epi32(l, round_quarter4(_mm_add_epi32(h, next)));
        const __m128i before = _mm_or_si128(_mm_slli_si128(lo, 4), _mm_srli_si128(prev, 12));
        const __m128i hi = _mm_add_epi32(h, round_half4(_mm_add_epi32(before, lo)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi32(hi, lo));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_unpackhi_epi32(hi, lo));
        prev = lo;
    }
#endif
    // The rest: low samples from i + 1 on, then high samples from i on (the
    // one at i waits for the low sample before it, done above).
    const int32_t start = i;
    for (int32_t k = start + 1; k < n; k += 2)
        out[k] = wrap_sub(in[k], lift_round_quarter(wrap_add(in[k - 1], in[k + 1])));
    for (int32_t k = start == 0 ? 2 : start; k < n - 1; k += 2)
        out[k] = wrap_add(in[k], lift_round_half(wrap_add(out[k - 1], out[k + 1])));
    out[0] = first;
    out[n] = in[n];
}

void weave_plain(int32_t* dst, int32_t count, bool odd_first, const int32_t* low,
                 const int32_t* residual, const int32_t* high) {
    // With the high sample first, the low row starts one pair later.
    const int32_t low_start = odd_first ? 1 : 0;
    for (int32_t i = 0, p = low_start; i < count; ++i, ++p) {
        if (p & 1) {
            dst[i] = high != nullptr ? high[p >> 1] : 0;
        } else {
            const int32_t k = (p >> 1) - low_start;
            const int32_t v = low != nullptr ? low[k] : 0;
            dst[i] = residual != nullptr ? wrap_add(v, residual[k]) : v;
        }
    }
}

void weave(int32_t* dst, int32_t count, bool odd_first, const int32_t* low,
           const int32_t* residual, const int32_t* high) {
    if (low == nullptr || high == nullptr || count <= 0) {
        weave_plain(dst, count, odd_first, low, residual, high);
        return;
    }
    if (odd_first) {
        *dst++ = *high++;
        --count;
    }
    // Now low[k] goes to dst[2k] and high[k] to dst[2k + 1].
    const int32_t pairs = count >> 1;
    int32_t k = 0;
#if defined(__SSE2__)
    for (; k + 4 <= pairs; k += 4) {
        __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low + k));
        if (residual != nullptr)
            l = _mm_add_epi32(l, _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual + k)));
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(high + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * k), _mm_unpacklo_epi32(l, h));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * k + 4), _mm_unpackhi_epi32(l, h));
    }
#endif
    for (; k < pairs; ++k) {
        dst[2 * k] = residual != nullptr ? wrap_add(low[k], residual[k]) : low[k];
        dst[2 * k + 1] = high[k];
    }
    if (count & 1) dst[2 * k] = residual != nullptr ? wrap_add(low[k], residual[k]) : low[k];
}

WaveletLevel::WaveletLevel(uint16_t band_count, uint8_t group, uint32_t width, uint32_t height,
                           int32_t x0, int32_t x1, int32_t first_row, bool floor_flag)
    : band_count_(band_count),
      group_(group),
      width_(static_cast<int32_t>(width)),
      height_(static_cast<int32_t>(height)),
      low_height_(static_cast<int32_t>((height + 1) / 2)),
      high_height_(static_cast<int32_t>(height / 2)),
      x0_(x0),
      x1_(x1),
      first_row_(first_row & ~1),
      floor_(floor_flag),
      len_(0),
      coarser_(nullptr),
      last_step_((first_row_ >> 1) - 1),
      flushed_(false) {
    if (width_ == 1) {
        // A single column has no high-x samples: the line is the low sample.
        g_ = f_ = pa_ = pb_ = 0;
        low_x0_ = low_x1_ = 0;
        high_x0_ = 0;
        high_x1_ = -1;
    } else {
        // Even outputs need their two high neighbours, odd outputs the even
        // ones on both sides: so the line runs from an odd position before
        // x0 to an odd position after x1.
        g_ = (x0 & 1) ? x0 - 2 : x0 - 1;
        f_ = (x1 & 1) ? x1 + 2 : x1 + 1;
        pa_ = std::max(0, g_);
        pb_ = std::min(width_ - 1, f_);
        low_x0_ = (pa_ + 1) >> 1;
        low_x1_ = pb_ >> 1;
        high_x0_ = pa_ >> 1;
        high_x1_ = (pb_ - 1) >> 1;
    }
    len_ = static_cast<size_t>(f_ - g_ + 1);
    for (int i = 0; i < LINES; ++i) slot_[i] = i;
}

WaveletLevel::~WaveletLevel() {}

VG3Status WaveletLevel::allocate() {
    const uint64_t count = static_cast<uint64_t>(band_count_) * LINES * len_;
    if (count * sizeof(int32_t) > WAVELET_MAX_LINE_BYTES) return VG3_OUT_OF_MEMORY;
    try {
        lines_.assign(static_cast<size_t>(count), 0);
        rows_.assign(band_count_, nullptr);
        residual_rows_.assign(band_count_, nullptr);
        high_rows_.assign(band_count_, nullptr);
    } catch (const std::bad_alloc&) {
        return VG3_OUT_OF_MEMORY;
    }
    return VG3_OK;
}

void WaveletLevel::weave_rows(int line_id, int32_t* const* low, int32_t* const* residual,
                              int32_t* const* high) {
    const int32_t count = pb_ - pa_ + 1;
    for (uint16_t b = 0; b < band_count_; ++b) {
        int32_t* dst = line(b, line_id) + (pa_ - g_);
        weave(dst, count, (pa_ & 1) != 0, low[b], residual != nullptr ? residual[b] : nullptr,
              high[b]);
    }
}

VG3Status WaveletLevel::load_low_row(int32_t m, SubbandRowSource& source) {
    const uint8_t base = static_cast<uint8_t>(4 * group_);
    const int32_t nh = high_x1_ - high_x0_ + 1;
    // Low-low input: the coarser level's row, or subband 0 at the coarsest.
    // Each source keeps its rows until its next request, so all three sets
    // of rows are fetched before the line is filled.
    if (coarser_ != nullptr) {
        VG3Status st = coarser_->get_row(m, source, rows_.data());
        if (st != VG3_OK) return st;
    } else {
        std::fill(rows_.begin(), rows_.end(), nullptr);
        VG3Status st = source.get_subband_rows(rows_.data(), 0, m, low_x0_, low_x1_);
        if (st != VG3_OK) return st;
    }
    // The group's own low-low subband is a residual added to that input.
    std::fill(residual_rows_.begin(), residual_rows_.end(), nullptr);
    VG3Status st = source.get_subband_rows(residual_rows_.data(), static_cast<uint8_t>(base - 3), m,
                                           low_x0_, low_x1_);
    if (st != VG3_OK) return st;
    std::fill(high_rows_.begin(), high_rows_.end(), nullptr);
    if (nh > 0) {
        st = source.get_subband_rows(high_rows_.data(), static_cast<uint8_t>(base - 2), m, high_x0_,
                                     high_x1_);
        if (st != VG3_OK) return st;
    }
    weave_rows(LOW, rows_.data(), residual_rows_.data(), high_rows_.data());
    if (floor_) {
        for (uint16_t b = 0; b < band_count_; ++b) lift_horizontal(line(b, LOW));
    }
    return VG3_OK;
}

VG3Status WaveletLevel::load_high_row(int32_t m, int line_id, SubbandRowSource& source) {
    const uint8_t base = static_cast<uint8_t>(4 * group_);
    const int32_t nh = high_x1_ - high_x0_ + 1;
    std::fill(rows_.begin(), rows_.end(), nullptr);
    VG3Status st =
        source.get_subband_rows(rows_.data(), static_cast<uint8_t>(base - 1), m, low_x0_, low_x1_);
    if (st != VG3_OK) return st;
    std::fill(high_rows_.begin(), high_rows_.end(), nullptr);
    if (nh > 0) {
        st = source.get_subband_rows(high_rows_.data(), base, m, high_x0_, high_x1_);
        if (st != VG3_OK) return st;
    }
    weave_rows(line_id, rows_.data(), nullptr, high_rows_.data());
    if (floor_) {
        for (uint16_t b = 0; b < band_count_; ++b) lift_horizontal(line(b, line_id));
    }
    return VG3_OK;
}

void WaveletLevel::extend_symmetric(int32_t* ln) {
    for (int32_t p = g_; p < pa_; ++p) ln[p - g_] = ln[mirror_position(p, width_) - g_];
    for (int32_t p = pb_ + 1; p <= f_; ++p) ln[p - g_] = ln[mirror_position(p, width_) - g_];
}

void WaveletLevel::lift_horizontal(int32_t* ln) {
    if (width_ == 1) return;
    extend_symmetric(ln);
    // ln[0] is position g (odd): even positions sit at odd indices.
    const int32_t n = f_ - g_;
    if (floor_) {
        for (int32_t i = 1; i < n; i += 2)
            ln[i] = wrap_sub(ln[i], lift_floor_quarter(wrap_add(ln[i - 1], ln[i + 1])));
        for (int32_t i = 2; i < n - 1; i += 2)
            ln[i] = wrap_add(ln[i], lift_floor_half(wrap_add(ln[i - 1], ln[i + 1])));
    } else {
        lift_row(ln, ln, n);
    }
}

void WaveletLevel::finish_row(int32_t* src, int32_t* out) {
    if (floor_) {
        // Horizontal lifting already ran on the loaded rows.
        if (src != out) std::memcpy(out, src, len_ * sizeof(int32_t));
        return;
    }
    if (width_ == 1) {
        if (src != out) std::memcpy(out, src, len_ * sizeof(int32_t));
        return;
    }
    // The extension goes into the source's margins, which the vertical
    // lifting never reads; the lifting then writes the whole output line.
    extend_symmetric(src);
    lift_row(src, out, f_ - g_);
}

VG3Status WaveletLevel::step(SubbandRowSource& source) {
    const int32_t m = last_step_ + 1;
    const int32_t m0 = first_row_ >> 1;
    VG3Status st = load_low_row(m, source);
    if (st != VG3_OK) return st;
    // Vertical lifting runs only where the line holds real (or mirrored-in)
    // samples; with the floor order the horizontal pass has finished x0..x1.
    const int32_t lo = (floor_ ? x0_ : pa_) - g_;
    const int32_t hi = (floor_ ? x1_ : pb_) - g_;
    if (high_height_ == 0) {
        for (uint16_t b = 0; b < band_count_; ++b) {
            std::memcpy(line(b, EVEN_CUR), line(b, LOW), len_ * sizeof(int32_t));
            finish_row(line(b, EVEN_CUR), line(b, OUT_EVEN));
        }
        last_step_ = m;
        return VG3_OK;
    }
    if (m == m0) {
        if (m0 == 0) {
            st = load_high_row(0, HIGH_CUR, source);
            if (st != VG3_OK) return st;
            for (uint16_t b = 0; b < band_count_; ++b)
                std::memcpy(line(b, HIGH_PREV), line(b, HIGH_CUR), len_ * sizeof(int32_t));
        } else {
            st = load_high_row(m0 - 1, HIGH_PREV, source);
            if (st != VG3_OK) return st;
        }
    }
    if (m > 0) {
        if (m < high_height_) {
            st = load_high_row(m, HIGH_CUR, source);
            if (st != VG3_OK) return st;
        } else {
            // Odd height: the missing last high row mirrors the one above.
            for (uint16_t b = 0; b < band_count_; ++b)
                std::memcpy(line(b, HIGH_CUR), line(b, HIGH_PREV), len_ * sizeof(int32_t));
        }
    }
    for (uint16_t b = 0; b < band_count_; ++b) {
        const int32_t* low = line(b, LOW);
        const int32_t* hp = line(b, HIGH_PREV);
        const int32_t* hc = line(b, HIGH_CUR);
        int32_t* ec = line(b, EVEN_CUR);
        if (floor_) {
            for (int32_t i = lo; i <= hi; ++i)
                ec[i] = wrap_sub(low[i], lift_floor_quarter(wrap_add(hp[i], hc[i])));
        } else {
            for (int32_t i = lo; i <= hi; ++i)
                ec[i] = wrap_sub(low[i], lift_round_quarter(wrap_add(hp[i], hc[i])));
        }
        if (m > m0) {
            const int32_t* ep = line(b, EVEN_PREV);
            int32_t* odd = line(b, OUT_ODD);
            if (floor_) {
                for (int32_t i = lo; i <= hi; ++i)
                    odd[i] = wrap_add(hp[i], lift_floor_half(wrap_add(ep[i], ec[i])));
            } else {
                for (int32_t i = lo; i <= hi; ++i)
                    odd[i] = wrap_add(hp[i], lift_round_half(wrap_add(ep[i], ec[i])));
            }
            finish_row(odd, odd);
        }
        finish_row(ec, line(b, OUT_EVEN));
    }
    // The current lines become the previous ones of the next pair.
    std::swap(slot_[EVEN_PREV], slot_[EVEN_CUR]);
    std::swap(slot_[HIGH_PREV], slot_[HIGH_CUR]);
    last_step_ = m;
    return VG3_OK;
}

void WaveletLevel::flush_last_odd() {
    // Even height: the last odd row's lower even neighbour mirrors its upper.
    const int32_t lo = (floor_ ? x0_ : pa_) - g_;
    const int32_t hi = (floor_ ? x1_ : pb_) - g_;
    for (uint16_t b = 0; b < band_count_; ++b) {
        const int32_t* hp = line(b, HIGH_PREV);
        const int32_t* ep = line(b, EVEN_PREV);
        int32_t* odd = line(b, OUT_ODD);
        if (floor_) {
            for (int32_t i = lo; i <= hi; ++i)
                odd[i] = wrap_add(hp[i], lift_floor_half(wrap_add(ep[i], ep[i])));
        } else {
            for (int32_t i = lo; i <= hi; ++i)
                odd[i] = wrap_add(hp[i], lift_round_half(wrap_add(ep[i], ep[i])));
        }
        finish_row(odd, odd);
    }
    flushed_ = true;
}

VG3Status WaveletLevel::get_row(int32_t r, SubbandRowSource& source, int32_t** out) {
    if (lines_.empty() || r < first_row_ || r >= height_) return VG3_INVALID_ARGUMENT;
    int line_id;
    if ((r & 1) == 0) {
        const int32_t m = r >> 1;
        while (last_step_ < m) {
            VG3Status st = step(source);
            if (st != VG3_OK) return st;
        }
        if (last_step_ != m) return VG3_INVALID_ARGUMENT;
        line_id = OUT_EVEN;
    } else if (r == height_ - 1) {
        while (last_step_ < low_height_ - 1) {
            VG3Status st = step(source);
            if (st != VG3_OK) return st;
        }
        if (!flushed_) flush_last_odd();
        line_id = OUT_ODD;
    } else {
        const int32_t m = (r + 1) >> 1;
        while (last_step_ < m) {
            VG3Status st = step(source);
            if (st != VG3_OK) return st;
        }
        if (last_step_ != m) return VG3_INVALID_ARGUMENT;
        line_id = OUT_ODD;
    }
    for (uint16_t b = 0; b < band_count_; ++b) out[b] = line(b, line_id) + (x0_ - g_);
    return VG3_OK;
}

}  // namespace Quillmark
