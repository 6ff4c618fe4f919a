// The metadata model: typed values, keyed elements (single value, array or
// table), an image's database of elements and the handle that owns it.
#ifndef QM_METADATA_H
#define QM_METADATA_H

#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "qm_geometry.h"
#include "qm_metadataTagTable.h"

namespace Quillmark {

enum MetadataDimensionality : int32_t {
    METADATA_SINGLE = 1,
    METADATA_ARRAY = 2,
    METADATA_TABLE = 3
};

// Text printed for a type by the dump ("" for types without values).
const char* metadata_type_name(int32_t type);

class MetadataValue : public Serializable {
public:
    MetadataValue() = default;
    MetadataValue(const MetadataValue&) = default;
    MetadataValue& operator=(const MetadataValue&) = default;
    ~MetadataValue() override = default;
    void assign(const MetadataValue& o) { *this = o; }

    // Type METADATA_UNSET, zero scalar, empty text.
    void clear();

    void set_uint8(uint8_t v);
    void set_uint16(uint16_t v);
    void set_uint32(uint32_t v);
    // Null gives an empty text.
    void set_string(const char* text);
    void set_float(float v);
    void set_double(double v);
    void set_int8(int8_t v);
    void set_int16(int16_t v);
    void set_int32(int32_t v);

    int32_t type() const { return type_; }

    // Each accepts its own type and the narrower ones of the same
    // signedness; any other type raises Exception [4][2408].
    uint8_t get_uint8() const;
    uint16_t get_uint16() const;
    uint32_t get_uint32() const;
    int8_t get_int8() const;
    int16_t get_int16() const;
    int32_t get_int32() const;
    const char* get_string() const;
    // Every numeric type.
    double to_double() const;
    double get_double() const;

    void write(std::ostream& out, int32_t byte_order) const override;
    void read(std::istream& in, int32_t byte_order) override;

private:
    // Defined here: the serialised form in another file uses them too.
    template <typename V> V scalar() const {
        V v;
        std::memcpy(&v, &scalar_, sizeof v);
        return v;
    }
    template <typename V> void store(int32_t type, V v) {
        clear();
        type_ = type;
        std::memcpy(&scalar_, &v, sizeof v);
    }

    uint64_t scalar_ = 0;  // the value's bytes at its start
    std::string text_;
    int32_t type_ = METADATA_UNSET;
};

class MetadataElement : public Serializable {
public:
    typedef std::vector<MetadataValue> Row;

    // Empty key, single, 0 x 0, no rows.
    MetadataElement() = default;
    // GeometryException [4][2361] for a negative size, then the shape check;
    // height rows of width unset values.
    MetadataElement(const char* key, int32_t dimensionality, int32_t width, int32_t height);
    MetadataElement(const MetadataElement&) = default;
    MetadataElement& operator=(const MetadataElement&) = default;
    ~MetadataElement() override = default;
    void assign(const MetadataElement& o) { *this = o; }

    // InvalidArgumentException [4][2404] to [4][2407].
    static void check_dimensionality(int32_t dimensionality, int32_t width, int32_t height);

    // Row i; InvalidArgumentException outside the element.
    const Row& row(int32_t i) const;
    Row& row(int32_t i);
    // Value 0 of row 0; InvalidArgumentException for an element without
    // values.
    const MetadataValue& first_value() const;
    int32_t row_count() const { return static_cast<int32_t>(rows_.size()); }
    bool is_empty() const { return key_.empty(); }
    const Dimension& dimension() const { return size_; }
    int32_t width() const { return size_.width; }
    int32_t height() const { return size_.height; }
    int32_t dimensionality() const { return dimensionality_; }
    const std::string& key() const { return key_; }

    void write(std::ostream& out, int32_t byte_order) const override;
    void read(std::istream& in, int32_t byte_order) override;

private:
    std::vector<Row> rows_;
    std::string key_;
    int32_t dimensionality_ = METADATA_SINGLE;
    Dimension size_;
};

class MetadataDatabase {
public:
    MetadataDatabase() = default;
    MetadataDatabase(const MetadataDatabase&) = delete;
    MetadataDatabase& operator=(const MetadataDatabase&) = delete;
    virtual ~MetadataDatabase();

    // The stored element, or an empty element.
    const MetadataElement& get(const char* key) const;
    bool has(const char* key) const;
    // Listing of every element in key order to the standard output.
    void dump() const;
    // Every row but the start and end tags, by name; a key already present
    // keeps its first element.
    void import_tag_table(const MetadataTagTable& table);

    // Inserts a copy unless the key is present; false when it was.
    bool insert(const MetadataElement& element);
    size_t size() const { return elements_.size(); }

protected:
    void dump_to(std::ostream& out) const;

private:
    std::map<std::string, MetadataElement> elements_;
    MetadataElement empty_;
};

// Owns an image's database; the generation readers create it.
class MetadataHandle {
public:
    MetadataHandle() = default;
    MetadataHandle(const MetadataHandle&) = delete;
    MetadataHandle& operator=(const MetadataHandle&) = delete;
    virtual ~MetadataHandle();

    // Without a database every key is absent.
    const MetadataElement& get(const char* key) const;
    bool has(const char* key) const;
    void dump() const;

    const MetadataDatabase* database() const { return database_; }

protected:
    // Takes ownership; a previous database is deleted.
    void set_database(MetadataDatabase* database);

private:
    MetadataDatabase* database_ = nullptr;
};

}  // namespace Quillmark

#endif
