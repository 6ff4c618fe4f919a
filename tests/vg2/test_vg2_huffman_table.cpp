/*
 * Checks Huffman decoding tables step by step: counts per code length become a list of sizes,
 * sizes become canonical codes, and codes become two link arrays that form a binary tree. In those
 * arrays a link below 256 is the index of another node, and 256 + s is a leaf for symbol s. The
 * early tests feed hand-made input to one step at a time. The later ones build a whole
 * HuffmanTable, first to see which counts it accepts and then to compare its links with the
 * encoder's codes.
 */
#include "vg2_huffmanTable.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "qm_exception.h"
#include "qm_messageIds.h"
#include "vg2_huffman_encoder.h"

namespace Quillmark {
namespace {

// Takes the expected text from an exception built with the same message id, so it includes
// whatever the constructor adds to the message.
std::string corrupt_text() {
    return std::string(DataFormatException(message_text(kMsgDecompressionError)).message());
}

// Takes {length, count} pairs. Length 1 goes to index 0, so lengths must be 1 to 16; lengths not
// listed stay 0. Counts are narrowed to a byte, so 255 is the largest that survives.
std::array<uint8_t, 16> counts_of(std::initializer_list<std::pair<int, int>> length_count) {
    std::array<uint8_t, 16> c{};
    for (const auto& lc : length_count) c[size_t(lc.first - 1)] = uint8_t(lc.second);
    return c;
}

TEST(HuffmanBitTables, TableIGivesBitSevenMinusI) {
    for (int i = 0; i < 8; ++i) {
        // For i = 2 the byte 0x20 must give 1 and its complement 0xDF must give 0, so a table that
        // looked at a neighbouring bit would fail.
        EXPECT_EQ(HUFFMAN_BIT_TABLES[i][0x80 >> i], 1) << i;
        EXPECT_EQ(HUFFMAN_BIT_TABLES[i][0xFF ^ (0x80 >> i)], 0) << i;
    }
}

TEST(HuffmanCodeSizes, ListsLengthsOfUnsignedCountsThenZero) {
    // Counts of 128 and more are unsigned: 200 codes of length 16.
    const std::array<uint8_t, 16> counts = counts_of({{2, 2}, {3, 1}, {16, 200}});
    // The extra element holds the zero that ends the list, here sizes[203].
    uint8_t sizes[HUFFMAN_MAX_CODES + 1];
    ASSERT_EQ(huffman_code_sizes(counts.data(), sizes), 203);
    EXPECT_EQ(sizes[0], 2);
    EXPECT_EQ(sizes[1], 2);
    EXPECT_EQ(sizes[2], 3);
    EXPECT_EQ(sizes[3], 16);
    EXPECT_EQ(sizes[202], 16);
    EXPECT_EQ(sizes[203], 0);

    // 255 + 1 = 256 codes is the largest sum accepted; one more returns -1 instead of a count.
    EXPECT_EQ(huffman_code_sizes(counts_of({{16, 255}, {15, 1}}).data(), sizes), 256);
    EXPECT_EQ(huffman_code_sizes(counts_of({{16, 255}, {15, 2}}).data(), sizes), -1);
}

TEST(HuffmanCodes, CanonicalAssignmentOfTheCodingStandard) {
    // Lengths 2 2 3 3 3 4 and a jump from 4 to 7.
    const uint8_t sizes[] = {2, 2, 3, 3, 3, 4, 7, 0};
    uint32_t codes[7];
    // Codes of one length count upward, and a longer length shifts the next code left by the
    // difference. After 110 comes 111, which becomes 1110 at length 4; the next, 1111, moves up
    // three places to 1111000.
    ASSERT_TRUE(huffman_codes(sizes, codes));
    const uint32_t expected[] = {0x0, 0x1, 0x4, 0x5, 0x6, 0xE, 0x78};  // 00 01 100 101 110 1110 1111000
    for (int i = 0; i < 7; ++i) EXPECT_EQ(codes[i], expected[i]) << i;

    // One bit has room for the codes 0 and 1 only, so the third has no value left. An empty list,
    // by contrast, succeeds.
    const uint8_t overfull[] = {1, 1, 1, 0};
    EXPECT_FALSE(huffman_codes(overfull, codes));
    const uint8_t none[] = {0};
    EXPECT_TRUE(huffman_codes(none, codes));
}

TEST(HuffmanTree, LinksFollowTheCodesBits) {
    const uint8_t sizes[] = {1, 2, 3, 3, 0};
    const uint32_t codes[] = {0x0, 0x2, 0x6, 0x7};  // 0 10 110 111
    const uint8_t symbols[] = {7, 9, 200, 0};
    int16_t zero[HUFFMAN_MAX_NODES], one[HUFFMAN_MAX_NODES];
    // Nodes are numbered as codes first need them: 10 opens node 1 and 110 opens node 2. The
    // offset of 256 keeps symbol 0, the leaf of 111, distinct from a link to node 0.
    ASSERT_TRUE(build_huffman_tree(sizes, codes, symbols, 4, zero, one));
    EXPECT_EQ(zero[0], 256 + 7);
    EXPECT_EQ(one[0], 1);
    EXPECT_EQ(zero[1], 256 + 9);
    EXPECT_EQ(one[1], 2);
    EXPECT_EQ(zero[2], 256 + 200);
    EXPECT_EQ(one[2], 256 + 0);
    for (int i = 3; i < HUFFMAN_MAX_NODES; ++i) {
        EXPECT_EQ(zero[i], HUFFMAN_NO_NODE);
        EXPECT_EQ(one[i], HUFFMAN_NO_NODE);
    }
}

TEST(HuffmanTree, RefusesCodesThroughOrOntoUsedLinks) {
    struct Case {
        const char* what;
        std::vector<uint8_t> sizes;
        std::vector<uint32_t> codes;
    };
    // The codes are written by hand because these clashes do not follow canonical numbering. In
    // the last case 00 first turns the root's zero link into a node, and then the one-bit code 0
    // tries to end on that same link.
    const Case cases[] = {
        {"through a symbol", {1, 2, 0}, {0x0, 0x0}},
        {"onto a symbol", {2, 2, 0}, {0x1, 0x1}},
        {"onto a node", {2, 1, 0}, {0x0, 0x0}},
    };
    const uint8_t symbols[] = {1, 2};
    for (const Case& c : cases) {
        int16_t zero[HUFFMAN_MAX_NODES], one[HUFFMAN_MAX_NODES];
        EXPECT_FALSE(build_huffman_tree(c.sizes.data(), c.codes.data(), symbols, 2, zero, one)) << c.what;
    }
}

TEST(HuffmanTable, ValidatesCountsCodesAndNodesWhenBuilt) {
    struct Case {
        const char* what;
        std::array<uint8_t, 16> counts;
        bool valid;
    };
    // The 16-bit case fills the code space exactly: 1/2 + 1/4 + ... + 1/32768 + 2/65536 = 1.
    const Case cases[] = {
        {"count sum 257", counts_of({{16, 255}, {15, 2}}), false},
        {"three codes of one bit", counts_of({{1, 3}}), false},
        {"lengths past the full tree", counts_of({{1, 2}, {5, 1}}), false},
        // 255 codes of 8 bits fill every node to depth 7; the 9-bit code's
        // prefix takes node 255, the last index.
        {"256 nodes", counts_of({{8, 255}, {9, 1}}), true},
        // One code of 15 bits and 255 of 16: 270 nodes.
        {"270 nodes", counts_of({{15, 1}, {16, 255}}), false},
        {"no codes", counts_of({}), true},
        {"one code", counts_of({{1, 1}}), true},
        {"full 16-bit depth", counts_of({{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1},
                                          {9, 1}, {10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1}, {15, 1}, {16, 2}}),
         true},
    };
    std::vector<uint8_t> symbols(256);
    for (size_t i = 0; i < symbols.size(); ++i) symbols[i] = uint8_t(i);
    for (const Case& c : cases) {
        if (c.valid) {
            EXPECT_NO_THROW(HuffmanTable(c.counts.data(), symbols.data())) << c.what;
        } else {
            try {
                HuffmanTable t(c.counts.data(), symbols.data());
                ADD_FAILURE() << c.what;
            } catch (const DataFormatException& e) {
                EXPECT_EQ(std::string(e.message()), corrupt_text()) << c.what;
            }
        }
    }
}

TEST(HuffmanTable, AgreesWithTheEncodersCanonicalCodes) {
    // Random frequencies, so lengths of every size up to the limit occur.
    uint32_t seed = 12345;
    for (int round = 0; round < 200; ++round) {
        std::array<uint32_t, 256> freq{};
        const int used = 1 + int(seed % 256);
        for (int i = 0; i < used; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Bit 3 of the seed decides whether a power of two up to 2^23 is added, which skews
            // the frequencies and stretches the code lengths. Even 256 draws on one symbol total
            // 2^31 + 256, which still fits uint32_t.
            freq[(seed >> 8) & 0xFF] += 1 + ((seed >> 3) & 1 ? (1u << ((seed >> 20) % 24)) : 0);
        }
        const Vg2HuffmanCode code = vg2_huffman_code(freq);
        HuffmanTable table(code.counts.data(), code.symbols.data());
        for (int s = 0; s < 256; ++s) {
            if (!code.length[size_t(s)]) continue;
            int node = 0;
            int link = 0;
            // Codes are right-aligned, so the walk starts at bit length - 1; the code 110 is read
            // as 1, 1, 0. The node moves on only while bits remain, because the last link is a
            // leaf and not an index. A leaf met too early is 256 or more, and the assertion stops
            // the test before it indexes the arrays.
            for (int b = code.length[size_t(s)] - 1; b >= 0; --b) {
                ASSERT_LT(node, 256);
                link = ((code.code[size_t(s)] >> b) & 1) ? table.one_links()[node] : table.zero_links()[node];
                if (b) node = link;
            }
            EXPECT_EQ(link, 256 + s);
        }
    }
}

}  // namespace
}  // namespace Quillmark
