// Test-side writer of second-generation files: header and version bytes,
// the subband directory, entries with dither phases, block headers, and for
// every band of every block its Huffman table (16 code-length counts and
// the symbols), quantiser step, sub-block size, sub-block offsets and
// segments (FF A3, then the payload with a 00 stuffed after every FF). Data
// follow the order the reader derives segment lengths by: each entry's
// block headers, then block 0's bands in band order, block 1's, ...; then
// the next entry; the metadata block (FF D1) last, its offset behind FF D0
// at the end of the directory.
//
// It shares no code with the reader. Every field can be set by hand, so the
// same writer makes well-formed and malformed files; segment payloads are
// opaque bytes, so an encoder can be built on top of it.
#ifndef VG2_FILE_WRITER_H
#define VG2_FILE_WRITER_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Quillmark {
namespace vg2write {

using Bytes = std::vector<uint8_t>;

struct Band {
    // False writes offset 0 in the block header: no data in this block.
    bool present = true;
    uint16_t marker = 0xFFAA;
    // Code-length counts for lengths 1 .. 16 and the symbols, written as
    // given (nothing checks that they agree).
    std::array<uint8_t, 16> counts{};
    Bytes symbols;
    float step = 1.0f;
    int32_t subblock_width = 64;
    int32_t subblock_height = 64;
    // One payload per sub-block, row by row from the top, left to right:
    // the entropy-coded bytes after the FF A3 marker, before stuffing. As
    // many offsets are written as payloads are given.
    std::vector<Bytes> segments;
    // False writes payloads without stuffing.
    bool stuff = true;
    // Written instead of the real sub-block offsets when set (segments are
    // still written where they belong).
    bool override_offsets = false;
    std::vector<int32_t> offsets;
};

struct Block {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // inclusive
    std::vector<Band> bands;                // one per band of the file
    // Written instead of the real band data offsets when set.
    bool override_band_offsets = false;
    std::vector<int32_t> band_offsets;
};

struct Entry {
    uint16_t marker = 0xFFAC;
    int8_t dither_x_phase = 0;
    int8_t dither_y_phase = 0;
    std::vector<Block> blocks;
    // Written instead of the number of blocks when set.
    bool override_block_count = false;
    int32_t block_count = 0;
};

struct File {
    std::string magic = "vors";  // written as exactly 4 bytes, zero-padded
    std::array<uint8_t, 3> version{{1, 0, 0}};
    int32_t bands = 1;
    int32_t levels = 0;
    int32_t width = 1;
    int32_t height = 1;
    // 3 levels + 1 entries in directory order, all written.
    std::vector<Entry> entries;
    // A classical metadata block (e.g. from MetadataBlockBuilder), written
    // after FF D1 at the end, its offset behind FF D0 at 12 levels + 27.
    bool with_metadata = false;
    Bytes metadata;
    bool override_metadata_offset = false;
    int32_t metadata_offset = 0;
    // Written instead of the real entry offsets when set.
    bool override_directory = false;
    std::vector<int32_t> directory;
    // Bytes after everything else.
    Bytes trailer;
};

// Where the writer put everything. A segment's size counts its FF A3 and
// the stuffed payload; a band offset of 0 means the band was left out.
struct SegmentPlace {
    int32_t offset = 0;
    int32_t size = 0;
};
struct BandPlace {
    int32_t offset = 0;
    int32_t step_offset = 0;
    int32_t table_offset = 0;  // first sub-block offset
    std::vector<SegmentPlace> segments;
};
struct BlockPlace {
    int32_t header_offset = 0;
    std::vector<BandPlace> bands;
};
struct EntryPlace {
    int32_t offset = 0;
    std::vector<BlockPlace> blocks;
};
struct Layout {
    std::vector<EntryPlace> entries;
    int32_t metadata_offset = 0;  // of FF D1; 0 without metadata
    int32_t size = 0;
};

Bytes write_file(const File& file, Layout* layout = nullptr);

// The segment as it stands in the file: FF A3, then the payload with 00
// after every FF unless stuffing is off.
Bytes segment_bytes(const Bytes& payload, bool stuff = true);

// Sub-blocks of a w x h grid over a block: ceil(cols / w) ceil(rows / h).
int64_t subblock_count(const Block& block, int32_t w, int32_t h);

// Size of subband e of an image at level 0 (the directory's order: the
// coarsest low band, then x high, y high, both high of each level from the
// coarsest to the finest).
void subband_size(int32_t width, int32_t height, int32_t levels, int32_t entry, int32_t& w, int32_t& h);

// A well-formed file: every subband cut into blocks of block_size (the last
// ones cut to the subband), sub-blocks of subblock_size, every band present
// with a small table and distinct payloads (some holding FF bytes, some
// empty), dither phases varying by entry. Callers adjust fields to taste.
File regular_file(int32_t bands, int32_t levels, int32_t width, int32_t height, int32_t block_size,
                  int32_t subblock_size);

// A file that declares a large image but holds little: every subband has
// one block of at most block_size a side, at its first corner or, with
// far set, at its last, cut into sub-blocks of subblock_size whose
// segments are empty (their coefficients decode as 0).
File sparse_file(int32_t bands, int32_t levels, int32_t width, int32_t height, int32_t block_size,
                 int32_t subblock_size, bool far);

// Payload of sub-block k of band b of block n of entry e in regular_file.
Bytes sample_payload(int32_t e, int32_t n, int32_t b, int32_t k);

}  // namespace vg2write
}  // namespace Quillmark

#endif
