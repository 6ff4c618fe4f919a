#include "vg3_subblockDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "vg3_contextTables.h"
#include "vg3_rawBitReader.h"

namespace Quillmark {

namespace {
// A two-cell border round the subblock: neighbour updates need no edge tests.
constexpr uint32_t FLAG_BORDER = 2;
// Largest Qe of context 16 at which the pass looks for runs of refined
// cells: state 3 on, where a run is several decisions long on average.
constexpr uint32_t REFINED_RUN_QE = 0x0AC1;
} // namespace

// Takes context 16's MPS decisions from p on while the room for them lasts
// and the cells are refined ones: each ORs set into its value. Gives the
// first cell not taken. The cell after a row's last one is outside the
// window or in the border, never refined, so the run needs no end test.
// Out of line, the loop has the registers to itself (inside the pass, the
// 32-bit code keeps its pointer on the stack).
__attribute__((noinline)) SubblockDecoder::Cell* SubblockDecoder::refined_run(Cell* p, uint32_t set, uint32_t qe,
                                                                              uint32_t& room) {
    uint32_t left = room;
    do {
        p->value |= set;
        ++p;
        left -= qe;
    } while (left >= qe && (p->flags & FLAG_REFINED));
    room = left;
    return p;
}

SubblockDecoderBase::~SubblockDecoderBase() = default;

SubblockDecoder::SubblockDecoder(const SubblockWindow& w, uint16_t band_count)
    : subband_(w.subband), subblock_(w.subblock), width_(w.width), height_(w.height), band_count_(band_count),
      x0_(w.x0), x1_(w.x1), y0_(w.y0), y1_(w.y1), first_plane_(band_count, 31), last_plane_(band_count, 0),
      flag_stride_(uint32_t(w.width) + 2 * FLAG_BORDER), zero_coding_(zero_coding_table(w.subband)) {
    // Keep the window inside the subblock whatever the caller passed.
    x0_ = std::max(x0_, 0);
    y0_ = std::max(y0_, 0);
    x1_ = std::min(x1_, int32_t(width_) - 1);
    y1_ = std::min(y1_, int32_t(height_) - 1);
    reset_mq_contexts(contexts_);
}

SubblockDecoder::~SubblockDecoder() = default;

VG3Status SubblockDecoder::run(const PassListSet& passes, int32_t* const* band_buffers, int32_t column_step,
                               int32_t row_stride) {
    if (uint64_t(width_) * height_ > VG3_MAX_SUBBLOCK_COEFFICIENTS) return VG3_NOT_SUPPORTED;
    buffers_ = band_buffers;
    column_step_ = column_step;
    row_stride_ = row_stride;
    // The fast path writes every coefficient of the subblock as it stores or
    // clears each band; what a failed decode leaves is cleared.
    if (reference_path_) clear_subblock();
    const VG3Status status = decode(passes);
    if (status != VG3_OK && !reference_path_) clear_subblock();
    buffers_ = nullptr;
    return status;
}

void SubblockDecoder::clear_subblock() {
    for (uint16_t b = 0; b < band_count_; ++b) clear_band(b);
}

// Steps in locals: the stores through int32_t pointers could otherwise be
// taken to change them.
void SubblockDecoder::clear_band(uint16_t b) {
    const ptrdiff_t stride = row_stride_, step = column_step_;
    const uint32_t width = width_, height = height_;
    int32_t* row = buffers_[b];
    for (uint32_t y = 0; y < height; ++y, row += stride) {
        int32_t* c = row;
        for (uint32_t x = 0; x < width; ++x, c += step) *c = 0;
    }
}

VG3Status SubblockDecoder::collect_plane_range(const PassListSet& passes) {
    for (uint16_t b = 0; b < band_count_; ++b) {
        const PassList* list = passes.get(b);
        const uint8_t first = list ? list->first_present() : NO_PLANE;
        if (first == NO_PLANE) continue;
        // Plane 0 would land on the sign bit.
        if (first == 0) return VG3_FORMAT_ERROR;
        first_plane_[b] = first;
        last_plane_[b] = list->last_stored();
    }
    return VG3_OK;
}

void SubblockDecoder::next_plane() {
    ++plane_;
    plane_bit_ >>= 1;
}

void SubblockDecoder::next_band() {
    ++band_;
    plane_ = *std::min_element(first_plane_.begin(), first_plane_.end());
    plane_bit_ = 1u << (31 - plane_);
}

VG3Status SubblockDecoder::decode(const PassListSet& passes) {
    VG3Status status = collect_plane_range(passes);
    if (status != VG3_OK) return status;
    if (band_count_ == 0) return VG3_OK;
    if (uint64_t(width_) * height_ > VG3_MAX_SUBBLOCK_COEFFICIENTS) return VG3_NOT_SUPPORTED;
    band_ = 0;
    plane_ = 0;
    plane_bit_ = 0x80000000u;
    next_plane();
    const bool whole_window = x0_ == 0 && y0_ == 0 && x1_ == int32_t(width_) - 1 && y1_ == int32_t(height_) - 1;
    while (band_ < band_count_) {
        const PassList* list = passes.get(band_);
        const bool coded = list != nullptr && first_plane_[band_] <= last_plane_[band_] && !(x1_ < x0_ || y1_ < y0_);
        if (!coded && !reference_path_ && buffers_ != nullptr) clear_band(band_);
        if (coded) {
            const size_t cell_count = size_t(flag_stride_) * (uint32_t(height_) + 2 * FLAG_BORDER);
            // Charged before the clearing: a band whose planes do little
            // still clears and stores the whole subblock.
            if (work_ != nullptr) {
                const bool fresh = (reference_path_ ? flags_.empty() : cells_.empty()) &&
                                   cell_count >= VG3_WORK_FRESH_FROM;
                status = work_->spend(cell_count / VG3_WORK_BAND_CELLS +
                                      (fresh ? cell_count / VG3_WORK_FRESH_CELLS : 0));
                if (status != VG3_OK) return status;
            }
            try {
                if (reference_path_) {
                    if (flags_.empty())
                        flags_.assign(cell_count, 0);
                    else
                        std::fill(flags_.begin(), flags_.end(), 0u);
                } else {
                    if (cells_.empty())
                        cells_.assign(cell_count, Cell{0, 0});
                    else
                        std::fill(cells_.begin(), cells_.end(), Cell{0, 0});
                    row_significant_.assign(size_t(y1_ - y0_ + 1) + 2, 0u);
                }
            } catch (const std::bad_alloc&) {
                return VG3_OUT_OF_MEMORY;
            }
            reset_mq_contexts(contexts_);
            significant_ = 0;
            status = decode_band_planes(*list);
            if (status != VG3_OK) return status;
            if (!reference_path_ && buffers_ != nullptr) {
                if (!whole_window) clear_band(band_);
                store_band();
            }
        }
        next_band();
    }
    if (reference_path_) finish_coefficients();
    return VG3_OK;
}

VG3Status SubblockDecoder::decode_band_planes(const PassList& passes) {
    const uint8_t first = first_plane_[band_], last = last_plane_[band_];
    while (plane_ < 32) {
        if (first <= plane_ && plane_ <= last) {
            const PlaneRecord* record = passes.get(plane_);
            if (record == nullptr) break;
            VG3Status status = decode_pass(*record);
            if (status == VG3_OK && work_ != nullptr) {
                work_->credit_record(record->length);
                status = work_->spend(pass_work_);
            }
            if (status == VG3_OK && interrupt_ != nullptr &&
                uint32_t(width_) * height_ >= VG3_INTERRUPT_PASS_COEFFICIENTS)
                status = interrupt_->check_interrupt();
            if (status != VG3_OK) return status;
        }
        next_plane();
    }
    return VG3_OK;
}

VG3Status SubblockDecoder::decode_pass(const PlaneRecord& record) {
    if (buffers_ == nullptr || band_ >= band_count_ || (reference_path_ ? flags_.empty() : cells_.empty()))
        return VG3_INVALID_STATE;
    const uint32_t window = uint32_t(x1_ - x0_ + 1) * uint32_t(y1_ - y0_ + 1);
    if (reference_path_) {
        if (record.raw())
            pass<true>(record);
        else
            pass<false>(record);
        pass_work_ = window;
    } else {
        // Skewed decisions (a band's first planes, mostly insignificant) are
        // cheapest with branches that predict well; once half the window is
        // significant the near-even refinement decisions go faster with masks.
        // A skewed context 16 (records that end early) makes the refined
        // cells worth taking in runs.
        const bool refined_runs =
            MQ_STATE_TABLE[contexts_[REFINED_CONTEXT].state].qe <= REFINED_RUN_QE;
        try {
            if (record.raw())
                pass_cells<true, false, false>(record);
            else if (refined_runs)
                pass_cells<false, false, true>(record);
            else if (2 * uint64_t(significant_) >= uint64_t(window))
                pass_cells<false, true, false>(record);
            else
                pass_cells<false, false, false>(record);
        } catch (const std::bad_alloc&) {
            return VG3_OUT_OF_MEMORY;
        }
        pass_work_ = window - run_cells_ + walked_cells_ / VG3_WORK_WALKED_CELLS;
    }
    return VG3_OK;
}

// One visit per coefficient of the window; significance reaches the
// neighbours at once through their flag words, so later coefficients of the
// same pass see it. Raw planes do not tell the diagonal neighbours.
template <bool Raw>
void SubblockDecoder::pass(const PlaneRecord& record) {
    MqDecoder mq;
    RawBitReader bits;
    if (Raw)
        bits.init(record.data, record.length);
    else
        mq.init(record.data, record.length);
    MqContext* const cx = contexts_;
    const uint8_t* const zc = zero_coding_;
    const uint32_t bit = plane_bit_;
    const ptrdiff_t fs = ptrdiff_t(flag_stride_);
    const int32_t step = column_step_;
    int32_t* const band = buffers_[band_];
    uint32_t* const flags = flags_.data();

    for (int32_t y = y0_; y <= y1_; ++y) {
        uint32_t* f = flags + (uint32_t(y) + FLAG_BORDER) * flag_stride_ + uint32_t(x0_) + FLAG_BORDER;
        int32_t* c = band + ptrdiff_t(y) * row_stride_ + ptrdiff_t(x0_) * step;
        for (int32_t x = x0_; x <= x1_; ++x, ++f, c += step) {
            const uint32_t flag = *f;
            if (flag & FLAG_SIGNIFICANT) {
                const uint32_t d = Raw ? bits.bit()
                                       : mq.decode(cx[(flag & FLAG_REFINED) ? REFINED_CONTEXT
                                                                            : REFINEMENT_TABLE[flag & NEIGHBOUR_MASK]]);
                *f = flag | FLAG_REFINED;
                if (d) *c = int32_t(uint32_t(*c) | bit);
                continue;
            }
            const uint32_t d = Raw ? bits.bit() : mq.decode(cx[zc[flag & NEIGHBOUR_MASK]]);
            if (!d) continue;
            const uint8_t sc = SIGN_TABLE[(flag >> SIGN_INDEX_SHIFT) & 0xFFu];
            const uint32_t negative = (Raw ? bits.bit() : mq.decode(cx[sc & 0x7F])) ^ (uint32_t(sc) >> 7);
            *c = int32_t(uint32_t(*c) | bit | (negative << 31));
            *f = flag | FLAG_SIGNIFICANT;
            f[-1] |= FLAG_E_SIG;
            f[1] |= FLAG_W_SIG;
            f[-fs] |= FLAG_S_SIG;
            f[fs] |= FLAG_N_SIG;
            if (!Raw) {
                f[-fs - 1] |= FLAG_SE_SIG;
                f[-fs + 1] |= FLAG_SW_SIG;
                f[fs - 1] |= FLAG_NE_SIG;
                f[fs + 1] |= FLAG_NW_SIG;
            }
            if (!negative) {
                f[-1] |= FLAG_E_POS;
                f[1] |= FLAG_W_POS;
                f[-fs] |= FLAG_S_POS;
                f[fs] |= FLAG_N_POS;
            }
        }
    }
}

// The same pass over cells: the flag word and the magnitude of a
// coefficient sit together and the neighbours are at fixed distances, so
// the loop carries one pointer besides the decoder's registers. The
// contexts are copied to the stack for the pass.
template <bool Raw, bool Masked, bool RefinedRuns>
void SubblockDecoder::pass_cells(const PlaneRecord& record) {
    const uint32_t run = uint32_t(x1_ - x0_ + 1);
    MqPaddedDecoder mq;
    RawBitReader bits;
    if (Raw)
        bits.init(record.data, record.length);
    else if (!mq.init(record.data, record.length, mq_copy_, 2 * run))  // a row: two decisions per cell at most
        throw std::bad_alloc();
    uint32_t cx[MQ_CONTEXT_COUNT];
    for (int i = 0; i < MQ_CONTEXT_COUNT; ++i) cx[i] = fold_mq_context(contexts_[i]);
    // The tables the loop reads, in its own frame: position-independent
    // 32-bit code would otherwise hold a register for the global tables.
    uint32_t states[MQ_FOLDED_STATE_COUNT];
    uint8_t zc[256], sign[256];
    if (!Raw) std::memcpy(states, MQ_PACKED_STATES.rows, sizeof states);
    std::memcpy(zc, zero_coding_, sizeof zc);
    std::memcpy(sign, SIGN_TABLE.data(), sizeof sign);
    uint32_t became_significant = 0;
    uint32_t run_cells = 0;  // may wrap while runs take no cell; the window's count minus it cannot
    uint32_t walked_cells = 0;  // each cell at most twice a pass: no wrap
    const uint32_t bit = plane_bit_;
    const ptrdiff_t cs = ptrdiff_t(flag_stride_);
    Cell* row = cells_.data() + (uint32_t(y0_) + FLAG_BORDER) * flag_stride_ + uint32_t(x0_) + FLAG_BORDER;
    uint32_t* row_significant = row_significant_.data() + 1;
    for (int32_t y = y0_; y <= y1_; ++y, row += cs, ++row_significant) {
        if (!Raw) mq.keep_in_bounds();
        Cell* const end = row + run;
        const uint32_t row_start_significant = became_significant;
        // Cells from the current one up to zero_end have flag 0, once the
        // current one has: a new significant cell changes no flag of its
        // row beyond the next cell. A row with no significant cell in
        // itself or beside it starts as one such run.
        Cell* zero_end =
            !Raw && (row_significant[-1] | row_significant[0] | row_significant[1]) == 0 ? end : row;
        for (Cell* p = row; p != end; ++p) {
            const uint32_t flag = p->flags;
            if (!Raw && flag == 0 && (cx[0] & 1u) == 0) {
                // Context 0 with MPS 0: its MPS decisions change nothing,
                // so the ones that need no renormalisation are taken at once.
                if (p >= zero_end) {
                    zero_end = p + 1;
                    while (zero_end != end && zero_end->flags == 0) ++zero_end;
                    walked_cells += uint32_t(zero_end - p);
                }
                const uint32_t taken = mq.skip_mps(states[cx[0]] & 0xFFFFu, uint32_t(zero_end - p));
                p += taken;
                run_cells += taken - 1;
                if (p == zero_end) {
                    --p;
                    continue;
                }
                // This cell's decision renormalises or is an LPS.
            }
            if (flag & FLAG_SIGNIFICANT) {
                if (RefinedRuns && (flag & FLAG_REFINED)) {
                    // Context 16's MPS decisions set the plane bit in all of
                    // them or in none, and change no flag.
                    const uint32_t qe = states[cx[REFINED_CONTEXT]] & 0xFFFFu;
                    const uint32_t room = mq.mps_room();
                    if (room >= qe) {
                        uint32_t left = room;
                        Cell* const last = refined_run(p, bit & (0u - (cx[REFINED_CONTEXT] & 1u)), qe, left) - 1;
                        run_cells += uint32_t(last - p);
                        walked_cells += uint32_t(last - p);
                        p = last;
                        mq.take_mps(room - left);
                        continue;
                    }
                }
                // 16 after the first refinement, else 14 or 15 by the neighbours.
                const uint32_t ctx =
                    (flag & FLAG_REFINED) ? REFINED_CONTEXT : 14u + ((flag & NEIGHBOUR_MASK) != 0 ? 1u : 0u);
                const uint32_t d = Raw ? bits.bit() : mq.decode<true>(cx[ctx], states);
                p->flags = flag | FLAG_REFINED;
                p->value |= bit & (0u - d);
                continue;
            }
            const uint32_t d = Raw ? bits.bit() : mq.decode<Masked>(cx[zc[flag & NEIGHBOUR_MASK]], states);
            if (!d) continue;
            const uint8_t sc = sign[(flag >> SIGN_INDEX_SHIFT) & 0xFFu];
            const uint32_t negative = (Raw ? bits.bit() : mq.decode<true>(cx[sc & 0x7F], states)) ^ (uint32_t(sc) >> 7);
            p->value |= bit | (negative << 31);
            p->flags = flag | FLAG_SIGNIFICANT;
            ++became_significant;
            const uint32_t pos = negative ? 0u : ~0u;
            p[-1].flags |= FLAG_E_SIG | (FLAG_E_POS & pos);
            p[1].flags |= FLAG_W_SIG | (FLAG_W_POS & pos);
            p[-cs].flags |= FLAG_S_SIG | (FLAG_S_POS & pos);
            p[cs].flags |= FLAG_N_SIG | (FLAG_N_POS & pos);
            if (!Raw) {
                p[-cs - 1].flags |= FLAG_SE_SIG;
                p[-cs + 1].flags |= FLAG_SW_SIG;
                p[cs - 1].flags |= FLAG_NE_SIG;
                p[cs + 1].flags |= FLAG_NW_SIG;
            }
        }
        row_significant[0] += became_significant - row_start_significant;
    }
    significant_ += became_significant;
    run_cells_ = run_cells;
    walked_cells_ = walked_cells;
    if (!Raw)
        for (int i = 0; i < MQ_CONTEXT_COUNT; ++i) contexts_[i] = unfold_mq_context(cx[i]);
}

// The band's window into its buffer, finished as finish_coefficients does:
// two's complement, and the mid-point of the cut planes.
void SubblockDecoder::store_band() {
    int32_t* const band = buffers_[band_];
    const uint8_t last = last_plane_[band_];
    const bool cut = last != 31;
    const int32_t h = cut ? int32_t(1u << (30 - last)) : 0;
    const ptrdiff_t stride = row_stride_, step = column_step_;
    const int32_t x0 = x0_, x1 = x1_, y1 = y1_;
    const uint32_t width = width_;
    for (int32_t y = y0_; y <= y1; ++y) {
        const Cell* p = cells_.data() + (uint32_t(y) + FLAG_BORDER) * flag_stride_ + uint32_t(x0) + FLAG_BORDER;
        int32_t* c = band + ptrdiff_t(y) * stride + ptrdiff_t(x0) * step;
        if (!cut) {
            for (int32_t x = x0; x <= x1; ++x, ++p, c += step) {
                const uint32_t negative = 0u - (p->value >> 31);
                *c = int32_t(((p->value & 0x7FFFFFFFu) ^ negative) + (negative & 1u));
            }
            continue;
        }
        for (int32_t x = x0; x <= x1; ++x, ++p, c += step) {
            const uint32_t v = p->value;
            int32_t s = (v & 0x80000000u) ? -int32_t(v & 0x7FFFFFFFu) : int32_t(v);
            if (s != 0) {
                const int32_t offset = ((uint32_t(y) * width + uint32_t(x)) & 1u) ? h : h - 1;
                s = s > 0 ? s + offset : s - offset;
            }
            *c = s;
        }
    }
}

void SubblockDecoder::finish_coefficients() {
    if (buffers_ == nullptr || x1_ < x0_ || y1_ < y0_) return;
    for (uint16_t b = 0; b < band_count_; ++b) {
        const bool cut = first_plane_[b] <= last_plane_[b] && last_plane_[b] != 31;
        const int32_t h = cut ? int32_t(1u << (30 - last_plane_[b])) : 0;
        for (int32_t y = y0_; y <= y1_; ++y) {
            int32_t* c = buffers_[b] + ptrdiff_t(y) * row_stride_ + ptrdiff_t(x0_) * column_step_;
            for (int32_t x = x0_; x <= x1_; ++x, c += column_step_) {
                uint32_t v = uint32_t(*c);
                if (v == 0) continue;
                int32_t s = (v & 0x80000000u) ? -int32_t(v & 0x7FFFFFFFu) : int32_t(v);
                if (cut && s != 0) {
                    // Odd and even positions take the two halves of the cut interval.
                    const int32_t offset = ((uint32_t(y) * width_ + uint32_t(x)) & 1u) ? h : h - 1;
                    s = s > 0 ? s + offset : s - offset;
                }
                *c = s;
            }
        }
    }
}

} // namespace Quillmark
