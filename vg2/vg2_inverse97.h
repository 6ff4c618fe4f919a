// One-dimensional inverse 9/7 wavelet (lifting form, no final scaling) over
// a stretch of a line, with whole-sample symmetric extension at the true ends
// of the signal.
#ifndef VG2_INVERSE97_H
#define VG2_INVERSE97_H

#include <cstddef>
#include <cstdint>

namespace Quillmark {

// Lifting constants in the order the inverse applies them.
constexpr float WAVELET97_DELTA = 0.4435068368911743f;
constexpr float WAVELET97_GAMMA = 0.8829110860824585f;
constexpr float WAVELET97_BETA = 0.05298011749982834f;
constexpr float WAVELET97_ALPHA = 1.586134433746338f;

// Writes x[first] .. x[last] of the signal of nL + nH samples whose even
// samples are the low-pass L[k] and odd ones the high-pass H[k] to
// consecutive floats of output. low points to L[max(0, ceil((first - 3) / 2))]
// and high to H[max(0, ceil((first - 5) / 2))], both stride floats apart;
// only samples of the low and high ranges that subband_child_range gives
// for [first, last] are read. Exception "[4][2005]" for sizes that are not
// those of the two halves of one line or a range outside it.
void inverse_97_line(float* output, int32_t first, int32_t last, const float* low,
                     const float* high, int32_t stride, int32_t nL, int32_t nH);

// Floats of scratch the variant below needs for first .. last.
size_t inverse_97_scratch_size(int32_t first, int32_t last);
void inverse_97_line(float* output, int32_t first, int32_t last, const float* low,
                     const float* high, int32_t stride, int32_t nL, int32_t nH, float* scratch);

// Many lines side by side (sample j of line k at low[j * stride + k], and
// high likewise, as the columns of a band lie), any number of them, all at
// once: the extended signal is laid out row by row in the scratch, each row
// holding one position of every line, and every lifting step runs along
// whole rows. Answers where position
// first of line 0 lies in the scratch; position j of line k follows at
// (j - first) * lines + k. Meant for the columns of a band, whose rows then
// stay whole for the horizontal pass. The results are those of
// inverse_97_line on each line, bit for bit.
size_t inverse_97_columns_scratch_size(int32_t first, int32_t last, int32_t lines);
const float* inverse_97_columns(int32_t first, int32_t last, const float* low, const float* high,
                                int32_t stride, int32_t nL, int32_t nH, int32_t lines,
                                float* scratch);

// Lines lying one after another (sample j of line k at low[k * low_stride
// + j] and high[k * high_stride + j]), such as the rows that the pass above
// leaves, a few at a time: line k is written to output + k *
// output_line_stride. The results are those of inverse_97_line on each
// line, bit for bit.
constexpr int32_t INVERSE97_ROW_GROUP = 4;
size_t inverse_97_rows_scratch_size(int32_t first, int32_t last);
void inverse_97_rows(float* output, ptrdiff_t output_line_stride, int32_t first, int32_t last,
                     const float* low, ptrdiff_t low_stride, const float* high,
                     ptrdiff_t high_stride, int32_t nL, int32_t nH, int32_t lines, float* scratch);

}  // namespace Quillmark

#endif
