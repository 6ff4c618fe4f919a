#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "memory_stream.h"
#include "metadata_block_builder.h"
#include "qm_classicalMetadata.h"
#include "qm_exception.h"
#include "qm_metadata.h"

namespace Quillmark {
namespace {

using Builder = MetadataBlockBuilder;

struct Parsed {
    int32_t status = 0;
    std::vector<std::string> names;
    MetadataTagTable table;  // a copy, kept after the reader is gone
};

Parsed parse(const std::vector<uint8_t>& bytes, bool seekable = false) {
    VG3ClassicalMetadata reader;
    ByteStream stream(bytes, seekable);
    Parsed p;
    p.status = reader.read(stream);
    EXPECT_TRUE(stream.is_big_endian());
    p.table = reader.table();
    for (int32_t i = 0; i < p.table.row_count; ++i) p.names.push_back(p.table.rows[static_cast<size_t>(i)].name);
    return p;
}

const MetadataTagRow* row_named(const Parsed& p, const std::string& name) {
    for (int32_t i = 0; i < p.table.row_count; ++i)
        if (p.table.rows[static_cast<size_t>(i)].name == name) return &p.table.rows[static_cast<size_t>(i)];
    return nullptr;
}

// A block with a record of every value type, arrays, a table and texts.
std::vector<uint8_t> full_block() {
    Builder b;
    b.add_uint8("U8", {1, 255})
        .add_uint16("U16", {65535})
        .add_uint32("U32", {0xDEADBEEF})
        .add_int8("I8", {-1, 'a', 3})
        .add_int16("I16", {-300})
        .add_int32("I32", {-70000, 70000})
        .add_float("F32", {0.5f})
        .add_double("IMAGE::X_RESOLUTION", {2.5})
        .add_uint16("IMAGE::INPUT_LUT", {1, 2, 3, 4, 5, 6}, {3, 2})
        .add_strings("NAMES", {"red", "", "blue"})
        .add_none("NOTHING")
        .add_end();
    return b.bytes();
}

TEST(ClassicalMetadata, EveryTypeRoundTripsIntoTheDatabase) {
    const Parsed p = parse(full_block());
    ASSERT_GE(p.status, 0);
    EXPECT_EQ(p.names, (std::vector<std::string>{"IMAGE::SOM", "U8", "U16", "U32", "I8", "I16", "I32", "F32",
                                                 "IMAGE::X_RESOLUTION", "IMAGE::INPUT_LUT", "NAMES",
                                                 "IMAGE::EOM"}));
    const MetadataTagRow* x = row_named(p, "IMAGE::X_RESOLUTION");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->value_count, 1);
    double res;
    std::memcpy(&res, x->values.data(), 8);
    EXPECT_EQ(res, 2.5);

