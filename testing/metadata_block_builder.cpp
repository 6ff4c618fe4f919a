/*
 * Serialises a list of records into one big-endian byte vector. The adders encode their values at
 * once and push a record, but nothing is laid out until bytes() walks the list, so a record can
 * still be edited through last() up to that call. The mutating methods return the builder for
 * chaining, and bytes() changes no state, so it can be called again after more records are added.
 * No field is checked against another on the way.
 */
#include "metadata_block_builder.h"

#include <cstring>

namespace Quillmark {

void append_be16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// The shift runs from the top byte down, so 0x01020304 is written as 01 02 03 04; it is signed so
// that the loop can end at -8.
void append_be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void append_be64(std::vector<uint8_t>& out, uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

namespace {

// memcpy keeps the bit pattern where a cast would convert a float's value. On a little-endian host
// 1.0f becomes 0x3F800000 and an int8_t of -1 becomes 0xFF, because the zeroed upper bytes get no
// sign extension.
template <typename T> uint64_t bits_of(T v) {
    uint64_t b = 0;
    std::memcpy(&b, &v, sizeof v);
    return b;
}

template <typename T> std::vector<uint8_t> encode(const std::vector<T>& values) {
    std::vector<uint8_t> out;
    for (T v : values) {
        const uint64_t b = bits_of(v);
        if (sizeof(T) == 1) out.push_back(static_cast<uint8_t>(b));
        else if (sizeof(T) == 2) append_be16(out, static_cast<uint16_t>(b));
        else if (sizeof(T) == 4) append_be32(out, static_cast<uint32_t>(b));
        else append_be64(out, b);
    }
    return out;
}

}  // namespace

MetadataBlockBuilder& MetadataBlockBuilder::record_count(uint16_t count) {
    count_set_ = true;
    count_ = count;
    return *this;
}

MetadataBlockBuilder& MetadataBlockBuilder::add(const std::string& key, uint32_t type, uint32_t count,
                                                std::vector<uint32_t> sizes, std::vector<uint8_t> payload) {
    Record r;
    r.key = key;
    r.type = type;
    r.value_count = count;
    // An empty list counts as "not given", so a record with no dimensions at all has to be made
    // through add_record() or last().
    r.sizes = sizes.empty() ? std::vector<uint32_t>{count} : std::move(sizes);
    r.payload = std::move(payload);
    records_.push_back(std::move(r));
    return *this;
}

// The value count comes from the vector and not from the product of the sizes: five values given
// with {2, 3} are written as a count of 5.
#define QM_TYPED_ADDER(name, T, code)                                                                         \
    MetadataBlockBuilder& MetadataBlockBuilder::name(const std::string& key, const std::vector<T>& v,       \
                                                     std::vector<uint32_t> sizes) {                          \
        return add(key, code, static_cast<uint32_t>(v.size()), std::move(sizes), encode(v));                \
    }

QM_TYPED_ADDER(add_uint8, uint8_t, UINT8)
QM_TYPED_ADDER(add_uint16, uint16_t, UINT16)
QM_TYPED_ADDER(add_uint32, uint32_t, UINT32)
QM_TYPED_ADDER(add_int8, int8_t, INT8)
QM_TYPED_ADDER(add_int16, int16_t, INT16)
QM_TYPED_ADDER(add_int32, int32_t, INT32)
QM_TYPED_ADDER(add_float, float, FLOAT32)
QM_TYPED_ADDER(add_double, double, FLOAT64)

#undef QM_TYPED_ADDER

MetadataBlockBuilder& MetadataBlockBuilder::add_strings(const std::string& key, const std::vector<std::string>& v,
                                                        std::vector<uint32_t> sizes) {
    std::vector<uint8_t> payload;
    for (const std::string& s : v) {
        payload.insert(payload.end(), s.begin(), s.end());
        // The zero marks where one string ends and the next begins. The count passed on is of
        // strings, not bytes: "ab" and "c" give count 2 and a payload of five bytes.
        payload.push_back(0);
    }
    return add(key, STRING, static_cast<uint32_t>(v.size()), std::move(sizes), std::move(payload));
}

MetadataBlockBuilder& MetadataBlockBuilder::add_none(const std::string& key, std::vector<uint32_t> sizes) {
    return add(key, NONE, 1, std::move(sizes), {});
}

MetadataBlockBuilder& MetadataBlockBuilder::add_end(uint32_t type) {
    std::vector<uint8_t> payload;
    // Types other than UINT16 still declare one value but carry no payload bytes.
    if (type == UINT16) append_be16(payload, 1);
    return add("IMAGE::EOM", type, 1, {1}, std::move(payload));
}

MetadataBlockBuilder& MetadataBlockBuilder::add_record(const Record& record) {
    records_.push_back(record);
    return *this;
}

MetadataBlockBuilder& MetadataBlockBuilder::append_raw(const std::vector<uint8_t>& bytes) {
    // The tail is kept apart from the records, so records added after this call still come before
    // it, and it never affects the record count.
    tail_.insert(tail_.end(), bytes.begin(), bytes.end());
    return *this;
}

std::vector<uint8_t> MetadataBlockBuilder::bytes() const {
    std::vector<uint8_t> out;
    append_be16(out, version_);
    // A separate flag lets a count of 0 be forced. The default keeps the low 16 bits of the list
    // size.
    append_be16(out, count_set_ ? count_ : static_cast<uint16_t>(records_.size()));
    for (const Record& r : records_) {
        append_be32(out, r.reserved);
        out.insert(out.end(), r.key.begin(), r.key.end());
        if (r.terminate_key) out.push_back(0);
        append_be32(out, r.type);
        append_be32(out, r.value_count);
        append_be32(out, r.override_dimension_count ? r.dimension_count_override
                                                    : static_cast<uint32_t>(r.sizes.size()));
        for (uint32_t s : r.sizes) append_be32(out, s);
        out.insert(out.end(), r.payload.begin(), r.payload.end());
    }
    out.insert(out.end(), tail_.begin(), tail_.end());
    return out;
}

}  // namespace Quillmark
