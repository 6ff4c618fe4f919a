/*
 * Covers metadata from its raw table to its stored form: typed values, elements shaped as single,
 * array or table, the keyed database and the handle that owns it. Rows enter a tag table as name,
 * type, sizes and raw bytes; import_tag_table turns them into database elements, which can then be
 * looked up, dumped as text, or written and read back. The two halves report failure differently:
 * the classes throw, while the tag table functions return negative codes. They also differ on
 * duplicates, as a tag table add replaces the earlier row and a database insert keeps it.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "qm_exception.h"
#include "qm_metadata.h"

namespace Quillmark {
namespace {

// The fallback text equals none of the expected messages, so a call that should throw but returns
// makes the comparison fail and shows why.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.message() ? e.message() : "";
    }
    return "no exception";
}

const std::string kBadCast = "[4][2408]Bad cast in metadata.";

TEST(MetadataValue, GettersWidenWithinTheirSignedness) {
    MetadataValue v;
    EXPECT_EQ(v.type(), METADATA_UNSET);
    // Widening works within unsigned or within signed types. 200 would fit an int32, yet the
    // signed getter refuses it, because the stored type decides and not the number.
    v.set_uint8(200);
    EXPECT_EQ(v.get_uint32(), 200u);
    EXPECT_EQ(v.get_uint16(), 200u);
    EXPECT_EQ(error_of([&] { v.get_int32(); }), kBadCast);
    v.set_int8(-5);
    EXPECT_EQ(v.get_int32(), -5);
    EXPECT_EQ(v.get_int16(), -5);
    EXPECT_EQ(error_of([&] { v.get_uint8(); }), kBadCast);
    v.set_uint16(300);
    EXPECT_EQ(error_of([&] { v.get_uint8(); }), kBadCast);
    v.set_uint32(0xFFFFFFFFu);
    // to_double is the loose reader: it takes signed, unsigned and floating values alike, but
    // neither text nor an unset value.
    EXPECT_EQ(v.to_double(), 4294967295.0);
    v.set_float(0.25f);
    EXPECT_EQ(v.get_double(), 0.25);
    EXPECT_EQ(error_of([&] { v.get_int32(); }), kBadCast);
    v.set_double(-1.5);
    EXPECT_EQ(v.get_double(), -1.5);
    v.set_int32(-70000);
    EXPECT_EQ(v.to_double(), -70000.0);
    EXPECT_EQ(error_of([&] { v.get_int16(); }), kBadCast);

    v.set_string("abc");
    EXPECT_STREQ(v.get_string(), "abc");
    EXPECT_EQ(error_of([&] { v.to_double(); }), kBadCast);
    // A null text is stored as an empty string, still of string type; clear() is what makes the
    // value unset and get_string fail.
    v.set_string(nullptr);
    EXPECT_STREQ(v.get_string(), "");
    v.clear();
    EXPECT_EQ(error_of([&] { v.get_string(); }), kBadCast);
    EXPECT_EQ(error_of([&] { v.to_double(); }), kBadCast);
}

TEST(MetadataElement, ShapesAndTheirChecks) {
    // The arguments are width 3, then height 2, so there are two rows of three cells, which start
    // out unset.
    const MetadataElement table("K", METADATA_TABLE, 3, 2);
    EXPECT_EQ(table.row_count(), 2);
    EXPECT_EQ(table.row(1).size(), 3u);
    EXPECT_EQ(table.row(1)[2].type(), METADATA_UNSET);
    EXPECT_THROW(table.row(2), InvalidArgumentException);
    EXPECT_EQ(table.dimension(), Dimension(3, 2));

    // The shape must match its sizes: a single is 1 x 1, an array has height 1 and width above 1,
    // and a table exceeds 1 both ways. Other shape codes, here 0 and 4, get their own tag.
    struct Case {
        int32_t dimensionality, width, height;
        const char* tag;
    } cases[] = {
        {METADATA_SINGLE, 2, 1, "[4][2404]"}, {METADATA_ARRAY, 1, 1, "[4][2405]"}, {METADATA_ARRAY, 3, 2, "[4][2405]"},
        {METADATA_TABLE, 1, 4, "[4][2406]"}, {METADATA_TABLE, 4, 1, "[4][2406]"}, {0, 1, 1, "[4][2407]"},
        {4, 2, 2, "[4][2407]"},
    };
    for (const Case& c : cases) {
        // A try block instead of EXPECT_THROW, because the tag inside the message has to be
        // checked as well as the type.
        try {
            MetadataElement("K", c.dimensionality, c.width, c.height);
            ADD_FAILURE() << c.tag << " not raised";
        } catch (const InvalidArgumentException& e) {
            EXPECT_NE(std::string(e.message()).find(c.tag), std::string::npos) << e.message();
        }
    }
    // The size is checked before the shape: width -2 gives the Dimension error, not the array tag
    // 2405.
    EXPECT_EQ(error_of([] { MetadataElement("K", METADATA_ARRAY, -2, 1); }),
              "[4][2361]Error constructing an object: Cannot have negative dimensions.");

    // A default element has no rows, so asking for its first value throws instead of returning
    // something unset.
    const MetadataElement none;
    EXPECT_TRUE(none.is_empty());
    EXPECT_THROW(none.first_value(), InvalidArgumentException);
}

TEST(MetadataDatabase, AbsentKeysAndFirstInsertWins) {
    MetadataDatabase db;
    // A missing key yields an empty element, not an exception, so callers can test is_empty() on
    // the result.
    EXPECT_TRUE(db.get("IMAGE::NOTHING").is_empty());
    EXPECT_FALSE(db.has("IMAGE::NOTHING"));
    EXPECT_FALSE(db.has(nullptr));
    MetadataElement a("A", METADATA_SINGLE, 1, 1);
    a.row(0)[0].set_uint8(1);
    MetadataElement again("A", METADATA_SINGLE, 1, 1);
    again.row(0)[0].set_uint8(2);
    EXPECT_TRUE(db.insert(a));
    EXPECT_FALSE(db.insert(again));
    EXPECT_EQ(db.get("A").first_value().get_uint8(), 1);
}

class HandleOf : public MetadataHandle {
public:
    explicit HandleOf(MetadataDatabase* db) { set_database(db); }
};

TEST(MetadataHandle, ForwardsOrAnswersAbsent) {
    const HandleOf none(nullptr);
    EXPECT_FALSE(none.has("A"));
    EXPECT_TRUE(none.get("A").is_empty());
    // Passes if it returns: without a database there is nothing to list.
    none.dump();

    // Must come from new, since the handle deletes it; a local object or a second delete would
    // break.
    auto* db = new MetadataDatabase;
    db->insert(MetadataElement("A", METADATA_SINGLE, 1, 1));
    const HandleOf handle(db);  // owns and deletes it
    EXPECT_TRUE(handle.has("A"));
    EXPECT_EQ(handle.database(), db);
}

// ---- tag table ----

struct Table {
    // Ties create and destroy to scope, so an early return from a failed ASSERT still frees the
    // table.
    Table() { tag_table_create(&t); }
    // One test destroys the table itself before this runs, so tag_table_destroy has to tolerate a
    // second call.
    ~Table() { tag_table_destroy(&t); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (int32_t i = 0; i < t.row_count; ++i) out.push_back(t.rows[static_cast<size_t>(i)].name);
        return out;
    }
    MetadataTagTable t;
};

TEST(TagTable, AddReplacesByNameAndPlacesLast) {
    Table table;
    // A new table already holds this opening row at index 0, so the first added row gets index 1.
    EXPECT_EQ(table.names(), (std::vector<std::string>{"IMAGE::SOM"}));
    const int32_t one = 1, three = 3;
    const uint32_t a = 7, b = 9;
    const uint16_t trio[] = {1, 2, 3};
    EXPECT_EQ(tag_table_add(&table.t, "A", METADATA_UINT32, 1, &one, &a), 1);
    EXPECT_EQ(tag_table_add(&table.t, "B", METADATA_UINT16, 1, &three, trio), 2);
    // The old A at row 1 is removed, B moves up to 1, and the new A is appended at 2. The return
    // value is the new row's index, so indices kept from earlier calls can go stale.
    EXPECT_EQ(tag_table_add(&table.t, "A", METADATA_UINT32, 1, &one, &b), 2);
    EXPECT_EQ(table.names(), (std::vector<std::string>{"IMAGE::SOM", "B", "A"}));
    uint32_t got;
    // Row values are raw bytes, so the number is copied out rather than read through a cast
    // pointer.
    std::memcpy(&got, table.t.rows[2].values.data(), 4);
    EXPECT_EQ(got, 9u);
    EXPECT_EQ(table.t.rows[1].value_count, 3);

    int32_t count = -1, sizes[kTagMaxDimensions] = {};
    EXPECT_EQ(tag_table_get_dimensions(&table.t, "B", &count, sizes), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(sizes[0], 3);
    EXPECT_EQ(tag_table_get_dimensions(&table.t, "C", &count, sizes), -1);

    // Removing by name returns the index the row had. Two rows remain, which makes index 2 below
    // out of range.
    EXPECT_EQ(tag_table_remove(&table.t, "B"), 1);
    EXPECT_EQ(tag_table_remove(&table.t, "B"), -1);
    EXPECT_EQ(tag_table_remove_row(&table.t, 2), -9);
    EXPECT_EQ(tag_table_remove_row(&table.t, -1), -9);
    EXPECT_EQ(table.names(), (std::vector<std::string>{"IMAGE::SOM", "A"}));
}

TEST(TagTable, RefusalsLeaveTheTableAlone) {
    Table table;
    const int32_t one = 1;
    const uint8_t v = 5;
    // 100 characters is the longest name accepted.
    const std::string hundred(100, 'k');
    EXPECT_EQ(tag_table_add(&table.t, hundred.c_str(), METADATA_UINT8, 1, &one, &v), 1);
    // Its first 100 characters name the row above, but the name is too
    // long: the add is refused and the row stays.
    const std::string longer = hundred + "x";
    EXPECT_EQ(tag_table_add(&table.t, longer.c_str(), METADATA_UINT8, 1, &one, &v), -1);
    EXPECT_EQ(table.t.row_count, 2);

    // One or two sizes are accepted; a dimension count of 3 or -1 gives -7. Null pointers and bad
    // sizes give -6.
    const int32_t sizes3[] = {1, 1, 1};
    EXPECT_EQ(tag_table_add(&table.t, "A", METADATA_UINT8, 3, sizes3, &v), -7);
    EXPECT_EQ(tag_table_add(&table.t, "A", METADATA_UINT8, -1, sizes3, &v), -7);
    EXPECT_EQ(tag_table_add(&table.t, "A", METADATA_UINT8, 1, &one, nullptr), -6);
    EXPECT_EQ(tag_table_add(nullptr, "A", METADATA_UINT8, 1, &one, &v), -6);
    const int32_t negative = -2;
    EXPECT_EQ(tag_table_add(&table.t, "A", METADATA_UINT8, 1, &negative, &v), -6);
    // 2^16 * 2^16 = 2^32 does not fit 32 bits. The refusal must come before copying, because v is
    // a single byte.
    const int32_t huge[] = {1 << 16, 1 << 16};
    EXPECT_EQ(tag_table_add(&table.t, "A", METADATA_UINT8, 2, huge, &v), -6);
    EXPECT_EQ(table.t.row_count, 2);

    EXPECT_EQ(tag_table_check(&table.t), 0);
    EXPECT_EQ(tag_table_check(nullptr), -6);
    // After this the table is no longer valid: the check reports -1 and an add is refused with -4.
    tag_table_destroy(&table.t);
    EXPECT_EQ(tag_table_check(&table.t), -1);
    EXPECT_EQ(tag_table_add(&table.t, "A", METADATA_UINT8, 1, &one, &v), -4);
}

TEST(TagTable, GrowsBeyondItsFirstCapacity) {
    Table table;
    const int32_t one = 1;
    for (uint16_t i = 0; i < 250; ++i) {
        const std::string name = "K" + std::to_string(i);
        // K0 follows the opening row, so Ki lands in row i + 1 and 250 adds make 251 rows.
        ASSERT_EQ(tag_table_add(&table.t, name.c_str(), METADATA_UINT16, 1, &one, &i), i + 1);
    }
    EXPECT_EQ(table.t.row_count, 251);
    EXPECT_GE(table.t.capacity, 251);

    // Rows found by name after earlier rows were removed and later ones
    // moved up.
    ASSERT_EQ(tag_table_remove_row(&table.t, 1), 0);
    ASSERT_EQ(tag_table_remove(&table.t, "K100"), 100);
    int32_t count = 0, sizes[kTagMaxDimensions] = {};
    EXPECT_EQ(tag_table_get_dimensions(&table.t, "K0", &count, sizes), -1);
    EXPECT_EQ(tag_table_remove(&table.t, "K249"), 248);
    // 248 rows are left at this point. The old K50 leaves row 50, K51 moves into it, and the new
    // K50 is appended at 247; removing K51 then pulls it down to 246.
    EXPECT_EQ(tag_table_add(&table.t, "K50", METADATA_UINT16, 1, &one, &one), 247);
    EXPECT_EQ(table.t.rows[50].name, "K51");
    EXPECT_EQ(tag_table_remove(&table.t, "K51"), 50);
    EXPECT_EQ(tag_table_remove(&table.t, "K50"), 246);
}

// ---- import ----

TEST(MetadataImport, SkipsStartAndEndByName) {
    Table table;
    const int32_t one = 1;
    const uint16_t v = 1;
    tag_table_add(&table.t, "IMAGE::NO_DITHER", METADATA_UINT16, 1, &one, &v);
    tag_table_add(&table.t, "IMAGE::EOM", METADATA_UINT16, 1, &one, &v);
    MetadataDatabase db;
    db.import_tag_table(table.t);
    // Three rows went in; the opening and closing ones are left out, so one element remains.
    EXPECT_EQ(db.size(), 1u);
    EXPECT_TRUE(db.has("IMAGE::NO_DITHER"));

    // Without a closing row (the table refused it) the last row is real.
    Table open;
    tag_table_add(&open.t, "IMAGE::LAST", METADATA_UINT16, 1, &one, &v);
    MetadataDatabase db2;
    db2.import_tag_table(open.t);
    EXPECT_TRUE(db2.has("IMAGE::LAST"));
    EXPECT_FALSE(db2.has("IMAGE::SOM"));
}

TEST(MetadataImport, ShapesAndValuePlacement) {
    Table table;
    // Sizes are width first, then height, with cells stored row by row: row 1 starts at cells[3] =
    // 4 and ends with -6.
    const int32_t grid[] = {3, 2};
    const int16_t cells[] = {1, 2, 3, 4, 5, -6};
    tag_table_add(&table.t, "T", METADATA_INT16, 2, grid, cells);
    // Two sizes, but the second is 1, so the import makes an array and not a table.
    const int32_t row_of[] = {4, 1};
    const float row[] = {0.5f, 1.5f, 2.5f, 3.5f};
    tag_table_add(&table.t, "R", METADATA_FLOAT32, 2, row_of, row);
    const int32_t two = 2;
    // For strings the data is an array of text pointers, one per value, instead of the characters
    // themselves.
    const char* const texts[] = {"first", "second"};
    tag_table_add(&table.t, "S", METADATA_STRING, 1, &two, texts);
    const int32_t none = 0;
    const int8_t c = 'x';
    tag_table_add(&table.t, "Z", METADATA_INT8, 0, &none, &c);

    MetadataDatabase db;
    db.import_tag_table(table.t);
    const MetadataElement& t = db.get("T");
    EXPECT_EQ(t.dimensionality(), METADATA_TABLE);
    EXPECT_EQ(t.dimension(), Dimension(3, 2));
    EXPECT_EQ(t.row(1)[0].get_int16(), 4);
    EXPECT_EQ(t.row(1)[2].get_int32(), -6);
    EXPECT_EQ(db.get("R").dimensionality(), METADATA_ARRAY);
    EXPECT_EQ(db.get("R").row(0)[3].to_double(), 3.5);
    // Each text of a record of several keeps its own value.
    EXPECT_STREQ(db.get("S").row(0)[0].get_string(), "first");
    EXPECT_STREQ(db.get("S").row(0)[1].get_string(), "second");
    // A row without sizes holds one value: a single element.
    EXPECT_EQ(db.get("Z").dimensionality(), METADATA_SINGLE);
    EXPECT_EQ(db.get("Z").first_value().get_int8(), 'x');
}

// ---- dump ----

class DumpableDatabase : public MetadataDatabase {
public:
    std::string text() const {
        std::ostringstream out;
        dump_to(out);
        return out.str();
    }
};

TEST(MetadataDump, GroupsOfTenAndTypeLines) {
    DumpableDatabase db;
    // 25 values make groups 0 to 9, 10 to 19 and 20 to 24: the last one is cut at the final index
    // and no empty fourth follows. Unsigned bytes print as numbers.
    MetadataElement many("M", METADATA_ARRAY, 25, 1);
    for (int32_t i = 0; i < 25; ++i) many.row(0)[static_cast<size_t>(i)].set_uint8(static_cast<uint8_t>(i));
    db.insert(many);
    const std::string text = db.text();
    EXPECT_NE(text.find("\n\t Values( 0 to 9 ):  0 1 2 3 4 5 6 7 8 9 "), std::string::npos) << text;
    EXPECT_NE(text.find("\n\t Values( 10 to 19 ):  10 "), std::string::npos);
    EXPECT_NE(text.find("\n\t Values( 20 to 24 ):  20 21 22 23 24 \n\t--- Type: unsigned char\n\n"),
              std::string::npos);
    EXPECT_EQ(text.find("Values( 30"), std::string::npos);
}

TEST(MetadataDump, ExactListingInKeyOrder) {
    DumpableDatabase db;
    // B is inserted before A, yet the listing is sorted by key. Signed bytes print as characters,
    // here h and i, and a text follows the count directly, without an index range.
    MetadataElement s("B", METADATA_SINGLE, 1, 1);
    s.row(0)[0].set_string("text");
    MetadataElement c("A", METADATA_ARRAY, 2, 1);
    c.row(0)[0].set_int8('h');
    c.row(0)[1].set_int8('i');
    MetadataElement d("C", METADATA_SINGLE, 1, 1);
    d.row(0)[0].set_double(2.5);
    db.insert(s);
    db.insert(c);
    db.insert(d);
    db.insert(MetadataElement("D", METADATA_SINGLE, 1, 1));  // unset: no values, no type
    EXPECT_EQ(db.text(),
              "Key: A\n\t--- 2 Value(s): \n\t Values( 0 to 1 ):  h i \n\t--- Type: signed char\n\n"
              "Key: B\n\t--- 1 Value(s): text \n\t--- Type: ascii string\n\n"
              "Key: C\n\t--- 1 Value(s): \n\t Values( 0 to 0 ):  2.5 \n\t--- Type: double\n\n"
              "Key: D\n\t--- 1 Value(s): \n");
}

// ---- serialised form ----

TEST(MetadataSerial, ValuesRoundTripInBothOrders) {
    // Nine values are filled and the tenth stays unset, so the unset type makes the round trip
    // too.
    std::vector<MetadataValue> values(10);
    values[0].set_uint8(250);
    values[1].set_uint16(0xBEEF);
    values[2].set_uint32(0xDEADBEEF);
    values[3].set_string("hello");
    values[4].set_float(1.25f);
    values[5].set_double(-3.5);
    values[6].set_int8(-7);
    values[7].set_int16(-300);
    values[8].set_int32(-70000);
    for (int32_t order : {1, 2}) {
        std::stringstream io;
        for (const MetadataValue& v : values) write_serializable(io, v, order);
        // The values share one stream, so each read must consume exactly what its write produced;
        // one byte too many or too few would spoil the values after it.
        for (const MetadataValue& v : values) {
            MetadataValue back;
            read_serializable(io, back, order);
            ASSERT_EQ(back.type(), v.type());
            // Text needs its own comparison, and unset values have none, because to_double throws
            // for both.
            if (v.type() == METADATA_STRING) {
                EXPECT_STREQ(back.get_string(), v.get_string());
            } else if (v.type() != METADATA_UNSET) {
                EXPECT_EQ(back.to_double(), v.to_double());
            }
        }
    }
    // The text length leads with its most significant byte in either order.
    std::ostringstream out;
    values[3].write(out, 2);
    // Type byte 5, then the length 6 for five letters and the closing zero, then the text. The
    // length 11 is given because the literal contains zero bytes.
    EXPECT_EQ(out.str(), std::string("\x05\x00\x00\x00\x06hello\x00", 11));
    std::ostringstream be;
    values[2].write(be, 1);
    EXPECT_EQ(be.str(), std::string("\x03\xDE\xAD\xBE\xEF", 5));
}

TEST(MetadataSerial, ElementRoundTripAndHostileCounts) {
    MetadataElement table("IMAGE::INPUT_LUT", METADATA_TABLE, 2, 2);
    table.row(0)[0].set_uint16(1);
    table.row(0)[1].set_uint16(2);
    // Cells of one element may differ in type: this row mixes a text with a cell left unset, and
    // both must survive.
    table.row(1)[0].set_string("x");
    std::stringstream io;
    table.write(io, 1);
    MetadataElement back;
    back.read(io, 1);
    EXPECT_EQ(back.key(), "IMAGE::INPUT_LUT");
    EXPECT_EQ(back.dimensionality(), METADATA_TABLE);
    EXPECT_EQ(back.dimension(), Dimension(2, 2));
    EXPECT_EQ(back.row(0)[1].get_uint16(), 2);
    EXPECT_STREQ(back.row(1)[0].get_string(), "x");
    EXPECT_EQ(back.row(1)[1].type(), METADATA_UNSET);

    // Counts and lengths far beyond the bytes present end in IOException
    // without sizing anything by them.
    std::istringstream text_len(std::string("\x05\xFF\xFF\xFF\xF0hi", 7));
    MetadataValue v;
    EXPECT_THROW(v.read(text_len, 2), IOException);
    std::istringstream rows(std::string("\xFF\xFF\xFF\xFF\x00\x00\x00\x00", 8));
    MetadataElement e;
    EXPECT_THROW(e.read(rows, 1), IOException);
    // The failed read leaves the element as it was, empty, with no rows made from the false count.
    EXPECT_TRUE(e.is_empty());
}

}  // namespace
}  // namespace Quillmark