    MetadataDatabase db;
    db.import_tag_table(p.table);
    EXPECT_EQ(db.size(), 10u);
    EXPECT_EQ(db.get("U8").row(0)[1].get_uint8(), 255);
    EXPECT_EQ(db.get("U16").first_value().get_uint16(), 65535);
    EXPECT_EQ(db.get("U32").first_value().get_uint32(), 0xDEADBEEFu);
    EXPECT_EQ(db.get("I8").row(0)[0].get_int8(), -1);
    EXPECT_EQ(db.get("I16").first_value().get_int16(), -300);
    EXPECT_EQ(db.get("I32").row(0)[0].get_int32(), -70000);
    EXPECT_EQ(db.get("F32").first_value().to_double(), 0.5);
    EXPECT_EQ(db.get("IMAGE::X_RESOLUTION").first_value().get_double(), 2.5);
    const MetadataElement& lut = db.get("IMAGE::INPUT_LUT");
    EXPECT_EQ(lut.dimensionality(), METADATA_TABLE);
    EXPECT_EQ(lut.row(1)[0].get_uint16(), 4);
    // Every text of a record keeps its place.
    const MetadataElement& names = db.get("NAMES");
    EXPECT_STREQ(names.row(0)[0].get_string(), "red");
    EXPECT_STREQ(names.row(0)[1].get_string(), "");
    EXPECT_STREQ(names.row(0)[2].get_string(), "blue");
    EXPECT_FALSE(db.has("NOTHING"));
}

TEST(ClassicalMetadata, ClosingRecordAlone) {
    const Parsed p = parse(Builder().add_end().bytes());
    EXPECT_GE(p.status, 0);
    EXPECT_EQ(p.names, (std::vector<std::string>{"IMAGE::SOM", "IMAGE::EOM"}));
    MetadataDatabase db;
    db.import_tag_table(p.table);
    EXPECT_EQ(db.size(), 0u);

    // Of type "none" the table leaves it out; reading still succeeds.
    const Parsed none = parse(Builder().add_end(Builder::NONE).bytes());
    EXPECT_GE(none.status, 0);
    EXPECT_EQ(none.names, (std::vector<std::string>{"IMAGE::SOM"}));
}

TEST(ClassicalMetadata, RefusedClosingRecordKeepsTheLastRealOne) {
    const Parsed p = parse(Builder().add_uint8("IMAGE::NO_DITHER", {1}).add_end(Builder::NONE).bytes());
    ASSERT_GE(p.status, 0);
    MetadataDatabase db;
    db.import_tag_table(p.table);
    EXPECT_TRUE(db.has("IMAGE::NO_DITHER"));
}

TEST(ClassicalMetadata, RepeatedKeyKeepsTheSecondAfterTheOthers) {
    const Parsed p = parse(Builder().add_uint8("A", {1}).add_uint8("B", {2}).add_uint8("A", {3}).add_end().bytes());
    EXPECT_EQ(p.names, (std::vector<std::string>{"IMAGE::SOM", "B", "A", "IMAGE::EOM"}));
    EXPECT_EQ(row_named(p, "A")->values, std::vector<uint8_t>{3});
}

// Rows as adding each record in turn leaves them: a repeated key moves to
// the end, a refused repeat (three dimensions) keeps the earlier values, and
// a block's own start tag replaces the table's.
TEST(ClassicalMetadata, RepeatedKeysEndWhereTheirLastRecordStands) {
    Builder b;
    b.add_uint8("A", {1})
        .add_uint8("B", {2})
        .add_uint8("A", {9}, {1, 1, 1})
        .add_uint8("C", {3})
        .add_uint8("B", {4})
        .add_uint8("IMAGE::SOM", {5})
        .add_end();
    const Parsed p = parse(b.bytes());
    ASSERT_GE(p.status, 0);
    EXPECT_EQ(p.names, (std::vector<std::string>{"A", "C", "B", "IMAGE::SOM", "IMAGE::EOM"}));
    EXPECT_EQ(row_named(p, "A")->values, std::vector<uint8_t>{1});
    EXPECT_EQ(row_named(p, "B")->values, std::vector<uint8_t>{4});

    // Records read before the block fails still reach the table.
    std::vector<uint8_t> cut = Builder().add_uint8("A", {1}).add_uint8("B", {2}).add_uint8("A", {3}).add_end().bytes();
    cut.resize(cut.size() - 3);
    const Parsed q = parse(cut);
    EXPECT_EQ(q.status, CLASSICAL_READ_FAILED);
    EXPECT_EQ(q.names, (std::vector<std::string>{"IMAGE::SOM", "B", "A"}));
    EXPECT_EQ(row_named(q, "A")->values, std::vector<uint8_t>{3});
}

TEST(ClassicalMetadata, VersionsAndStatusCodes) {
    EXPECT_EQ(parse(Builder(2).add_end().bytes()).status, CLASSICAL_BAD_VERSION);
    EXPECT_GE(parse(Builder(0).add_end().bytes()).status, 0);
    // Compared signed: 0xFFFF is -1, an old version.
    EXPECT_GE(parse(Builder(0xFFFF).add_end().bytes()).status, 0);

    Builder eleven;
    eleven.add_uint8("A", {1});
    eleven.last().override_dimension_count = true;
    eleven.last().dimension_count_override = 11;
    eleven.add_end();
    EXPECT_EQ(parse(eleven.bytes()).status, CLASSICAL_BAD_RECORD);

    Builder negative;
    negative.add_uint8("A", {1});
    negative.last().override_dimension_count = true;
    negative.last().dimension_count_override = 0xFFFFFFFF;
    EXPECT_EQ(parse(negative.bytes()).status, CLASSICAL_BAD_RECORD);
}

TEST(ClassicalMetadata, EveryTruncationFailsCleanly) {
    const std::vector<uint8_t> whole = full_block();
    for (bool seekable : {false, true}) {
        EXPECT_GE(parse(whole, seekable).status, 0);
        for (size_t n = 0; n < whole.size(); ++n) {
            const Parsed p = parse(std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(n)), seekable);
            ASSERT_EQ(p.status, CLASSICAL_READ_FAILED) << "cut at " << n << (seekable ? " (seekable)" : "");
        }
    }
}

