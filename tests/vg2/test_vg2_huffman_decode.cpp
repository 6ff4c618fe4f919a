/*
 * Checks a Huffman encoder for blocks of coefficients and its decoder against each other and
 * against hand-worked bit patterns. The encoder tests pin down symbol choice, canonical codes,
 * byte stuffing and the 16-bit length limit. The decoder tests turn coefficients into symbols, a
 * code and a segment, build a table from that code, decode through run() and compare with the
 * source values cut out by crop(). Both decode paths, table-driven and bit by bit, get the same
 * input and must agree. A state returned by one decode may be handed to the next, which then
 * resumes there. Random input comes from fixed seeds, so a failing round repeats.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qm_exception.h"
#include "qm_messageIds.h"
#include "vg2_huffmanTable.h"
#include "vg2_huffman_encoder.h"

namespace Quillmark {
namespace {

// Builds the expected text through the same exception type the decoder throws, so both sides of a
// comparison have gone through the same formatting.
std::string text_of(uint32_t id) { return DataFormatException(message_text(id)).message(); }

// The bytes the container hands over: the segment and the two bytes after
// it (here the next sub-block's marker), in a block of exactly that size so
// that the sanitizer sees any read past it.
struct Segment {
    std::unique_ptr<uint8_t[]> bytes;
    // Counts the marker bytes as well; it stays 0 for empty input even though a block is
    // allocated.
    uint32_t size = 0;

    // Pass false when the data already hold everything the decoder may see: truncated segments,
    // parts of a segment and hand-written bad input.
    explicit Segment(const std::vector<uint8_t>& data, bool with_next_marker = true) {
        std::vector<uint8_t> all = data;
        if (with_next_marker) {
            all.push_back(0xFF);
            all.push_back(0xA3);
        }
        size = uint32_t(all.size());
        // Empty input still gets a one-byte block, so there is a valid pointer to pass along with
        // size 0.
        bytes.reset(new uint8_t[all.empty() ? 1 : all.size()]);
        // data() of an empty vector may be null, and memcpy must not be given null even for zero
        // bytes.
        if (!all.empty()) std::memcpy(bytes.get(), all.data(), all.size());
    }
};

// The two belong together: a segment can be read only with a table built from the counts and
// symbols of the code that wrote it.
struct Coded {
    Vg2HuffmanCode code;
    std::vector<uint8_t> segment;
};

// Order matters: the code is made from the counts of these very symbols, so each symbol written to
// the segment has a code. The segment begins with the bytes FF A3.
Coded encode_symbols(const std::vector<Vg2Symbol>& symbols) {
    std::array<uint32_t, 256> counts{};
    vg2_count_symbols(symbols, counts);
    Coded c;
    c.code = vg2_huffman_code(counts);
    c.segment = vg2_encode_segment(symbols, c.code);
    return c;
}

// q holds w * h values row by row with no gap between rows.
Coded encode_block(const std::vector<int32_t>& q, int w, int h) {
    return encode_symbols(vg2_subblock_symbols(q.data(), w, h, w));
}

// state is null when the segment was empty. Otherwise it says where a later decode can go on.
// Holding a unique_ptr makes the struct move-only.
struct Decoded {
    std::vector<int32_t> out;
    std::unique_ptr<HuffmanState> state;
};

// The output has the size of clip, not of sub, so a write outside the clip's rectangle leaves the
// buffer or lands on a wrong element. It starts as zeros, the value expected wherever nothing is
// decoded. A null resume decodes from the start of the segment; plain picks the bit-by-bit path.
Decoded run(const HuffmanTable& t, const Segment& s, const Region& sub, const Region& clip,
            const HuffmanState* resume = nullptr, bool plain = false) {
    Decoded d;
    d.out.assign(size_t(clip.width()) * size_t(clip.height()), 0);
    d.state = plain ? t.decode_plain(s.bytes.get(), s.size, d.out.data(), sub, clip, resume)
                    : t.decode(s.bytes.get(), s.size, d.out.data(), sub, clip, resume);
    return d;
}

// Gives the expected output for a clip. Both regions use absolute, inclusive coordinates while q
// starts at the corner of sub, hence the subtraction. With w = 10 and sub starting at (7, 3), the
// point (9, 4) reads q[1 * 10 + 2] = q[12].
std::vector<int32_t> crop(const std::vector<int32_t>& q, int w, const Region& sub, const Region& clip) {
    std::vector<int32_t> out;
    for (int y = clip.y0; y <= clip.y1; ++y)
        for (int x = clip.x0; x <= clip.x1; ++x) out.push_back(q[size_t(y - sub.y0) * size_t(w) + size_t(x - sub.x0)]);
    return out;
}

// Mostly zeros in runs of every length class, small and large values of
// both signs, the extremes -32768 and 32768.
std::vector<int32_t> random_coefficients(std::mt19937& rng, size_t n) {
    std::vector<int32_t> q(n, 0);
    size_t i = 0;
    while (i < n) {
        // Of 16 kinds, 0 to 5 are zero runs, 6 to 11 small values, 12 and 13 values up to 255 in
        // size, 14 the full range and 15 an extreme.
        const uint32_t kind = rng() % 16;
        if (kind < 6) {
            // The longest class reaches 69999, past the 65535 that one run symbol can hold, so
            // large blocks also exercise split runs. A run may be 0 long.
            const uint32_t run = kind < 3 ? rng() % 8 : kind < 5 ? rng() % 300 : rng() % 70000;
            // The zeros are already in q, so skipping is enough. A run may carry i past n, which
            // ends the loop and leaves the block's tail zero.
            i += run;
            continue;
        }
        int32_t v;
        // Gives -73 to 75, exactly the values that one symbol codes without extra bits.
        if (kind < 12) v = int32_t(rng() % 149) - 73;
        else if (kind < 14) v = int32_t(rng() % 511) - 255;
        else if (kind < 15) v = int32_t(rng() % 65537) - 32768;
        else v = (rng() & 1) ? 32768 : -32768;
        q[i++] = v;
    }
    return q;
}

TEST(Vg2HuffmanEncoder, SymbolsFollowTheFormatsTable) {
    struct Case {
        int32_t value;
        Vg2Symbol symbol;
    };
    // Each row gives symbol, number of extra bits, extra bits. From -73 to 75 the symbol is 180 +
    // value, so -73 gives 107 and 75 gives 255. 101 and 102 carry an 8-bit magnitude, positive and
    // negative. 103 carries 16 bits in two's complement: -256 becomes 0xFF00. 32768 does not fit
    // there, so it takes 104.
    const Case cases[] = {
        {-73, {107, 0, 0}},      {0, {180, 0, 0}},         {75, {255, 0, 0}},
        {76, {101, 8, 76}},      {-74, {102, 8, 74}},      {255, {101, 8, 255}},
        {-255, {102, 8, 255}},   {256, {103, 16, 256}},    {-256, {103, 16, 0xFF00}},
        {32767, {103, 16, 0x7FFF}}, {-32768, {103, 16, 0x8000}}, {32768, {104, 16, 0x8000}},
    };
    for (const Case& c : cases) EXPECT_EQ(vg2_coefficient_symbol(c.value), c.symbol) << c.value;
    // One step beyond either extreme is refused rather than wrapped into 16 bits.
    EXPECT_THROW(vg2_coefficient_symbol(32769), std::invalid_argument);
    EXPECT_THROW(vg2_coefficient_symbol(-32769), std::invalid_argument);

    struct RunCase {
        uint64_t length;
        std::vector<Vg2Symbol> symbols;
    };
    // The lengths sit on the boundaries between forms. Up to 100 the symbol is the length itself,
    // up to 255 it is 105 with 8 bits, up to 65535 it is 106 with 16 bits. Anything longer is
    // split: 65541 becomes 65535 and then 6.
    const RunCase runs[] = {
        {1, {{1, 0, 0}}},
        {100, {{100, 0, 0}}},
        {101, {{105, 8, 101}}},
        {255, {{105, 8, 255}}},
        {256, {{106, 16, 256}}},
        {65535, {{106, 16, 65535}}},
        {65535 + 6, {{106, 16, 65535}, {6, 0, 0}}},
    };
    for (const RunCase& r : runs) {
        std::vector<Vg2Symbol> out;
        vg2_run_symbols(r.length, out);
        EXPECT_EQ(out, r.symbols) << r.length;
    }
}

TEST(Vg2HuffmanEncoder, CanonicalCodesAndStuffedBytes) {
    // Two 2-bit codes, three of 3 bits, one of 4: 00 01 100 101 110 1110.
    std::array<uint8_t, 16> counts{};
    // The entry at index i counts the codes of i + 1 bits. Codes of one length count upwards;
    // going to the next length adds one and shifts left, so 01 is followed by 100, and 110 by
    // 1110.
    counts[1] = 2;
    counts[2] = 3;
    counts[3] = 1;
    // Symbols are listed in the order of their codes, shortest first, not by symbol value.
    const Vg2HuffmanCode c = vg2_huffman_code_from_table(counts, {180, 181, 1, 2, 101, 0});
    EXPECT_EQ(c.code[180], 0x0);
    EXPECT_EQ(c.code[181], 0x1);
    EXPECT_EQ(c.code[1], 0x4);
    EXPECT_EQ(c.code[2], 0x5);
    EXPECT_EQ(c.code[101], 0x6);
    EXPECT_EQ(c.code[0], 0xE);
    EXPECT_EQ(c.length[0], 4);

    // 1110 1110 110 11111111 01, padded with zeros: EE DF E8.
    const std::vector<uint8_t> seg =
        vg2_encode_segment({{0, 0, 0}, {0, 0, 0}, {101, 8, 0xFF}, {181, 0, 0}}, c);
    // The extra bits FF straddle two bytes here, 110 11111 and 111 01 000, so no output byte is FF
    // and nothing is stuffed. The marker FF A3 at the front is not stuffed either.
    EXPECT_EQ(seg, (std::vector<uint8_t>{0xFF, 0xA3, 0xEE, 0xDF, 0xE8}));
    // 11111 110 | 11111111 | 01: the FF byte is followed by a stuffed 00.
    Vg2BitWriter w;
    // put takes a value and its bit count, highest bit first. finish pads the last two bits 01
    // with zeros to 0x40.
    w.put(0x1F, 5);
    w.put(0x6, 3);
    w.put(0xFF, 8);
    w.put(0x1, 2);
    EXPECT_EQ(w.finish(), (std::vector<uint8_t>{0xFE, 0xFF, 0x00, 0x40}));
}

TEST(Vg2HuffmanEncoder, LimitsCodesToSixteenBits) {
    // Fibonacci counts make a Huffman tree 30 deep.
    std::array<uint32_t, 256> freq{};
    // With such counts the merged sum of the smaller ones keeps being paired with the next count,
    // so the tree becomes a chain and the rarest symbols would get codes far longer than 16 bits.
    uint32_t a = 1, b = 1;
    for (int s = 0; s < 30; ++s) {
        freq[size_t(s)] = a;
        const uint32_t n = a + b;
        a = b;
        b = n;
    }
    const Vg2HuffmanCode c = vg2_huffman_code(freq);
    // The sum of 2^-length over all codes must not exceed 1, or no prefix-free code with these
    // lengths exists. Lengths 2, 2, 3, 3, 3, 4 give 0.9375. Powers of two this small are exact in
    // a double, so comparing with 1.0 is sound.
    double kraft = 0;
    int used = 0;
    for (int s = 0; s < 256; ++s)
        if (c.length[size_t(s)]) {
            EXPECT_LE(c.length[size_t(s)], 16);
            kraft += 1.0 / double(1u << c.length[size_t(s)]);
            ++used;
        }
    // Shortening the codes must not drop a symbol: all 30 with a nonzero count keep a code.
    EXPECT_EQ(used, 30);
    EXPECT_LE(kraft, 1.0);
    EXPECT_NO_THROW(HuffmanTable(c.counts.data(), c.symbols.data()));
}

TEST(HuffmanDecode, EncodedSubblocksDecodeExactlyByBothPaths) {
    std::mt19937 rng(7);
    for (int round = 0; round < 60; ++round) {
        const int w = 1 + int(rng() % 80), h = 1 + int(rng() % 80);
        std::vector<int32_t> q = random_coefficients(rng, size_t(w) * size_t(h));
        q[rng() % q.size()] = 5;  // never all zero
        const Coded c = encode_block(q, w, h);
        const HuffmanTable t(c.code.counts.data(), c.code.symbols.data());
        const Segment s(c.segment);
        // The sub-block lies away from the origin, so using absolute coordinates as indices into
        // the output would show up. The end coordinates are inclusive, hence the - 1.
        const Region sub = Region::make(100, 40, 0, 100 + w - 1, 40 + h - 1, 0);
        for (bool plain : {false, true}) {
            const Decoded d = run(t, s, sub, sub, nullptr, plain);
            ASSERT_EQ(d.out, q) << round;
            ASSERT_TRUE(d.state);
            // Positions count coefficients from the start of the sub-block, so after the whole
            // block the state stands at w * h.
            EXPECT_EQ(d.state->position, int64_t(w) * h);
        }
    }
}

TEST(HuffmanDecode, SegmentCasesFromTheFormat) {
    // Empty segments: FF and a marker byte after FF A3, or nothing after it
    // (a segment that ends the stream): nothing decoded, null, outputs 0.
    for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{0xFF, 0xA3, 0xFF, 0xD0},
                                               std::vector<uint8_t>{0xFF, 0xA3}}) {
        std::array<uint8_t, 16> counts{};
        counts[0] = 1;
        const uint8_t symbols[] = {181};
        const HuffmanTable t(counts.data(), symbols);
        // No marker is appended, because the bytes already contain what follows the segment, or
        // deliberately end there.
        const Segment s(bytes, false);
        const Region sub = Region::make(0, 0, 0, 3, 3, 0);
        const Decoded d = run(t, s, sub, sub);
        // An empty segment is a valid case and not an error: run must return without throwing.
        EXPECT_FALSE(d.state);
        EXPECT_EQ(d.out, std::vector<int32_t>(16, 0));
    }
    // Code 0: a run of one zero, code 1: +1. FF 00 reads as eight ones, the
    // 00 skipped: the next byte 0F gives four zeros and four ones.
    {
        std::array<uint8_t, 16> counts{};
        counts[0] = 2;
        const uint8_t symbols[] = {1, 181};
        const HuffmanTable t(counts.data(), symbols);
        // Encoder and decoder get the same counts and symbols, so the hand-written bytes below are
        // checked from both sides.
        const Vg2HuffmanCode c = vg2_huffman_code_from_table(counts, {1, 181});
        std::vector<Vg2Symbol> syms(8, Vg2Symbol{181, 0, 0});
        for (int i = 0; i < 4; ++i) syms.push_back({1, 0, 0});
        for (int i = 0; i < 4; ++i) syms.push_back({181, 0, 0});
        const std::vector<uint8_t> seg = vg2_encode_segment(syms, c);
        EXPECT_EQ(seg, (std::vector<uint8_t>{0xFF, 0xA3, 0xFF, 0x00, 0x0F}));
        const Region sub = Region::make(0, 0, 0, 15, 0, 0);
        for (bool plain : {false, true}) {
            const Decoded d = run(t, Segment(seg), sub, sub, nullptr, plain);
            EXPECT_EQ(d.out, (std::vector<int32_t>{1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1}));
        }
    }
    // 103 and 104 with the 16 bits 0x8000; symbol 0 and a run of 0 change
    // nothing; 105 and 106 runs.
    {
        // In order these give -32768, nothing, 32768, nothing, two zeros, 200, three zeros, -9 and
        // one zero: ten coefficients, which fill the 5 by 2 block exactly.
        const std::vector<Vg2Symbol> syms = {{103, 16, 0x8000}, {0, 0, 0},    {104, 16, 0x8000}, {105, 8, 0},
                                             {105, 8, 2},       {101, 8, 200}, {106, 16, 3},      {102, 8, 9},
                                             {1, 0, 0}};
        const Coded c = encode_symbols(syms);
        const HuffmanTable t(c.code.counts.data(), c.code.symbols.data());
        const Region sub = Region::make(0, 0, 0, 4, 1, 0);
        for (bool plain : {false, true}) {
            const Decoded d = run(t, Segment(c.segment), sub, sub, nullptr, plain);
            EXPECT_EQ(d.out, (std::vector<int32_t>{-32768, 32768, 0, 0, 200, 0, 0, 0, -9, 0}));
        }
    }
}

TEST(HuffmanDecode, ClipsWriteOnlyTheirRectangle) {
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        const int w = 1 + int(rng() % 60), h = 1 + int(rng() % 60);
        std::vector<int32_t> q = random_coefficients(rng, size_t(w) * size_t(h));
        q[0] = -3;
        const Coded c = encode_block(q, w, h);
        const HuffmanTable t(c.code.counts.data(), c.code.symbols.data());
        const Segment s(c.segment);
        const Region sub = Region::make(7, 3, 0, 7 + w - 1, 3 + h - 1, 0);
        for (int k = 0; k < 5; ++k) {
            // x1 lies between x0 and w - 1, so a clip has at least one column and stays inside the
            // sub-block. The rows are drawn the same way. These offsets are relative to sub and
            // are shifted by its corner below.
            const int x0 = int(rng() % uint32_t(w)), x1 = x0 + int(rng() % uint32_t(w - x0));
            const int y0 = int(rng() % uint32_t(h)), y1 = y0 + int(rng() % uint32_t(h - y0));
            const Region clip = Region::make(sub.x0 + x0, sub.y0 + y0, 0, sub.x0 + x1, sub.y0 + y1, 0);
            for (bool plain : {false, true}) EXPECT_EQ(run(t, s, sub, clip, nullptr, plain).out, crop(q, w, sub, clip));
        }
    }
}

TEST(HuffmanDecode, StripsResumeWhereThePreviousStripStopped) {
    std::mt19937 rng(13);
    for (int round = 0; round < 40; ++round) {
        const int w = 1 + int(rng() % 50), h = 2 + int(rng() % 70);
        std::vector<int32_t> q = random_coefficients(rng, size_t(w) * size_t(h));
        // A nonzero last coefficient puts coded data in the very last position, so the final strip
        // cannot pass merely by leaving zeros.
        q[size_t(w) * size_t(h) - 1] = 1;
        const Coded c = encode_block(q, w, h);
        const HuffmanTable t(c.code.counts.data(), c.code.symbols.data());
        const Segment s(c.segment);
        const Region sub = Region::make(0, 0, 0, w - 1, h - 1, 0);
        // One column range serves all strips of a round, so the decoder must also step over the
        // coefficients beside the clip.
        const int x0 = int(rng() % uint32_t(w)), x1 = x0 + int(rng() % uint32_t(w - x0));
        for (bool plain : {false, true}) {
            std::unique_ptr<HuffmanState> state;
            // The first strip may start at row 1 or 2, so even a decode without a state has rows
            // to skip.
            for (int y = int(rng() % 3); y < h;) {
                const int rows = 1 + int(rng() % 9);
                const Region clip = Region::make(x0, y, 0, x1, std::min(h - 1, y + rows - 1), 0);
                // Index of the strip's first coefficient, counted over the full width of the
                // sub-block: w = 10, y = 3, x0 = 2 gives 32. A state beyond it would already have
                // passed coefficients this strip needs.
                const int64_t first = int64_t(y) * w + x0;
                // Every state this decode stores serves the next strip.
                if (state) {
                    ASSERT_LE(state->position, first);
                }
                Decoded d = run(t, s, sub, clip, state.get(), plain);
                ASSERT_EQ(d.out, crop(q, w, sub, clip)) << round << " row " << y;
                // The old state is replaced only after the decode that reads it has returned.
                state = std::move(d.state);
                y += rows;
            }
        }
    }
}

TEST(HuffmanDecode, StatesAgreeBetweenPathsAndMixedResumes) {
    std::mt19937 rng(17);
    for (int round = 0; round < 60; ++round) {
        const int w = 1 + int(rng() % 40), h = 2 + int(rng() % 40);
        std::vector<int32_t> q = random_coefficients(rng, size_t(w) * size_t(h));
        q[0] = 9;
        const Coded c = encode_block(q, w, h);
        const HuffmanTable t(c.code.counts.data(), c.code.symbols.data());
        const Segment s(c.segment);
        const Region sub = Region::make(0, 0, 0, w - 1, h - 1, 0);
        // Lies between 1 and h - 1, so both halves have at least one row; this is why h starts at
        // 2.
        const int split = 1 + int(rng() % uint32_t(h - 1));
        const Region top = Region::make(0, 0, 0, w - 1, split - 1, 0);
        const Region bottom = Region::make(0, split, 0, w - 1, h - 1, 0);
        const Decoded fast = run(t, s, sub, top, nullptr, false);
        const Decoded plain = run(t, s, sub, top, nullptr, true);
        ASSERT_TRUE(fast.state && plain.state);
        // Equal outputs would not be enough: the paths must also stop at the same place, or a
        // state could not be passed from one to the other.
        EXPECT_EQ(*fast.state, *plain.state) << round;
        // A state of one path resumes in the other.
        EXPECT_EQ(run(t, s, sub, bottom, fast.state.get(), true).out, crop(q, w, sub, bottom));
        EXPECT_EQ(run(t, s, sub, bottom, plain.state.get(), false).out, crop(q, w, sub, bottom));
    }
}

// Strips decoded from parts of the segment that start where the previous
// strip's state points and end at every byte: each part either asks for
// more or gives the whole segment's outputs and state, on both paths; parts
// that end on a stuffed FF included.
TEST(HuffmanDecode, PartsOfASegmentDecodeAsTheWholeOrAskForMore) {
    std::mt19937 rng(29);
    int stuffed = 0, short_parts = 0;
    for (int round = 0; round < 12; ++round) {
        const int w = 1 + int(rng() % 30), h = 3 + int(rng() % 30);
        std::vector<int32_t> q = random_coefficients(rng, size_t(w) * size_t(h));
        q.back() = -3;
        // Extra bits all ones, so that stuffed bytes stand here and there.
        for (size_t i = q.size() / 3; i < q.size(); i += 7) q[i] = 255;
        const Coded c = encode_block(q, w, h);
        // Counts FF 00 pairs; the marker FF A3 does not match. The total is checked at the end, so
        // the test cannot pass without having met stuffed bytes.
        for (size_t i = 0; i + 1 < c.segment.size(); ++i) stuffed += c.segment[i] == 0xFF && c.segment[i + 1] == 0;
        const HuffmanTable t(c.code.counts.data(), c.code.symbols.data());
        const Segment s(c.segment);
        const Region sub = Region::make(0, 0, 0, w - 1, h - 1, 0);
        for (bool plain : {false, true}) {
            std::unique_ptr<HuffmanState> state;
            for (int y = 0; y < h;) {
                const Region clip = Region::make(0, y, 0, w - 1, std::min(h - 1, y + int(rng() % 5)), 0);
                // The reference for each part: same clip and same incoming state, but with the
                // whole segment at hand.
                const Decoded whole = run(t, s, sub, clip, state.get(), plain);
                // A state's offset may be used only if resumes() accepts the state for this clip;
                // otherwise the part has to begin at the start of the segment.
                const uint32_t base = HuffmanTable::resumes(state.get(), sub, clip, s.size) ? state->offset : 0;
                bool completed = false;
                // Goes from an empty part up to one that reaches the end of the segment, where
                // asking for more is no longer allowed.
                for (uint32_t n = 0; base + n <= s.size; ++n) {
                    // In a block of exactly its size, for the sanitizer.
                    const Segment part(std::vector<uint8_t>(s.bytes.get() + base, s.bytes.get() + base + n), false);
                    // Fresh zeros for each length, so values written for a shorter part cannot
                    // make a longer one look right.
                    std::vector<int32_t> out(whole.out.size(), 0);
                    bool more = false;
                    // Points at byte base of the segment, not at its first byte; base and the full
                    // size are passed along so the decoder can place the part.
                    const uint8_t* p = part.bytes.get();
                    const std::unique_ptr<HuffmanState> got =
                        plain ? t.decode_part_plain(p, base, n, s.size, out.data(), sub, clip, state.get(), more)
                              : t.decode_part(p, base, n, s.size, out.data(), sub, clip, state.get(), more);
                    if (more) {
                        ASSERT_FALSE(got);
                        ASSERT_LT(base + n, s.size);
                        // Once some length is enough, every longer one must be too.
                        ASSERT_FALSE(completed) << "a larger part fell short again at " << n;
                        ++short_parts;
                        continue;
                    }
                    completed = true;
                    ASSERT_TRUE(got && whole.state);
                    EXPECT_EQ(*got, *whole.state) << round << " row " << y << " part " << n;
                    EXPECT_EQ(out, whole.out) << round << " row " << y << " part " << n;
                }
                ASSERT_TRUE(completed);
                // whole is const and its state cannot be moved out, so it is copied.
                state = whole.state ? std::unique_ptr<HuffmanState>(new HuffmanState(*whole.state)) : nullptr;
                // The number of rows was drawn inside the clip expression, so the next row is
                // taken from the clip itself.
                y = clip.y1 + 1;
            }
        }
    }
    EXPECT_GT(stuffed, 0);
    EXPECT_GT(short_parts, 0);
}

TEST(HuffmanDecode, StateForALaterClipRestartsFromTheSegmentStart) {
    std::mt19937 rng(19);
    const int w = 23, h = 30;
    std::vector<int32_t> q = random_coefficients(rng, size_t(w) * size_t(h));
    q[5] = 4;
    const Coded c = encode_block(q, w, h);
    const HuffmanTable t(c.code.counts.data(), c.code.symbols.data());
    const Segment s(c.segment);
    const Region sub = Region::make(0, 0, 0, w - 1, h - 1, 0);
    // Leaves a state that belongs to the end of rows 10 to 19, too late for the clips tried next.
    const Decoded late = run(t, s, sub, Region::make(0, 10, 0, w - 1, 19, 0));
    ASSERT_TRUE(late.state);
    // Rows 0..9 and a clip starting one column before the stored position.
    for (const Region& earlier : {Region::make(0, 0, 0, w - 1, 9, 0), Region::make(2, 19, 0, 5, 25, 0)})
        for (bool plain : {false, true})
            EXPECT_EQ(run(t, s, sub, earlier, late.state.get(), plain).out, crop(q, w, sub, earlier));
}

TEST(HuffmanDecode, MalformedSegmentsEndInTheirErrors) {
    std::array<uint8_t, 16> counts{};
    counts[1] = 1;  // one code, 00: every 1 bit at a code's start is unused
    const uint8_t symbols[] = {181};
    const HuffmanTable t(counts.data(), symbols);
    const Region sub = Region::make(0, 0, 0, 7, 0, 0);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t id;
    };
    // The clip needs eight codes 00, that is 16 bits. In the unused link case 0x08 reads 00 00 10,
    // so the third code starts with a 1. In the last case the byte 00 yields four coefficients and
    // then no byte is left, which is a different error from running into a marker.
    const Case cases[] = {
        {"no marker", {0xFF, 0xA4, 0x00, 0x00, 0xFF, 0xA3}, kMsgUnexpectedMarker},
        {"one byte", {0xFF}, kMsgUnexpectedMarker},
        {"nothing", {}, kMsgUnexpectedMarker},
        {"unused link", {0xFF, 0xA3, 0x08, 0x00, 0xFF, 0xA3}, kMsgDecompressionError},
        // Eight codes of two bits need two bytes; the last one's bits run
        // into the next marker, which begins with ones.
        {"ends early", {0xFF, 0xA3, 0x00, 0xFF, 0xA3}, kMsgDecompressionError},
        {"ends inside the bytes read", {0xFF, 0xA3, 0x00}, kMsgUnexpectedEof},
    };
    for (const Case& c : cases)
        for (bool plain : {false, true}) {
            try {
                run(t, Segment(c.bytes, false), sub, sub, nullptr, plain);
                // Reached only when no exception came; the remaining cases still run.
                ADD_FAILURE() << c.what;
            } catch (const DataFormatException& e) {
                EXPECT_EQ(std::string(e.message()), text_of(c.id)) << c.what << (plain ? " plain" : " fast");
            }
        }
}

TEST(HuffmanDecode, ReadsNoByteBeyondWhatTheContainerRead) {
    // Every prefix of a real segment, in a block of exactly that size: the
    // decode completes when the prefix holds the clip's bits and raises a
    // catalogue error otherwise.
    std::mt19937 rng(23);
    const int w = 37, h = 21;
    std::vector<int32_t> q = random_coefficients(rng, size_t(w) * size_t(h));
    // A nonzero value at the end means the last symbol's bits are really needed to complete the
    // clip.
    q.back() = 70;
    const Coded c = encode_block(q, w, h);
    const HuffmanTable t(c.code.counts.data(), c.code.symbols.data());
    const Region sub = Region::make(0, 0, 0, w - 1, h - 1, 0);
    const std::string end = text_of(kMsgUnexpectedEof), corrupt = text_of(kMsgDecompressionError),
                      marker = text_of(kMsgUnexpectedMarker);
    int completed = 0;
    for (size_t n = 0; n <= c.segment.size(); ++n) {
        const Segment s(std::vector<uint8_t>(c.segment.begin(), c.segment.begin() + long(n)), false);
        for (bool plain : {false, true}) {
            try {
                const Decoded d = run(t, s, sub, sub, nullptr, plain);
                if (!d.state) {
                    // A null state is accepted for this one length; any other prefix must either
                    // decode fully or throw.
                    EXPECT_EQ(n, 2u);  // the marker alone reads as empty
                    continue;
                }
                EXPECT_EQ(d.out, q) << n;
                ++completed;
            } catch (const DataFormatException& e) {
                const std::string m = e.message();
                EXPECT_TRUE(m == end || m == corrupt || m == marker) << m;
            }
        }
    }
    EXPECT_GE(completed, 2);  // at least the whole segment, both paths
}

// The table-driven decode against the bit-by-bit one on arbitrary tables
// (incomplete codes included) and arbitrary bytes: same outputs, states
// and errors.
TEST(HuffmanDecode, FastPathMatchesPlainPathOnRandomInput) {
    std::mt19937 rng(29);
    int decoded = 0, failed = 0;
    for (int round = 0; round < 3000; ++round) {
        std::array<uint8_t, 16> counts{};
        double kraft = 0;
        const int n = 1 + int(rng() % 40);
        for (int i = 0; i < n; ++i) {
            const int len = 1 + int(rng() % 16);
            // A length is taken only while the sum of 2^-length stays within 1, so the counts
            // describe a possible prefix code. After two 1-bit codes the sum is 1 and all further
            // lengths are skipped. Stopping below 1 leaves bit patterns with no code.
            if (kraft + 1.0 / double(1 << len) > 1.0) continue;
            kraft += 1.0 / double(1 << len);
            ++counts[size_t(len - 1)];
        }
        std::vector<uint8_t> symbols(256);
        // A quarter of the symbols are forced into 101 to 106, the ones followed by extra bits,
        // which plain random bytes would seldom hit.
        for (uint8_t& s : symbols) s = uint8_t(rng() % 4 == 0 ? 101 + rng() % 6 : rng());
        std::unique_ptr<HuffmanTable> table;
        try {
            table.reset(new HuffmanTable(counts.data(), symbols.data()));
        } catch (const DataFormatException&) {
            continue;  // more than 256 nodes
        }
        const HuffmanTable& t = *table;

        std::vector<uint8_t> bytes = {0xFF, 0xA3};
        const size_t len = rng() % 200;
        // Frequent FF bytes make stuffed pairs and early markers likely. The fixed FF A3 in front
        // gets the input past the marker check.
        for (size_t i = 0; i < len; ++i) bytes.push_back(uint8_t(rng() % 8 == 0 ? 0xFF : rng()));
        const Segment s(bytes, rng() % 2 == 0);
        const int w = 1 + int(rng() % 30), h = 1 + int(rng() % 30);
        const Region sub = Region::make(0, 0, 0, w - 1, h - 1, 0);
        const int y0 = int(rng() % uint32_t(h)), x0 = int(rng() % uint32_t(w));
        const Region clip = Region::make(x0, y0, 0, x0 + int(rng() % uint32_t(w - x0)),
                                         y0 + int(rng() % uint32_t(h - y0)), 0);
        // An empty string stands for a decode that did not throw, so outcomes of both paths can be
        // compared as text.
        std::string fast_error, plain_error;
        Decoded fast, plain;
        try {
            fast = run(t, s, sub, clip, nullptr, false);
        } catch (const Exception& e) {
            fast_error = e.message();
        }
        try {
            plain = run(t, s, sub, clip, nullptr, true);
        } catch (const Exception& e) {
            plain_error = e.message();
        }
        ASSERT_EQ(fast_error, plain_error) << round;
        if (!fast_error.empty()) {
            ++failed;
            continue;
        }
        ++decoded;
        ASSERT_EQ(fast.out, plain.out) << round;
        // Compared as null or not null first, because the states are dereferenced next.
        ASSERT_EQ(bool(fast.state), bool(plain.state)) << round;
        if (fast.state) {
            ASSERT_EQ(*fast.state, *plain.state) << round;
        }
    }
    // Guards against input that nearly always fails or nearly always decodes, which would leave
    // one kind of agreement untested.
    EXPECT_GT(decoded, 300);
    EXPECT_GT(failed, 300);
}

}  // namespace
}  // namespace Quillmark
