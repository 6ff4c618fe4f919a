// Seeds of the VG2 Huffman target: sub-blocks coded by the test-side
// encoder behind their table and clip parameters, and a few malformed ones.
#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fuzz_corpus_writer.h"
#include "vg2_huffman_encoder.h"

namespace Quillmark {
namespace fuzzseed {

namespace {

using Bytes = std::vector<uint8_t>;

// The clip bounds are inclusive: a block of one row has y0 and y1 both 0. Sides are stored less
// one, so 64 becomes 63 and a side of 256 would still fit in a byte.
struct Params {
    uint8_t w = 1, h = 1;  // sides - 1
    uint8_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    uint8_t strip = 0;
};

// Joins the parts in the order counts, symbols, seven parameter bytes, segment. No length is
// written between them, so the order and the sizes are the format.
Bytes input(const Vg2HuffmanCode& code, const Params& p, const Bytes& segment, bool next_marker = true) {
    Bytes b(code.counts.begin(), code.counts.end());
    b.insert(b.end(), code.symbols.begin(), code.symbols.end());
    for (uint8_t v : {p.w, p.h, p.x0, p.x1, p.y0, p.y1, p.strip}) b.push_back(v);
    b.insert(b.end(), segment.begin(), segment.end());
    // The pair stands for whatever follows the segment; without it the input stops right at the
    // segment's last byte.
    if (next_marker) {
        b.push_back(0xFF);
        b.push_back(0xA3);
    }
    return b;
}

// The counts start at zero and come from this list alone, so a code should be used only with
// symbols that were counted for it.
Vg2HuffmanCode code_for(const std::vector<Vg2Symbol>& symbols) {
    std::array<uint32_t, 256> counts{};
    vg2_count_symbols(symbols, counts);
    return vg2_huffman_code(counts);
}

// Sparsity is the percentage of places left at zero. A range of 60 draws from 121 values and
// shifts them to -60 to 60, so a drawn value can be zero as well.
std::vector<int32_t> coefficients(std::mt19937& rng, int n, int sparsity, int range) {
    std::vector<int32_t> q(size_t(n), 0);
    for (int32_t& v : q)
        if (int(rng() % 100) >= sparsity) v = int32_t(rng() % uint32_t(2 * range + 1)) - range;
    // Keeps the block from being all zeros; it also means n must be at least 1.
    q[0] = 1;
    return q;
}

}  // namespace

std::vector<Seed> vg2_huffman_seeds() {
    std::vector<Seed> seeds;
    // The fixed start value makes the seeds repeatable. One generator serves all shapes in turn,
    // so reordering or resizing a shape changes the coefficients of those after it.
    std::mt19937 rng(31);
    struct Shape {
        const char* name;
        int w, h, sparsity, range;
        Params p;
    };
    // The first two parameter bytes must stay one below the w and h of the row, as 20 by 12 goes
    // with 19 and 11.
    const Shape shapes[] = {
        {"dense_small_values", 16, 16, 20, 60, {15, 15, 0, 15, 0, 15, 0}},
        {"sparse_strips", 64, 64, 95, 300, {63, 63, 5, 60, 3, 63, 7}},
        {"wide_values", 20, 12, 50, 40000, {19, 11, 0, 19, 2, 9, 3}},
        {"one_column", 1, 64, 60, 80, {0, 63, 0, 0, 0, 63, 1}},
        {"one_row", 64, 1, 60, 80, {63, 0, 10, 20, 0, 0, 1}},
    };
    for (const Shape& s : shapes) {
        // The cap turns the 40000 of wide_values into 32768, giving values from -32768 to 32768.
        const std::vector<int32_t> q = coefficients(rng, s.w * s.h, s.sparsity, std::min(s.range, 32768));
        const std::vector<Vg2Symbol> symbols = vg2_subblock_symbols(q.data(), s.w, s.h, s.w);
        const Vg2HuffmanCode code = code_for(symbols);
        const Bytes segment = vg2_encode_segment(symbols, code);
        seeds.push_back({s.name, input(code, s.p, segment)});
        if (std::string(s.name) == "sparse_strips") {
            // Half of the segment and no closing pair, so the data ends partway through the coded
            // symbols.
            seeds.push_back({"truncated", input(code, s.p, Bytes(segment.begin(), segment.begin() + long(segment.size() / 2)), false)});
            Bytes no_marker = segment;
            // Changes one byte in place; the table, the length and the closing pair stay as in
            // sparse_strips.
            no_marker[1] = 0xA4;
            seeds.push_back({"no_marker", input(code, s.p, no_marker)});
        }
    }
    // Every symbol kind, 16-bit extremes, stuffed bytes.
    const std::vector<Vg2Symbol> kinds = {{103, 16, 0x8000}, {0, 0, 0},   {104, 16, 0x8000}, {105, 8, 0},
                                          {105, 8, 200},    {101, 8, 255}, {106, 16, 300},   {102, 8, 9},
                                          {107, 0, 0},      {255, 0, 0},   {180, 0, 0},      {50, 0, 0}};
    const Vg2HuffmanCode kinds_code = code_for(kinds);
    seeds.push_back({"symbol_kinds", input(kinds_code, {7, 63, 0, 7, 0, 63, 2}, vg2_encode_segment(kinds, kinds_code))});
    // Long codes: Fibonacci counts make 16-bit codes.
    std::array<uint32_t, 256> fib{};
    // The 24 counts run 1, 1, 2, 3 up to 46368. A Huffman tree without a length limit would be 23
    // deep for them, so the 16-bit limit comes into play.
    uint32_t a = 1, b = 1;
    std::vector<Vg2Symbol> deep;
    for (int s = 0; s < 24; ++s) {
        const uint8_t sym = uint8_t(s < 12 ? 1 + s : 150 + s);
        fib[sym] = a;
        // At most three copies of each symbol are coded, 67 in all, rather than as many as its
        // count. The code is therefore built from fib and not from this list, which would give
        // much shorter codes.
        for (uint32_t i = 0; i < std::min<uint32_t>(a, 3); ++i) deep.push_back({sym, 0, 0});
        const uint32_t n = a + b;
        a = b;
        b = n;
    }
    const Vg2HuffmanCode deep_code = vg2_huffman_code(fib);
    seeds.push_back({"long_codes", input(deep_code, {31, 31, 0, 31, 0, 31, 5}, vg2_encode_segment(deep, deep_code))});
    // An empty segment.
    seeds.push_back({"empty_segment", input(kinds_code, {3, 3, 0, 3, 0, 3, 1}, Bytes{0xFF, 0xA3})});
    return seeds;
}

}  // namespace fuzzseed
}  // namespace Quillmark
