#include "qm_yiqRowKernel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Quillmark {

#if defined(__SSE2__)

bool yiq_row_kernel_available() { return true; }

namespace {

// The plain path, per sample: v = (Y + k0 * I) + k1 * Q in double; the
// float nearest to v, saturated at +-FLT_MAX; limited to the source range
// (NaN to its minimum); t = ((c - min) * scale + dmin) + offset in double;
// t limited to the destination range (NaN to its maximum) and truncated.
// Limiting v to the float bounds of the source range before rounding gives
// the same float as rounding first (rounding is monotone and the bounds are
// floats), and makes the saturation step moot. maxpd answers its second
// operand when the first is NaN, minpd likewise: the NaN cases fall out of
// the operand order.
struct Channel {
    __m128d ki, kq;
};

inline __m128i channel(const Channel& k, __m128d y, __m128d i, __m128d q, __m128d smin,
                       __m128d smax, __m128d scale, __m128d dmin, __m128d offset, __m128d dmax) {
    __m128d v = _mm_add_pd(_mm_add_pd(y, _mm_mul_pd(k.ki, i)), _mm_mul_pd(k.kq, q));
    v = _mm_min_pd(_mm_max_pd(v, smin), smax);
    const __m128d c = _mm_cvtps_pd(_mm_cvtpd_ps(v));
    __m128d t = _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_sub_pd(c, smin), scale), dmin), offset);
    t = _mm_max_pd(_mm_min_pd(t, dmax), dmin);
    return _mm_cvttpd_epi32(t);
}

// The source clamp and the rounding to float of both halves of four pixels.
inline __m128 clamped_floats(const Channel& k, __m128d y_lo, __m128d i_lo, __m128d q_lo, __m128d y_hi,
                             __m128d i_hi, __m128d q_hi, __m128d smin, __m128d smax) {
    __m128d lo = _mm_add_pd(_mm_add_pd(y_lo, _mm_mul_pd(k.ki, i_lo)), _mm_mul_pd(k.kq, q_lo));
    __m128d hi = _mm_add_pd(_mm_add_pd(y_hi, _mm_mul_pd(k.ki, i_hi)), _mm_mul_pd(k.kq, q_hi));
    lo = _mm_min_pd(_mm_max_pd(lo, smin), smax);
    hi = _mm_min_pd(_mm_max_pd(hi, smin), smax);
    return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
}

// The common mapping (source from 0, scale 1, destination from 0, offset
// 0.5) gives min(trunc(c + 0.5), dmax) for c >= 0: the whole part of c
// plus one where its fraction reaches a half, both exact in float for c
// below 2^31.
inline __m128i rounded(__m128 c, __m128i dmax) {
    __m128i whole = _mm_cvttps_epi32(c);
    const __m128 fraction = _mm_sub_ps(c, _mm_cvtepi32_ps(whole));
    whole = _mm_sub_epi32(whole, _mm_castps_si128(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5f))));
    const __m128i over = _mm_cmpgt_epi32(whole, dmax);
    return _mm_or_si128(_mm_andnot_si128(over, whole), _mm_and_si128(over, dmax));
}

}  // namespace

size_t yiq_to_rgb_row_u8(uint8_t* destination, const float* y, const float* i, const float* q,
                         size_t n, const YiqRowParameters& p) {
    // cvtpd_ps rounds by the control register, as the plain conversion
    // does; both run under the default round-to-nearest.
    const Channel k[3] = {
        {_mm_set1_pd(double(p.coefficients[0])), _mm_set1_pd(double(p.coefficients[1]))},
        {_mm_set1_pd(double(p.coefficients[2])), _mm_set1_pd(double(p.coefficients[3]))},
        {_mm_set1_pd(double(p.coefficients[4])), _mm_set1_pd(double(p.coefficients[5]))}};
    const __m128d smin = _mm_set1_pd(double(p.source_min));
    const __m128d smax = _mm_set1_pd(double(p.source_max));
    const __m128d scale = _mm_set1_pd(double(p.scale));
    const __m128d offset = _mm_set1_pd(double(p.offset));
    const __m128d dmin = _mm_set1_pd(double(p.destination_min));
    const __m128d dmax = _mm_set1_pd(double(p.destination_max));
    const ptrdiff_t step = p.destination_step;
    const int b0 = p.destination_bands[0], b1 = p.destination_bands[1], b2 = p.destination_bands[2];
    const size_t whole = n & ~size_t(3);
    alignas(16) int32_t out[3][4];
    uint8_t* d = destination;
    const bool common = p.source_min == 0.0f && p.scale == 1.0f && p.destination_min == 0 &&
                        p.offset == 0.5f && p.source_max < 2147483648.0f;
    const __m128i dmax_i = _mm_set1_epi32(p.destination_max);
    for (size_t x = 0; x < whole && common; x += 4) {
        const __m128 y4 = _mm_loadu_ps(y + x);
        const __m128 i4 = _mm_loadu_ps(i + x);
        const __m128 q4 = _mm_loadu_ps(q + x);
        const __m128d y_lo = _mm_cvtps_pd(y4), y_hi = _mm_cvtps_pd(_mm_movehl_ps(y4, y4));
        const __m128d i_lo = _mm_cvtps_pd(i4), i_hi = _mm_cvtps_pd(_mm_movehl_ps(i4, i4));
        const __m128d q_lo = _mm_cvtps_pd(q4), q_hi = _mm_cvtps_pd(_mm_movehl_ps(q4, q4));
        for (int c = 0; c < 3; ++c) {
            const __m128 v = clamped_floats(k[c], y_lo, i_lo, q_lo, y_hi, i_hi, q_hi, smin, smax);
            _mm_store_si128(reinterpret_cast<__m128i*>(out[c]), rounded(v, dmax_i));
        }
        for (int j = 0; j < 4; ++j, d += step) {
            d[b0] = uint8_t(out[0][j]);
            d[b1] = uint8_t(out[1][j]);
            d[b2] = uint8_t(out[2][j]);
        }
    }
    for (size_t x = 0; x < whole && !common; x += 4) {
        const __m128 y4 = _mm_loadu_ps(y + x);
        const __m128 i4 = _mm_loadu_ps(i + x);
        const __m128 q4 = _mm_loadu_ps(q + x);
        const __m128d y_lo = _mm_cvtps_pd(y4), y_hi = _mm_cvtps_pd(_mm_movehl_ps(y4, y4));
        const __m128d i_lo = _mm_cvtps_pd(i4), i_hi = _mm_cvtps_pd(_mm_movehl_ps(i4, i4));
        const __m128d q_lo = _mm_cvtps_pd(q4), q_hi = _mm_cvtps_pd(_mm_movehl_ps(q4, q4));
        for (int c = 0; c < 3; ++c) {
            const __m128i lo = channel(k[c], y_lo, i_lo, q_lo, smin, smax, scale, dmin, offset, dmax);
            const __m128i hi = channel(k[c], y_hi, i_hi, q_hi, smin, smax, scale, dmin, offset, dmax);
            _mm_store_si128(reinterpret_cast<__m128i*>(out[c]), _mm_unpacklo_epi64(lo, hi));
        }
        for (int j = 0; j < 4; ++j, d += step) {
            d[b0] = uint8_t(out[0][j]);
            d[b1] = uint8_t(out[1][j]);
            d[b2] = uint8_t(out[2][j]);
        }
    }
    return whole;
}

#else

bool yiq_row_kernel_available() { return false; }

size_t yiq_to_rgb_row_u8(uint8_t*, const float*, const float*, const float*, size_t,
                         const YiqRowParameters&) {
    return 0;
}

#endif

}  // namespace Quillmark
