/*
 * Keeps named, typed rows of values in a growing vector, with a map from name to row number to
 * speed up lookups. Live rows fill positions 0 to row_count - 1 without gaps; adding a name that
 * exists removes the old row and appends the new one at the end. The map is only an aid: when
 * memory for it runs out it is dropped and lookups scan the rows instead. A table must go through
 * tag_table_create before rows can be added, and state is 0 only while it is ready.
 */
#include "qm_metadataTagTable.h"

#include <cstring>
#include <new>

namespace Quillmark {

namespace {

bool names_match(const std::string& row_name, const char* name) {
    return std::strncmp(row_name.c_str(), name, kTagNameMax) == 0;
}

// Names are compared in their first kTagNameMax characters; row names are
// never longer.
std::string name_key(const char* name) {
    // Stops at kTagNameMax characters even without a terminator, which gives the key the same
    // cut-off as names_match().
    size_t length = 0;
    while (length < static_cast<size_t>(kTagNameMax) && name[length]) ++length;
    return std::string(name, length);
}

// Lookups scan from here on; in this code only tag_table_create turns the index on again.
void drop_index(MetadataTagTable* table) {
    table->indexed = false;
    table->index.clear();
}

int32_t find_row(const MetadataTagTable* table, const char* name) {
    if (table->indexed) {
        try {
            const auto it = table->index.find(name_key(name));
            // A miss in the index is final, with no scan after it. Every change to the rows must
            // therefore keep the index in step or drop it.
            if (it == table->index.end()) return TAG_TABLE_NOT_FOUND;
            const int32_t i = it->second;
            // A hit is checked against the row itself; an entry that no longer fits falls through
            // to the scan.
            const MetadataTagRow* row = i >= 0 && i < table->row_count ? &table->rows[static_cast<size_t>(i)] : nullptr;
            if (row && row->used && names_match(row->name, name)) return i;
        } catch (const std::bad_alloc&) {
            // No memory for the key: the scan below needs none.
        }
    }
    for (int32_t i = 0; i < table->row_count; ++i) {
        const MetadataTagRow& row = table->rows[static_cast<size_t>(i)];
        if (row.used && names_match(row.name, name)) return i;
    }
    return TAG_TABLE_NOT_FOUND;
}

}  // namespace

// Bytes per value for the types held as raw bytes. Zero means there are none to copy, as for
// strings (type 5) and unknown types.
int32_t metadata_type_width(int32_t type) {
    switch (type) {
        case 1: case 8: return 1;
        case 2: case 9: return 2;
        case 3: case 6: case 10: return 4;
        case 7: return 8;
        default: return 0;
    }
}

int32_t tag_table_create(MetadataTagTable* table) {
    if (!table) return TAG_TABLE_BAD_ARGUMENT;
    table->row_count = 0;
    table->rows.clear();
    table->index.clear();
    table->indexed = true;
    // The table is already emptied at this point, so a failed allocation leaves no rows, and state
    // -1 makes later adds refuse.
    try {
        table->rows.resize(kTagTableGrowth);
    } catch (const std::bad_alloc&) {
        table->state = -1;
        return TAG_TABLE_GROW_FAILED;
    }
    table->capacity = kTagTableGrowth;
    table->state = 0;
    // The state must be 0 before this call, because tag_table_add refuses a table that is not
    // ready. On success the result is the row number of the start tag, which is 0 in an empty
    // table.
    return tag_table_add_start_tag(table);
}

int32_t tag_table_destroy(MetadataTagTable* table) {
    if (!table) return TAG_TABLE_BAD_ARGUMENT;
    // Swapping with a temporary frees the memory; clear() would keep the vector's capacity.
    std::vector<MetadataTagRow>().swap(table->rows);
    drop_index(table);
    table->row_count = 0;
    table->capacity = 0;
    table->state = -1;
    return TAG_TABLE_OK;
}

int32_t tag_table_check(const MetadataTagTable* table) {
    if (!table) return TAG_TABLE_BAD_ARGUMENT;
    return table->state == 0 ? TAG_TABLE_OK : TAG_TABLE_NOT_FOUND;
}

// Copies the values into a new row and returns its row number, or an error code. For type 5,
// values is read as an array of string pointers; for types with a width, as packed raw values.
int32_t tag_table_add(MetadataTagTable* table, const char* name, int32_t type, int32_t dimension_count,
                      const int32_t* sizes, const void* values) {
    if (!table || !name || !sizes || !values) return TAG_TABLE_BAD_ARGUMENT;
    if (dimension_count < 0 || dimension_count > kTagTableDimensions) return TAG_TABLE_BAD_DIMENSIONS;
    if (table->state != 0) return TAG_TABLE_NOT_READY;
    // Every refusal is decided before the row of the same name goes, so a
    // refused add never loses the values already held.
    if (std::strlen(name) > static_cast<size_t>(kTagNameMax)) return TAG_TABLE_NOT_FOUND;
    // No dimensions means one value. The limit is tested after every factor, so the 64-bit product
    // stays far from overflow, and an oversized first factor is refused even if a later size is 0.
    int64_t count = 1;
    for (int32_t i = 0; i < dimension_count; ++i) {
        if (sizes[i] < 0) return TAG_TABLE_BAD_ARGUMENT;
        count *= sizes[i];
        if (count > kTagMaxValues) return TAG_TABLE_BAD_ARGUMENT;
    }
    // The row is built apart from the table, and the vector grows before the old row is removed,
    // so running out of memory in either step leaves the existing rows as they were.
    MetadataTagRow row;
    try {
        row.name = name;
        row.type = type;
        row.dimension_count = dimension_count;
        for (int32_t i = 0; i < dimension_count; ++i) row.sizes[i] = sizes[i];
        row.value_count = static_cast<int32_t>(count);
        const int32_t width = metadata_type_width(type);
        if (width > 0) {
            const uint8_t* bytes = static_cast<const uint8_t*>(values);
            row.values.assign(bytes, bytes + static_cast<size_t>(count) * static_cast<size_t>(width));
        } else if (type == 5) {
            const char* const* texts = static_cast<const char* const*>(values);
            row.strings.reserve(static_cast<size_t>(count));
            // A null string pointer is stored as an empty string.
            for (int64_t i = 0; i < count; ++i) row.strings.emplace_back(texts[i] ? texts[i] : "");
        }
        if (table->row_count >= table->capacity) {
            table->rows.resize(static_cast<size_t>(table->capacity) + kTagTableGrowth);
            table->capacity += kTagTableGrowth;
        }
    } catch (const std::bad_alloc&) {
        return TAG_TABLE_GROW_FAILED;
    }
    row.used = true;
    tag_table_remove(table, name);
    // Read after the removal, which may have lowered row_count. Replacing row 1 of 5 moves rows 2
    // to 4 down to 1 to 3, and the new row becomes row 4.
    const int32_t index = table->row_count;
    table->rows[static_cast<size_t>(index)] = std::move(row);
    ++table->row_count;
    if (table->indexed) {
        try {
            table->index[table->rows[static_cast<size_t>(index)].name] = index;
        } catch (const std::bad_alloc&) {
            // The row is already in place, so the add still succeeds and the scan will find it.
            drop_index(table);
        }
    }
    return index;
}

int32_t tag_table_remove(MetadataTagTable* table, const char* name) {
    if (!table || !name) return TAG_TABLE_BAD_ARGUMENT;
    const int32_t index = find_row(table, name);
    if (index < 0) return TAG_TABLE_NOT_FOUND;
    tag_table_remove_row(table, index);
    return index;
}

int32_t tag_table_remove_row(MetadataTagTable* table, int32_t row) {
    if (!table) return TAG_TABLE_BAD_ARGUMENT;
    if (row < 0 || row >= table->row_count) return TAG_TABLE_BAD_ROW;
    // The name must leave the index before the loop below overwrites the row that holds it.
    if (table->indexed) table->index.erase(table->rows[static_cast<size_t>(row)].name);
    // Closes the gap by moving each later row down one place, which keeps their order, and lowers
    // its index entry to match. Row numbers that callers kept for later rows are no longer right
    // after this.
    for (int32_t i = row; i + 1 < table->row_count; ++i) {
        MetadataTagRow& moved = table->rows[static_cast<size_t>(i)];
        moved = std::move(table->rows[static_cast<size_t>(i) + 1]);
        if (table->indexed && moved.used) {
            const auto it = table->index.find(moved.name);
            if (it != table->index.end()) it->second = i;
        }
    }
    // Clears the slot left over at the end, so it is marked unused and holds no values.
    table->rows[static_cast<size_t>(table->row_count) - 1] = MetadataTagRow();
    --table->row_count;
    return TAG_TABLE_OK;
}

// The caller's sizes array needs room for every dimension of the row, at most kTagTableDimensions.
int32_t tag_table_get_dimensions(const MetadataTagTable* table, const char* name, int32_t* count,
                                 int32_t* sizes) {
    if (!table || !name || !count || !sizes) return TAG_TABLE_BAD_ARGUMENT;
    const int32_t index = find_row(table, name);
    if (index < 0) return TAG_TABLE_NOT_FOUND;
    const MetadataTagRow& row = table->rows[static_cast<size_t>(index)];
    *count = row.dimension_count;
    for (int32_t i = 0; i < row.dimension_count; ++i) sizes[i] = row.sizes[i];
    return TAG_TABLE_OK;
}

int32_t tag_table_add_start_tag(MetadataTagTable* table) {
    const int32_t size = 1;
    const uint16_t value = 1;
    // Type 2 is two bytes wide, which matches the uint16_t that is passed.
    return tag_table_add(table, kStartTagName, 2, 1, &size, &value);
}

}  // namespace Quillmark
