/*
 * Copies the rows of a tag table into a map of metadata elements keyed by name, answers lookups by
 * key and lists the contents as text. Import checks each row's claimed shape against the values it
 * holds before reading them. Lookups that miss return a shared empty element instead of failing,
 * so callers get a reference in every case. The handle owns at most one database, forwards to it
 * and gives the same kind of empty answer when it has none.
 */
#include <cstring>
#include <iostream>

#include "qm_metadata.h"

namespace Quillmark {

namespace {

// k counts values, not bytes: k = 3 with a two-byte V reads bytes 6 and 7. The copy through memcpy
// avoids a misaligned read from the byte vector. Nothing is range-checked here, so the caller must
// first compare k with stored_values().
template <typename V> V value_at(const MetadataTagRow& row, size_t k) {
    V v;
    std::memcpy(&v, row.values.data() + k * sizeof(V), sizeof(V));
    return v;
}

void set_from_row(MetadataValue& value, const MetadataTagRow& row, size_t k) {
    switch (row.type) {
        case METADATA_UINT8: value.set_uint8(value_at<uint8_t>(row, k)); break;
        case METADATA_UINT16: value.set_uint16(value_at<uint16_t>(row, k)); break;
        case METADATA_UINT32: value.set_uint32(value_at<uint32_t>(row, k)); break;
        case METADATA_STRING: value.set_string(row.strings[k].c_str()); break;
        case METADATA_FLOAT32: value.set_float(value_at<float>(row, k)); break;
        case METADATA_FLOAT64: value.set_double(value_at<double>(row, k)); break;
        case METADATA_INT8: value.set_int8(value_at<int8_t>(row, k)); break;
        case METADATA_INT16: value.set_int16(value_at<int16_t>(row, k)); break;
        case METADATA_INT32: value.set_int32(value_at<int32_t>(row, k)); break;
        default: break;  // "none" and unknown types stay unset
    }
}

// Values the row really holds, whatever its sizes claim.
size_t stored_values(const MetadataTagRow& row) {
    // Strings sit in their own vector. For the rest, integer division drops a partial value at the
    // end: 10 bytes of a four-byte type count as 2 values.
    if (row.type == METADATA_STRING) return row.strings.size();
    const int32_t width = metadata_type_width(row.type);
    return width > 0 ? row.values.size() / static_cast<size_t>(width) : 0;
}

}  // namespace

MetadataDatabase::~MetadataDatabase() = default;

const MetadataElement& MetadataDatabase::get(const char* key) const {
    // A null key and an unknown key give the same answer, the database's own empty element.
    if (!key) return empty_;
    auto it = elements_.find(key);
    return it == elements_.end() ? empty_ : it->second;
}

// An element that is stored but empty counts as absent.
bool MetadataDatabase::has(const char* key) const { return !get(key).is_empty(); }

// An existing key is left as it was and the result is false, so the first element inserted under a
// name wins.
bool MetadataDatabase::insert(const MetadataElement& element) {
    return elements_.emplace(element.key(), element).second;
}

void MetadataDatabase::import_tag_table(const MetadataTagTable& table) {
    // The smaller of the claimed and the real row count bounds the loop, so a count that is too
    // high cannot index past the vector; a negative one imports nothing.
    const int32_t count = table.row_count < static_cast<int32_t>(table.rows.size())
                              ? table.row_count
                              : static_cast<int32_t>(table.rows.size());
    for (int32_t r = 0; r < count; ++r) {
        const MetadataTagRow& row = table.rows[static_cast<size_t>(r)];
        // The start and end tags are known by name: a refused end record
        // must not cost the last real one.
        if (!row.used || row.name == kStartTagName || row.name == kEndTagName) continue;
        // A row with neither one nor two dimensions keeps this 1 by 1 shape, so at most its first
        // value is taken.
        int32_t width = 1;
        int32_t height = 1;
        int32_t dimensionality = METADATA_SINGLE;
        if (row.dimension_count == 1) {
            width = row.sizes[0];
            dimensionality = width == 1 ? METADATA_SINGLE : METADATA_ARRAY;
        } else if (row.dimension_count == 2) {
            width = row.sizes[0];
            height = row.sizes[1];
            // Sizes {5, 1} become an array of 5, while {5, 3} become a table of 3 rows with 5
            // values each.
            dimensionality = height == 1 ? METADATA_ARRAY : METADATA_TABLE;
        }
        MetadataElement element(row.name.c_str(), dimensionality, width, height);
        const bool typed = metadata_type_width(row.type) > 0 || row.type == METADATA_STRING;
        // The shape never reads beyond the values held.
        if (typed && static_cast<size_t>(width) * static_cast<size_t>(height) <= stored_values(row)) {
            // Values lie row after row: with a width of 5, row 2, column 1 is value 11. A row that
            // fails the test above is still inserted, but none of its values are copied.
            for (int32_t i = 0; i < height; ++i) {
                MetadataElement::Row& values = element.row(i);
                for (int32_t j = 0; j < width; ++j)
                    set_from_row(values[static_cast<size_t>(j)], row,
                                 static_cast<size_t>(i) * static_cast<size_t>(width) + static_cast<size_t>(j));
            }
        }
        insert(element);
    }
}

void MetadataDatabase::dump() const { dump_to(std::cout); }

void MetadataDatabase::dump_to(std::ostream& out) const {
    for (const auto& entry : elements_) {
        const MetadataElement& element = entry.second;
        const int32_t width = element.width();
        out << "Key: " << entry.first << "\n\t--- " << width << " Value(s): ";
        // The first value decides whether the element is listed and which type is named at the
        // end. The emptiness tests come first so that first_value() is not asked of an element
        // without values.
        const int32_t type = element.row_count() > 0 && !element.row(0).empty() ? element.first_value().type()
                                                                                 : METADATA_UNSET;
        if (type != METADATA_NONE && type != METADATA_UNSET) {
            // Only the first row of a table is listed.
            const MetadataElement::Row& values = element.row(0);
            for (int32_t i = 0; i < width && static_cast<size_t>(i) < values.size(); ++i) {
                const MetadataValue& v = values[static_cast<size_t>(i)];
                // Numbers are listed in groups of ten, each with its index range: a width of 23
                // gives 0 to 9, 10 to 19 and 20 to 22.
                if (type != METADATA_STRING && i % 10 == 0) {
                    const int32_t last = i + 9 < width - 1 ? i + 9 : width - 1;
                    out << "\n\t Values( " << i << " to " << last << " ):  ";
                }
                // Each value prints by its own type; a stray type in the
                // row prints nothing rather than raising in a listing.
                switch (v.type()) {
                    // Widened so that the stream prints a number; an 8-bit type would print as a
                    // character, which is what the signed case below does on purpose of its cast.
                    case METADATA_UINT8: out << static_cast<unsigned>(v.get_uint8()); break;
                    case METADATA_UINT16: out << v.get_uint16(); break;
                    case METADATA_UINT32: out << v.get_uint32(); break;
                    case METADATA_STRING: out << v.get_string(); break;
                    case METADATA_FLOAT32:
                    case METADATA_FLOAT64: out << v.get_double(); break;
                    case METADATA_INT8: out << static_cast<char>(v.get_int8()); break;
                    case METADATA_INT16: out << v.get_int16(); break;
                    case METADATA_INT32: out << v.get_int32(); break;
                    default: break;
                }
                out << " ";
            }
            out << "\n\t--- Type: " << metadata_type_name(type) << std::endl;
        }
        out << std::endl;
    }
}

MetadataHandle::~MetadataHandle() { delete database_; }

// Takes ownership of the new database and deletes the old one. Setting the same pointer again must
// do nothing, or the handle would keep a deleted database.
void MetadataHandle::set_database(MetadataDatabase* database) {
    if (database == database_) return;
    delete database_;
    database_ = database;
}

const MetadataElement& MetadataHandle::get(const char* key) const {
    // Static, so the returned reference outlives the call when there is no database.
    static const MetadataElement empty;
    return database_ ? database_->get(key) : empty;
}

bool MetadataHandle::has(const char* key) const { return database_ && database_->has(key); }

void MetadataHandle::dump() const {
    if (database_) database_->dump();
}

}  // namespace Quillmark
