// The container over files from the test-side writer: header, directory,
// blocks, tables and segments, in file order and through the grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "metadata_block_builder.h"
#include "qm_StdioStream.h"
#include "qm_exception.h"
#include "qm_fileSpecification.h"
#include "vg2_block.h"
#include "vg2_blockIterator.h"
#include "vg2_codedBand.h"
#include "vg2_container.h"
#include "vg2_file_writer.h"
#include "vg2_memory_stream.h"
#include "vg2_subbandEntry.h"
#include "vg2_tiledContainer.h"

namespace Quillmark {
namespace {

using namespace vg2write;

// Selects the class behind the common VG2Container interface: kPlain walks blocks in file order,
// kTiled finds them through a grid per entry. Most tests loop over both kinds, because each must
// give the same tables, lengths and errors and may differ only in which blocks a region visits and
// in what order.
enum Kind { kPlain, kTiled };

// The container keeps the stream and hands it out again through stream(), which is how tests reach
// the memory stream's counters and failure switches. Mind the argument order: this helper takes
// cache before keep_open, while the constructors take keep_open before cache. The fixed true turns
// dithering on.
std::unique_ptr<VG2Container> open_container(const Bytes& bytes, Kind kind, bool cache = false,
                                             bool keep_open = false) {
    Stream* s = new VG2MemoryStream(bytes);
    if (kind == kTiled) return std::unique_ptr<VG2Container>(new VG2TiledContainer(s, true, keep_open, cache));
    return std::unique_ptr<VG2Container>(new VG2Container(s, true, keep_open, cache));
}

// The derived length of a segment: its own size, except for the file's very
// last segment without metadata, which runs to the stream's end less two.
int32_t expected_length(const Layout& layout, const SegmentPlace& seg) {
    // A segment's offset points at its FF A3 marker. With a two-byte trailer the last segment no
    // longer ends at layout.size, and the stream's end less two is then exactly its own end, so
    // its full size comes out. Without trailer or metadata the same rule cuts two bytes off: a
    // 10-byte segment reports 8.
    if (layout.metadata_offset == 0 && seg.offset + seg.size == layout.size) return seg.size - 2;
    return seg.size;
}

// Every block of every entry through the container's own iterator over the
// whole subband, each band's table and every segment's bytes and length.
void check_all_blocks(VG2Container& c, const File& file, const Layout& layout, const Bytes& bytes) {
    // The header and directory can be queried without access, but blocks and segments are read
    // from the stream, so the whole walk stands between begin_access and end_access.
    c.begin_access();
    for (int32_t e = 0; e < c.entry_count(); ++e) {
        const Entry& entry = file.entries[size_t(e)];
        int32_t w = 0, h = 0;
        subband_size(file.width, file.height, file.levels, e, w, h);
        std::set<int32_t> seen;
        // Region corners are inclusive, hence w - 1 and h - 1. The region covers the whole
        // subband, so the grid has to yield the same set of blocks as the file-order walk, though
        // in another order.
        SharedPtr<VG2BlockIterator> it = c.create_block_iterator(e, Region::make(0, 0, 0, w - 1, h - 1, 0));
        for (; it->current(); it->next()) {
            VG2Block* block = it->current();
            const int32_t n = block->index();
            // The set makes the check independent of visiting order: a repeated index fails here,
            // and the size comparison after the loop catches a block that was never visited. The
            // index also selects the written block to compare with.
            ASSERT_TRUE(seen.insert(n).second) << "entry " << e << " block " << n << " twice";
            const Block& wb = entry.blocks[size_t(n)];
            EXPECT_EQ(block->region(), Region::make(wb.x0, wb.y0, 0, wb.x1, wb.y1, 0));
            for (int32_t b = 0; b < c.band_count(); ++b) {
                SCOPED_TRACE("entry " + std::to_string(e) + " block " + std::to_string(n) + " band " +
                             std::to_string(b));
                VG2CodedBand* band = block->band(b);
                const Band& wband = wb.bands[size_t(b)];
                const BandPlace& place = layout.entries[size_t(e)].blocks[size_t(n)].bands[size_t(b)];
                // An empty band has neither tables nor segments to read, so the loop must go on
                // before touching them. This is an ASSERT because a wrong answer would make the
                // following reads meaningless.
                ASSERT_EQ(band->is_empty(), !wband.present);
                if (!wband.present) continue;
                EXPECT_EQ(0, std::memcmp(band->code_counts(), wband.counts.data(), 16));
                ASSERT_EQ(band->symbol_count(), int32_t(wband.symbols.size()));
                EXPECT_EQ(0, std::memcmp(band->code_symbols(), wband.symbols.data(), wband.symbols.size()));
                EXPECT_EQ(band->step(), wband.step);
                EXPECT_EQ(band->subblock_size(), Dimension(wband.subblock_width, wband.subblock_height));
                ASSERT_EQ(band->subblock_count(), int32_t(wband.segments.size()));
                for (int32_t k = 0; k < band->subblock_count(); ++k) {
                    const SegmentPlace& seg = place.segments[size_t(k)];
                    const int32_t len = band->subblock_length(k);
                    ASSERT_EQ(len, expected_length(layout, seg)) << "segment " << k;
                    const uint8_t* data = band->read_subblock(k);
                    // Two bytes beyond the reported length must be readable and equal to the
                    // file's. For the last segment of a file without trailer or metadata these are
                    // its own final two bytes; for other segments they are whatever follows, such
                    // as the next FF A3 marker. The sum never passes the end of the bytes, since
                    // the length was shortened in just that case.
                    EXPECT_EQ(0, std::memcmp(data, &bytes[size_t(seg.offset)], size_t(len) + 2)) << "segment " << k;
                    EXPECT_EQ(data[0], 0xFF);
                    EXPECT_EQ(data[1], 0xA3);
                }
            }
        }
        EXPECT_EQ(seen.size(), entry.blocks.size()) << "entry " << e;
    }
    c.end_access();
}

// Bands left out here and there, and one block whose header names no band
// at all: the segments before them run to the next band that has data.
File file_with_gaps() {
    // Three bands and two levels give 3 x 2 + 1 = 7 entries, so entries 2, 4 and 6 used below
    // exist and 6 is the last. The modulo pattern drops at most one band per block: entry 0 loses
    // band 0 in block 0 and band 2 in block 1, while entry 1 loses nothing in block 0 and band 1
    // in block 1.
    File file = regular_file(3, 2, 150, 97, 20, 7);
    for (size_t e = 0; e < file.entries.size(); ++e)
        for (size_t n = 0; n < file.entries[e].blocks.size(); ++n)
            for (size_t b = 0; b < 3; ++b)
                if ((e + 2 * n + b) % 4 == 0) file.entries[e].blocks[n].bands[b].present = false;
    for (Band& band : file.entries[4].blocks[1].bands) band.present = false;
    // The last block of the last entry has no data, so the file's last segment belongs to an
    // earlier block. The end-of-file rule for lengths must find that one rather than rely on the
    // last block header.
    for (Band& band : file.entries[6].blocks.back().bands) band.present = false;
    file.entries[2].blocks.clear();  // an entry without blocks
    return file;
}

// Writes each file once and opens it four ways, plain and tiled, with and without block cache. The
// Layout filled in by write_file records where every entry, block header and segment went, and is
// the reference for all offsets and lengths.
TEST(VG2Container, EveryBlockTableAndSegmentAtItsExactLength) {
    struct Case {
        const char* name;
        File file;
    };
    File with_metadata = regular_file(3, 2, 150, 97, 20, 7);
    with_metadata.with_metadata = true;
    with_metadata.metadata = MetadataBlockBuilder().add_uint8("IMAGE::NO_DITHER", {1}).add_end().bytes();
    // Two bytes after the last segment, which therefore keeps its full length, in contrast to the
    // regular case where the last segment ends the file and reports two bytes less.
    File with_trailer = regular_file(1, 3, 77, 300, 16, 5);
    with_trailer.trailer = {0xFF, 0xD9};
    File gaps_and_metadata = file_with_gaps();
    gaps_and_metadata.with_metadata = true;
    gaps_and_metadata.metadata = with_metadata.metadata;
    const Case cases[] = {
        {"regular", regular_file(3, 2, 150, 97, 20, 7)},
        {"metadata", with_metadata},
        {"trailer", with_trailer},
        {"gaps", file_with_gaps()},
        {"gaps and metadata", gaps_and_metadata},
        {"one level-0 block", regular_file(2, 0, 9, 4, 64, 3)},
    };
    for (const Case& cs : cases) {
        Layout layout;
        const Bytes bytes = write_file(cs.file, &layout);
        for (Kind kind : {kPlain, kTiled})
            for (bool cache : {false, true}) {
                SCOPED_TRACE(std::string(cs.name) + (kind == kTiled ? " tiled" : " plain") + (cache ? " cache" : ""));
                std::unique_ptr<VG2Container> c = open_container(bytes, kind, cache);
                EXPECT_EQ(c->width(), cs.file.width);
                EXPECT_EQ(c->height(), cs.file.height);
                EXPECT_EQ(c->band_count(), cs.file.bands);
                EXPECT_EQ(c->level_count(), cs.file.levels);
                // Three subbands per level and one more for the coarsest level: 2 levels give 7
                // entries, 0 levels give 1.
                EXPECT_EQ(c->entry_count(), 3 * cs.file.levels + 1);
                EXPECT_EQ(c->has_metadata_offset(), cs.file.with_metadata);
                if (cs.file.with_metadata) {
                    EXPECT_EQ(c->metadata_offset(), layout.metadata_offset);
                }
                EXPECT_EQ(0, std::memcmp(c->version(), cs.file.version.data(), 3));
                for (int32_t e = 0; e < c->entry_count(); ++e) {
                    const Entry& we = cs.file.entries[size_t(e)];
                    EXPECT_EQ(c->entry(e).file_offset(), layout.entries[size_t(e)].offset);
                    EXPECT_EQ(c->entry(e).dither_x_phase(), we.dither_x_phase);
                    EXPECT_EQ(c->entry(e).dither_y_phase(), we.dither_y_phase);
                    EXPECT_EQ(c->entry(e).dither_phases().second(), we.dither_y_phase);
                    EXPECT_EQ(c->entry(e).block_count(), int32_t(we.blocks.size()));
                    for (size_t n = 0; n < we.blocks.size(); ++n)
                        EXPECT_EQ(c->block_header_offset(e, int32_t(n)), layout.entries[size_t(e)].blocks[n].header_offset);
                }
                check_all_blocks(*c, cs.file, layout, bytes);
            }
    }
}

// The writer against the layout as the format states it, byte offsets
// counted by hand, so writer and container cannot share one mistake.
TEST(VG2FileWriter, FieldsStandWhereTheFormatPutsThem) {
    // Band 0 is left out and the segments include an empty one and FF bytes in the middle and at
    // the end, so one small file covers zero offsets, bare markers and byte stuffing. Only entry 1
    // has a block; the other three consist of their 8-byte header.
    File file;
    file.version = {{1, 0, 7}};
    file.bands = 2;
    file.levels = 1;
    file.width = 6;
    file.height = 5;
    file.with_metadata = true;
    file.metadata = {0xAB, 0xCD};
    for (int e = 0; e < 4; ++e) {
        Entry entry;
        entry.dither_x_phase = int8_t(-3 - e);
        entry.dither_y_phase = int8_t(100 + e);
        if (e == 1) {
            Block block;
            block.x0 = 0, block.y0 = 0, block.x1 = 2, block.y1 = 2;  // 3 x 3 in sub-blocks of 2: 4 of them
            Band b0;
            b0.present = false;
            Band b1;
            b1.counts[0] = 1;
            b1.counts[2] = 2;
            b1.symbols = {7, 8, 9};
            b1.step = 0.75f;
            b1.subblock_width = 2;
            b1.subblock_height = 2;
            b1.segments = {{0x12}, {}, {0xFF, 0x34}, {0x56, 0xFF}};
            block.bands = {b0, b1};
            entry.blocks.push_back(block);
        }
        file.entries.push_back(entry);
    }
    const Bytes f = write_file(file);
    // Each byte is widened to unsigned before the shift, as a top byte of 0x80 or more shifted by
    // 24 would not fit a signed int.
    auto be32 = [&](size_t at) {
        return int32_t(uint32_t(f[at]) << 24 | uint32_t(f[at + 1]) << 16 | uint32_t(f[at + 2]) << 8 | f[at + 3]);
    };
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "vors");
    EXPECT_EQ(f[4], 1);
    EXPECT_EQ(f[5], 0);
    EXPECT_EQ(f[6], 7);
    // The fields follow the 4-byte signature and 3 version bytes, hence offset 7, and take 4 bytes
    // each up to the directory at 23. Four directory offsets of 4 bytes then end at 39.
    EXPECT_EQ(be32(7), 2);   // bands
    EXPECT_EQ(be32(11), 1);  // levels
    EXPECT_EQ(be32(15), 6);
    EXPECT_EQ(be32(19), 5);
    // The directory ends at 12 L + 27 = 39, where FF D0 and the metadata
    // offset stand; FF D1 and the block at that offset.
    EXPECT_EQ(f[39], 0xFF);
    EXPECT_EQ(f[40], 0xD0);
    const int32_t meta = be32(41);
    EXPECT_EQ(f[size_t(meta)], 0xFF);
    EXPECT_EQ(f[size_t(meta) + 1], 0xD1);
    EXPECT_EQ(f[size_t(meta) + 2], 0xAB);
    // The metadata block closes the file: 2 marker bytes and the 2 bytes AB CD make 4.
    EXPECT_EQ(size_t(meta) + 4, f.size());
    // Entry 0 follows the header at 45.
    EXPECT_EQ(be32(23), 45);
    for (int e = 0; e < 4; ++e) {
        const size_t at = size_t(be32(23 + 4 * size_t(e)));
        EXPECT_EQ(f[at], 0xFF);
        EXPECT_EQ(f[at + 1], 0xAC);
        // The phases are signed bytes, so the cast back to int8_t matters: -3 is stored as 0xFD
        // and would otherwise compare as 253.
        EXPECT_EQ(int8_t(f[at + 2]), -3 - e);
        EXPECT_EQ(int8_t(f[at + 3]), 100 + e);
        EXPECT_EQ(be32(at + 4), e == 1 ? 1 : 0);
    }
    // Entry 1: one block header of 4 x 2 + 16 = 24 bytes at +8.
    const size_t entry1 = size_t(be32(27));
    // Entry 0 is only marker, two phases and block count, 8 bytes, so entry 1 starts at 53. Its
    // block header stands at 61 to 84 and the data of band 1 start at 85.
    EXPECT_EQ(entry1, 45u + 8);
    EXPECT_EQ(be32(entry1 + 8), 0);  // band 0 has no data
    const size_t band = size_t(be32(entry1 + 12));
    EXPECT_EQ(band, entry1 + 8 + 24);  // data follow the block headers
    EXPECT_EQ(be32(entry1 + 16), 0);
    EXPECT_EQ(be32(entry1 + 20), 0);
    EXPECT_EQ(be32(entry1 + 24), 2);
    EXPECT_EQ(be32(entry1 + 28), 2);
    EXPECT_EQ(f[band], 0xFF);
    EXPECT_EQ(f[band + 1], 0xAA);
    // The 16 counts start right after the marker at +2, so counts[0] is at +2 and counts[2] at +4,
    // and the symbols begin at +18. The counts add up to 3, the number of symbols, and everything
    // behind the symbols moves by that S.
    EXPECT_EQ(f[band + 2], 1);
    EXPECT_EQ(f[band + 4], 2);
    EXPECT_EQ(f[band + 18], 7);
    EXPECT_EQ(f[band + 20], 9);
    const size_t S = 3;
    EXPECT_EQ(uint32_t(be32(band + 18 + S)), 0x3F400000u);  // 0.75f
    EXPECT_EQ(be32(band + 22 + S), 2);
    EXPECT_EQ(be32(band + 26 + S), 2);
    // Step, sub-block width and sub-block height take 12 bytes after the symbols, so the offset
    // table is at band + 33, which is 118 in this file, and the first segment at 134.
    const size_t table = band + 30 + S;
    const Bytes expected[4] = {{0xFF, 0xA3, 0x12}, {0xFF, 0xA3}, {0xFF, 0xA3, 0xFF, 0x00, 0x34}, {0xFF, 0xA3, 0x56, 0xFF, 0x00}};
    size_t at = table + 16;  // the segments follow the four offsets
    for (size_t k = 0; k < 4; ++k) {
        // Offsets are absolute file positions, not relative to the band. The segments take 3, 2, 5
        // and 5 bytes with marker and the 00 put after each FF data byte, so they start at 134,
        // 137, 139 and 144 and end at 149, where entry 2 must begin.
        EXPECT_EQ(size_t(be32(table + 4 * k)), at) << k;
        EXPECT_TRUE(std::equal(expected[k].begin(), expected[k].end(), f.begin() + long(at))) << k;
        at += expected[k].size();
    }
    // Entry 2 follows the last segment.
    EXPECT_EQ(size_t(be32(31)), at);
}

// Blocks of one subband at given rectangles, every band present with one
// sub-block per block so that lengths stay simple.
File grid_file(const std::vector<std::array<int32_t, 4>>& rects, int32_t w, int32_t h) {
    // Zero levels leave a single entry, so the whole image is one subband and the rectangles are
    // in image coordinates with inclusive corners. A block's index is its position in rects, and
    // its one data byte repeats that index.
    File file;
    file.bands = 1;
    file.levels = 0;
    file.width = w;
    file.height = h;
    Entry entry;
    for (const auto& r : rects) {
        Block block;
        block.x0 = r[0], block.y0 = r[1], block.x1 = r[2], block.y1 = r[3];
        Band band;
        band.subblock_width = 65535;
        band.subblock_height = 65535;
        band.segments = {{uint8_t(entry.blocks.size())}};
        block.bands = {band};
        entry.blocks.push_back(block);
    }
    file.entries = {entry};
    return file;
}

// Collects indices rather than block pointers, because an uncached container reuses one block
// object for successive loads. The order is kept as visited; callers that compare sets sort it
// themselves. Access must have begun before the call.
std::vector<int32_t> visited(VG2Container& c, int32_t e, const Region& r) {
    std::vector<int32_t> out;
    for (SharedPtr<VG2BlockIterator> it = c.create_block_iterator(e, r); it->current(); it->next())
        out.push_back(it->current()->index());
    return out;
}

TEST(VG2TiledContainer, RegionInsideOneCellVisitsJustThatBlock) {
    // 3 x 3 blocks of 20 over 60 x 60, written row by row.
    std::vector<std::array<int32_t, 4>> rects;
    for (int32_t y = 0; y < 60; y += 20)
        for (int32_t x = 0; x < 60; x += 20) rects.push_back({x, y, x + 19, y + 19});
    const Bytes bytes = write_file(grid_file(rects, 60, 60));
    std::unique_ptr<VG2Container> c = open_container(bytes, kTiled);
    c->begin_access();
    // Blocks are numbered row by row, so column 1 and row 2 give 2 x 3 + 1 = 7. The next region
    // matches block 4 edge to edge and must not pull in a neighbour, which an off-by-one on the
    // inclusive corners would do.
    EXPECT_EQ(visited(*c, 0, Region::make(25, 45, 0, 30, 59, 0)), std::vector<int32_t>{7});
    EXPECT_EQ(visited(*c, 0, Region::make(20, 20, 0, 39, 39, 0)), std::vector<int32_t>{4});
    EXPECT_EQ(visited(*c, 0, Region::make(0, 0, 0, 0, 0, 0)), std::vector<int32_t>{0});
    // Across a cell edge: both; the whole subband: x outer, y inner.
    EXPECT_EQ(visited(*c, 0, Region::make(19, 0, 0, 20, 5, 0)), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(visited(*c, 0, Region::make(0, 0, 0, 59, 59, 0)), (std::vector<int32_t>{0, 3, 6, 1, 4, 7, 2, 5, 8}));
    // The file-order container visits every block whatever the region.
    std::unique_ptr<VG2Container> plain = open_container(bytes, kPlain);
    plain->begin_access();
    EXPECT_EQ(visited(*plain, 0, Region::make(25, 45, 0, 30, 59, 0)), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));

    const VG2BlockGrid& grid = static_cast<VG2TiledContainer&>(*c).grid(0);
    EXPECT_EQ(grid.x_cell_count, 3);
    EXPECT_EQ(grid.y_cell_count, 3);
    // Edges are the cells' start positions only; the end at 60 is not among them. The step is the
    // distance between edges, and the reach is 0 because no block here extends past its own cell.
    EXPECT_EQ(grid.x_edges, (std::vector<int32_t>{0, 20, 40}));
    EXPECT_EQ(grid.x_step, 20);
    EXPECT_EQ(grid.x_reach, 0);
}

// Irregular layouts (bricks, a block over several cells, a hole, a block
// that does not start at 0): every region visits exactly the blocks it
// meets, those that start before it included.
TEST(VG2TiledContainer, GridVisitsEveryBlockARegionMeets) {
    const std::vector<std::array<int32_t, 4>> rects = {
        {0, 0, 29, 9},   {30, 0, 59, 9},  {60, 0, 99, 9},               // row of three
        {0, 10, 14, 19}, {15, 10, 44, 19}, {45, 10, 99, 19},            // bricks offset
        {0, 20, 79, 59},                                                // one block over many cells
        {80, 20, 99, 39}, {90, 45, 99, 59},                             // a hole at 80..89 x 40..59
        {100, 3, 120, 70},                                              // off to the side
    };
    const Bytes bytes = write_file(grid_file(rects, 121, 71));
    std::unique_ptr<VG2Container> c = open_container(bytes, kTiled, true);
    c->begin_access();
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) {
        // Regions start between -5 and 124 across and -5 and 74 down and span 1 to 40 positions,
        // so some lie partly or wholly outside the blocks. The modulo is taken on the unsigned
        // value before the cast, and the fixed seed repeats the same regions in every run.
        const int32_t x0 = int32_t(rng() % 130) - 5, y0 = int32_t(rng() % 80) - 5;
        const int32_t x1 = x0 + int32_t(rng() % 40), y1 = y0 + int32_t(rng() % 40);
        std::vector<int32_t> want;
        for (size_t b = 0; b < rects.size(); ++b) {
            const auto& r = rects[b];
            // Plain overlap of closed intervals on both axes, the reference for the grid. The
            // region 80..89 x 40..59 meets no block: the large one ends at x 79, the one above at
            // y 39, and the next starts at x 90.
            if (r[2] >= x0 && r[0] <= x1 && r[3] >= y0 && r[1] <= y1) want.push_back(int32_t(b));
        }
        std::vector<int32_t> got = visited(*c, 0, Region::make(x0, y0, 0, x1, y1, 0));
        // The wanted list is already ascending, so only the grid's order needs sorting. Duplicates
        // survive the sort, so a block spanning several cells that is reported twice still fails.
        std::sort(got.begin(), got.end());
        ASSERT_EQ(got, want) << x0 << "," << y0 << " .. " << x1 << "," << y1;
    }
    // A default-constructed region counts as empty and must visit nothing, rather than being taken
    // as the single position 0, 0.
    EXPECT_TRUE(visited(*c, 0, Region()).empty());
}

