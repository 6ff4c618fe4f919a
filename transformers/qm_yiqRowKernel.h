// The YIQ-to-RGB conversion of float planes into 8-bit pixels, four pixels
// at a time: the decoders' main road. Every step is the one the plain
// functor takes, in double precision and in the same order, so the results
// are the same bit for bit (a test compares the two on every float class).
#ifndef QM_YIQ_ROW_KERNEL_H
#define QM_YIQ_ROW_KERNEL_H

#include <cstddef>
#include <cstdint>

namespace Quillmark {

// What the conversion depends on, as the functor holds it after setup.
struct YiqRowParameters {
    const float* coefficients;  // six
    int destination_bands[3];   // R, G, B positions within a pixel
    int destination_step;       // samples from one pixel to the next
    float source_min, source_max, scale, offset;
    uint8_t destination_min, destination_max;
};

// True where the kernel below exists (SSE2 builds).
bool yiq_row_kernel_available();

// Converts the first pixels of a run of n whose Y, I and Q samples lie one
// after another in y, i and q; answers how many it converted (a multiple
// of four, 0 without the kernel). The caller converts the rest.
size_t yiq_to_rgb_row_u8(uint8_t* destination, const float* y, const float* i, const float* q,
                         size_t n, const YiqRowParameters& p);

}  // namespace Quillmark

#endif
