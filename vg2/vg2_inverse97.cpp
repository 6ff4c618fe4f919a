#include "vg2_inverse97.h"

#include <vector>

#include "qm_exception.h"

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
    std::vector<float> scratch(inverse_97_scratch_size(first, last));
    inverse_97_line(output, first, last, low, high, stride, nL, nH, scratch.data());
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
    const int64_t count = extended_end(last) - s + 1;
    float* x = scratch;  // x[i] holds extended position s + i; s is odd

    for (int64_t i = 0; i < count; ++i) {
        const int64_t m = mirror(s + i, size);
        x[i] = (m & 1) ? high[size_t((m - 1) / 2 - high_base) * size_t(stride)]
                       : low[size_t(m / 2 - low_base) * size_t(stride)];
    }
    // Each step adds the two neighbours, scales the sum and updates the
    // sample; its results reach one position less far at either end.
    for (int64_t i = 1; i < count - 1; i += 2) x[i] = x[i] - WAVELET97_DELTA * (x[i - 1] + x[i + 1]);
    for (int64_t i = 2; i < count - 2; i += 2) x[i] = x[i] - WAVELET97_GAMMA * (x[i - 1] + x[i + 1]);
    for (int64_t i = 3; i < count - 3; i += 2) x[i] = x[i] + WAVELET97_BETA * (x[i - 1] + x[i + 1]);
    for (int64_t i = 4; i < count - 4; i += 2) x[i] = x[i] + WAVELET97_ALPHA * (x[i - 1] + x[i + 1]);
    const float* result = x + (first - s);
    for (int64_t k = 0; k <= int64_t(last) - first; ++k) output[k] = result[k];
}

}  // namespace Quillmark
