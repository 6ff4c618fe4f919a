// Keeps one decoded block row (subblock-size rows) per subband, so requests
// that move row by row down a subband decode each subblock once. Subband 0
// gets the tile's DC level shift and colour transform here, before the
// inverse wavelet transform sees it.
#ifndef SUBBAND_BLOCK_CACHE_H
#define SUBBAND_BLOCK_CACHE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "VG3ColorTransform.h"
#include "vg3_memoryBudget.h"
#include "vg3_status.h"

namespace Quillmark {

class DecodeBase;
class VG3ImageInfoRecord;

// Largest block of one subband, in bytes (rows x columns x bands x 4).
constexpr uint64_t VG3_MAX_SUBBAND_BLOCK_BYTES = 256ull * 1024 * 1024;

// Rectangles inside the decoding engine hold x0, x1, y0, y1 in this order.
struct CoefficientRect {
    int32_t x0;
    int32_t x1;
    int32_t y0;
    int32_t y1;
};

struct SubbandBlock {
    explicit SubbandBlock(MemoryBudget* budget) : held(budget) {}

    CoefficientRect rect;
    // Rows x columns x bands coefficients; band b at b * rows * columns.
    std::vector<int32_t> data;
    std::vector<int32_t*> bands;
    // A failed decode leaves the block to be decoded again.
    bool valid = false;
    // The bytes of data, counted against the cache's budget.
    MemoryHold held;
};

class SubbandBlockCache {
public:
    // The blocks count against the budget (when given) before they are
    // allocated, and leave it when they go.
    explicit SubbandBlockCache(const VG3ImageInfoRecord& record, MemoryBudget* budget = nullptr);
    virtual ~SubbandBlockCache();

    // Points rows[b] at column x0 of the row of every band, decoding the
    // block row that holds it when it is not cached.
    VG3Status get_rows(DecodeBase& base, int32_t** rows, uint8_t subband, int32_t row, int32_t x0,
                       int32_t x1);

    const VG3ColorTransform& color_transform() const { return *color_; }
    // Block decodes so far, for callers that watch the cache work.
    uint32_t decode_count() const { return decode_count_; }

    SubbandBlockCache(const SubbandBlockCache&) = delete;
    SubbandBlockCache& operator=(const SubbandBlockCache&) = delete;

private:
    VG3Status get_block(DecodeBase& base, uint8_t subband, int32_t row, int32_t x0, int32_t x1,
                        SubbandBlock*& block);
    VG3Status decode_block(DecodeBase& base, uint8_t subband, SubbandBlock& block);

    const VG3ImageInfoRecord& record_;
    std::unique_ptr<VG3ColorTransform> color_;
    uint16_t subblock_size_;
    uint16_t band_count_;
    uint8_t subband_count_;
    std::vector<std::unique_ptr<SubbandBlock>> blocks_;
    uint32_t decode_count_;
    MemoryBudget* budget_;
};

}  // namespace Quillmark

#endif