// The function returns the last index whose edge is not above c, held to 0 below the first edge:
// 34 lies between the edges 20 and 35, giving 2. The step s may not change the answer, which is
// why 21 is tried with 0, 1, -4 and 1000. With no edges the result is 0 and the pointer may be
// null.
TEST(VG2TiledContainer, FindEdgeIndex) {
    const int32_t edges[] = {0, 10, 20, 35, 36};
    struct Case {
        int32_t c, n, s, want;
    };
    const Case cases[] = {
        {-5, 5, 15, 0}, {0, 5, 15, 0},  {9, 5, 15, 0},   {10, 5, 15, 1}, {34, 5, 15, 2}, {35, 5, 15, 3},
        {36, 5, 15, 4}, {999, 5, 15, 4}, {21, 5, 0, 2},  {21, 5, 1, 2},  {21, 5, -4, 2}, {21, 5, 1000, 2},
        {INT32_MIN, 5, 15, 0}, {INT32_MAX, 5, 15, 4}, {5, 1, 0, 0}, {5, 0, 0, 0},
    };
    for (const Case& cs : cases) EXPECT_EQ(find_edge_index(cs.c, edges, cs.n, cs.s), cs.want) << cs.c << " s " << cs.s;
    EXPECT_EQ(find_edge_index(3, nullptr, 0, 0), 0);

    std::mt19937 rng(3);
    for (int t = 0; t < 200; ++t) {
        // Edges start at 0 and grow by 1 to 50, so they are strictly ascending. The step passed is
        // the largest gap, or 0 when there is just one edge.
        std::vector<int32_t> e{0};
        const int n = 1 + int(rng() % 30);
        while (int(e.size()) < n) e.push_back(e.back() + 1 + int32_t(rng() % 50));
        int32_t step = 0;
        for (size_t k = 1; k < e.size(); ++k) step = std::max(step, e[k] - e[k - 1]);
        for (int32_t c = -3; c < e.back() + 60; ++c) {
            // A linear scan serves as reference. For negative c it stays at 0, since every later
            // edge is positive, and past the last edge it stops at n - 1.
            int32_t want = 0;
            while (want + 1 < n && e[size_t(want) + 1] <= c) ++want;
            ASSERT_EQ(find_edge_index(c, e.data(), n, step), want);
        }
    }
}