TEST(ClassicalMetadata, ReadsStartAtTheStreamPositionAndStopAtTheEnd) {
    std::vector<uint8_t> bytes = {0xAA, 0xBB, 0xCC};
    const std::vector<uint8_t> block = full_block();
    bytes.insert(bytes.end(), block.begin(), block.end());
    bytes.push_back(0x99);  // beyond the block: never read
    ByteStream stream(bytes, true);
    uint8_t skip[3];
    ASSERT_TRUE(stream.read(skip, 3));
    VG3ClassicalMetadata reader;
    EXPECT_GE(reader.read(stream), 0);
    EXPECT_EQ(stream.position(), bytes.size() - 1);
}

TEST(ClassicalMetadata, RecordsTheTableCannotHoldAreSkipped) {
    Builder b;
    b.add_uint8("THREE_D", {1, 2, 3, 4, 5, 6, 7, 8}, {2, 2, 2});
    b.add_uint8("AFTER", {9});
    b.add_end();
    const Parsed p = parse(b.bytes());
    ASSERT_GE(p.status, 0);
    EXPECT_EQ(p.names, (std::vector<std::string>{"IMAGE::SOM", "AFTER", "IMAGE::EOM"}));

    // A type outside the table of types carries no bytes and is left out.
    Builder odd;
    Builder::Record r;
    r.key = "ODD";
    r.type = 42;
    r.value_count = 5;
    r.sizes = {5};
    odd.add_record(r).add_uint8("AFTER", {9}).add_end();
    const Parsed q = parse(odd.bytes());
    ASSERT_GE(q.status, 0);
    EXPECT_EQ(q.names, (std::vector<std::string>{"IMAGE::SOM", "AFTER", "IMAGE::EOM"}));
}

TEST(ClassicalMetadata, CountsThatDoNotFillTheShapeAreSkipped) {
    // Three values for a 2 x 2 shape: the table would copy four.
    Builder b;
    b.add_uint16("SHORT", {1, 2, 3}, {2, 2});
    b.add_uint16("LONG", {1, 2, 3, 4, 5}, {2, 2});
    b.add_uint16("NO_SIZES", {7});
    b.last().sizes.clear();
    b.add_uint16("NO_SIZES_TWO", {7, 8});
    b.last().sizes.clear();
    b.add_uint8("AFTER", {9});
    b.add_end();
    const Parsed p = parse(b.bytes());
    ASSERT_GE(p.status, 0);
    EXPECT_EQ(p.names, (std::vector<std::string>{"IMAGE::SOM", "NO_SIZES", "AFTER", "IMAGE::EOM"}));
}

TEST(ClassicalMetadata, KeysAreBoundedByTheBlockFormat) {
    const std::string longest(99, 'k');
    const Parsed fits = parse(Builder().add_uint8(longest, {1}).add_end().bytes());
    ASSERT_GE(fits.status, 0);
    EXPECT_NE(row_named(fits, longest), nullptr);

    Builder unterminated;
    unterminated.add_uint8(std::string(100, 'k'), {1}).add_end();
    EXPECT_EQ(parse(unterminated.bytes()).status, CLASSICAL_BAD_RECORD);

    Builder endless;
    endless.add_uint8(std::string(5000, 'k'), {1});
    endless.last().terminate_key = false;
    EXPECT_EQ(parse(endless.bytes()).status, CLASSICAL_BAD_RECORD);
}

