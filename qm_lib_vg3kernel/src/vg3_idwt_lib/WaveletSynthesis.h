// Inverse reversible 5/3 transform of a tile window: pulls subband rows from
// a SubbandRowSource and hands out the window's rows of the image at the
// coded level, band by band, top down, holding only per-level lines.
#ifndef WAVELET_SYNTHESIS_H
#define WAVELET_SYNTHESIS_H

#include <cstdint>
#include <memory>
#include <vector>

#include "SubbandRowSource.h"
#include "WaveletLevel.h"
#include "vg3_memoryBudget.h"
#include "vg3_status.h"
#include "vg3_types.h"

namespace Quillmark {

// Level sizes stay clear of the signed 32-bit positions with their margins.
constexpr uint32_t WAVELET_MAX_SIZE = 0x7FFFFF00u;
// Subband indices (4 * levels + 1) stay within 8 bits.
constexpr uint8_t WAVELET_MAX_LEVELS = 63;

class WaveletSynthesis {
public:
    // levels: levels to synthesise (0 serves the coarsest coded level);
    // height, width: the image at the coded level; window: columns and rows
    // of that level to produce. ok is false when the arguments are refused;
    // construction_status() then tells why. The lines of every level count
    // against the budget (when given) before any is allocated.
    WaveletSynthesis(uint8_t levels, uint32_t height, uint32_t width, uint16_t band_count,
                     const VG3Rect& window, int8_t coded_level, int32_t synthesis_mode,
                     bool floor_flag, bool& ok, MemoryBudget* budget = nullptr);
    virtual ~WaveletSynthesis();

    VG3Status construction_status() const { return status_; }

    // Writes columns x0 .. x1 of rows y0 .. y1 of every band; row r of band b
    // goes to buffers[b] + (r - y0) * row_stride. Rows come in increasing
    // order across calls.
    VG3Status produce_rows(int32_t y0, int32_t y1, int32_t** buffers, int32_t row_stride,
                           SubbandRowSource& source);

    uint8_t level_count() const { return levels_count_; }
    const WaveletLevel* level(uint8_t index) const { return levels_[index].get(); }

    WaveletSynthesis(const WaveletSynthesis&) = delete;
    WaveletSynthesis& operator=(const WaveletSynthesis&) = delete;

private:
    void compute_level_windows();
    VG3Status add_extra_band_rows(int32_t r, int32_t** out);

    uint8_t levels_count_;
    int8_t coded_level_;
    uint16_t band_count_;
    int32_t synthesis_mode_;
    bool floor_;
    uint32_t height_;
    uint32_t width_;
    VG3Rect window_;
    VG3Status status_;
    // Index 0 is the finest level, the one producing the output.
    std::vector<std::unique_ptr<WaveletLevel>> levels_;
    std::vector<int32_t*> rows_;
    std::vector<int32_t*> out_;
    SubbandRowSource* source_;
    // The lines of every level.
    MemoryHold reserved_;
};

}  // namespace Quillmark

#endif
