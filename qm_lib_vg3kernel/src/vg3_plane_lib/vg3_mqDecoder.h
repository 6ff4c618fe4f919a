#ifndef VG3_MQDECODER_H
#define VG3_MQDECODER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace Quillmark {

// One row of the 47-state probability estimation table.
struct MqState {
    uint16_t qe;
    uint8_t next_lps;
    uint8_t next_mps;
    uint8_t switch_mps;
};

inline constexpr int MQ_STATE_COUNT = 47;

inline constexpr MqState MQ_STATE_TABLE[MQ_STATE_COUNT] = {
    {0x5601, 1, 1, 1},   {0x3401, 6, 2, 0},   {0x1801, 9, 3, 0},
    {0x0AC1, 12, 4, 0},  {0x0521, 29, 5, 0},  {0x0221, 33, 38, 0},
    {0x5601, 6, 7, 1},   {0x5401, 14, 8, 0},  {0x4801, 14, 9, 0},
    {0x3801, 14, 10, 0}, {0x3001, 17, 11, 0}, {0x2401, 18, 12, 0},
    {0x1C01, 20, 13, 0}, {0x1601, 21, 29, 0}, {0x5601, 14, 15, 1},
    {0x5401, 14, 16, 0}, {0x5101, 15, 17, 0}, {0x4801, 16, 18, 0},
    {0x3801, 17, 19, 0}, {0x3401, 18, 20, 0}, {0x3001, 19, 21, 0},
    {0x2801, 19, 22, 0}, {0x2401, 20, 23, 0}, {0x2201, 21, 24, 0},
    {0x1C01, 22, 25, 0}, {0x1801, 23, 26, 0}, {0x1601, 24, 27, 0},
    {0x1401, 25, 28, 0}, {0x1201, 26, 29, 0}, {0x1101, 27, 30, 0},
    {0x0AC1, 28, 31, 0}, {0x09C1, 29, 32, 0}, {0x08A1, 30, 33, 0},
    {0x0521, 31, 34, 0}, {0x0441, 32, 35, 0}, {0x02A1, 33, 36, 0},
    {0x0221, 34, 37, 0}, {0x0141, 35, 38, 0}, {0x0111, 36, 39, 0},
    {0x0085, 37, 40, 0}, {0x0049, 38, 41, 0}, {0x0025, 39, 42, 0},
    {0x0015, 40, 43, 0}, {0x0009, 41, 44, 0}, {0x0005, 42, 45, 0},
    {0x0001, 43, 45, 0}, {0x5601, 46, 46, 0},
};

// Adaptive state of one decision context.
struct MqContext {
    uint8_t state;
    uint8_t mps;
};

inline constexpr int MQ_CONTEXT_COUNT = 17;

// Contexts as every band of a subblock starts them: the uniform-looking
// context 0 begins further along the table.
inline void reset_mq_contexts(MqContext* contexts) {
    contexts[0].state = 4;
    contexts[0].mps = 0;
    for (int i = 1; i < MQ_CONTEXT_COUNT; ++i) {
        contexts[i].state = 0;
        contexts[i].mps = 0;
    }
}

// Binary arithmetic decoder over one plane record. Everything is inline so
// that a decoder declared inside a pass lives in registers. A byte after 0xFF
// is always a stuffed byte (a segment has no markers inside); past the end
// the source feeds 0xFF, or 0x7F after 0xFF, so the code register sees
// 1-bits without reading beyond the record.
class MqDecoder {
public:
    MqDecoder() = default;

    inline void init(const uint8_t* data, uint32_t length) {
        ptr_ = data;
        end_ = data + length;
        // An empty record has no previous byte: start the fill with 0xFF.
        b_ = ptr_ < end_ ? *ptr_++ : 0xFFu;
        c_ = b_ << 16;
        byte_in();
        c_ <<= 7;
        ct_ -= 7;
        a_ = 0x8000;
    }

    inline uint32_t decode(MqContext& cx) {
        const MqState& s = MQ_STATE_TABLE[cx.state];
        const uint32_t qe = s.qe;
        uint32_t d;
        a_ -= qe;
        if ((c_ >> 16) < qe) {
            if (a_ < qe) {
                d = cx.mps;
                cx.state = s.next_mps;
            } else {
                d = 1u - cx.mps;
                cx.mps ^= s.switch_mps;
                cx.state = s.next_lps;
            }
            a_ = qe;
            renormalize();
        } else {
            c_ -= qe << 16;
            if ((a_ & 0x8000u) == 0) {
                if (a_ < qe) {
                    d = 1u - cx.mps;
                    cx.mps ^= s.switch_mps;
                    cx.state = s.next_lps;
                } else {
                    d = cx.mps;
                    cx.state = s.next_mps;
                }
                renormalize();
            } else {
                d = cx.mps;
            }
        }
        return d;
    }

