// The pass work a decode may do, in proportion to the plane data it reads.
// A record that ends early reads as if followed by 1-bits, so a file of a
// few kilobytes can make every coefficient of many large subblocks
// significant and refine it on every plane: minutes of work that real data
// would need megabytes to ask for. Real data needs far fewer cell visits per
// coded byte than the credit below; the allowance covers small files.
#ifndef VG3_WORK_BUDGET_H
#define VG3_WORK_BUDGET_H

#include <cstddef>
#include <cstdint>

#include "vg3_status.h"

namespace Quillmark {

// Cell visits of the coding passes any scene may make.
inline constexpr uint64_t VG3_WORK_ALLOWANCE = uint64_t(1) << 28;
// And this many more for every byte of every plane record decoded; coded
// images need some 7 a byte, and no subblock of them more than about 50.
inline constexpr uint64_t VG3_WORK_PER_RECORD_BYTE = uint64_t(1) << 10;
// A run counts as one visit, but the cells it walks one by one (refined
// cells, flag words looked through for the end of a zero run) cost some
// 0.2-1 ns each: so many of them count as one visit more.
inline constexpr uint32_t VG3_WORK_WALKED_CELLS = 16;

// Each coded band clears and at the end stores every cell of its subblock,
// some 2 ns a cell whatever the passes do: so many of them are one visit.
inline constexpr uint32_t VG3_WORK_BAND_CELLS = 8;
// A subblock of this many cells or more takes fresh pages for them, faulted
// in one by one (some 6 ns a cell more for its first coded band): so many
// of them are one visit more. Smaller ones reuse the allocator's memory.
inline constexpr uint32_t VG3_WORK_FRESH_CELLS = 2;
inline constexpr size_t VG3_WORK_FRESH_FROM = size_t(1) << 14;

// Per scene: whoever owns the decode's budget begins it afresh with each
// scene, so a hostile file costs seconds a scene, and a viewer that asks for
// many scenes of a sparse image is not refused after a few of them.
class VG3WorkBudget {
public:
    explicit VG3WorkBudget(uint64_t allowance = VG3_WORK_ALLOWANCE) : allowance_(allowance) {}

    void begin_scene() {
        spent_ = 0;
        credit_ = 0;
    }
    void credit_record(uint32_t bytes) { credit_ += uint64_t(bytes) * VG3_WORK_PER_RECORD_BYTE; }
    // Counts the visits, done in any case; past allowance and credit answers
    // VG3_NOT_SUPPORTED.
    VG3Status spend(uint64_t visits) {
        spent_ += visits;
        return spent_ > credit_ && spent_ - credit_ > allowance_ ? VG3_NOT_SUPPORTED : VG3_OK;
    }

    // Tests lower it.
    void set_allowance(uint64_t allowance) { allowance_ = allowance; }
    uint64_t allowance() const { return allowance_; }
    uint64_t spent() const { return spent_; }
    uint64_t credit() const { return credit_; }

private:
    uint64_t allowance_;
    uint64_t spent_ = 0;
    uint64_t credit_ = 0;
};

}  // namespace Quillmark

#endif
