// Moving numbers between memory and byte streams in a chosen byte order, and
// the two-field record ValuePair.
#ifndef QM_BYTEORDER_H
#define QM_BYTEORDER_H

#include <cstdint>
#include <istream>
#include <ostream>

namespace Quillmark {

class Stream;

// Byte-order codes: 2 keeps a value's bytes in memory order (least
// significant first here); every other code reverses them.
constexpr int32_t kByteOrderNative = 2;
constexpr int32_t kByteOrderReversed = 1;

// Each writes the value in one write and raises IOException (no arguments)
// when the stream fails.
void write_u8(std::ostream& out, uint8_t value, int32_t byte_order);
void write_u16(std::ostream& out, uint16_t value, int32_t byte_order);
void write_u32(std::ostream& out, uint32_t value, int32_t byte_order);
void write_f64(std::ostream& out, double value, int32_t byte_order);

// Each reads the value in one read. A failed read raises IOException: with
// reason 1 and the file name when one is given, else without arguments.
int8_t read_i8_value(std::istream& in, const char* file_name, int32_t byte_order);
uint8_t read_u8_value(std::istream& in, const char* file_name, int32_t byte_order);
int16_t read_i16_value(std::istream& in, const char* file_name, int32_t byte_order);
uint16_t read_u16_value(std::istream& in, const char* file_name, int32_t byte_order);
int32_t read_i32_value(std::istream& in, const char* file_name, int32_t byte_order);
uint32_t read_u32_value(std::istream& in, const char* file_name, int32_t byte_order);
float read_f32_value(std::istream& in, const char* file_name, int32_t byte_order);
double read_f64_value(std::istream& in, const char* file_name, int32_t byte_order);

void read_i8(std::istream& in, int8_t& value, int32_t byte_order);
void read_u8(std::istream& in, uint8_t& value, int32_t byte_order);
void read_i16(std::istream& in, int16_t& value, int32_t byte_order);
void read_u16(std::istream& in, uint16_t& value, int32_t byte_order);
void read_i32(std::istream& in, int32_t& value, int32_t byte_order);
void read_u32(std::istream& in, uint32_t& value, int32_t byte_order);
void read_f32(std::istream& in, float& value, int32_t byte_order);
void read_f64(std::istream& in, double& value, int32_t byte_order);

// Readers over a kit Stream; they swap when the stream is marked big-endian
// and raise IOException (reason 1, "Cannot read stream") on a short read.
// They answer the stream so that calls chain.
Stream& read_stream_byte(Stream& stream, uint8_t& value);
Stream& read_stream_int32(Stream& stream, int32_t& value);

// Two 32-bit fields; other two-field records (colour spaces, tile
// descriptors) use the same operations.
class ValuePair {
public:
    ValuePair() : first_(0), second_(0) {}
    ValuePair(int32_t first, int32_t second) : first_(first), second_(second) {}

    void clear() { first_ = second_ = 0; }
    void set(int32_t first, int32_t second) {
        first_ = first;
        second_ = second;
    }
    void copy(const ValuePair& other) {
        first_ = other.first_;
        second_ = other.second_;
    }
    int32_t first() const { return first_; }
    int32_t second() const { return second_; }

private:
    int32_t first_;
    int32_t second_;
};

}  // namespace Quillmark

#endif
