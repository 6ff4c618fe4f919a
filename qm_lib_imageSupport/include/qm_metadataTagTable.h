// The tag table that the classical metadata block is read into: rows of
// named, typed values with C-style operations answering status codes.
#ifndef QM_METADATATAGTABLE_H
#define QM_METADATATAGTABLE_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Quillmark {

// Value type codes shared by the metadata model, the classical block and
// both generation readers.
enum MetadataType : int32_t {
    METADATA_UINT8 = 1,
    METADATA_UINT16 = 2,
    METADATA_UINT32 = 3,
    METADATA_NONE = 4,
    METADATA_STRING = 5,
    METADATA_FLOAT32 = 6,
    METADATA_FLOAT64 = 7,
    METADATA_INT8 = 8,
    METADATA_INT16 = 9,
    METADATA_INT32 = 10,
    METADATA_UNSET = 11
};

// Bytes per value of a type in the table and in the block: 1, 2, 4 or 8;
// 0 for text, "none" and unknown codes.
int32_t metadata_type_width(int32_t type);

// Status codes of the table operations (0 or a row index is success).
enum TagTableStatus : int32_t {
    TAG_TABLE_OK = 0,
    TAG_TABLE_NOT_FOUND = -1,  // also: name too long
    TAG_TABLE_GROW_FAILED = -3,
    TAG_TABLE_NOT_READY = -4,
    TAG_TABLE_BAD_ARGUMENT = -6,  // missing table or argument, or sizes out of range
    TAG_TABLE_BAD_DIMENSIONS = -7,
    TAG_TABLE_BAD_ROW = -9
};

constexpr int32_t kTagNameMax = 100;          // characters of a row name
constexpr int32_t kTagMaxDimensions = 10;     // sizes a row can hold
constexpr int32_t kTagTableDimensions = 2;    // sizes a row may use
constexpr int32_t kTagTableGrowth = 100;      // rows added when the table is full
// Values of one row: far above any image's metadata (a 16-bit palette of
// four bands holds 262144), so that sizes from a file cannot exhaust memory.
constexpr int32_t kTagMaxValues = 1 << 20;

struct MetadataTagRow {
    bool used = false;
    std::string name;
    int32_t type = 0;
    int32_t value_count = 0;
    int32_t sizes[kTagMaxDimensions] = {};
    int32_t dimension_count = 0;
    // value_count values of metadata_type_width(type) bytes, in memory order.
    std::vector<uint8_t> values;
    // Type 5: value_count texts.
    std::vector<std::string> strings;
};

struct MetadataTagTable {
    int32_t row_count = 0;
    int32_t capacity = 0;
    int32_t state = -1;  // 0 ready, -1 destroyed or never created
    std::vector<MetadataTagRow> rows;
    // Row of each name, kept by the operations below so that a block of many
    // records is not read in quadratic time. Only an accelerator: when
    // `indexed` is false, lookups scan the rows.
    std::unordered_map<std::string, int32_t> index;
    bool indexed = false;
};

constexpr const char* kStartTagName = "IMAGE::SOM";
constexpr const char* kEndTagName = "IMAGE::EOM";

int32_t tag_table_create(MetadataTagTable* table);
int32_t tag_table_destroy(MetadataTagTable* table);
int32_t tag_table_check(const MetadataTagTable* table);
// values: value-count elements of the type's width, or for type 5 an array
// of value-count texts (const char* const*). The value count is the product
// of the sizes (1 for none). A refused add leaves the table unchanged.
int32_t tag_table_add(MetadataTagTable* table, const char* name, int32_t type, int32_t dimension_count,
                      const int32_t* sizes, const void* values);
int32_t tag_table_remove(MetadataTagTable* table, const char* name);
int32_t tag_table_remove_row(MetadataTagTable* table, int32_t row);
int32_t tag_table_get_dimensions(const MetadataTagTable* table, const char* name, int32_t* count,
                                 int32_t* sizes);
int32_t tag_table_add_start_tag(MetadataTagTable* table);

}  // namespace Quillmark

#endif