// Directory offsets that all name one entry: its grid is built once, for
// every entry that names it and for the container's clones, so that what a
// file holds follows its distinct entries. Every entry still visits the
// named entry's blocks, in a clone that outlives the original too.
TEST(VG2TiledContainer, EntriesAtOneOffsetAndClonesShareOneGrid) {
    File file = regular_file(1, 2, 90, 70, 6, 6);
    const int32_t named = 6;
    // Blocks without data, as segment lengths would run to the next entry,
    // here the same one.
    for (Block& block : file.entries[named].blocks)
        for (Band& band : block.bands) band.present = false;
    const Entry entry = file.entries[named];
    // The same blocks named by one entry alone.
    for (size_t e = 0; e < file.entries.size(); ++e)
        if (int32_t(e) != named) file.entries[e].blocks.clear();
    std::unique_ptr<VG2Container> alone = open_container(write_file(file), kTiled);
    // With the other entries emptied, the budget in use is the cost of this one grid, the
    // yardstick for the shared case. It must be above zero, or the later equality would prove
    // nothing.
    const uint64_t one_grid = alone->memory_budget().used();
    ASSERT_GT(one_grid, 0u);

    file.entries.assign(file.entries.size(), entry);
    Layout layout;
    // The first write only serves to learn the entry's offset; its bytes are dropped. The second
    // write then puts that offset into every directory slot.
    write_file(file, &layout);
    file.override_directory = true;
    file.directory.assign(file.entries.size(), layout.entries[named].offset);
    std::unique_ptr<VG2Container> c = open_container(write_file(file), kTiled);
    EXPECT_EQ(c->memory_budget().used(), one_grid);
    const VG2TiledContainer& tiled = static_cast<VG2TiledContainer&>(*c);
    std::unique_ptr<VG2ContainerBase> copy(c->clone());
    VG2TiledContainer& clone = static_cast<VG2TiledContainer&>(*copy);
    // The clone refers to the grids of the original and so charges nothing to its own budget.
    // Comparing grid addresses below shows that they are the same objects and not equal copies.
    EXPECT_EQ(clone.memory_budget().used(), 0u);
    for (int32_t e = 0; e < c->entry_count(); ++e) {
        EXPECT_EQ(&tiled.grid(e), &tiled.grid(0)) << e;
        EXPECT_EQ(&clone.grid(e), &tiled.grid(0)) << e;
    }

    // Destroying the original first proves that the clone shares ownership of the grids instead of
    // borrowing them. The region 0..99 exceeds the 90 x 70 image, so every block must appear.
    c.reset();
    std::vector<int32_t> all(entry.blocks.size());
    for (size_t b = 0; b < all.size(); ++b) all[b] = int32_t(b);
    clone.begin_access();
    for (int32_t e = 0; e < clone.entry_count(); ++e) {
        std::vector<int32_t> got = visited(clone, e, Region::make(0, 0, 0, 99, 99, 0));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, all) << e;
    }
    clone.end_access();
}

