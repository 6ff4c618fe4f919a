// The VG2 reader: memory models, the header fields it answers, and the
// metadata block found through FF D0 after the directory. Files are laid
// out by hand here, byte by byte as the format gives them, so the reader is
// not checked against the test-side writer alone.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "metadata_block_builder.h"
#include "qm_exception.h"
#include "vg2_container.h"
#include "vg2_decoder.h"
#include "vg2_memory_file.h"
#include "vg2_metadataDatabase.h"
#include "vg2_reader.h"
#include "vg2_tiledContainer.h"

namespace Quillmark {
namespace {

typedef std::vector<uint8_t> Bytes;

void put32(Bytes& out, uint32_t v) { append_be32(out, v); }

// Overwrites four bytes that are already there, high byte first; used for offsets that are known
// once the parts they point to have been laid out.
void put32_at(Bytes& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// A file without blocks: header, directory, 3L + 1 empty entries; with a
// metadata block the FF D0 marker and its offset stand after the directory.
struct TinyFile {
    int32_t levels = 1;
    int32_t width = 6;
    int32_t height = 5;
    int32_t bands = 1;
    uint8_t version[3] = {1, 0, 7};
    bool with_marker = true;
    Bytes metadata = MetadataBlockBuilder().add_uint16("IMAGE::BITS_PER_SAMPLE", {8}).add_end().bytes();
    // Overrides of the stored metadata offset and of the FF D1 marker.
    bool bad_offset = false;
    // Used when bad_offset is set; a negative value is stored as its two's complement, so -4 is
    // written as FF FF FF FC.
    int32_t offset_value = 0;
    uint8_t metadata_marker = 0xD1;

    Bytes bytes() const {
        Bytes f = {'v', 'o', 'r', 's', version[0], version[1], version[2]};
        put32(f, uint32_t(bands));
        put32(f, uint32_t(levels));
        put32(f, uint32_t(width));
        put32(f, uint32_t(height));
        const int32_t entries = 3 * levels + 1;
        const size_t directory = f.size();
        // Zeros hold the places of the entry offsets, which are filled in below. The header takes
        // 4 + 3 + 16 = 23 bytes and the directory 12L + 4, hence the 12L + 27 of the check.
        for (int32_t i = 0; i < entries; ++i) put32(f, 0);
        EXPECT_EQ(f.size(), size_t(12 * levels + 27));
        size_t offset_at = 0;
        if (with_marker) {
            f.push_back(0xFF);
            f.push_back(0xD0);
            offset_at = f.size();
            put32(f, 0);
        }
        for (int32_t i = 0; i < entries; ++i) {
            put32_at(f, directory + 4 * size_t(i), uint32_t(f.size()));
            // Each empty entry takes eight bytes. With the default single level and the marker,
            // the first stands at 39 + 6 = 45 and the metadata at 45 + 4 * 8 = 77.
            f.insert(f.end(), {0xFF, 0xAC, 0, 0});
            put32(f, 0);  // no blocks
        }
        if (with_marker) {
            // Must be stored before the marker bytes are appended, because the offset points at
            // the FF of FF D1 and not at the block behind it.
            put32_at(f, offset_at, bad_offset ? uint32_t(offset_value) : uint32_t(f.size()));
            f.push_back(0xFF);
            f.push_back(metadata_marker);
            f.insert(f.end(), metadata.begin(), metadata.end());
        }
        return f;
    }
};

// Returns an empty string when nothing is thrown, which then differs from the expected message and
// fails the test.
std::string error_text(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.message();
    }
    return "";
}

TEST(VG2Reader, MemoryModelsChooseContainerAndFlags) {
    const Bytes file = TinyFile().bytes();
    // Models 2 and 3 are the ones without tiling, odd models keep the file open, and 6 and 7 cache
    // blocks.
    struct Case {
        MemoryModel model;
        bool tiled, keep_open, cache;
    } cases[] = {{0, true, false, false}, {1, true, true, false},  {2, false, false, false},
                 {3, false, true, false}, {4, true, false, false}, {5, true, true, false},
                 {6, true, false, true},  {7, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        VG2MemoryFile memory(file);
        VG2Reader reader(memory.stream(), c.model);
        VG2ContainerBase* base = static_cast<VG2ContainerBase*>(reader.container());
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(dynamic_cast<VG2TiledContainer*>(base) != nullptr, c.tiled);
        // The tiled models must pass this cast too, since the flags are read through VG2Container
        // for both kinds.
        VG2Container* container = dynamic_cast<VG2Container*>(base);
        ASSERT_NE(container, nullptr);
        EXPECT_EQ(container->keep_open(), c.keep_open);
        EXPECT_EQ(container->cache_blocks(), c.cache);
    }
    for (MemoryModel bad : {8, 9, -1, 1 << 30}) {
        VG2MemoryFile memory(file);
        EXPECT_EQ(error_text([&] { VG2Reader reader(memory.stream(), bad); }),
                  "[4][2422]Invalid Vorsel Memory Model.");
    }
}

TEST(VG2Reader, AnswersHeaderFieldsAndMetadata) {
    // The four header numbers differ from each other and from the TinyFile defaults, so fields
    // read in the wrong order show up.
    TinyFile t;
    t.levels = 2;
    t.width = 9;
    t.height = 7;
    t.bands = 3;
    t.metadata = MetadataBlockBuilder().add_uint16("IMAGE::BITS_PER_SAMPLE", {7}).add_uint8("IMAGE::NO_DITHER", {1}).add_end().bytes();
    VG2MemoryFile memory(t.bytes());
    VG2Reader reader(memory.stream(), 0);
    EXPECT_EQ(reader.width(), 9);
    EXPECT_EQ(reader.height(), 7);
    EXPECT_EQ(reader.band_count(), 3);
    EXPECT_EQ(reader.level_count(), 2);
    uint8_t v[3] = {};
    reader.format_version(v);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 7);
    EXPECT_TRUE(reader.metadata().has("IMAGE::BITS_PER_SAMPLE"));
    EXPECT_FALSE(reader.dither());
    // A NO_DITHER value of 1 must reach the container as well as the reader.
    EXPECT_FALSE(static_cast<VG2ContainerBase*>(reader.container())->dither_enabled());
    EXPECT_EQ(reader.pixel_properties().bits_per_sample(), 7);
    EXPECT_EQ(reader.color_space().kind(), COLOR_SPACE_RGB);
    std::unique_ptr<ImageDecoder> decoder(reader.create_decoder());
    ASSERT_NE(dynamic_cast<VG2Decoder*>(decoder.get()), nullptr);
}

// Every way the block can be missing or damaged leaves the image without
// metadata and with dithering on; the file still opens.
TEST(VG2Reader, MissingOrDamagedMetadataGivesNone) {
    std::vector<std::pair<std::string, TinyFile>> cases;
    TinyFile none;
    none.with_marker = false;
    cases.push_back({"no FF D0", none});
    TinyFile negative;
    negative.bad_offset = true;
    negative.offset_value = -4;
    cases.push_back({"negative offset", negative});
    TinyFile elsewhere;
    elsewhere.bad_offset = true;
    elsewhere.offset_value = 3;
    cases.push_back({"offset not at FF D1", elsewhere});
    TinyFile past;
    past.bad_offset = true;
    past.offset_value = 0x7FFFFFF0;
    cases.push_back({"offset past the end", past});
    TinyFile marker;
    marker.metadata_marker = 0xD2;
    cases.push_back({"FF D2", marker});
    TinyFile version;
    // The block asks for no dithering, so dither() staying true below shows that its content was
    // dropped rather than applied.
    version.metadata = MetadataBlockBuilder(2).add_uint8("IMAGE::NO_DITHER", {1}).add_end().bytes();
    cases.push_back({"block version 2", version});
    TinyFile truncated;
    truncated.metadata = MetadataBlockBuilder().add_uint8("IMAGE::NO_DITHER", {1}).add_end().bytes();
    truncated.metadata.resize(truncated.metadata.size() / 2);
    cases.push_back({"truncated block", truncated});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        VG2MemoryFile memory(c.second.bytes());
        VG2Reader reader(memory.stream(), 0);
        // The result is an empty database and not a null pointer; the width checked below shows
        // that the header was still read.
        ASSERT_NE(reader.metadata().database(), nullptr);
        EXPECT_EQ(reader.metadata().database()->size(), 0u);
        EXPECT_TRUE(reader.dither());
        EXPECT_EQ(reader.width(), 6);
    }
}

// A level count whose 12L + 27 wraps in 32 bits lands on offset 15 (the
// width field); the checked position never reads FF D0 there.
TEST(VG2Reader, SeekToMetadataMarkerDoesNotWrap) {
    TinyFile t;
    Bytes f = t.bytes();
    // The level count stands at offset 11, behind four magic bytes, three version bytes and the
    // band count. With L = 0x7FFFFFFF, 12L + 27 is 6 * 2^32 + 15, so a 32-bit sum would find the
    // planted FF D0 at 15.
    put32_at(f, 11, 0x7FFFFFFFu);
    f[15] = 0xFF;
    f[16] = 0xD0;
    VG2MemoryFile memory(f);
    EXPECT_FALSE(VG2MetadataDatabase::seek_metadata_block(*memory.stream()));
    // Read as signed this level count is negative, and it must be refused as well.
    put32_at(f, 11, 0x80000000u);
    VG2MemoryFile negative(f);
    EXPECT_FALSE(VG2MetadataDatabase::seek_metadata_block(*negative.stream()));
    VG2MemoryFile good(t.bytes());
    EXPECT_TRUE(VG2MetadataDatabase::seek_metadata_block(*good.stream()));
}

TEST(VG2Reader, ReadsThroughWindowInsideLargerFile) {
    TinyFile t;
    t.metadata = MetadataBlockBuilder().add_uint8("IMAGE::NO_DITHER", {1}).add_end().bytes();
    // Offsets inside the file count from its own first byte, so they have to be taken relative to
    // the window. Dithering stays on without metadata, so finding it off proves that the block was
    // reached.
    VG2MemoryFile memory(t.bytes(), 1000);
    VG2Reader reader(memory.stream(), 0);
    EXPECT_EQ(reader.width(), 6);
    EXPECT_EQ(reader.height(), 5);
    EXPECT_FALSE(reader.dither());
}

// Streams the reader cannot duplicate or reopen are refused before anything
// is read.
class PlainStream : public Stream {
public:
    // Open and seekable, so neither of these can be the reason for the refusal.
    bool close() override { return true; }
    bool is_open() const override { return true; }
    bool is_seekable() const override { return true; }
    bool read(void*, uint32_t) override { return false; }
    bool write(const void*, uint32_t) override { return false; }
    bool open(const char*, const char*, void*) override { return true; }
};

TEST(VG2Reader, UnusableStreamIsRefused) {
    PlainStream plain;
    EXPECT_FALSE(stream_is_usable(plain));
    // The reason code must be 9, and FAIL covers the case that the constructor returns. A null
    // stream is told apart below by NullPointerException.
    try {
        VG2Reader reader(&plain, 0);
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(e.reason(), 9);
    }
    VG2MemoryFile memory(TinyFile().bytes());
    EXPECT_TRUE(stream_is_usable(*memory.stream()));
    EXPECT_THROW(VG2Reader(nullptr, 0), NullPointerException);
}

TEST(VG2Reader, ContainerErrorsPropagate) {
    TinyFile t;
    Bytes f = t.bytes();
    // One wrong magic letter is enough for a refusal, and the container's error must come out of
    // the reader's constructor.
    f[0] = 'w';
    VG2MemoryFile magic(f);
    EXPECT_EQ(error_text([&] { VG2Reader reader(magic.stream(), 0); }),
              "[4][2009]Error: Stream does not contain a bonafide Vorsel image.");
    TinyFile newer;
    newer.version[0] = 1;
    // Gives 1.1.7 instead of the accepted 1.0.7: a higher second number alone makes the version
    // unsupported.
    newer.version[1] = 1;
    VG2MemoryFile version(newer.bytes());
    EXPECT_THROW(VG2Reader(version.stream(), 0), UnsupportedVersionException);
}

}  // namespace
}  // namespace Quillmark
