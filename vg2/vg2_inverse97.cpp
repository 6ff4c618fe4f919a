#include "vg2_inverse97.h"

#include <cstddef>
#include <cstring>
#include <memory>

#include "qm_exception.h"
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
    if (nH < 0 || (nL != nH && nL != int64_t(nH) + 1) || nL < 1 || first < 0 || last < first ||
        last >= size || stride < 1)
        throw Exception(message_text(message_id(1, 4)));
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
    if (t - s >= (int64_t(1) << 30)) throw Exception(message_text(message_id(1, 93)));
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

size_t inverse_97_lines_scratch_size(int32_t first, int32_t last, int32_t lines) {
    return inverse_97_scratch_size(first, last) *
           size_t(lines <= INVERSE97_SHORT_GROUP ? INVERSE97_SHORT_GROUP : INVERSE97_MAX_LINES);
}

namespace {

// G lanes per scratch row, a fixed count the compiler can vectorise over.
template <ptrdiff_t G>
void lines_kernel(float* output, ptrdiff_t output_line_stride, int32_t first, int32_t last,
                  const float* low, const float* high, int32_t stride, int64_t size,
                  int32_t lines, float* scratch) {
    const int64_t low_base = ceil_half(int64_t(first) - 3) > 0 ? ceil_half(int64_t(first) - 3) : 0;
    const int64_t high_base = ceil_half(int64_t(first) - 5) > 0 ? ceil_half(int64_t(first) - 5) : 0;
    const int64_t s = extended_start(first);
    const int64_t t = extended_end(last);
    if (t - s >= (int64_t(1) << 24)) throw Exception(message_text(message_id(1, 93)));
    const ptrdiff_t count = ptrdiff_t(t - s + 1);
    const size_t step = size_t(stride);

    // Row i of the scratch holds extended position s + i of every line; the
    // lanes beyond the lines given are zero, so every row is processed whole.
    for (ptrdiff_t i = 0; i < count; ++i) {
        const int64_t m = mirror(s + i, size);
        const float* from = (m & 1) ? high + size_t((m - 1) / 2 - high_base) * step
                                    : low + size_t(m / 2 - low_base) * step;
        float* to = scratch + i * G;
        std::memcpy(to, from, size_t(lines) * sizeof(float));
        for (ptrdiff_t k = lines; k < G; ++k) to[k] = 0.0f;
    }
    // The steps of the single line, a row of lines at a time.
    auto update = [](float* r, const float* a, const float* b, float c) {
        for (ptrdiff_t k = 0; k < G; ++k) r[k] = r[k] - c * (a[k] + b[k]);
    };
    auto update_add = [](float* r, const float* a, const float* b, float c) {
        for (ptrdiff_t k = 0; k < G; ++k) r[k] = r[k] + c * (a[k] + b[k]);
    };
    float* const x = scratch;
    const ptrdiff_t end = count - 2;
    for (ptrdiff_t i = 1; i <= end; i += 2) {
        float* q = x + i * G;
        update(q, q - G, q + G, WAVELET97_DELTA);
        if (i >= 3) update(q - G, q - 2 * G, q, WAVELET97_GAMMA);
        if (i >= 5) update_add(q - 2 * G, q - 3 * G, q - G, WAVELET97_BETA);
        if (i >= 7) update_add(q - 3 * G, q - 4 * G, q - 2 * G, WAVELET97_ALPHA);
    }
    const ptrdiff_t n = ptrdiff_t(int64_t(last) - first + 1);
    const float* result = x + (first - s) * G;
    for (int32_t k = 0; k < lines; ++k) {
        float* out = output + k * output_line_stride;
        for (ptrdiff_t j = 0; j < n; ++j) out[j] = result[j * G + k];
    }
}

}  // namespace

void inverse_97_lines(float* output, ptrdiff_t output_line_stride, int32_t first, int32_t last,
                      const float* low, const float* high, int32_t stride, int32_t nL, int32_t nH,
                      int32_t lines, float* scratch) {
    const int64_t size = int64_t(nL) + nH;
    if (nH < 0 || (nL != nH && nL != int64_t(nH) + 1) || nL < 1 || first < 0 || last < first ||
        last >= size || stride < 1 || lines < 1 || lines > INVERSE97_MAX_LINES)
        throw Exception(message_text(message_id(1, 4)));
    if (size == 1) {
        for (int32_t k = 0; k < lines; ++k) output[k * output_line_stride] = low[k];
        return;
    }
    if (lines <= INVERSE97_SHORT_GROUP)
        lines_kernel<INVERSE97_SHORT_GROUP>(output, output_line_stride, first, last, low, high,
                                            stride, size, lines, scratch);
    else
        lines_kernel<INVERSE97_MAX_LINES>(output, output_line_stride, first, last, low, high,
                                          stride, size, lines, scratch);
}

}  // namespace Quillmark