TEST(VG2Container, EntryWithoutBlocksYieldsNone) {
    File file = regular_file(1, 1, 40, 40, 8, 4);
    file.entries[2].blocks.clear();
    const Bytes bytes = write_file(file);
    for (Kind kind : {kPlain, kTiled}) {
        std::unique_ptr<VG2Container> c = open_container(bytes, kind);
        c->begin_access();
        EXPECT_TRUE(visited(*c, 2, Region::make(0, 0, 0, 39, 39, 0)).empty());
        EXPECT_FALSE(visited(*c, 1, Region::make(0, 0, 0, 39, 39, 0)).empty());
        // One level gives entries 0 to 3, so 4 is the first invalid index. An entry without blocks
        // is valid and yields an empty iteration, while an unknown entry throws.
        EXPECT_THROW(c->create_block_iterator(4, Region::make(0, 0, 0, 3, 3, 0)), InvalidArgumentException);
        EXPECT_THROW(c->create_block_iterator(-1, Region::make(0, 0, 0, 3, 3, 0)), InvalidArgumentException);
    }
}

TEST(VG2Container, CachedBlocksAreReadOnce) {
    const Bytes bytes = write_file(regular_file(2, 1, 64, 64, 16, 8));
    for (Kind kind : {kPlain, kTiled}) {
        std::unique_ptr<VG2Container> cached = open_container(bytes, kind, true);
        // Held by reference so that later reads show up; the count itself is copied after the
        // first load. A second load of the same block must return the same object without a single
        // further read.
        VG2MemoryStream::Counters& counters = static_cast<VG2MemoryStream*>(cached->stream().get())->counters();
        cached->begin_access();
        VG2Block* first = cached->load_block(1, 2);
        const int reads = counters.reads;
        EXPECT_EQ(cached->load_block(1, 2), first);
        EXPECT_EQ(counters.reads, reads);
        VG2Block* other = cached->load_block(1, 3);
        EXPECT_NE(other, first);
        EXPECT_EQ(first->index(), 2);
        EXPECT_EQ(other->index(), 3);
        EXPECT_EQ(cached->entry(1).cached_block(2), first);
        // Loading blocks 2 and 3 does not fill the cache for others: a block that was not asked
        // for stays null.
        EXPECT_EQ(cached->entry(1).cached_block(0), nullptr);

        std::unique_ptr<VG2Container> plain = open_container(bytes, kind, false);
        plain->begin_access();
        VG2Block* a = plain->load_block(1, 2);
        EXPECT_EQ(a->index(), 2);
        // Without a cache the same object is refilled, so a pointer from load_block describes its
        // block only until the next load. Here a changes from block 2 to block 3 under the caller.
        EXPECT_EQ(plain->load_block(1, 3), a);
        EXPECT_EQ(a->index(), 3);
        EXPECT_THROW(plain->load_block(1, 99), InvalidArgumentException);
        EXPECT_THROW(plain->load_block(1, -1), InvalidArgumentException);
    }
}

