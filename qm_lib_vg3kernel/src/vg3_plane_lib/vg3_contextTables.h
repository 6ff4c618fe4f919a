#ifndef VG3_CONTEXTTABLES_H
#define VG3_CONTEXTTABLES_H

#include <array>
#include <cstdint>

namespace Quillmark {

// Flag word of a coefficient during the bit-plane passes. Bits 0-7 say
// which neighbours are significant, bits 8-11 which of the four direct
// ones are also positive.
enum CoefficientFlag : uint32_t {
    FLAG_SE_SIG = 1u << 0,
    FLAG_SW_SIG = 1u << 1,
    FLAG_NE_SIG = 1u << 2,
    FLAG_NW_SIG = 1u << 3,
    FLAG_E_SIG = 1u << 4,
    FLAG_W_SIG = 1u << 5,
    FLAG_N_SIG = 1u << 6,
    FLAG_S_SIG = 1u << 7,
    FLAG_E_POS = 1u << 8,
    FLAG_W_POS = 1u << 9,
    FLAG_N_POS = 1u << 10,
    FLAG_S_POS = 1u << 11,
    FLAG_REFINED = 1u << 12,
    FLAG_SIGNIFICANT = 1u << 13,
};

inline constexpr uint32_t NEIGHBOUR_MASK = 0xFFu;     // index of the zero-coding and refinement tables
inline constexpr int SIGN_INDEX_SHIFT = 4;            // the sign table reads bits 4-11
inline constexpr uint8_t SIGN_PREDICTION_BIT = 0x80;  // sign table: context in the low bits
inline constexpr uint8_t REFINED_CONTEXT = 16;

namespace context_rules {

constexpr int bit_count(uint32_t v) {
    int n = 0;
    for (; v != 0; v &= v - 1) ++n;
    return n;
}

constexpr int horizontal_sum(uint32_t f) { return bit_count(f & (FLAG_E_SIG | FLAG_W_SIG)); }
constexpr int vertical_sum(uint32_t f) { return bit_count(f & (FLAG_N_SIG | FLAG_S_SIG)); }
constexpr int diagonal_sum(uint32_t f) {
    return bit_count(f & (FLAG_SE_SIG | FLAG_SW_SIG | FLAG_NE_SIG | FLAG_NW_SIG));
}

// Significance context of a band whose first filtering was low-pass.
constexpr uint8_t low_band_context(int h, int v, int d) {
    if (h == 2) return 8;
    if (h == 1) return v >= 1 ? 7 : (d >= 1 ? 6 : 5);
    if (v == 2) return 4;
    if (v == 1) return 3;
    return d >= 2 ? 2 : uint8_t(d);
}

constexpr uint8_t diagonal_band_context(int hv, int d) {
    if (d >= 3) return 8;
    if (d == 2) return hv >= 1 ? 7 : 6;
    if (d == 1) return hv >= 2 ? 5 : uint8_t(3 + hv);
    return hv >= 2 ? 2 : uint8_t(hv);
}

enum class ZeroCodingRule { horizontal, vertical, diagonal };

constexpr std::array<uint8_t, 256> make_zero_coding(ZeroCodingRule rule) {
    std::array<uint8_t, 256> t{};
    for (uint32_t f = 0; f < 256; ++f) {
        const int h = horizontal_sum(f), v = vertical_sum(f), d = diagonal_sum(f);
        switch (rule) {
        case ZeroCodingRule::horizontal: t[f] = low_band_context(h, v, d); break;
        case ZeroCodingRule::vertical: t[f] = low_band_context(v, h, d); break;
        case ZeroCodingRule::diagonal: t[f] = diagonal_band_context(h + v, d); break;
        }
    }
    return t;
}

constexpr std::array<uint8_t, 256> make_refinement() {
    std::array<uint8_t, 256> t{};
    for (uint32_t f = 0; f < 256; ++f) t[f] = f == 0 ? 14 : 15;
    return t;
}

// +1 significant positive, -1 significant negative, 0 not significant.
constexpr int rating(uint32_t f, uint32_t sig, uint32_t pos) {
    return (f & sig) == 0 ? 0 : ((f & pos) != 0 ? 1 : -1);
}

constexpr int clamp_unit(int v) { return v > 1 ? 1 : (v < -1 ? -1 : v); }

constexpr std::array<uint8_t, 256> make_sign() {
    std::array<uint8_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t f = i << SIGN_INDEX_SHIFT;
        int h = clamp_unit(rating(f, FLAG_E_SIG, FLAG_E_POS) + rating(f, FLAG_W_SIG, FLAG_W_POS));
        int v = clamp_unit(rating(f, FLAG_N_SIG, FLAG_N_POS) + rating(f, FLAG_S_SIG, FLAG_S_POS));
        uint8_t prediction = 0;
        if (h < 0 || (h == 0 && v < 0)) {
            h = -h;
            v = -v;
            prediction = SIGN_PREDICTION_BIT;
        }
        t[i] = uint8_t(9 + 3 * h + v) | prediction;
    }
    return t;
}

} // namespace context_rules

// Built at compile time from the context rules for this flag layout.
// Zero-coding contexts 0-8, indexed by flag bits 0-7.
inline constexpr std::array<uint8_t, 256> ZC_HORIZONTAL_TABLE =
    context_rules::make_zero_coding(context_rules::ZeroCodingRule::horizontal);  // low-pass-in-x bands
inline constexpr std::array<uint8_t, 256> ZC_VERTICAL_TABLE =
    context_rules::make_zero_coding(context_rules::ZeroCodingRule::vertical);  // high in x, low in y
inline constexpr std::array<uint8_t, 256> ZC_DIAGONAL_TABLE =
    context_rules::make_zero_coding(context_rules::ZeroCodingRule::diagonal);  // high in both
// First-refinement context 14 or 15, indexed by flag bits 0-7.
inline constexpr std::array<uint8_t, 256> REFINEMENT_TABLE = context_rules::make_refinement();
// Sign context 9-13 with the prediction in bit 7, indexed by flag bits 4-11.
inline constexpr std::array<uint8_t, 256> SIGN_TABLE = context_rules::make_sign();

const uint8_t* zero_coding_table(uint8_t subband);

} // namespace Quillmark

#endif