    // Register readback for tests.
    uint32_t interval() const { return a_; }
    uint32_t code() const { return c_; }

private:
    inline void byte_in() {
        const uint32_t next = ptr_ < end_ ? uint32_t(*ptr_++) : (b_ == 0xFFu ? 0x7Fu : 0xFFu);
        if (b_ == 0xFFu) {
            c_ += next << 9;
            ct_ = 7;
        } else {
            c_ += next << 8;
            ct_ = 8;
        }
        b_ = next;
    }

    inline void renormalize() {
        do {
            if (ct_ == 0) byte_in();
            a_ <<= 1;
            c_ <<= 1;
            --ct_;
        } while ((a_ & 0x8000u) == 0);
    }

    const uint8_t* ptr_ = nullptr;
    const uint8_t* end_ = nullptr;
    uint32_t a_ = 0;
    uint32_t c_ = 0;
    uint32_t b_ = 0;
    int32_t ct_ = 0;
};

// A context's state and MPS sense in one index (2 x state + sense), so that
// a decision reads one row and a transition is one store.
struct MqFoldedState {
    uint16_t qe;
    uint8_t mps;
    uint8_t next_mps;  // folded index after a renormalising MPS
    uint8_t next_lps;  // folded index after an LPS, sense switched where the table says so
};

inline constexpr int MQ_FOLDED_STATE_COUNT = 2 * MQ_STATE_COUNT;

namespace mq_detail {
struct FoldedTable {
    MqFoldedState rows[MQ_FOLDED_STATE_COUNT];
};
constexpr FoldedTable make_folded_table() {
    FoldedTable t{};
    for (int i = 0; i < MQ_FOLDED_STATE_COUNT; ++i) {
        const MqState& s = MQ_STATE_TABLE[i / 2];
        const int mps = i % 2;
        t.rows[i].qe = s.qe;
        t.rows[i].mps = uint8_t(mps);
        t.rows[i].next_mps = uint8_t(2 * s.next_mps + mps);
        t.rows[i].next_lps = uint8_t(2 * s.next_lps + (mps ^ s.switch_mps));
    }
    return t;
}
} // namespace mq_detail

inline constexpr mq_detail::FoldedTable MQ_FOLDED_STATES = mq_detail::make_folded_table();

inline uint32_t fold_mq_context(const MqContext& cx) { return 2u * cx.state + cx.mps; }
inline MqContext unfold_mq_context(uint32_t folded) { return MqContext{uint8_t(folded / 2), uint8_t(folded % 2)}; }

// A folded state in one word: Qe in bits 0-15, the folded index after a
// renormalising MPS in bits 16-23, after an LPS in bits 24-31. The MPS sense
// is the index's low bit.
namespace mq_detail {
struct PackedTable {
    uint32_t rows[MQ_FOLDED_STATE_COUNT];
};
constexpr PackedTable make_packed_table() {
    PackedTable t{};
    for (int i = 0; i < MQ_FOLDED_STATE_COUNT; ++i) {
        const MqFoldedState& f = MQ_FOLDED_STATES.rows[i];
        t.rows[i] = uint32_t(f.qe) | (uint32_t(f.next_mps) << 16) | (uint32_t(f.next_lps) << 24);
    }
    return t;
}
} // namespace mq_detail

inline constexpr mq_detail::PackedTable MQ_PACKED_STATES = mq_detail::make_packed_table();

// The pass's decoder, with as few live values as a 32-bit register file
// allows: the interval and the code register only.
// - It reads a padded copy of the record: the copy is followed by the bytes
//   the end of a record supplies (0xFF, or 0x7F after 0xFF, alternating from
//   there on), so a byte is fetched without an end test and the byte before
//   it is read back from the copy. keep_in_bounds, called before each step
//   of at most the decisions given to init, moves the read position back by
//   whole periods of the fill once it is inside it, so the copy needs only a
//   step's worth of fill.
// - The bit counter lives in the code register: each fetched byte brings a
//   marker bit just below its own bits, and the bits still to come before
//   the next fetch are those between the marker and bit 15.
// - Renormalising shifts by the interval's leading-zero count at once.
// Contexts are folded indices; decode takes the packed table (a copy the
// pass keeps in its own frame). decode<true> works out the choice of
// sub-interval and of MPS or LPS with masks (for near-even contexts),
// decode<false> with branches (skewed ones); a pass may mix them. Decisions
// equal those of MqDecoder on every input.
class MqPaddedDecoder {
public:
    // A renormalisation shifts at most 15 bits, and a byte brings 7 or 8.
    static constexpr uint32_t MAX_BYTES_PER_DECISION = 3;

    // false when the copy cannot be had.
    inline bool init(const uint8_t* data, uint32_t length, std::vector<uint8_t>& copy, uint32_t step_decisions) {
        const size_t fill = size_t(step_decisions) * MAX_BYTES_PER_DECISION + 4;
        try {
            if (copy.size() < size_t(length) + fill) copy.resize(size_t(length) + fill);
        } catch (const std::bad_alloc&) {
            return false;
        }
        uint8_t* buf = copy.data();
        for (uint32_t i = 0; i < length; ++i) buf[i] = data[i];
        // An empty record starts as if its first byte were 0xFF.
        static constexpr uint8_t PATTERN[] = {0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF,
                                              0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F,
                                              0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF};
        const uint8_t* pattern = PATTERN + (length > 0 && data[length - 1] == 0xFFu ? 1 : 0);
        for (size_t i = 0; i < fill; i += 32) std::memcpy(buf + length + i, pattern, fill - i < 32 ? fill - i : 32);
        fill_ = buf + length;
        ptr_ = buf + 1;
        uint32_t c = (uint32_t(buf[0]) << 16) | 0x8000u;  // as if a byte were just used up
        byte_in(c);
        c_ = c << 7;
        a_ = 0x8000;
        return true;
    }

