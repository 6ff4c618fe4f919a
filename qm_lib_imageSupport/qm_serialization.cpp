// Serialised forms of the geometry and metadata values. Counts and lengths
// read here come from outside: containers grow as values actually arrive,
// so a hostile count ends in IOException at the end of the stream instead
// of sizing an allocation.
#include <cstring>
#include <istream>
#include <new>
#include <ostream>
#include <string>

#include "qm_byteOrder.h"
#include "qm_exception.h"
#include "qm_geometry.h"
#include "qm_metadata.h"

namespace Quillmark {

namespace {

// Text lengths are written most significant byte first whatever the order.
constexpr int32_t kTextLengthOrder = kByteOrderReversed;
// Text memory grows by at most this many bytes before the stream has to deliver more.
constexpr size_t kTextChunk = 4096;

// The length counts the closing zero, so "abc" is written as 4 and four bytes, and an empty text
// as 1 and a single zero byte.
void write_text(std::ostream& out, const std::string& text) {
    write_u32(out, static_cast<uint32_t>(text.size() + 1), kTextLengthOrder);
    out.write(text.c_str(), static_cast<std::streamsize>(text.size() + 1));
    if (out.fail()) throw IOException();
}

// Reads the length, then the bytes in chunks: a length of 10000 takes reads of 4096, 4096 and
// 1808. A length of 0 reads nothing more and gives an empty text.
std::string read_text(std::istream& in) {
    uint32_t length = read_u32_value(in, "", kTextLengthOrder);
    std::string bytes;
    char chunk[kTextChunk];
    while (length > 0) {
        const size_t n = length < kTextChunk ? length : kTextChunk;
        in.read(chunk, static_cast<std::streamsize>(n));
        // A short read sets the fail state, so a partly filled chunk is never appended.
        if (in.fail()) throw IOException();
        try {
            bytes.append(chunk, n);
        } catch (const std::bad_alloc&) {
            // Out of memory for the text: a kit error, not a bare bad_alloc.
            throw NullPointerException();
        }
        length -= static_cast<uint32_t>(n);
    }
    // Taken up to its first zero.
    return std::string(bytes.c_str());
}

}  // namespace

void write_serializable(std::ostream& out, const Serializable& object, int32_t byte_order) {
    object.write(out, byte_order);
}

void read_serializable(std::istream& in, Serializable& object, int32_t byte_order) {
    object.read(in, byte_order);
}

void Dimension::write(std::ostream& out, int32_t byte_order) const {
    write_u32(out, static_cast<uint32_t>(width), byte_order);
    write_u32(out, static_cast<uint32_t>(height), byte_order);
}

// Both numbers are read before either member changes, so an exception from the second read cannot
// leave a mixed size.
void Dimension::read(std::istream& in, int32_t byte_order) {
    const int32_t w = read_i32_value(in, "", byte_order);
    const int32_t h = read_i32_value(in, "", byte_order);
    width = w;
    height = h;
}

// The type byte goes first because read picks its setter by it. Signed integers and 32-bit floats
// share the unsigned writer of their width, and the typed readers on the other side give them back
// their meaning.
void MetadataValue::write(std::ostream& out, int32_t byte_order) const {
    write_u8(out, static_cast<uint8_t>(type_), byte_order);
    switch (type_) {
        case METADATA_UINT8:
        case METADATA_INT8: write_u8(out, scalar<uint8_t>(), byte_order); break;
        case METADATA_UINT16:
        case METADATA_INT16: write_u16(out, scalar<uint16_t>(), byte_order); break;
        case METADATA_UINT32:
        case METADATA_FLOAT32:
        case METADATA_INT32: write_u32(out, scalar<uint32_t>(), byte_order); break;
        case METADATA_FLOAT64: write_f64(out, scalar<double>(), byte_order); break;
        case METADATA_STRING: write_text(out, text_); break;
        // A type without a payload here is written as its type byte alone, which is also how read
        // treats it.
        default: break;
    }
}

void MetadataValue::read(std::istream& in, int32_t byte_order) {
    const int32_t type = read_u8_value(in, "", byte_order);
    switch (type) {
        case METADATA_UINT8: set_uint8(read_u8_value(in, "", byte_order)); break;
        case METADATA_INT8: set_int8(read_i8_value(in, "", byte_order)); break;
        case METADATA_UINT16: set_uint16(read_u16_value(in, "", byte_order)); break;
        case METADATA_INT16: set_int16(read_i16_value(in, "", byte_order)); break;
        case METADATA_UINT32: set_uint32(read_u32_value(in, "", byte_order)); break;
        case METADATA_INT32: set_int32(read_i32_value(in, "", byte_order)); break;
        case METADATA_FLOAT32: set_float(read_f32_value(in, "", byte_order)); break;
        case METADATA_FLOAT64: set_double(read_f64_value(in, "", byte_order)); break;
        case METADATA_STRING: {
            const std::string text = read_text(in);
            set_string(text.c_str());
            break;
        }
        // An unknown type consumes nothing after its type byte. The number is stored after
        // clear(), so that it stays whatever clear() does, and a later write puts out the same
        // byte.
        default:
            clear();
            type_ = type;
            break;
    }
}

// Order matters, since read takes the fields back in the same one. Rows may differ in length: two
// rows of 1 and 3 values give the count 2, then 1 and its value, then 3 and its values.
// Dimensionality is cut to one byte, so just 0 to 255 survive the trip.
void MetadataElement::write(std::ostream& out, int32_t byte_order) const {
    write_u32(out, static_cast<uint32_t>(rows_.size()), byte_order);
    for (const Row& row : rows_) {
        write_u32(out, static_cast<uint32_t>(row.size()), byte_order);
        for (const MetadataValue& v : row) v.write(out, byte_order);
    }
    write_text(out, key_);
    write_u8(out, static_cast<uint8_t>(dimensionality_), byte_order);
    size_.write(out, byte_order);
}

// Everything is read into locals first, so an exception at any point leaves the element as it was.
void MetadataElement::read(std::istream& in, int32_t byte_order) {
    std::vector<Row> rows;
    const uint32_t row_count = read_u32_value(in, "", byte_order);
    for (uint32_t i = 0; i < row_count; ++i) {
        // The row is added before its count is read, so a count of 0 still leaves an empty row in
        // place.
        rows.emplace_back();
        const uint32_t value_count = read_u32_value(in, "", byte_order);
        for (uint32_t j = 0; j < value_count; ++j) {
            MetadataValue v;
            v.read(in, byte_order);
            rows.back().push_back(v);
        }
    }
    std::string key = read_text(in);
    const int32_t dimensionality = read_u8_value(in, "", byte_order);
    Dimension size;
    size.read(in, byte_order);
    // From here on there are just swaps and plain assignments, with no more reading that could
    // fail halfway.
    rows_.swap(rows);
    key_.swap(key);
    dimensionality_ = dimensionality;
    size_ = size;
}

}  // namespace Quillmark
