// Huffman decoding of one band of one block: the canonical table built from
// the band's code-length counts and symbols, and the decode of a sub-block
// segment into integers, clipped to a rectangle and resumable.
#ifndef VG2_HUFFMANTABLE_H
#define VG2_HUFFMANTABLE_H

#include <cstdint>
#include <memory>

#include "qm_geometry.h"

namespace Quillmark {

// A link of the tree: a node index 0 .. 255, 256 + symbol, or unused.
constexpr int16_t HUFFMAN_NO_NODE = 666;
// Codes a band can hold: the sum of its 16 counts.
constexpr int32_t HUFFMAN_MAX_CODES = 256;
constexpr int32_t HUFFMAN_MAX_NODES = 256;
constexpr int32_t HUFFMAN_MAX_CODE_LENGTH = 16;
// Sub-block rectangles keep 16-bit sizes.
constexpr int32_t HUFFMAN_MAX_SUBBLOCK_SIDE = 65535;

// Table i gives bit 7 - i of a byte value, so that bits are read from the
// most significant down.
extern const uint8_t (*const HUFFMAN_BIT_TABLES)[256];

// Where a decode stopped, to resume a later clip of the same sub-block.
struct HuffmanState {
    uint32_t offset = 0;        // index in the segment of the next byte to load
    uint32_t current_byte = 0;  // the byte whose bits are being read
    uint32_t bit_index = 8;     // bits of it already read; 8: load before the next bit
    // Linear index in raster order over the sub-block's full width of the
    // next coefficient; 64-bit since a 65535 x 65535 sub-block passes 2^31.
    // When the last run read went past the clip, the run's start, with the
    // zeros of it still to come in pending_zeros.
    int64_t position = 0;
    int32_t pending_zeros = 0;

    bool operator==(const HuffmanState& o) const {
        return offset == o.offset && current_byte == o.current_byte && bit_index == o.bit_index &&
               position == o.position && pending_zeros == o.pending_zeros;
    }
};

// For each length j from 1 to 16, j repeated counts[j - 1] times (counts as
// unsigned bytes), then a terminating 0. sizes holds HUFFMAN_MAX_CODES + 1
// entries; answers the number of codes, or -1 when the counts sum above
// HUFFMAN_MAX_CODES (nothing beyond the limit is written).
int32_t huffman_code_sizes(const uint8_t counts[16], uint8_t* sizes);

// Canonical code assignment over the sizes (ascending, terminated by 0).
// False when a code does not fit in its length.
bool huffman_codes(const uint8_t* sizes, uint32_t* codes);

// Builds the two link arrays (HUFFMAN_MAX_NODES each) from n codes. False
// when a node index above 255 would be needed, when a code passes through a
// link that already ends in a symbol, or ends on a link already used.
bool build_huffman_tree(const uint8_t* sizes, const uint32_t* codes, const uint8_t* symbols, int32_t n,
                        int16_t* zero_links, int16_t* one_links);

class HuffmanTable {
public:
    // counts: the band's 16 code-length counts; symbols: their sum of
    // symbol bytes. Both stay with the coded band. A table that fails its
    // checks raises DataFormatException [4][2013].
    HuffmanTable(const uint8_t* counts, const uint8_t* symbols);
    ~HuffmanTable();
    HuffmanTable(const HuffmanTable&) = delete;
    HuffmanTable& operator=(const HuffmanTable&) = delete;

    // Decodes the sub-block segment (the size bytes the container read: the
    // segment and the two bytes after it) in raster order and writes the
    // coefficients inside clip (within sub) to out, clip width per row; the
    // caller has set out to 0. With a resume state whose position is at or
    // before the clip's first coefficient, decoding continues from it;
    // otherwise it starts at the segment's start. Answers where it stopped,
    // or null for an empty segment (FF and a non-zero byte, or nothing,
    // after the marker). Errors: [4][2011] without the segment
    // marker, [4][2013] for a bit sequence ending in an unused link,
    // [4][2012] when the segment ends before the clip is complete.
    std::unique_ptr<HuffmanState> decode(const uint8_t* segment, uint32_t size, int32_t* out, const Region& sub,
                                         const Region& clip, const HuffmanState* resume) const;
    // The same, bit by bit through the tree: the plain form the table-driven
    // decode is checked against.
    std::unique_ptr<HuffmanState> decode_plain(const uint8_t* segment, uint32_t size, int32_t* out,
                                               const Region& sub, const Region& clip,
                                               const HuffmanState* resume) const;

    // Whether decode continues from the state for this clip rather than
    // from the segment's start (size as for decode).
    static bool resumes(const HuffmanState* resume, const Region& sub, const Region& clip, uint32_t size);
    // Decode over part of the size bytes, so that a strip reads only what it
    // needs of a long segment: part holds the count bytes from base on, base
    // being 0 or, when the decode resumes, at most the state's offset. When
    // the clip's bits run past the part before the segment's end, sets more
    // and answers null (out partly written): a larger part decodes as the
    // whole would. Otherwise answers, and fails, as decode, with the same
    // state.
    std::unique_ptr<HuffmanState> decode_part(const uint8_t* part, uint32_t base, uint32_t count, uint32_t size,
                                              int32_t* out, const Region& sub, const Region& clip,
                                              const HuffmanState* resume, bool& more) const;
    std::unique_ptr<HuffmanState> decode_part_plain(const uint8_t* part, uint32_t base, uint32_t count,
                                                    uint32_t size, int32_t* out, const Region& sub,
                                                    const Region& clip, const HuffmanState* resume,
                                                    bool& more) const;

    const uint8_t* counts() const { return counts_; }
    const uint8_t* symbols() const { return symbols_; }
    const int16_t* zero_links() const { return zero_links_; }
    const int16_t* one_links() const { return one_links_; }
    int32_t code_count() const { return code_count_; }

    // Codes up to this many bits are found by one lookup of the next bits.
    static constexpr int LOOKUP_BITS = 10;

private:
    const uint8_t* counts_;
    const uint8_t* symbols_;
    int16_t zero_links_[HUFFMAN_MAX_NODES];
    int16_t one_links_[HUFFMAN_MAX_NODES];
    int32_t code_count_ = 0;
    // Codes of at most LOOKUP_BITS bits by their leading bits: the code's
    // length, and for a coefficient or a short run its value and advance,
    // else the symbol (vg2_huffmanTable.cpp); 0 sends the decode down the
    // tree.
    uint32_t lookup_[1 << LOOKUP_BITS];
};

}  // namespace Quillmark

#endif