TEST(VG2Container, AccessOpensAndClosesTheStreamUnlessKeptOpen) {
    const Bytes bytes = write_file(regular_file(1, 1, 32, 32, 16, 8));
    for (Kind kind : {kPlain, kTiled}) {
        std::unique_ptr<VG2Container> c = open_container(bytes, kind, false, false);
        EXPECT_FALSE(c->stream()->is_open());
        c->begin_access();
        EXPECT_TRUE(c->stream()->is_open());
        c->end_access();
        EXPECT_FALSE(c->stream()->is_open());
        // A second end_access without a matching begin_access must be harmless, so callers may end
        // access unconditionally.
        c->end_access();  // nothing to close

        std::unique_ptr<VG2Container> kept = open_container(bytes, kind, false, true);
        // With keep_open the stream is open from construction on, and begin_access and end_access
        // leave it so.
        EXPECT_TRUE(kept->stream()->is_open());
        kept->begin_access();
        kept->end_access();
        EXPECT_TRUE(kept->stream()->is_open());
        EXPECT_TRUE(kept->keep_open());
        EXPECT_FALSE(kept->is_shared());
        EXPECT_STREQ(kept->stream_name(), "memory.vg2");
        EXPECT_STREQ(kept->stream_kind(), "memory");

        // A close that fails: IOException 4.
        c->begin_access();
        static_cast<VG2MemoryStream*>(c->stream().get())->counters().fail_close = true;
        try {
            c->end_access();
            // Reached only if end_access did not throw. The try block is used in place of
            // EXPECT_THROW because the reason and the message text are checked too.
            ADD_FAILURE() << "no exception";
        } catch (const IOException& e) {
            EXPECT_EQ(e.reason(), 4);
            EXPECT_NE(std::string(e.message()).find("[4][4005]Cannot close file."), std::string::npos);
        }
        // Cleared again so that a later close of this stream does not meet the same forced
        // failure.
        static_cast<VG2MemoryStream*>(c->stream().get())->counters().fail_close = false;
        c->lock();
        c->unlock();
    }
}

