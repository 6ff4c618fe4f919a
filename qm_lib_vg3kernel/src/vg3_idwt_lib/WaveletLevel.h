// One level of the inverse reversible 5/3 transform, pulled row by row.
// The level turns the four subbands of its group (4i-3 .. 4i) and the output
// rows of the next coarser level into its own output rows, keeping only the
// few lines that the lifting needs.
#ifndef WAVELET_LEVEL_H
#define WAVELET_LEVEL_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "SubbandRowSource.h"
#include "vg3_status.h"

namespace Quillmark {

// Coefficient sums wrap instead of overflowing: hostile files may carry any
// 32-bit value, and real images stay far below the wrap.
inline int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrap_sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// sum / 4 and sum / 2 rounded to nearest, ties to even (the update and the
// prediction step of the codec's lifting).
inline int32_t lift_round_quarter(int32_t sum) {
    const int32_t q = sum >> 2;
    return q + (((sum & 3) + (q & 1)) > 2 ? 1 : 0);
}
inline int32_t lift_round_half(int32_t sum) {
    const int32_t q = sum >> 1;
    return q + (sum & 1 & q);
}
// The floored steps of the classic reversible filter.
inline int32_t lift_floor_quarter(int32_t sum) { return wrap_add(sum, 2) >> 2; }
inline int32_t lift_floor_half(int32_t sum) { return sum >> 1; }

// Whole-sample symmetric extension: position p of a line of n >= 2 samples.
int32_t mirror_position(int32_t p, int32_t n);

// Horizontal lifting (rounded steps) of a line of n + 1 samples, n even,
// high samples at even indices: odd indices get the update step from the
// unlifted line, even indices 2 .. n - 2 the prediction from the updated
// ones; indices 0 and n are copied. in and out may be the same line.
// lift_row is the fast path, lift_row_plain the plain one; both give the
// same line.
void lift_row(const int32_t* in, int32_t* out, int32_t n);
void lift_row_plain(const int32_t* in, int32_t* out, int32_t n);

// Fills count line samples from the rows of a low-x and a high-x subband,
// the first sample odd (a high one) when odd_first: low[k] (plus
// residual[k] when given) goes to the even positions, high[k] to the odd
// ones. A missing row reads as zeros. weave is the fast path of weave_plain.
void weave(int32_t* dst, int32_t count, bool odd_first, const int32_t* low,
           const int32_t* residual, const int32_t* high);
void weave_plain(int32_t* dst, int32_t count, bool odd_first, const int32_t* low,
                 const int32_t* residual, const int32_t* high);

// Largest line allocation of one synthesis, in bytes: keeps a hostile
// window width times band count from asking for unbounded memory.
constexpr uint64_t WAVELET_MAX_LINE_BYTES = 512ull * 1024 * 1024;

class WaveletLevel {
public:
    // group: the level's subbands are 4 * group - 3 .. 4 * group (1 is the
    // coarsest, whose low-low input is subband 0). width, height: size of the
    // level's output; x0 .. x1: output columns needed; first_row: the first
    // output row that will be asked for.
    WaveletLevel(uint16_t band_count, uint8_t group, uint32_t width, uint32_t height, int32_t x0,
                 int32_t x1, int32_t first_row, bool floor_flag);
    virtual ~WaveletLevel();

    // Allocates and zeroes the lines; VG3_OUT_OF_MEMORY beyond the limit.
    VG3Status allocate();
    // What allocate takes.
    uint64_t line_bytes() const { return uint64_t(band_count_) * LINES * len_ * sizeof(int32_t); }

    void set_coarser(WaveletLevel* coarser) { coarser_ = coarser; }

    // Low-x columns this level reads: the output window of the coarser level.
    int32_t low_x0() const { return low_x0_; }
    int32_t low_x1() const { return low_x1_; }
    // First low-band row this level reads: the coarser level's first row.
    int32_t first_low_row() const { return first_row_ >> 1; }
    int32_t x0() const { return x0_; }
    int32_t x1() const { return x1_; }
    // Working positions g .. f, margins included.
    int32_t start() const { return g_; }
    int32_t end() const { return f_; }

    // Finishes output row r (rows are asked in increasing order) and points
    // out[b] at column x0 of it for every band. The pointers stay valid until
    // the next call.
    VG3Status get_row(int32_t r, SubbandRowSource& source, int32_t** out);

private:
    enum Line { LOW, HIGH_PREV, HIGH_CUR, EVEN_PREV, EVEN_CUR, OUT_EVEN, OUT_ODD, LINES };

    // The previous and current even and high lines trade places by index
    // after each step, not by copying.
    int32_t* line(uint16_t band, int line_id) {
        return &lines_[(static_cast<size_t>(band) * LINES + slot_[line_id]) * len_];
    }
    VG3Status step(SubbandRowSource& source);
    void flush_last_odd();
    VG3Status load_low_row(int32_t m, SubbandRowSource& source);
    VG3Status load_high_row(int32_t m, int line_id, SubbandRowSource& source);
    void extend_symmetric(int32_t* line);
    void lift_horizontal(int32_t* line);
    void finish_row(int32_t* src, int32_t* out);
    void weave_rows(int line_id, int32_t* const* low, int32_t* const* residual, int32_t* const* high);

    uint16_t band_count_;
    uint8_t group_;
    int32_t width_;
    int32_t height_;
    int32_t low_height_;
    int32_t high_height_;
    int32_t x0_, x1_;
    int32_t g_, f_;    // working positions (margins included)
    int32_t pa_, pb_;  // g .. f clipped to the level
    int32_t low_x0_, low_x1_, high_x0_, high_x1_;
    int32_t first_row_;
    bool floor_;
    size_t len_;
    std::vector<int32_t> lines_;
    std::vector<int32_t*> rows_;
    std::vector<int32_t*> residual_rows_;
    std::vector<int32_t*> high_rows_;
    int slot_[LINES];
    WaveletLevel* coarser_;
    int32_t last_step_;
    bool flushed_;
};

}  // namespace Quillmark

#endif