    inline void keep_in_bounds() {
        if (ptr_ >= fill_ + 3) ptr_ -= 2 * ((ptr_ - (fill_ + 1)) / 2);
    }

    template <bool Masked>
    inline uint32_t decode(uint32_t& cx, const uint32_t* table) {
        const uint32_t row = table[cx];
        const uint32_t qe = row & 0xFFFFu;
        uint32_t a = a_ - qe;
        uint32_t c = c_;
        if (Masked) {
            const uint32_t upper_mask = 0u - ((c >> 16) >= qe ? 1u : 0u);
            c -= (qe << 16) & upper_mask;
            const uint32_t lps = (upper_mask & 1u) ^ (a >= qe ? 1u : 0u);
            a = qe ^ ((a ^ qe) & upper_mask);
            const uint32_t renorm = a < 0x8000u ? 1u : 0u;
            const uint32_t lps_taken = lps & renorm;
            const uint32_t next = (row >> (16 + 8 * lps_taken)) & 0xFFu;
            const uint32_t d = (cx & 1u) ^ lps_taken;
            cx = renorm ? next : cx;
            renormalize(a, c);
            a_ = a;
            c_ = c;
            return d;
        }
        uint32_t d;
        if ((c >> 16) < qe) {
            if (a < qe) {
                d = cx & 1u;
                cx = (row >> 16) & 0xFFu;
            } else {
                d = (cx & 1u) ^ 1u;
                cx = row >> 24;
            }
            a = qe;
        } else {
            c -= qe << 16;
            if (a & 0x8000u) {
                a_ = a;
                c_ = c;
                return cx & 1u;
            }
            if (a < qe) {
                d = (cx & 1u) ^ 1u;
                cx = row >> 24;
            } else {
                d = cx & 1u;
                cx = (row >> 16) & 0xFFu;
            }
        }
        renormalize(a, c);
        a_ = a;
        c_ = c;
        return d;
    }

    // Up to n MPS decisions of a context with this Qe at once, as many as
    // need no renormalisation: each takes Qe off the interval and off the
    // code register's upper half, and needs (C >> 16) >= Qe and
    // A - Qe >= 0x8000, so their number is min(C >> 16, A - 0x8000) / Qe.
    // Gives how many were taken; when fewer than n, the context's next
    // decision renormalises or is an LPS. n is below 2^16.
    inline uint32_t skip_mps(uint32_t qe, uint32_t n) {
        const uint32_t room = mps_room();
        uint32_t taken = n * qe;
        if (taken > room) {
            n = room / qe;
            taken = n * qe;
        }
        a_ -= taken;
        c_ -= taken << 16;
        return n;
    }

    // The sum of the Qe of the MPS decisions that can follow without a
    // renormalisation (in any contexts): min(C >> 16, A - 0x8000).
    inline uint32_t mps_room() const {
        const uint32_t upper = c_ >> 16, spare = a_ - 0x8000u;
        return upper < spare ? upper : spare;
    }
    // Takes such MPS decisions whose Qe sum to total (at most mps_room()).
    inline void take_mps(uint32_t total) {
        a_ -= total;
        c_ -= total << 16;
    }

private:
    // With the marker at bit 15 (the last byte's bits used up): drops it and
    // adds the next byte, with its marker below it.
    inline void byte_in(uint32_t& c) {
        const uint32_t shift = ptr_[-1] == 0xFFu ? 9 : 8;  // after 0xFF only 7 bits are new
        c = (c ^ 0x8000u) + ((uint32_t(*ptr_++) << shift) | (1u << (shift - 1)));
    }

    // a is 1 .. 0xFFFF; shifts until its bit 15 is set (not at all when it is).
    inline void renormalize(uint32_t& a, uint32_t& c) {
        uint32_t n = uint32_t(__builtin_clz(a)) - 16;
        if ((c & (0xFFFFu >> n)) == 0) {
            // The marker would pass bit 15: use up the bits left, fetch, go on.
            for (;;) {
                const uint32_t left = 15u - uint32_t(__builtin_ctz(c));
                if (n <= left) break;
                a <<= left;
                c <<= left;
                n -= left;
                byte_in(c);
            }
        }
        a <<= n;
        c <<= n;
    }

    const uint8_t* ptr_ = nullptr;
    const uint8_t* fill_ = nullptr;
    uint32_t a_ = 0;
    uint32_t c_ = 0;
};

} // namespace Quillmark

#endif