TEST(VG2Container, CloneIsTheSameKindOnItsOwnStream) {
    File file = regular_file(2, 1, 50, 30, 16, 8);
    Layout layout;
    const Bytes bytes = write_file(file, &layout);
    for (Kind kind : {kPlain, kTiled})
        for (bool cache : {false, true}) {
            std::unique_ptr<VG2Container> c = open_container(bytes, kind, cache, true);
            std::unique_ptr<VG2ContainerBase> copy(c->clone());
            // clone() returns a base pointer that the caller owns. The casts check the dynamic
            // type, so a tiled container must not come back as a plain one.
            VG2Container* clone = dynamic_cast<VG2Container*>(copy.get());
            ASSERT_NE(clone, nullptr);
            EXPECT_EQ(dynamic_cast<VG2TiledContainer*>(copy.get()) != nullptr, kind == kTiled);
            EXPECT_NE(clone->stream().get(), c->stream().get());
            EXPECT_TRUE(clone->dither_enabled());
            EXPECT_TRUE(clone->keep_open());
            EXPECT_EQ(clone->cache_blocks(), cache);
            c.reset();  // the clone does not depend on the original
            check_all_blocks(*clone, file, layout, bytes);
        }
    // A duplicate that fails leaves no stream: NullPointerException.
    std::unique_ptr<VG2Container> c = open_container(bytes, kTiled);
    static_cast<VG2MemoryStream*>(c->stream().get())->counters().fail_duplicate = true;
    // The delete frees the clone should no exception come, so a failing expectation does not also
    // leak.
    EXPECT_THROW(delete c->clone(), NullPointerException);
}

