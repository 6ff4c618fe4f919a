/*
 * Turns quantised integers into entropy-coded bytes. A sub-block becomes run and coefficient
 * symbols, the symbols of everything that shares a table are counted, a code of at most 16 bits is
 * built from the counts, and the bit writer packs codes and extra bits. The counts must cover each
 * symbol encoded later, since packing throws on a symbol without a code.
 */
#include "vg2_huffman_encoder.h"

#include <algorithm>
#include <queue>
#include <stdexcept>

namespace Quillmark {

Vg2Symbol vg2_coefficient_symbol(int32_t value) {
    Vg2Symbol s;
    if (value >= VG2_SHORT_COEFFICIENT_MIN && value <= VG2_SHORT_COEFFICIENT_MAX) {
        s.symbol = uint8_t(value + 180);
    } else if (value > 0 && value <= 255) {
        s = Vg2Symbol{uint8_t(VG2_SYMBOL_PLUS8), 8, uint16_t(value)};
    } else if (value < 0 && value >= -255) {
        s = Vg2Symbol{uint8_t(VG2_SYMBOL_MINUS8), 8, uint16_t(-value)};
    } else if (value >= -32768 && value <= 32767) {
        // Two's complement in 16 bits, so this symbol serves both signs: 300 is stored as 012C and
        // -300 as FED4.
        s = Vg2Symbol{uint8_t(VG2_SYMBOL_PLUS16), 16, uint16_t(value & 0xFFFF)};
    } else if (value == VG2_COEFFICIENT_MAX) {
        s = Vg2Symbol{uint8_t(VG2_SYMBOL_MINUS16), 16, 0x8000};
    } else {
        throw std::invalid_argument("coefficient beyond the 16-bit symbols");
    }
    return s;
}

void vg2_run_symbols(uint64_t length, std::vector<Vg2Symbol>& out) {
    // A length of 0 emits nothing, and a long run is split because the extra field holds 16 bits:
    // 70000 becomes 65535 and 4465.
    while (length > 0) {
        const uint32_t n = uint32_t(std::min<uint64_t>(length, 65535));
        if (n <= VG2_SYMBOL_MAX_SHORT_RUN)
            out.push_back(Vg2Symbol{uint8_t(n), 0, 0});
        else if (n <= 255)
            out.push_back(Vg2Symbol{uint8_t(VG2_SYMBOL_RUN8), 8, uint16_t(n)});
        else
            out.push_back(Vg2Symbol{uint8_t(VG2_SYMBOL_RUN16), 16, uint16_t(n)});
        length -= n;
    }
}

std::vector<Vg2Symbol> vg2_subblock_symbols(const int32_t* q, int width, int height, int stride) {
    std::vector<Vg2Symbol> out;
    uint64_t zeros = 0;
    bool any = false;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int32_t v = q[size_t(y) * size_t(stride) + size_t(x)];
            if (v == 0) {
                ++zeros;
                continue;
            }
            // Runs carry over row ends, so the values 0 0 5 0 give a run of 2, the 5 and a final
            // run of 1.
            vg2_run_symbols(zeros, out);
            zeros = 0;
            out.push_back(vg2_coefficient_symbol(v));
            any = true;
        }
    // A sub-block of zeros returns no symbols at all, not one long run.
    if (!any) return {};
    vg2_run_symbols(zeros, out);
    return out;
}

void vg2_count_symbols(const std::vector<Vg2Symbol>& symbols, std::array<uint32_t, 256>& counts) {
    // Adds to what is there, so one array can gather many sub-blocks; the caller zeroes it first.
    for (const Vg2Symbol& s : symbols) ++counts[s.symbol];
}

namespace {

// Depth of every leaf of a Huffman tree over the non-zero counts.
std::array<int, 256> huffman_depths(const std::array<uint32_t, 256>& counts) {
    struct Node {
        uint64_t weight;
        int left, right;  // -1 at leaves
        int symbol;
    };
    std::vector<Node> nodes;
    typedef std::pair<uint64_t, int> Item;  // weight, node; ties by node index
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
    for (int s = 0; s < 256; ++s)
        if (counts[s]) {
            nodes.push_back(Node{counts[s], -1, -1, s});
            heap.push(Item(counts[s], int(nodes.size()) - 1));
        }
    std::array<int, 256> depth{};
    if (nodes.empty()) return depth;
    // A lone symbol would sit at the root with depth 0, which pack takes to mean no code, so it
    // gets one bit.
    if (nodes.size() == 1) {
        depth[nodes[0].symbol] = 1;
        return depth;
    }
    while (heap.size() > 1) {
        const Item a = heap.top();
        heap.pop();
        const Item b = heap.top();
        heap.pop();
        // Children are held as indices because growing the vector can move the nodes. Counts 5, 2,
        // 1 merge as 1 + 2 = 3, then 3 + 5 = 8, for depths 1, 2, 2.
        nodes.push_back(Node{a.first + b.first, a.second, b.second, -1});
        heap.push(Item(a.first + b.first, int(nodes.size()) - 1));
    }
    std::vector<std::pair<int, int>> stack{{heap.top().second, 0}};
    while (!stack.empty()) {
        const std::pair<int, int> top = stack.back();
        stack.pop_back();
        const Node& n = nodes[size_t(top.first)];
        if (n.left < 0) {
            depth[n.symbol] = top.second;
        } else {
            stack.push_back({n.left, top.second + 1});
            stack.push_back({n.right, top.second + 1});
        }
    }
    return depth;
}

// Canonical numbering: codes count up within a length and gain a 0 bit on moving to the next. One
// code of 1 bit and two of 2 bits come out as 0, 10, 11.
void assign_codes(Vg2HuffmanCode& c) {
    uint32_t code = 0;
    size_t k = 0;
    c.code.fill(0);
    c.length.fill(0);
    for (int len = 1; len <= 16; ++len) {
        for (int i = 0; i < c.counts[size_t(len - 1)]; ++i, ++k, ++code) {
            if (k >= c.symbols.size()) throw std::invalid_argument("table lists fewer symbols than its counts");
            if (code >= (1u << len)) throw std::invalid_argument("codes overflow their length");
            c.code[c.symbols[k]] = uint16_t(code);
            c.length[c.symbols[k]] = uint8_t(len);
        }
        code <<= 1;
    }
}

}  // namespace

