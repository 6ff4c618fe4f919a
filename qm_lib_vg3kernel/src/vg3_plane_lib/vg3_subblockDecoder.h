#ifndef VG3_SUBBLOCKDECODER_H
#define VG3_SUBBLOCKDECODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vg3_mqDecoder.h"
#include "vg3_passList.h"
#include "vg3_status.h"
#include "vg3_delegates.h"
#include "vg3_subblockGeometry.h"
#include "vg3_workBudget.h"

namespace Quillmark {

// Flag words are allocated per subblock; a subblock larger than this is
// refused before anything is allocated (2048 x 2048 coefficients).
inline constexpr uint32_t VG3_MAX_SUBBLOCK_COEFFICIENTS = 1u << 22;
// Subblocks this large ask the interrupt delegate after every coded pass: a
// whole subblock of many planes can take seconds.
inline constexpr uint32_t VG3_INTERRUPT_PASS_COEFFICIENTS = 1u << 16;

class SubblockDecoderBase {
public:
    virtual ~SubblockDecoderBase();
    virtual void next_band() = 0;
    virtual VG3Status decode(const PassListSet& passes) = 0;
    virtual VG3Status decode_band_planes(const PassList& passes) = 0;
    virtual VG3Status decode_pass(const PlaneRecord& record) = 0;
};

// Turns the plane records of one subblock into the coefficients of every
// band. Built per subblock, run once.
class SubblockDecoder : public SubblockDecoderBase {
public:
    SubblockDecoder(const SubblockWindow& window, uint16_t band_count);
    ~SubblockDecoder() override;

    // Zeroes the subblock in every band buffer, decodes into them (band i
    // from component i) and forgets the buffers. column_step and row_stride
    // count coefficients.
    VG3Status run(const PassListSet& passes, int32_t* const* band_buffers, int32_t column_step,
                  int32_t row_stride);

    void next_band() override;
    VG3Status decode(const PassListSet& passes) override;
    VG3Status decode_band_planes(const PassList& passes) override;
    VG3Status decode_pass(const PlaneRecord& record) override;
    // Sign-magnitude to two's complement, then the mid-point offset of bands
    // whose lower planes were cut.
    void finish_coefficients();

    // The plain path: flag words and coefficients in separate arrays, the
    // coefficients straight in the band buffers. Kept to check the fast
    // path against.
    void set_reference_path(bool on) { reference_path_ = on; }
    // Asked after every coded pass of a large subblock; a non-zero answer
    // ends the decode with that status.
    void set_interrupt_delegate(InterruptDelegate* delegate) { interrupt_ = delegate; }
    // Each decoded record credits its bytes and each pass spends its work;
    // a refusal ends the decode with that status. Without one, no limit.
    void set_work_budget(VG3WorkBudget* budget) { work_ = budget; }
    // The cell visits of the last pass: the window's cells, but a run taken
    // at once counts as one, and the cells a run walks one by one (its
    // refined cells, the flag words it looks through for its end) count
    // at VG3_WORK_WALKED_CELLS a visit.
    uint32_t pass_work() const { return pass_work_; }

    uint8_t first_plane(uint16_t band) const { return first_plane_[band]; }
    uint8_t last_plane(uint16_t band) const { return last_plane_[band]; }

private:
    VG3Status collect_plane_range(const PassListSet& passes);
    void next_plane();
    void clear_subblock();
    void clear_band(uint16_t band);
    template <bool Raw>
    void pass(const PlaneRecord& record);
    template <bool Raw, bool Masked, bool RefinedRuns>
    void pass_cells(const PlaneRecord& record);
    void store_band();

    uint8_t subband_;
    uint32_t subblock_;
    uint16_t width_;
    uint16_t height_;
    uint16_t band_count_;
    int32_t x0_, x1_, y0_, y1_;

    std::vector<uint8_t> first_plane_;
    std::vector<uint8_t> last_plane_;

    int32_t* const* buffers_ = nullptr;
    int32_t column_step_ = 1;
    int32_t row_stride_ = 0;
    InterruptDelegate* interrupt_ = nullptr;
    VG3WorkBudget* work_ = nullptr;
    uint32_t pass_work_ = 0;
    // Cells pass_cells took in runs, less one per run.
    uint32_t run_cells_ = 0;
    // Cells its runs walked one by one.
    uint32_t walked_cells_ = 0;

    uint16_t band_ = 0;
    uint8_t plane_ = 0;
    uint32_t plane_bit_ = 0x80000000u;

    // One bordered flag array serves the bands in turn: a band's flags are
    // dead once its planes are decoded.
    std::vector<uint32_t> flags_;
    uint32_t flag_stride_;
    // Fast path: flag word and magnitude side by side, so one pointer walks
    // both; the band's coefficients go to its buffer once all planes are in.
    struct Cell {
        uint32_t flags;
        uint32_t value;
    };
    std::vector<Cell> cells_;
    static Cell* refined_run(Cell* p, uint32_t set, uint32_t qe, uint32_t& room);
    // The record being decoded, padded with its end fill (fast path).
    std::vector<uint8_t> mq_copy_;
    bool reference_path_ = false;
    uint32_t significant_ = 0;  // coefficients of the band's window significant so far (fast path)
    // Per row of the window, its significant coefficients so far, with a 0
    // before the first row and after the last (fast path): a row without
    // any in itself or beside it has no flag set.
    std::vector<uint32_t> row_significant_;
    const uint8_t* zero_coding_;
    MqContext contexts_[MQ_CONTEXT_COUNT];
};

} // namespace Quillmark

#endif
