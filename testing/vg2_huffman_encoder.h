// Test-side entropy coder of VG2 sub-blocks: quantised coefficients to
// symbols, canonical Huffman codes from symbol counts in the form the file
// stores (16 code-length counts and the symbols by length), and the bit
// packing of a sub-block segment. Shares no code with the decoder.
#ifndef VG2_HUFFMAN_ENCODER_H
#define VG2_HUFFMAN_ENCODER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quillmark {

// One coded symbol and the extra bits that follow its code.
struct Vg2Symbol {
    uint8_t symbol = 0;
    uint8_t extra_bits = 0;  // 0, 8 or 16
    uint16_t extra = 0;

    bool operator==(const Vg2Symbol& o) const {
        return symbol == o.symbol && extra_bits == o.extra_bits && extra == o.extra;
    }
};

// Symbol values of the segment format.
constexpr int VG2_SYMBOL_NOTHING = 0;
constexpr int VG2_SYMBOL_MAX_SHORT_RUN = 100;
constexpr int VG2_SYMBOL_PLUS8 = 101;
constexpr int VG2_SYMBOL_MINUS8 = 102;
constexpr int VG2_SYMBOL_PLUS16 = 103;
constexpr int VG2_SYMBOL_MINUS16 = 104;
constexpr int VG2_SYMBOL_RUN8 = 105;
constexpr int VG2_SYMBOL_RUN16 = 106;
constexpr int VG2_SHORT_COEFFICIENT_MIN = -73;
constexpr int VG2_SHORT_COEFFICIENT_MAX = 75;
// Largest magnitudes the symbols carry: -32768 (16 bits 0x8000 taken as
// signed) and +32768 (its negation).
constexpr int32_t VG2_COEFFICIENT_MIN = -32768;
constexpr int32_t VG2_COEFFICIENT_MAX = 32768;

// The symbol of a single coefficient; std::invalid_argument beyond the range.
Vg2Symbol vg2_coefficient_symbol(int32_t value);
// Runs of zeros of any length (split at 65535), appended to out.
void vg2_run_symbols(uint64_t length, std::vector<Vg2Symbol>& out);
// The symbols of a width x height sub-block (rows a stride apart) in raster
// order; zeros become runs, trailing ones included, since the decoder reads
// until the sub-block's last coefficient. An all-zero sub-block gives no
// symbols (coded as an empty segment).
std::vector<Vg2Symbol> vg2_subblock_symbols(const int32_t* q, int width, int height, int stride);

void vg2_count_symbols(const std::vector<Vg2Symbol>& symbols, std::array<uint32_t, 256>& counts);

// A canonical code: the file form (counts[j] codes of length j + 1; the
// symbols in code order) and the code of every symbol that has one.
struct Vg2HuffmanCode {
    std::array<uint8_t, 16> counts{};
    std::vector<uint8_t> symbols;
    std::array<uint16_t, 256> code{};
    std::array<uint8_t, 256> length{};  // 0: the symbol has no code
};

// Huffman code lengths of the symbols with a non-zero count, limited to 16
// bits; a lone symbol gets a 1-bit code. Shorter codes go to more frequent
// symbols; within a length, symbols ascend.
Vg2HuffmanCode vg2_huffman_code(const std::array<uint32_t, 256>& counts);
// The canonical codes of a table in the file form: per length, consecutive
// values from the first code of that length; each length's first code is
// twice one past the previous length's last.
Vg2HuffmanCode vg2_huffman_code_from_table(const std::array<uint8_t, 16>& counts,
                                          const std::vector<uint8_t>& symbols);

// Bits most significant first into bytes; a byte FF is followed by a
// stuffed 00 unless stuffing is off. The last byte is padded with zeros.
class Vg2BitWriter {
public:
    explicit Vg2BitWriter(bool stuff = true) : stuff_(stuff) {}
    void put(uint32_t value, int bits);
    std::vector<uint8_t> finish();

private:
    bool stuff_;
    std::vector<uint8_t> bytes_;
    uint32_t pending_ = 0;
    int pending_bits_ = 0;
};

// FF A3, then every symbol's code and extra bits. No symbols: the marker
// alone, which reads as empty when the next marker follows it in the file
// (FF and a non-zero byte). std::invalid_argument for a symbol without code.
std::vector<uint8_t> vg2_encode_segment(const std::vector<Vg2Symbol>& symbols, const Vg2HuffmanCode& code);
// The same bits without the marker and without stuffing: the payload a file
// writer that stuffs by itself takes.
std::vector<uint8_t> vg2_encode_payload(const std::vector<Vg2Symbol>& symbols, const Vg2HuffmanCode& code);

}  // namespace Quillmark

#endif