Vg2HuffmanCode vg2_huffman_code(const std::array<uint32_t, 256>& counts) {
    const std::array<int, 256> depth = huffman_depths(counts);
    // Codes per length, lengths above 16 folded in as the coding standard's
    // length limiting does: two codes at the deepest length become one a
    // level up, and a shorter code is split to make room for them.
    std::array<int, 257> per_length{};  // a depth is below the symbol count
    for (int s = 0; s < 256; ++s) ++per_length[size_t(depth[s])];
    // Unused symbols have depth 0 and are not codes.
    per_length[0] = 0;
    for (int i = 256; i > 16; --i) {
        while (per_length[size_t(i)] > 0) {
            int j = i - 2;
            while (per_length[size_t(j)] == 0) --j;
            // The number of codes and the code space they fill both stay the same. With one code
            // at 15, one at 16 and two at 17, the pass with i = 17 and j = 15 leaves four at 16.
            // The deepest level of a full tree holds an even number, so taking 2 at a time ends at
            // 0.
            per_length[size_t(i)] -= 2;
            per_length[size_t(i - 1)] += 1;
            per_length[size_t(j + 1)] += 2;
            per_length[size_t(j)] -= 1;
        }
    }
    // Most frequent first; equal counts by symbol value.
    std::vector<int> order;
    for (int s = 0; s < 256; ++s)
        if (counts[s]) order.push_back(s);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return counts[a] > counts[b]; });
    Vg2HuffmanCode c;
    size_t k = 0;
    for (int len = 1; len <= 16; ++len) {
        c.counts[size_t(len - 1)] = uint8_t(per_length[size_t(len)]);
        std::vector<uint8_t> group;
        // Lengths go out by frequency, not by each symbol's own tree depth, since folding changed
        // how many codes a length has. It kept their total, so k stays inside order.
        for (int i = 0; i < per_length[size_t(len)]; ++i) group.push_back(uint8_t(order[k++]));
        std::sort(group.begin(), group.end());
        c.symbols.insert(c.symbols.end(), group.begin(), group.end());
    }
    assign_codes(c);
    return c;
}

Vg2HuffmanCode vg2_huffman_code_from_table(const std::array<uint8_t, 16>& counts,
                                          const std::vector<uint8_t>& symbols) {
    Vg2HuffmanCode c;
    c.counts = counts;
    c.symbols = symbols;
    assign_codes(c);
    return c;
}

void Vg2BitWriter::put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
        pending_ = (pending_ << 1) | ((value >> i) & 1);
        if (++pending_bits_ == 8) {
            bytes_.push_back(uint8_t(pending_));
            if (pending_ == 0xFF && stuff_) bytes_.push_back(0);
            pending_ = 0;
            pending_bits_ = 0;
        }
    }
}

std::vector<uint8_t> Vg2BitWriter::finish() {
    // Pads with zero bits: a pending 101 ends as A0. A padded byte ends in 0, so it cannot be FF
    // and needs no stuffing.
    if (pending_bits_ > 0) put(0, 8 - pending_bits_);
    return bytes_;
}

namespace {

std::vector<uint8_t> pack(const std::vector<Vg2Symbol>& symbols, const Vg2HuffmanCode& code, bool stuff) {
    Vg2BitWriter w(stuff);
    for (const Vg2Symbol& s : symbols) {
        if (code.length[s.symbol] == 0) throw std::invalid_argument("symbol without a code");
        w.put(code.code[s.symbol], code.length[s.symbol]);
        if (s.extra_bits) w.put(s.extra, s.extra_bits);
    }
    return w.finish();
}

}  // namespace

std::vector<uint8_t> vg2_encode_segment(const std::vector<Vg2Symbol>& symbols, const Vg2HuffmanCode& code) {
    std::vector<uint8_t> out{0xFF, 0xA3};
    const std::vector<uint8_t> data = pack(symbols, code, true);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Leaves out marker and stuffing, because segment_bytes in the file writer adds both when the
// result is used as a Band payload.
std::vector<uint8_t> vg2_encode_payload(const std::vector<Vg2Symbol>& symbols, const Vg2HuffmanCode& code) {
    return pack(symbols, code, false);
}

}  // namespace Quillmark
