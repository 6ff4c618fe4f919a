// Malformed and hostile files: each ends in a kit exception with its
// catalogue text, in both container kinds, with and without the cache.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "qm_FileMemoryStream.h"
#include "qm_exception.h"
#include "vg2_block.h"
#include "vg2_blockIterator.h"
#include "vg2_codedBand.h"
#include "vg2_container.h"
#include "vg2_file_writer.h"
#include "vg2_memory_stream.h"
#include "vg2_tiledContainer.h"

namespace Quillmark {
namespace {

using namespace vg2write;

// Two catalogue entries joined by a space: the thrower's message carries both. The fault tables
// look for this text inside a message, but the grid test at the end compares it whole, so neither
// half may change alone.
const char* const kCorrupt = "[4][2205]Invalid data format. [4][2013]Error decompressing Vorsel file. Possible file corruption.";
// The two spaces before "Possible" belong to the text; the budget test compares this string
// exactly.
const char* const kMarker = "[4][2010]Marker problem encountered.  Possible file corruption.";
const char* const kMagic = "[4][2009]Error: Stream does not contain a bonafide Vorsel image.";
const char* const kVersion = "[4][2008]Error: The image was written by a newer version than this decoder supports.";
const char* const kRead = "[4][4001]Cannot read file.";
const char* const kNegative = "[4][2361]Error constructing an object: Cannot have negative dimensions.";

// Opens the bytes and walks everything a decoder could ask for: every block
// of every entry through the container's iterator and every segment. The
// message of the kit exception that stopped it, or "" when none did.
std::string walk(const Bytes& bytes, bool tiled, bool cache) {
    // Construction sits inside the try as well, so a header refused by the constructor and a block
    // refused during the walk come back by the same path. An exception of a type outside the kit's
    // hierarchy is not caught here and fails the calling test.
    try {
        Stream* s = new VG2MemoryStream(bytes);
        std::unique_ptr<VG2Container> c(tiled ? new VG2TiledContainer(s, true, false, cache)
                                              : new VG2Container(s, true, false, cache));
        c->begin_access();
        // INT32_MAX - 1 is the largest corner whose end edge, corner + 1, still fits an int32_t.
        // Blocks ending at INT32_MAX are among the refused faults, so this region covers every
        // block a container accepts.
        for (int32_t e = 0; e < c->entry_count(); ++e)
            for (SharedPtr<VG2BlockIterator> it = c->create_block_iterator(e, Region::make(0, 0, 0, INT32_MAX - 1, INT32_MAX - 1, 0));
                 it->current(); it->next())
                for (int32_t b = 0; b < c->band_count(); ++b) {
                    VG2CodedBand* band = it->current()->band(b);
                    // An empty band is passed over before its sub-blocks are counted or read,
                    // which keeps files with absent bands walkable.
                    if (band->is_empty()) continue;
                    for (int32_t k = 0; k < band->subblock_count(); ++k) band->read_subblock(k);
                }
        // Reached only when nothing threw. After an exception the unique_ptr destroys the
        // container with its access still open, so the fault tests exercise that route too.
        c->end_access();
        return "";
    } catch (const Exception& e) {
        return e.message();
    }
}

// The fault tables index straight into this file: four entries, two blocks in entries 1 and 2, two
// bands in a block, and at least two sub-blocks in the first band of entry 1. Other arguments must
// still give at least that, or the lambdas write outside the vectors.
File small_file() { return regular_file(2, 1, 40, 30, 12, 5); }

// One row of a table: change edits a fresh small_file before it is written, so a row describes
// only its difference from a good file.
struct Fault {
    // Shown in failures, and also compared as a string in the loops to pick the rows that need a
    // second write with real offsets. Renaming such a row without its comparison drops that step
    // unnoticed.
    const char* name;
    std::function<void(File&)> change;
    const char* text;  // found in the message
};

TEST(VG2ContainerFaults, MalformedFieldsEndInKitExceptions) {
    // Corners are inclusive, so many rows sit one past a limit: x0 = 0 with x1 = 65535 is 65536
    // samples wide, x1 = x0 - 1 is a width of 0, and counts of 200 + 57 make 257 symbols against a
    // limit of 256. Rows with an override_ flag replace an offset or count that the writer
    // otherwise works out from the contents.
    const Fault faults[] = {
        {"magic", [](File& f) { f.magic = "vorx"; }, kMagic},
        {"magic with a zero", [](File& f) { f.magic = std::string("vo\0s", 4); }, kMagic},
        {"version 1.1.0", [](File& f) { f.version = {{1, 1, 0}}; }, kVersion},
        {"version 2.0.0", [](File& f) { f.version = {{2, 0, 0}}; }, kVersion},
        {"no bands", [](File& f) { f.bands = 0; }, kCorrupt},
        {"negative bands", [](File& f) { f.bands = -2; }, kCorrupt},
        {"too many bands", [](File& f) { f.bands = VG2_MAX_BANDS + 1; }, kCorrupt},
        {"negative levels", [](File& f) { f.levels = -1; }, kCorrupt},
        {"too many levels", [](File& f) { f.levels = VG2_MAX_LEVELS + 1; }, kCorrupt},
        {"directory beyond the stream", [](File& f) { f.levels = 5; f.entries.clear(); }, kCorrupt},
        {"zero width", [](File& f) { f.width = 0; }, kCorrupt},
        {"negative height", [](File& f) { f.height = -7; }, kCorrupt},
        {"entry offset beyond the stream", [](File& f) { f.override_directory = true; f.directory = {1 << 30}; }, kRead},
        {"negative entry offset", [](File& f) { f.override_directory = true; f.directory = {-5}; }, kRead},
        {"entry marker", [](File& f) { f.entries[3].marker = 0xFFAB; }, kMarker},
        {"entry at a zero offset", [](File& f) { f.override_directory = true; f.directory = {0}; }, kMarker},
        {"negative block count", [](File& f) { f.entries[1].override_block_count = true; f.entries[1].block_count = -1; }, kCorrupt},
        {"block count the stream cannot hold",
         [](File& f) { f.entries[1].override_block_count = true; f.entries[1].block_count = 100000000; }, kCorrupt},
        {"band marker", [](File& f) { f.entries[2].blocks[1].bands[1].marker = 0xFFAC; }, kMarker},
        {"band offset beyond the stream",
         [](File& f) { f.entries[0].blocks[0].override_band_offsets = true; f.entries[0].blocks[0].band_offsets = {1 << 29}; }, kRead},
        {"negative band offset",
         [](File& f) { f.entries[0].blocks[0].override_band_offsets = true; f.entries[0].blocks[0].band_offsets = {-4}; }, kRead},
        {"counts above 256",
         [](File& f) { Band& b = f.entries[1].blocks[0].bands[0]; b.counts = {}; b.counts[3] = 200; b.counts[4] = 57; b.symbols.assign(257, 1); },
         kCorrupt},
        {"zero sub-block width", [](File& f) { f.entries[1].blocks[0].bands[1].subblock_width = 0; }, kCorrupt},
        {"zero sub-block height", [](File& f) { f.entries[1].blocks[0].bands[1].subblock_height = 0; }, kCorrupt},
        {"negative sub-block width", [](File& f) { f.entries[1].blocks[0].bands[1].subblock_width = -3; }, kNegative},
        {"negative sub-block height", [](File& f) { f.entries[1].blocks[0].bands[0].subblock_height = -1; }, kNegative},
        {"inverted x", [](File& f) { Block& b = f.entries[2].blocks[0]; b.x1 = b.x0 - 1; }, kCorrupt},
        {"inverted y", [](File& f) { Block& b = f.entries[2].blocks[1]; b.y1 = b.y0 - 2; }, kCorrupt},
        {"negative corner", [](File& f) { f.entries[2].blocks[0].x0 = -1; }, kCorrupt},
        {"x1 at the largest coordinate", [](File& f) { f.entries[2].blocks[0].x1 = INT32_MAX; }, kCorrupt},
        // One sample wide and high, but its end edge x1 + 1 has no value.
        {"block at the largest x", [](File& f) { Block& b = f.entries[2].blocks[0]; b.x0 = b.x1 = INT32_MAX; }, kCorrupt},
        {"block at the largest y", [](File& f) { Block& b = f.entries[2].blocks[1]; b.y0 = b.y1 = INT32_MAX; }, kCorrupt},
        {"block 65536 wide", [](File& f) { Block& b = f.entries[2].blocks[0]; b.x0 = 0; b.x1 = 65535; }, kCorrupt},
        {"block 65536 high", [](File& f) { Block& b = f.entries[2].blocks[0]; b.y0 = 10; b.y1 = 10 + 65535; }, kCorrupt},
        {"offset table the stream cannot hold",
         [](File& f) { Block& b = f.entries[1].blocks[0]; b.x1 = b.x0 + 60000; b.y1 = b.y0 + 60000; b.bands[0].subblock_width = 1; b.bands[0].subblock_height = 1; },
         kCorrupt},
        {"decreasing sub-block offsets",
         [](File& f) {
             Band& b = f.entries[1].blocks[0].bands[0];
             // Three bytes in the first segment make the first two real offsets differ by three.
             // With an empty first segment they would be equal, and swapping them would change
             // nothing.
             b.segments[0] = {1, 2, 3};
             b.override_offsets = true;
             b.offsets.clear();
             // The zeros only give the table one offset for each segment; the test loop runs over
             // offsets.size() when it fills in the real ones.
             b.offsets.resize(b.segments.size(), 0);  // patched below
         },
         kCorrupt},
        {"sub-block offset beyond the stream",
         [](File& f) { Band& b = f.entries[3].blocks[0].bands[1]; b.override_offsets = true; b.offsets.assign(b.segments.size(), 1 << 30); },
         kCorrupt},
        {"negative sub-block offset",
         [](File& f) { Band& b = f.entries[3].blocks[0].bands[1]; b.override_offsets = true; b.offsets.assign(b.segments.size(), -100); },
         kCorrupt},
        // Segments that point back run over the data before them; in many
        // blocks that costs the square of the file's size.
        {"zero sub-block offsets",
         [](File& f) { Band& b = f.entries[1].blocks[1].bands[1]; b.override_offsets = true; b.offsets.assign(b.segments.size(), 0); },
         kCorrupt},
        {"sub-block offset into its own table",
         [](File& f) { Band& b = f.entries[3].blocks[0].bands[0]; b.override_offsets = true; b.offsets.assign(b.segments.size(), 0); },
         kCorrupt},
        {"negative metadata offset",
         [](File& f) { f.with_metadata = true; f.override_metadata_offset = true; f.metadata_offset = -8; }, kCorrupt},
        {"metadata offset before the data",
         [](File& f) { f.with_metadata = true; f.override_metadata_offset = true; f.metadata_offset = 60; }, kCorrupt},
        {"next entry before the data", [](File& f) { f.override_directory = true; f.directory = {0, 0, 0, 0}; }, kCorrupt},
    };
    // A row passes only if both container kinds, each with and without the cache, stop with the
    // row's text.
    for (const Fault& fault : faults) {
        // A new file for each row keeps one fault from leaking into the next and hiding it.
        File file = small_file();
        fault.change(file);
        Bytes bytes = write_file(file);
        if (std::string(fault.name) == "decreasing sub-block offsets") {
            // Real offsets, the first two swapped.
            Layout layout;
            // The same file with the same first segment but no overridden offsets, so the writer
            // lays it out normally and the layout reports true positions. The bytes of this write
            // are dropped.
            File plain = small_file();
            plain.entries[1].blocks[0].bands[0].segments[0] = {1, 2, 3};
            write_file(plain, &layout);
            Band& b = file.entries[1].blocks[0].bands[0];
            for (size_t k = 0; k < b.offsets.size(); ++k) b.offsets[k] = layout.entries[1].blocks[0].bands[0].segments[k].offset;
            // The first offset is now three above the second, so the first segment would get a
            // length of -3, while both offsets still point inside the stream. Only a check of the
            // order can catch this.
            std::swap(b.offsets[0], b.offsets[1]);
            bytes = write_file(file);
        }
        if (std::string(fault.name) == "sub-block offset into its own table") {
            // The first offset four bytes before the end of the table, the
            // others where they belong: every length still fits.
            Layout layout;
            // Measured on an unchanged file. The faulty one has the same number of offsets in the
            // same places, so these positions hold for it as well.
            write_file(small_file(), &layout);
            const BandPlace& place = layout.entries[3].blocks[0].bands[0];
            Band& b = file.entries[3].blocks[0].bands[0];
            for (size_t k = 0; k < b.offsets.size(); ++k) b.offsets[k] = place.segments[k].offset;
            // Moving the first offset back lengthens segment 0 by four bytes and leaves the
            // offsets increasing. A check of order or of the stream's end lets that through; the
            // refusal has to come from comparing the offset with the end of the table.
            b.offsets[0] = place.segments[0].offset - 4;
            bytes = write_file(file);
        }
        if (std::string(fault.name) == "next entry before the data") {
            // Entry 1 named again as entry 2: entry 1's last segments would
            // run backwards to its own header.
            Layout layout;
            write_file(small_file(), &layout);
            // Needs no flag here, because the row's change has already set override_directory.
            // Each offset is a real entry position, so every entry marker is still found and the
            // walk gets as far as the segment lengths.
            file.directory = {layout.entries[0].offset, layout.entries[1].offset, layout.entries[1].offset,
                              layout.entries[3].offset};
            bytes = write_file(file);
        }
        for (bool tiled : {false, true})
            for (bool cache : {false, true}) {
                const std::string message = walk(bytes, tiled, cache);
                // A search rather than an equality, since a message may carry more than the row's
                // text. A file read without complaint gives "", in which no text of the table is
                // found, so it fails here too.
                EXPECT_NE(message.find(fault.text), std::string::npos)
                    << fault.name << (tiled ? " tiled" : " plain") << (cache ? " cache" : "") << ": \"" << message << "\"";
            }
    }
}

// The counterpart of the fault table: values just inside the limits, so that a check made too
// strict is noticed as well as one made too loose.
TEST(VG2ContainerFaults, AcceptedEdgesOfTheFields) {
    // The last field stays empty because the loop expects no message at all. Read as signed chars,
    // the counts 128 + 128 would sum to -256 instead of 256. The 65535 wide block ends at x0 +
    // 65534, and one sub-block of that width and 1 << 20 height covers it, hence a single segment.
    // With INT32_MAX as sub-block size, a count rounded up as size + INT32_MAX - 1 would overflow
    // 32 bits.
    const Fault accepted[] = {
        {"version 1.0.9", [](File& f) { f.version = {{1, 0, 9}}; }, ""},
        {"version 0.255.255", [](File& f) { f.version = {{0, 255, 255}}; }, ""},
        // 128 + 128: counts are summed as unsigned bytes.
        {"counts 128 + 128",
         [](File& f) { Band& b = f.entries[1].blocks[0].bands[0]; b.counts = {}; b.counts[7] = 128; b.counts[8] = 128; b.symbols.assign(256, 9); },
         ""},
        {"sub-blocks wider than the block",
         [](File& f) { Band& b = f.entries[1].blocks[0].bands[0]; b.subblock_width = INT32_MAX; b.subblock_height = INT32_MAX; b.segments.resize(1); },
         ""},
        {"block 65535 wide",
         [](File& f) { Block& b = f.entries[1].blocks[0]; b.x1 = b.x0 + 65534; for (Band& band : b.bands) { band.subblock_width = 65535; band.subblock_height = 1 << 20; band.segments.resize(1); } },
         ""},
        {"segments of length 0", [](File& f) { Band& b = f.entries[1].blocks[0].bands[0]; b.override_offsets = true; b.offsets.assign(b.segments.size(), 0); }, ""},
        {"phases at their extremes", [](File& f) { f.entries[0].dither_x_phase = -128; f.entries[0].dither_y_phase = 127; }, ""},
    };
    for (const Fault& fault : accepted) {
        File file = small_file();
        fault.change(file);
        Bytes bytes;
        if (std::string(fault.name) == "segments of length 0") {
            // Every sub-block at the last one's offset: lengths 0 but the
            // last, still inside the stream.
            Layout layout;
            // The row has already sized the offset table, and the second write changes only its
            // values, so the positions measured here stay true.
            write_file(file, &layout);
            Band& b = file.entries[1].blocks[0].bands[0];
            const auto& segs = layout.entries[1].blocks[0].bands[0].segments;
            // Equal offsets give lengths of 0, which are accepted, whereas a decrease is refused.
            // The last segment keeps its true offset and so its true length.
            b.offsets.assign(segs.size(), segs.back().offset);
        }
        bytes = write_file(file);
        for (bool tiled : {false, true})
            for (bool cache : {false, true}) EXPECT_EQ(walk(bytes, tiled, cache), "") << fault.name;
    }
}

TEST(VG2ContainerFaults, StreamsTheContainerCannotUse) {
    const Bytes bytes = write_file(small_file());
    // The null pointer must be refused in the constructor itself, before any access begins.
    EXPECT_THROW(VG2Container(nullptr, true, false, false), NullPointerException);
    EXPECT_THROW(VG2TiledContainer(nullptr, true, false, false), NullPointerException);
    // Neither duplicable nor reopenable: IOException 9.
    FileMemoryStream* memory = new FileMemoryStream;
    // Fatal on failure, because the write and the constructor below would otherwise run on a
    // stream that never opened, and the test would see an error for the wrong reason.
    ASSERT_TRUE(memory->open_stream(nullptr, "w+b", nullptr));
    memory->write(bytes.data(), uint32_t(bytes.size()));
    try {
        VG2TiledContainer c(memory, true, false, false);
        // Without this line a constructor that simply succeeded would pass the test. An exception
        // other than IOException leaves the try uncaught and also fails it.
        ADD_FAILURE() << "no exception";
    } catch (const IOException& e) {
        EXPECT_EQ(e.reason(), 9);
    }
    // Too short for the header fields.
    for (size_t n : {size_t(0), size_t(3), size_t(6), size_t(20)}) {
        // A cut at 3 ends inside the four-byte magic, and a cut at 0 leaves nothing to read. Each
        // must end in the read error rather than in the magic or corruption text, which would mean
        // that bytes never read had been judged.
        const std::string message = walk(Bytes(bytes.begin(), bytes.begin() + long(n)), true, false);
        EXPECT_NE(message.find(kRead), std::string::npos) << n << ": " << message;
    }
}

// A block that fails to load keeps nothing counted: a file decoded again
// and again through one container ends in the same error every time, its
// budget where the first failure left it.
TEST(VG2ContainerFaults, BlocksThatFailToLoadLeaveTheBudgetAsItWas) {
    File file = small_file();
    // The broken marker is in the second band, so the load has the first band of the block behind
    // it when it fails and may have something to give back.
    file.entries[2].blocks[0].bands[1].marker = 0xFFAC;
    const Bytes bytes = write_file(file);
    for (bool tiled : {false, true})
        for (bool cache : {false, true}) {
            SCOPED_TRACE(testing::Message() << "tiled " << tiled << " cache " << cache);
            Stream* s = new VG2MemoryStream(bytes);
            std::unique_ptr<VG2Container> c(tiled ? new VG2TiledContainer(s, true, false, cache)
                                                  : new VG2Container(s, true, false, cache));
            c->begin_access();
            // The baseline is taken after the first failure, not before it, because what the
            // container loads once and keeps, such as an entry's own data, may rightly stay
            // counted. Growth after that point is what the test forbids.
            uint64_t after_first = 0;
            for (int i = 0; i < 20; ++i) {
                try {
                    c->load_block(2, 0);
                    ADD_FAILURE() << "loaded";
                } catch (const Exception& e) {
                    EXPECT_STREQ(kMarker, e.message());
                }
                if (i == 0) after_first = c->memory_budget().used();
                // An assertion that ends the test, so the iteration reported is the first at which
                // the use changed.
                ASSERT_EQ(after_first, c->memory_budget().used()) << i;
            }
            // Reached after twenty failed loads within one access: a failed load does not end the
            // access, and the pair with begin_access still has to be closed.
            c->end_access();
        }
}

// Blocks along a diagonal make a grid of the square of their count: the
// tiled container refuses that before allocating; the file-order one reads it.
TEST(VG2ContainerFaults, GridsFarLargerThanTheirBlocksAreRefused) {
    // The two counts lie on either side of 256, whose square is the floor: 250 blocks make 62500
    // cells, and 300 make 90000.
    for (int32_t blocks : {250, 300}) {
        File file;
        // Larger than 300, so every block on the diagonal lies inside the image and a refusal
        // cannot come from its coordinates.
        file.width = file.height = 400;
        Entry entry;
        for (int32_t i = 0; i < blocks; ++i) {
            Block block;
            // One sample at (i, i). No two blocks share a row or a column, so each adds one of
            // both to the grid, although only a single cell in that row is filled.
            block.x0 = block.y0 = block.x1 = block.y1 = i;
            Band band;
            band.segments = {{}};
            block.bands = {band};
            entry.blocks.push_back(block);
        }
        file.entries = {entry};
        const Bytes bytes = write_file(file);
        EXPECT_EQ(walk(bytes, false, false), "");
        // 250 x 250 cells stay under the floor of 65536; 300 x 300 do not.
        EXPECT_EQ(walk(bytes, true, false), blocks == 250 ? "" : kCorrupt) << blocks;
    }
}

// Every truncation and many single-byte changes of a file: the container
// either reads it or ends in a kit exception, never outside the stream
// (the sanitizers watch).
TEST(VG2ContainerFaults, TruncatedAndMutatedFilesStayInsideTheStream) {
    // Smaller than small_file because the whole file is walked once for each of its lengths.
    File file = regular_file(2, 1, 24, 20, 8, 3);
    file.with_metadata = true;
    file.metadata = {0, 1, 0, 0};
    // Together with the metadata above, an absent band brings the optional parts of the format
    // into reach of the cuts and changes.
    file.entries[2].blocks[1].bands[0].present = false;
    const Bytes bytes = write_file(file);
    // The result is ignored, since a cut file may or may not be readable. The remainders by 2 and
    // 3 pass through all four pairs of container kind and cache within any six successive lengths.
    for (size_t n = 0; n < bytes.size(); ++n) walk(Bytes(bytes.begin(), bytes.begin() + long(n)), n % 2 == 0, n % 3 == 0);
    // A fixed seed, and a generator whose sequence the C++ standard defines, so a failure at some
    // i comes back on the next run.
    std::mt19937 rng(11);
    for (int i = 0; i < 600; ++i) {
        Bytes m = bytes;
        const int changes = 1 + int(rng() % 3);
        for (int k = 0; k < changes; ++k) {
            const size_t at = rng() % m.size();
            // About a quarter of the changes write 0xFF, which turns up in markers and in negative
            // numbers far more often than evenly drawn bytes would. A drawn byte may equal the old
            // one, so some rounds change less than planned.
            m[at] = rng() % 4 == 0 ? uint8_t(0xFF) : uint8_t(rng());
        }
        walk(m, i % 2 == 0, i % 3 == 0);
    }
}

}  // namespace
}  // namespace Quillmark
