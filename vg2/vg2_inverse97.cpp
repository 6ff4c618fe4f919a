#include "vg2_inverse97.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "qm_exception.h"
#include "qm_messageIds.h"
#include "vg2_array2D.h"

namespace Quillmark {

namespace {

int64_t floor_half(int64_t v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }
int64_t ceil_half(int64_t v) { return -floor_half(-v); }

// The signal position that extended position n repeats: the extension
// mirrors about both end samples without repeating them, so it has period
// 2N - 2 and a short line is mirrored as often as it needs.
int64_t mirror(int64_t n, int64_t size) {
    if (n >= 0 && n < size) return n;
    const int64_t period = 2 * size - 2;
    int64_t m = n % period;
    if (m < 0) m += period;
    return m >= size ? period - m : m;
}

// The extended range the four steps need: the outputs x[first .. last]
// depend on the odd samples from first - 4 (first odd) or first - 3 (first
// even) to last + 4 or last + 3, and on the even samples between. Both ends
// are odd positions.
int64_t extended_start(int32_t first) { return int64_t(first) - ((first & 1) ? 4 : 3); }
int64_t extended_end(int32_t last) { return int64_t(last) + ((last & 1) ? 4 : 3); }

void check_line_arguments(int32_t first, int32_t last, int32_t nL, int32_t nH, int64_t size) {
    if (nH < 0 || (nL != nH && nL != int64_t(nH) + 1) || nL < 1 || first < 0 || last < first ||
        last >= size)
        throw Exception(message_text(kMsgInvalidArgument));
}

}  // namespace

size_t inverse_97_scratch_size(int32_t first, int32_t last) {
    const int64_t n = extended_end(last) - extended_start(first) + 1;
    return n > 0 ? size_t(n) : 0;
}

void inverse_97_line(float* output, int32_t first, int32_t last, const float* low,
                     const float* high, int32_t stride, int32_t nL, int32_t nH) {
    // Checked like every sample buffer: a line of a hostile size is refused.
    std::unique_ptr<float, void (*)(void*)> scratch(
        Array2D<float>::allocate_samples(int64_t(inverse_97_scratch_size(first, last))),
        &Array2D<float>::free_samples);
    inverse_97_line(output, first, last, low, high, stride, nL, nH, scratch.get());
}

void inverse_97_line(float* output, int32_t first, int32_t last, const float* low,
                     const float* high, int32_t stride, int32_t nL, int32_t nH, float* scratch) {
    const int64_t size = int64_t(nL) + nH;
    check_line_arguments(first, last, nL, nH, size);
    if (stride < 1) throw Exception(message_text(kMsgInvalidArgument));
    if (size == 1) {
        output[0] = low[0];
        return;
    }
    const int64_t low_base = ceil_half(int64_t(first) - 3) > 0 ? ceil_half(int64_t(first) - 3) : 0;
    const int64_t high_base = ceil_half(int64_t(first) - 5) > 0 ? ceil_half(int64_t(first) - 5) : 0;
    const int64_t s = extended_start(first);
    const int64_t t = extended_end(last);
    // No array holds a line this long; the hot loops below count in the
    // machine's word.
    if (t - s >= (int64_t(1) << 30)) throw Exception(message_text(kMsgMemoryAllocationError));
    const ptrdiff_t count = ptrdiff_t(t - s + 1);
    float* const x = scratch;  // x[i] holds extended position s + i; s is odd
    const size_t step = size_t(stride);

    auto extended = [&](int64_t n) {
        const int64_t m = mirror(n, size);
        return (m & 1) ? high[size_t((m - 1) / 2 - high_base) * step]
                       : low[size_t(m / 2 - low_base) * step];
    };
    // Positions inside the signal are read straight; only the few beyond
    // either end go through the mirror.
    const int64_t inside_first = s < 0 ? 0 : s;
    const int64_t inside_last = t < size ? t : size - 1;
    for (int64_t n = s; n < inside_first; ++n) x[n - s] = extended(n);
    {
        const int64_t even = inside_first + (inside_first & 1);
        const int64_t odd = inside_first | 1;
        if (even <= inside_last) {
            const ptrdiff_t n = ptrdiff_t((inside_last - even) / 2 + 1);
            const float* from = low + size_t(even / 2 - low_base) * step;
            float* to = x + (even - s);
            for (ptrdiff_t k = 0; k < n; ++k) to[2 * k] = from[size_t(k) * step];
        }
        if (odd <= inside_last) {
            const ptrdiff_t n = ptrdiff_t((inside_last - odd) / 2 + 1);
            const float* from = high + size_t((odd - 1) / 2 - high_base) * step;
            float* to = x + (odd - s);
            for (ptrdiff_t k = 0; k < n; ++k) to[2 * k] = from[size_t(k) * step];
        }
    }
    for (int64_t n = inside_last + 1; n <= t; ++n) x[n - s] = extended(n);

    // Each step adds the two neighbours, scales the sum and updates the
    // sample; its results reach one position less far at either end. The
    // four steps run in one pass, each one position behind the step before
    // it, so that every step reads exactly the values of the step before.
    const ptrdiff_t end = count - 2;
    ptrdiff_t i = 1;
    for (; i <= end && i < 7; i += 2) {
        x[i] = x[i] - WAVELET97_DELTA * (x[i - 1] + x[i + 1]);
        if (i >= 3) x[i - 1] = x[i - 1] - WAVELET97_GAMMA * (x[i - 2] + x[i]);
        if (i >= 5) x[i - 2] = x[i - 2] + WAVELET97_BETA * (x[i - 3] + x[i - 1]);
    }
    for (; i <= end; i += 2) {
        float* q = x + i;
        q[0] = q[0] - WAVELET97_DELTA * (q[-1] + q[1]);
        q[-1] = q[-1] - WAVELET97_GAMMA * (q[-2] + q[0]);
        q[-2] = q[-2] + WAVELET97_BETA * (q[-3] + q[-1]);
        q[-3] = q[-3] + WAVELET97_ALPHA * (q[-4] + q[-2]);
    }
    std::memcpy(output, x + (first - s), size_t(int64_t(last) - first + 1) * sizeof(float));
}

namespace {

// The extended range of first .. last and where the halves' given samples
// start, as inverse_97_line lays them out.
struct Extent {
    int64_t s, t, low_base, high_base;
    ptrdiff_t count;
};

Extent extent_of(int32_t first, int32_t last) {
    Extent e;
    e.low_base = ceil_half(int64_t(first) - 3) > 0 ? ceil_half(int64_t(first) - 3) : 0;
    e.high_base = ceil_half(int64_t(first) - 5) > 0 ? ceil_half(int64_t(first) - 5) : 0;
    e.s = extended_start(first);
    e.t = extended_end(last);
    // No array holds a line this long; the loops below count in the
    // machine's word.
    if (e.t - e.s >= (int64_t(1) << 24)) throw Exception(message_text(kMsgMemoryAllocationError));
    e.count = ptrdiff_t(e.t - e.s + 1);
    return e;
}

// r = r - c * (a + b), or r + c * (a + b), over n floats: the lifting step
// of inverse_97_line on n lines at once, each float as the plain step
// computes it.
template <bool kAdd>
void lift_run(float* r, const float* a, const float* b, float c, ptrdiff_t n) {
    ptrdiff_t k = 0;
#if defined(__SSE2__)
    const __m128 cv = _mm_set1_ps(c);
    for (; k + 4 <= n; k += 4) {
        const __m128 m = _mm_mul_ps(cv, _mm_add_ps(_mm_loadu_ps(a + k), _mm_loadu_ps(b + k)));
        const __m128 v = _mm_loadu_ps(r + k);
        _mm_storeu_ps(r + k, kAdd ? _mm_add_ps(v, m) : _mm_sub_ps(v, m));
    }
#endif
    for (; k < n; ++k) r[k] = kAdd ? r[k] + c * (a[k] + b[k]) : r[k] - c * (a[k] + b[k]);
}

// The four steps over an extended signal of count positions, position i of
// every lane at x + i * lanes, in the order inverse_97_line takes them.
void lift_positions(float* x, ptrdiff_t count, ptrdiff_t lanes) {
    const ptrdiff_t end = count - 2;
    for (ptrdiff_t i = 1; i <= end; i += 2) {
        float* q = x + i * lanes;
        lift_run<false>(q, q - lanes, q + lanes, WAVELET97_DELTA, lanes);
        if (i >= 3) lift_run<false>(q - lanes, q - 2 * lanes, q, WAVELET97_GAMMA, lanes);
        if (i >= 5) lift_run<true>(q - 2 * lanes, q - 3 * lanes, q - lanes, WAVELET97_BETA, lanes);
        if (i >= 7) lift_run<true>(q - 3 * lanes, q - 4 * lanes, q - 2 * lanes, WAVELET97_ALPHA, lanes);
    }
}

}  // namespace

size_t inverse_97_columns_scratch_size(int32_t first, int32_t last, int32_t lines) {
    const uint64_t n = uint64_t(inverse_97_scratch_size(first, last)) * uint64_t(lines > 0 ? lines : 0);
    // Beyond any budget: the allocation refuses it rather than wrapping.
    return n > SIZE_MAX / sizeof(float) ? SIZE_MAX / sizeof(float) : size_t(n);
}

const float* inverse_97_columns(int32_t first, int32_t last, const float* low, const float* high,
                                int32_t stride, int32_t nL, int32_t nH, int32_t lines,
                                float* scratch) {
    const int64_t size = int64_t(nL) + nH;
    check_line_arguments(first, last, nL, nH, size);
    if (stride < 1 || lines < 1) throw Exception(message_text(kMsgInvalidArgument));
    const size_t row_bytes = size_t(lines) * sizeof(float);
    if (size == 1) {
        std::memcpy(scratch, low, row_bytes);
        return scratch;
    }
    const Extent e = extent_of(first, last);
    const size_t step = size_t(stride);
    for (ptrdiff_t i = 0; i < e.count; ++i) {
        const int64_t m = mirror(e.s + i, size);
        const float* from = (m & 1) ? high + size_t((m - 1) / 2 - e.high_base) * step
                                    : low + size_t(m / 2 - e.low_base) * step;
        std::memcpy(scratch + size_t(i) * size_t(lines), from, row_bytes);
    }
    lift_positions(scratch, e.count, lines);
    return scratch + size_t(first - e.s) * size_t(lines);
}

size_t inverse_97_rows_scratch_size(int32_t first, int32_t last) {
    return inverse_97_scratch_size(first, last) * size_t(INVERSE97_ROW_GROUP);
}

void inverse_97_rows(float* output, ptrdiff_t output_line_stride, int32_t first, int32_t last,
                     const float* low, ptrdiff_t low_stride, const float* high,
                     ptrdiff_t high_stride, int32_t nL, int32_t nH, int32_t lines, float* scratch) {
    constexpr ptrdiff_t G = INVERSE97_ROW_GROUP;
    static_assert(G == 4, "a group is one register of lanes");
    const int64_t size = int64_t(nL) + nH;
    check_line_arguments(first, last, nL, nH, size);
    if (lines < 1) throw Exception(message_text(kMsgInvalidArgument));
    if (size == 1) {
        for (int32_t k = 0; k < lines; ++k) output[k * output_line_stride] = low[k * low_stride];
        return;
    }
    const Extent e = extent_of(first, last);
    const int64_t inside_first = e.s < 0 ? 0 : e.s;
    const int64_t inside_last = e.t < size ? e.t : size - 1;
    const int64_t even = inside_first + (inside_first & 1);
    const int64_t odd = inside_first | 1;
    // Samples of each half inside the signal, and where the first of them
    // goes in the scratch.
    const ptrdiff_t evens = even <= inside_last ? ptrdiff_t((inside_last - even) / 2 + 1) : 0;
    const ptrdiff_t odds = odd <= inside_last ? ptrdiff_t((inside_last - odd) / 2 + 1) : 0;
    const ptrdiff_t even_from = ptrdiff_t(even / 2 - e.low_base);
    const ptrdiff_t odd_from = ptrdiff_t((odd - 1) / 2 - e.high_base);
    const ptrdiff_t n = ptrdiff_t(int64_t(last) - first + 1);
    float* const x = scratch;  // position s + i of lane k at x[i * G + k]

    for (int32_t r0 = 0; r0 < lines; r0 += int32_t(G)) {
        const int32_t group = lines - r0 < int32_t(G) ? lines - r0 : int32_t(G);
        // Lanes past the last line repeat it: read, lifted, never written.
        const float* lp[G];
        const float* hp[G];
        for (ptrdiff_t k = 0; k < G; ++k) {
            const ptrdiff_t line = r0 + (k < group ? k : group - 1);
            lp[k] = low + line * low_stride;
            hp[k] = high + line * high_stride;
        }
        auto gather = [&](int64_t position) {
            const int64_t m = mirror(position, size);
            float* to = x + (position - e.s) * G;
            for (ptrdiff_t k = 0; k < G; ++k)
                to[k] = (m & 1) ? hp[k][(m - 1) / 2 - e.high_base] : lp[k][m / 2 - e.low_base];
        };
        for (int64_t p = e.s; p < inside_first; ++p) gather(p);
        for (int64_t p = inside_last + 1; p <= e.t; ++p) gather(p);
        // The halves' samples go to every other position: lines in, lanes out.
        auto spread = [&](const float* const* from, ptrdiff_t start, ptrdiff_t count, int64_t to_position) {
            float* to = x + (to_position - e.s) * G;
            ptrdiff_t j = 0;
#if defined(__SSE2__)
            for (; j + 4 <= count; j += 4) {
                __m128 a = _mm_loadu_ps(from[0] + start + j), b = _mm_loadu_ps(from[1] + start + j);
                __m128 c = _mm_loadu_ps(from[2] + start + j), d = _mm_loadu_ps(from[3] + start + j);
                _MM_TRANSPOSE4_PS(a, b, c, d);
                _mm_storeu_ps(to + (2 * j) * G, a);
                _mm_storeu_ps(to + (2 * j + 2) * G, b);
                _mm_storeu_ps(to + (2 * j + 4) * G, c);
                _mm_storeu_ps(to + (2 * j + 6) * G, d);
            }
#endif
            for (; j < count; ++j)
                for (ptrdiff_t k = 0; k < G; ++k) to[2 * j * G + k] = from[k][start + j];
        };
        spread(lp, even_from, evens, even);
        spread(hp, odd_from, odds, odd);

        lift_positions(x, e.count, G);

        const float* result = x + (first - e.s) * G;
        float* out = output + ptrdiff_t(r0) * output_line_stride;
        ptrdiff_t j = 0;
#if defined(__SSE2__)
        for (; j + 4 <= n; j += 4) {
            __m128 a = _mm_loadu_ps(result + j * G), b = _mm_loadu_ps(result + (j + 1) * G);
            __m128 c = _mm_loadu_ps(result + (j + 2) * G), d = _mm_loadu_ps(result + (j + 3) * G);
            _MM_TRANSPOSE4_PS(a, b, c, d);
            const __m128 lane[4] = {a, b, c, d};
            for (int32_t k = 0; k < group; ++k) _mm_storeu_ps(out + k * output_line_stride + j, lane[k]);
        }
#endif
        for (; j < n; ++j)
            for (int32_t k = 0; k < group; ++k) out[k * output_line_stride + j] = result[j * G + k];
    }
}

}  // namespace Quillmark
