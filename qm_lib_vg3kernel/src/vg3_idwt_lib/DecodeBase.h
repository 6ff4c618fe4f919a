// Source of a tile's subband coefficients for the inverse transform: serves
// rows of every band, decoding on demand the subblocks a request touches,
// through the subband block cache.
#ifndef DECODE_BASE_H
#define DECODE_BASE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "SubbandBlockCache.h"
#include "SubbandRowSource.h"
#include "qm_memoryBudget.h"
#include "vg3_delegates.h"
#include "vg3_status.h"

namespace Quillmark {

class PassListSet;
class PlaneStoreClient;
class SubblockDecoder;
class VG3ImageInfoRecord;
class VG3WorkBudget;

// Copies rows x columns coefficients into a destination that starts at
// (y * row_stride + x * column_step).
void copy_block(const int32_t* source, uint32_t columns, uint32_t rows, uint32_t source_row_length,
                int32_t* destination, int32_t row_stride, int32_t column_step, int32_t x,
                int32_t y);

class DecodeBase : public SubbandRowSource {
public:
    DecodeBase(const VG3ImageInfoRecord& record, PlaneStoreClient* client,
               ProgressDelegate* progress, InterruptDelegate* interrupt);
    ~DecodeBase() override;

    void set_progress_delegate(ProgressDelegate* delegate) { progress_ = delegate; }
    void set_interrupt_delegate(InterruptDelegate* delegate) { interrupt_ = delegate; }
    // The decode's budget: the block cache and the temporary of a partly
    // covered subblock count against it. Set before the first request.
    void set_memory_budget(MemoryBudget* budget) {
        budget_ = budget;
        scratch_held_.set_budget(budget);
    }
    // The pass work of the decode's subblocks (null: not bounded). Set
    // before the first request.
    void set_work_budget(VG3WorkBudget* work) { work_ = work; }

    VG3Status get_subband_rows(int32_t** rows, uint8_t subband, int32_t row, int32_t x0,
                               int32_t x1) override;

    // Decodes every subblock the rectangle touches; buffers' element (0, 0)
    // is the rectangle's (x0, y0).
    VG3Status decode_region(uint8_t subband, int32_t* const* buffers, int32_t row_stride,
                            const CoefficientRect& rect, int32_t column_step);
    VG3Status decode_subblock(uint8_t subband, uint32_t index, int32_t* const* buffers,
                              const CoefficientRect& rect, int32_t column_step,
                              int32_t row_stride, SubblockDecoder& decoder);

    const VG3ImageInfoRecord& record() const { return record_; }
    uint16_t band_count() const { return band_count_; }
    // Null before the first request.
    const SubbandBlockCache* cache() const { return cache_.get(); }
    ProgressDelegate* progress_delegate() const { return progress_; }
    InterruptDelegate* interrupt_delegate() const { return interrupt_; }

    DecodeBase(const DecodeBase&) = delete;
    DecodeBase& operator=(const DecodeBase&) = delete;

protected:
    // Fills the pass lists of one subblock, by default from the plane store
    // client's records.
    virtual VG3Status collect_passes(uint8_t subband, uint32_t subblock, PassListSet& passes);

private:
    std::unique_ptr<SubbandBlockCache> cache_;
    const VG3ImageInfoRecord& record_;
    uint16_t band_count_;
    ProgressDelegate* progress_;
    InterruptDelegate* interrupt_;
    PlaneStoreClient* client_;
    std::unique_ptr<PassListSet> passes_;
    std::vector<int32_t> scratch_;
    MemoryBudget* budget_ = nullptr;
    MemoryHold scratch_held_;
    VG3WorkBudget* work_ = nullptr;
    std::vector<int32_t*> scratch_bands_;
    std::vector<int32_t*> band_pointers_;
};

}  // namespace Quillmark

#endif
