#include "qm_metadata.h"

#include <cstring>

#include "qm_exception.h"
#include "qm_messageIds.h"

namespace Quillmark {

namespace {

// Kept after the first lookup; the catalogue fills itself on that lookup.
const char* bad_cast_text() {
    static const char* const text = message_text(kMsgBadMetadataCast);
    return text;
}

[[noreturn]] void raise_bad_cast() { throw Exception(bad_cast_text()); }

}  // namespace

const char* metadata_type_name(int32_t type) {
    switch (type) {
        case METADATA_UINT8: return "unsigned char";
        case METADATA_UINT16: return "unsigned short";
        case METADATA_UINT32: return "unsigned long";
        case METADATA_STRING: return "ascii string";
        case METADATA_FLOAT32: return "float";
        case METADATA_FLOAT64: return "double";
        case METADATA_INT8: return "signed char";
        case METADATA_INT16: return "signed short";
        case METADATA_INT32: return "signed long";
        // An unset value or an unknown code ends up here and does not throw.
        default: return "";
    }
}

// ---- MetadataValue ----

void MetadataValue::clear() {
    scalar_ = 0;
    text_.clear();
    type_ = METADATA_UNSET;
}

// The tag given here decides which getters accept the value later.
void MetadataValue::set_uint8(uint8_t v) { store(METADATA_UINT8, v); }
void MetadataValue::set_uint16(uint16_t v) { store(METADATA_UINT16, v); }
void MetadataValue::set_uint32(uint32_t v) { store(METADATA_UINT32, v); }
void MetadataValue::set_float(float v) { store(METADATA_FLOAT32, v); }
void MetadataValue::set_double(double v) { store(METADATA_FLOAT64, v); }
void MetadataValue::set_int8(int8_t v) { store(METADATA_INT8, v); }
void MetadataValue::set_int16(int16_t v) { store(METADATA_INT16, v); }
void MetadataValue::set_int32(int32_t v) { store(METADATA_INT32, v); }

void MetadataValue::set_string(const char* text) {
    // Drops any earlier number or text first, so the argument must not point into this value's own
    // string. A null argument still leaves a value of string type, with empty text.
    clear();
    type_ = METADATA_STRING;
    if (text) text_ = text;
}

uint8_t MetadataValue::get_uint8() const {
    // No other type is accepted, even when the number would fit: a 5 stored as 16 bits is refused.
    if (type_ != METADATA_UINT8) raise_bad_cast();
    return scalar<uint8_t>();
}

uint16_t MetadataValue::get_uint16() const {
    switch (type_) {
        case METADATA_UINT16: return scalar<uint16_t>();
        // A narrower unsigned value is read at its stored width and then widened, so 200 stays
        // 200. Signed types are refused even when positive.
        case METADATA_UINT8: return scalar<uint8_t>();
        default: raise_bad_cast();
    }
}

uint32_t MetadataValue::get_uint32() const {
    switch (type_) {
        case METADATA_UINT32: return scalar<uint32_t>();
        case METADATA_UINT16: return scalar<uint16_t>();
        case METADATA_UINT8: return scalar<uint8_t>();
        default: raise_bad_cast();
    }
}

int8_t MetadataValue::get_int8() const {
    if (type_ != METADATA_INT8) raise_bad_cast();
    return scalar<int8_t>();
}

int16_t MetadataValue::get_int16() const {
    switch (type_) {
        case METADATA_INT16: return scalar<int16_t>();
        // Widening keeps the sign, so a stored -1 is returned as -1.
        case METADATA_INT8: return scalar<int8_t>();
        default: raise_bad_cast();
    }
}

int32_t MetadataValue::get_int32() const {
    switch (type_) {
        case METADATA_INT32: return scalar<int32_t>();
        case METADATA_INT16: return scalar<int16_t>();
        case METADATA_INT8: return scalar<int8_t>();
        default: raise_bad_cast();
    }
}

const char* MetadataValue::get_string() const {
    if (type_ != METADATA_STRING) raise_bad_cast();
    // Points into this value, so it is valid only until the value is changed or destroyed.
    return text_.c_str();
}

// Every integer type here and float convert to double without loss; text and unset values throw.
double MetadataValue::to_double() const {
    switch (type_) {
        case METADATA_UINT8: return scalar<uint8_t>();
        case METADATA_UINT16: return scalar<uint16_t>();
        case METADATA_UINT32: return scalar<uint32_t>();
        case METADATA_FLOAT32: return scalar<float>();
        case METADATA_FLOAT64: return scalar<double>();
        case METADATA_INT8: return scalar<int8_t>();
        case METADATA_INT16: return scalar<int16_t>();
        case METADATA_INT32: return scalar<int32_t>();
        default: raise_bad_cast();
    }
}

// Accepts any number type through to_double, unlike the integer getters, which keep to their own
// signedness.
double MetadataValue::get_double() const {
    if (type_ == METADATA_FLOAT64) return scalar<double>();
    return to_double();
}

// ---- MetadataElement ----

MetadataElement::MetadataElement(const char* key, int32_t dimensionality, int32_t width, int32_t height) {
    size_ = Dimension(width, height);
    // Must precede the allocation below, where a negative height or width cast to size_t would
    // become a huge count.
    check_dimensionality(dimensionality, width, height);
    if (key) key_ = key;
    dimensionality_ = dimensionality;
    rows_.assign(static_cast<size_t>(height), Row(static_cast<size_t>(width)));
}

void MetadataElement::check_dimensionality(int32_t dimensionality, int32_t width, int32_t height) {
    switch (dimensionality) {
        case METADATA_SINGLE:
            if (width != 1 || height != 1)
                throw InvalidArgumentException(message_text(kMsgSingleValueElementShape));
            return;
        case METADATA_ARRAY:
            if (width <= 1 || height != 1)
                throw InvalidArgumentException(message_text(kMsgArrayElementShape));
            return;
        case METADATA_TABLE:
            if (width <= 1 || height <= 1)
                throw InvalidArgumentException(message_text(kMsgTableElementShape));
            return;
        default:
            throw InvalidArgumentException(message_text(kMsgIllegalElementDimensionality));
    }
}

const MetadataElement::Row& MetadataElement::row(int32_t i) const {
    if (i < 0 || static_cast<size_t>(i) >= rows_.size()) throw InvalidArgumentException("MetadataElement::row");
    return rows_[static_cast<size_t>(i)];
}

// Hands out the stored row itself, so changes made by the caller show up in later reads.
MetadataElement::Row& MetadataElement::row(int32_t i) {
    if (i < 0 || static_cast<size_t>(i) >= rows_.size()) throw InvalidArgumentException("MetadataElement::row");
    return rows_[static_cast<size_t>(i)];
}

const MetadataValue& MetadataElement::first_value() const {
    // Tested first because front() on an empty container is undefined.
    if (rows_.empty() || rows_.front().empty()) throw InvalidArgumentException("MetadataElement::first_value");
    return rows_.front().front();
}

}  // namespace Quillmark
