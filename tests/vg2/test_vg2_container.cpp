// The container over files from the test-side writer: header, directory,
// blocks, tables and segments, in file order and through the grid.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "metadata_block_builder.h"
#include "qm_exception.h"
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

enum Kind { kPlain, kTiled };

std::unique_ptr<VG2Container> open_container(const Bytes& bytes, Kind kind, bool cache = false,
                                             bool keep_open = false) {
    Stream* s = new VG2MemoryStream(bytes);
    if (kind == kTiled) return std::unique_ptr<VG2Container>(new VG2TiledContainer(s, true, keep_open, cache));
    return std::unique_ptr<VG2Container>(new VG2Container(s, true, keep_open, cache));
}

// The derived length of a segment: its own size, except for the file's very
// last segment without metadata, which runs to the stream's end less two.
int32_t expected_length(const Layout& layout, const SegmentPlace& seg) {
    if (layout.metadata_offset == 0 && seg.offset + seg.size == layout.size) return seg.size - 2;
    return seg.size;
}

// Every block of every entry through the container's own iterator over the
// whole subband, each band's table and every segment's bytes and length.
void check_all_blocks(VG2Container& c, const File& file, const Layout& layout, const Bytes& bytes) {
    c.begin_access();
    for (int32_t e = 0; e < c.entry_count(); ++e) {
        const Entry& entry = file.entries[size_t(e)];
        int32_t w = 0, h = 0;
        subband_size(file.width, file.height, file.levels, e, w, h);
        std::set<int32_t> seen;
        SharedPtr<VG2BlockIterator> it = c.create_block_iterator(e, Region::make(0, 0, 0, w - 1, h - 1, 0));
        for (; it->current(); it->next()) {
            VG2Block* block = it->current();
            const int32_t n = block->index();
            ASSERT_TRUE(seen.insert(n).second) << "entry " << e << " block " << n << " twice";
            const Block& wb = entry.blocks[size_t(n)];
            EXPECT_EQ(block->region(), Region::make(wb.x0, wb.y0, 0, wb.x1, wb.y1, 0));
            for (int32_t b = 0; b < c.band_count(); ++b) {
                SCOPED_TRACE("entry " + std::to_string(e) + " block " + std::to_string(n) + " band " +
                             std::to_string(b));
                VG2CodedBand* band = block->band(b);
                const Band& wband = wb.bands[size_t(b)];
                const BandPlace& place = layout.entries[size_t(e)].blocks[size_t(n)].bands[size_t(b)];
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

TEST(VG2Container, EveryBlockTableAndSegmentAtItsExactLength) {
    for (bool metadata : {false, true}) {
        File file = regular_file(3, 2, 150, 97, 20, 7);
        if (metadata) {
            file.with_metadata = true;
            file.metadata = MetadataBlockBuilder().add_uint8("IMAGE::NO_DITHER", {1}).add_end().bytes();
        }
        Layout layout;
        const Bytes bytes = write_file(file, &layout);
        for (Kind kind : {kPlain, kTiled})
            for (bool cache : {false, true}) {
                SCOPED_TRACE(std::string(kind == kTiled ? "tiled" : "plain") + (cache ? " cache" : "") +
                             (metadata ? " metadata" : ""));
                std::unique_ptr<VG2Container> c = open_container(bytes, kind, cache);
                EXPECT_EQ(c->width(), 150);
                EXPECT_EQ(c->height(), 97);
                EXPECT_EQ(c->band_count(), 3);
                EXPECT_EQ(c->level_count(), 2);
                EXPECT_EQ(c->entry_count(), 7);
                EXPECT_EQ(c->has_metadata_offset(), metadata);
                for (int32_t e = 0; e < 7; ++e) {
                    EXPECT_EQ(c->entry(e).file_offset(), layout.entries[size_t(e)].offset);
                    EXPECT_EQ(c->entry(e).dither_x_phase(), file.entries[size_t(e)].dither_x_phase);
                    EXPECT_EQ(c->entry(e).dither_y_phase(), file.entries[size_t(e)].dither_y_phase);
                    EXPECT_EQ(c->entry(e).block_count(), int32_t(file.entries[size_t(e)].blocks.size()));
                }
                check_all_blocks(*c, file, layout, bytes);
            }
    }
}

}  // namespace
}  // namespace Quillmark