TEST(VG2Container, ReadsAFileThroughAStdioStream) {
    File file = regular_file(2, 2, 70, 45, 16, 6);
    file.with_metadata = true;
    file.metadata = MetadataBlockBuilder().add_end().bytes();
    Layout layout;
    const Bytes bytes = write_file(file, &layout);
    const char* tmp = std::getenv("QM_TEST_TMP");
    const std::string path = std::string(tmp ? tmp : "/tmp") + "/vg2_container_stdio.vg2";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    // Closed before any container opens the path, so that buffered bytes have reached the file.
    std::fclose(out);
    for (Kind kind : {kPlain, kTiled}) {
        StdioStream* s = new StdioStream(FileSpecification(path.c_str()), "rb");
        // The format stores its integers with the high byte first. This is set on the original's
        // stream alone, so the clone below reads correct numbers only if the setting passes to its
        // duplicated stream.
        s->set_big_endian(true);
        std::unique_ptr<VG2Container> c(kind == kTiled ? new VG2TiledContainer(s, false, false, false)
                                                       : new VG2Container(s, false, false, false));
        EXPECT_FALSE(c->dither_enabled());
        check_all_blocks(*c, file, layout, bytes);
        std::unique_ptr<VG2ContainerBase> clone(c->clone());
        check_all_blocks(static_cast<VG2Container&>(*clone), file, layout, bytes);
    }
    // Each container goes out of scope within the loop, before the file is removed. A failed
    // ASSERT in check_all_blocks leaves only that function, so the removal still happens.
    std::remove(path.c_str());
}

}  // namespace
}  // namespace Quillmark
