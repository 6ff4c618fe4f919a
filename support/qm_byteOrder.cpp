/*
 * Moves fixed-size numbers between memory and binary streams, reversing their bytes when the
 * requested order is not the native one. The typed functions for standard streams are thin fronts
 * for two templates, which do the transfer, check it and throw IOException on failure; both share
 * one reversal helper. The two readers for the kit's own Stream take the byte order from the
 * stream itself instead of from an argument.
 */
#include "qm_byteOrder.h"

#include <algorithm>
#include <cstring>

#include "qm_exception.h"
#include "qm_messageIds.h"
#include "qm_stream.h"

namespace Quillmark {

namespace {

template <typename T>
T ordered(T value, int32_t byte_order) {
    // Every order code except kByteOrderNative reverses: a uint16_t 0x0102 comes back as 0x0201,
    // and a single byte is unchanged. The copy through a byte array lets floating-point types be
    // reversed without aliasing trouble.
    if (byte_order != kByteOrderNative) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        std::reverse(bytes, bytes + sizeof(T));
        std::memcpy(&value, bytes, sizeof(T));
    }
    return value;
}

template <typename T>
void write_value(std::ostream& out, T value, int32_t byte_order) {
    const T stored = ordered(value, byte_order);
    out.write(reinterpret_cast<const char*>(&stored), sizeof(T));
    if (out.fail()) throw IOException();  // fail() covers the bad bit too
}

template <typename T>
T read_value(std::istream& in, const char* file_name, int32_t byte_order) {
    T value{};
    in.read(reinterpret_cast<char*>(&value), sizeof(T));
    // A stream that ends partway through the value also sets the fail bit, so a truncated number
    // throws and is never returned half filled.
    if (in.fail()) {
        // With a file name the message names the file; null or empty falls back to the general I/O
        // text with reason 0.
        if (file_name && *file_name) throw IOException(file_name, 1);
        throw IOException();
    }
    return ordered(value, byte_order);
}

const char* stream_read_failure() { return message_text(kMsgIoCannotReadStream); }

}  // namespace

void write_u8(std::ostream& out, uint8_t value, int32_t byte_order) {
    write_value(out, value, byte_order);
}
void write_u16(std::ostream& out, uint16_t value, int32_t byte_order) {
    write_value(out, value, byte_order);
}
void write_u32(std::ostream& out, uint32_t value, int32_t byte_order) {
    write_value(out, value, byte_order);
}
void write_f64(std::ostream& out, double value, int32_t byte_order) {
    write_value(out, value, byte_order);
}

int8_t read_i8_value(std::istream& in, const char* file_name, int32_t byte_order) {
    return read_value<int8_t>(in, file_name, byte_order);
}
uint8_t read_u8_value(std::istream& in, const char* file_name, int32_t byte_order) {
    return read_value<uint8_t>(in, file_name, byte_order);
}
int16_t read_i16_value(std::istream& in, const char* file_name, int32_t byte_order) {
    return read_value<int16_t>(in, file_name, byte_order);
}
uint16_t read_u16_value(std::istream& in, const char* file_name, int32_t byte_order) {
    return read_value<uint16_t>(in, file_name, byte_order);
}
int32_t read_i32_value(std::istream& in, const char* file_name, int32_t byte_order) {
    return read_value<int32_t>(in, file_name, byte_order);
}
uint32_t read_u32_value(std::istream& in, const char* file_name, int32_t byte_order) {
    return read_value<uint32_t>(in, file_name, byte_order);
}
float read_f32_value(std::istream& in, const char* file_name, int32_t byte_order) {
    return read_value<float>(in, file_name, byte_order);
}
double read_f64_value(std::istream& in, const char* file_name, int32_t byte_order) {
    return read_value<double>(in, file_name, byte_order);
}

// The by-reference readers pass an empty file name, so their failures carry the general text. The
// assignment happens after the read succeeds, so a throw leaves the caller's value as it was.
void read_i8(std::istream& in, int8_t& value, int32_t byte_order) {
    value = read_i8_value(in, "", byte_order);
}
void read_u8(std::istream& in, uint8_t& value, int32_t byte_order) {
    value = read_u8_value(in, "", byte_order);
}
void read_i16(std::istream& in, int16_t& value, int32_t byte_order) {
    value = read_i16_value(in, "", byte_order);
}
void read_u16(std::istream& in, uint16_t& value, int32_t byte_order) {
    value = read_u16_value(in, "", byte_order);
}
void read_i32(std::istream& in, int32_t& value, int32_t byte_order) {
    value = read_i32_value(in, "", byte_order);
}
void read_u32(std::istream& in, uint32_t& value, int32_t byte_order) {
    value = read_u32_value(in, "", byte_order);
}
void read_f32(std::istream& in, float& value, int32_t byte_order) {
    value = read_f32_value(in, "", byte_order);
}
void read_f64(std::istream& in, double& value, int32_t byte_order) {
    value = read_f64_value(in, "", byte_order);
}

Stream& read_stream_byte(Stream& stream, uint8_t& value) {
    if (!stream.read(&value, 1)) throw IOException(stream_read_failure(), 1);
    return stream;
}

Stream& read_stream_int32(Stream& stream, int32_t& value) {
    if (!stream.read(&value, 4)) throw IOException(stream_read_failure(), 1);
    // Reversing for a big-endian stream gives the right number on a little-endian host; data in
    // the other order is taken as it lies.
    if (stream.is_big_endian()) value = ordered(value, kByteOrderReversed);
    return stream;
}

}  // namespace Quillmark