TEST(ClassicalMetadata, HostileCountsAllocateNothingLarge) {
    // Four billion 8-byte values: refused before a byte of them is read.
    Builder huge;
    huge.add_double("HUGE", {1.0});
    huge.last().value_count = 0xFFFFFFFF;
    huge.last().sizes = {0xFFFFFFFF};
    EXPECT_EQ(parse(huge.bytes()).status, CLASSICAL_BAD_RECORD);

    // Within the limit but far beyond the bytes present: the read fails at
    // the end of the stream.
    Builder short_payload;
    short_payload.add_uint32("SHORT", {1, 2});
    short_payload.last().value_count = kTagMaxValues;
    short_payload.last().sizes = {static_cast<uint32_t>(kTagMaxValues)};
    EXPECT_EQ(parse(short_payload.bytes()).status, CLASSICAL_READ_FAILED);
    // Where the stream knows its end, such a count is refused before any
    // value is read.
    {
        VG3ClassicalMetadata reader;
        ByteStream stream(short_payload.bytes(), true);
        EXPECT_EQ(reader.read(stream), CLASSICAL_READ_FAILED);
        EXPECT_LE(stream.largest_read(), 4u);
    }

    Builder texts;
    texts.add_strings("T", {"a"});
    texts.last().value_count = 0x7FFFFFFF;
    EXPECT_EQ(parse(texts.bytes()).status, CLASSICAL_BAD_RECORD);
    texts.last().value_count = 100000;
    EXPECT_EQ(parse(texts.bytes(), true).status, CLASSICAL_READ_FAILED);

    // One text longer than a record may hold.
    Builder long_text;
    long_text.add_strings("T", {std::string(static_cast<size_t>(kClassicalMaxTextBytes) + 1, 'x')}).add_end();
    EXPECT_EQ(parse(long_text.bytes()).status, CLASSICAL_BAD_RECORD);

    // Large sizes whose product wraps 32 bits are no match for a small count.
    Builder wrap;
    wrap.add_uint8("WRAP", {1});
    wrap.last().sizes = {65536, 65536};
    wrap.last().value_count = 0;
    wrap.last().payload.clear();
    wrap.add_uint8("AFTER", {9}).add_end();
    const Parsed w = parse(wrap.bytes());
    ASSERT_GE(w.status, 0);
    EXPECT_EQ(w.names, (std::vector<std::string>{"IMAGE::SOM", "AFTER", "IMAGE::EOM"}));
}

// A byte of an empty text becomes a string and a table slot: the reader's
// budget refuses before such a block takes memory, and gives back what
// records that are replaced or left out no longer hold.
TEST(ClassicalMetadata, WhatTheReaderBuildsIsCountedOnItsBudget) {
    constexpr uint64_t kLimit = 256u << 10;
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        bool fits;
    };
    Builder empties;
    empties.add_strings("EMPTY", std::vector<std::string>(20000)).add_end();
    Builder repeated;
    for (int i = 0; i < 50; ++i) repeated.add_uint32("SAME", std::vector<uint32_t>(4000, uint32_t(i)));
    for (int i = 0; i < 50; ++i) {
        repeated.add_uint32("SKIPPED", std::vector<uint32_t>(4000, 1));
        repeated.last().sizes = {2, 2, 1000};  // three dimensions: read, not kept
    }
    repeated.add_end();
    const Case cases[] = {
        {"honest metadata", full_block(), true},
        {"many empty texts", empties.bytes(), false},
        {"replaced and skipped records", repeated.bytes(), true},
    };
    for (const Case& c : cases) {
        MemoryBudget budget(kLimit);
        const Parsed unlimited = parse(c.block);
        ASSERT_GE(unlimited.status, 0) << c.what;
        {
            VG3ClassicalMetadata reader(&budget);
            ByteStream stream(c.block, false);
            const int32_t status = reader.read(stream);
            EXPECT_LE(budget.used(), kLimit) << c.what;
            if (c.fits) {
                EXPECT_GE(status, 0) << c.what;
                EXPECT_GT(budget.used(), 0u) << c.what;
                EXPECT_EQ(reader.table().row_count, unlimited.table.row_count) << c.what;
            } else {
                EXPECT_EQ(status, CLASSICAL_OUT_OF_MEMORY) << c.what;
            }
        }
        EXPECT_EQ(budget.used(), 0u) << c.what;
    }
}

}  // namespace
}  // namespace Quillmark

namespace Quillmark {
namespace {

// Damaged blocks end in a status or a kit exception from the import, never
// in a crash or a read outside the data (the sanitizers watch).
TEST(ClassicalMetadata, MutatedBlocksFailSafely) {
    const std::vector<uint8_t> whole = full_block();
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = whole;
        const uint32_t flips = 1 + next() % 4;
        for (uint32_t f = 0; f < flips; ++f) bytes[next() % bytes.size()] = static_cast<uint8_t>(next());
        if (next() % 4 == 0) bytes.resize(next() % bytes.size());
        for (bool seekable : {false, true}) {
            VG3ClassicalMetadata reader;
            ByteStream stream(bytes, seekable);
            if (reader.read(stream) < 0) continue;
            try {
                MetadataDatabase db;
                db.import_tag_table(reader.table());
            } catch (const Exception&) {
            }
        }
    }
}

}  // namespace
}  // namespace Quillmark
