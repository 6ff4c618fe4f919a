/*
 * Checks that numbers keep their value and byte layout on the way through the standard streams and
 * FileMemoryStream. With the standard streams the last argument picks the layout for that call: 2
 * puts the low byte first, while the other codes tried put the high byte first. A FileMemoryStream
 * carries the choice as a flag that holds for later reads. Failures arrive as IOException, whose
 * reason and text are pinned too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "qm_FileMemoryStream.h"
#include "qm_byteOrder.h"
#include "qm_exception.h"

using namespace Quillmark;

namespace {

// Taking unsigned char lets the lists hold values such as 0xF0, which would be a narrowing error
// in a list of char where char is signed.
std::string bytes_of(std::initializer_list<unsigned char> list) {
    return std::string(list.begin(), list.end());
}

template <typename F>
std::string written(F write) {
    std::ostringstream out;
    write(out);
    return out.str();
}

// A memory stream holding the given bytes, positioned at its start.
void load(FileMemoryStream& stream, const std::string& bytes) {
    // On failure ASSERT_TRUE returns from this helper alone, so the calling test would still go on
    // to its reads.
    ASSERT_TRUE(stream.open("", "w+b", nullptr));
    ASSERT_TRUE(stream.write(bytes.data(), static_cast<uint32_t>(bytes.size())));
    ASSERT_TRUE(stream.seek(0, kSeekFromStart));
}

}  // namespace

TEST(ByteOrder, WritersKeepOrReverseTheBytes) {
    const uint32_t value = 0x01020304;
    EXPECT_EQ(written([&](std::ostream& o) { write_u32(o, value, 2); }), bytes_of({4, 3, 2, 1}));
    // Only code 2 reverses: 3 and -1 give the same high byte first layout as 0 and 1, and raise no
    // error.
    for (int32_t code : {0, 1, 3, -1})
        EXPECT_EQ(written([&](std::ostream& o) { write_u32(o, value, code); }),
                  bytes_of({1, 2, 3, 4}))
            << code;
    EXPECT_EQ(written([](std::ostream& o) { write_u16(o, 0x1234, 2); }), bytes_of({0x34, 0x12}));
    EXPECT_EQ(written([](std::ostream& o) { write_u16(o, 0x1234, 0); }), bytes_of({0x12, 0x34}));
    EXPECT_EQ(written([](std::ostream& o) { write_u8(o, 0xAB, 0); }), bytes_of({0xAB}));
    // As an IEEE double 1.0 is 0x3FF0000000000000, so 3F F0 leads under code 1 and ends up last,
    // swapped, under code 2.
    EXPECT_EQ(written([](std::ostream& o) { write_f64(o, 1.0, 1); }),
              bytes_of({0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(written([](std::ostream& o) { write_f64(o, 1.0, 2); }),
              bytes_of({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
}

TEST(ByteOrder, WriterRaisesOnAFailedStream) {
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    try {
        write_u32(out, 1, 2);
        FAIL() << "no exception";
    } catch (const IOException& e) {
        EXPECT_EQ(e.reason(), 0);
        EXPECT_STREQ(e.message(), "[4][2210]An I/O problem has occurred.");
    }
}

TEST(ByteOrder, ValueReaders) {
    const std::string bytes = bytes_of({0x12, 0x34});
    {
        std::istringstream in(bytes);
        EXPECT_EQ(read_u16_value(in, "", 2), 0x3412);
    }
    {
        std::istringstream in(bytes);
        EXPECT_EQ(read_u16_value(in, "", 0), 0x1234);
    }
    // The reads below take 1, 1, 2, 4, 4, 8 and 4 of these 24 bytes, so changing a width or the
    // order shifts the values after it.
    std::istringstream in(bytes_of({0xFF, 0x80, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFD, 0x3F, 0x80,
                                    0, 0, 0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18, 0x80,
                                    0, 0, 0}));
    EXPECT_EQ(read_i8_value(in, "", 1), -1);
    EXPECT_EQ(read_u8_value(in, "", 2), 0x80);
    EXPECT_EQ(read_i16_value(in, "", 1), -2);
    EXPECT_EQ(read_i32_value(in, "", 1), -3);
    EXPECT_EQ(read_f32_value(in, "", 1), 1.0f);
    EXPECT_EQ(read_f64_value(in, "", 1), 3.141592653589793);
    EXPECT_EQ(read_u32_value(in, "", 1), 0x80000000u);
}

TEST(ByteOrder, VariableReadersMatchWriters) {
    std::stringstream io;
    // 0xC8 is 200 unsigned; read back as a signed byte it becomes 200 - 256 = -56.
    write_u8(io, 0xC8, 1);
    write_u16(io, 0xBEEF, 1);
    write_u32(io, 0xDEADBEEF, 2);
    write_f64(io, -2.5, 1);
    write_u32(io, 0x3FC00000, 1);  // 1.5f
    write_u16(io, 0xFFFE, 2);

    int8_t i8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    double f64 = 0;
    float f32 = 0;
    int16_t i16 = 0;
    read_i8(io, i8, 1);
    read_u16(io, u16, 1);
    read_u32(io, u32, 2);
    read_f64(io, f64, 1);
    read_f32(io, f32, 1);
    read_i16(io, i16, 2);
    EXPECT_EQ(i8, -56);
    EXPECT_EQ(u16, 0xBEEF);
    EXPECT_EQ(u32, 0xDEADBEEFu);
    EXPECT_EQ(f64, -2.5);
    EXPECT_EQ(f32, 1.5f);
    EXPECT_EQ(i16, -2);

    uint8_t left = 7;
    // The six reads above used up all 21 bytes, so this one fails and must leave the variable at
    // 7.
    EXPECT_THROW(read_u8(io, left, 2), IOException);
    EXPECT_EQ(left, 7) << "a failed read stored something";
}

TEST(ByteOrder, ReadersRaiseAtTheEnd) {
    std::istringstream named(bytes_of({1, 2, 3}));
    try {
        read_u32_value(named, "D:\\maps\\area.img", 2);
        FAIL() << "no exception";
    } catch (const IOException& e) {
        EXPECT_EQ(e.reason(), 1);
        EXPECT_STREQ(e.message(), "[4][4001]Cannot read file. D:\\maps\\area.img");
    }
    // An empty and a null name both count as no name: the error then has reason 0 and the general
    // text, not reason 1.
    for (const char* name : {"", static_cast<const char*>(nullptr)}) {
        std::istringstream in(bytes_of({1}));
        try {
            read_i16_value(in, name, 2);
            FAIL() << "no exception";
        } catch (const IOException& e) {
            EXPECT_EQ(e.reason(), 0);
            EXPECT_STREQ(e.message(), "[4][2210]An I/O problem has occurred.");
        }
    }
    int32_t value = 0;
    std::istringstream empty;
    EXPECT_THROW(read_i32(empty, value, 2), IOException);
}

TEST(ByteOrder, StreamReadersFollowTheBigEndianFlag) {
    FileMemoryStream stream;
    load(stream, bytes_of({0x01, 0x02, 0x03, 0x04, 0x01, 0x02, 0x03, 0x04, 0xF0}));
    int32_t little = 0, big = 0;
    uint8_t byte = 0;
    read_stream_int32(stream, little);
    // The flag acts on reads made after it is set: the same four bytes give 0x04030201 before and
    // 0x01020304 after.
    stream.set_big_endian(true);
    read_stream_byte(read_stream_int32(stream, big), byte);
    EXPECT_EQ(little, 0x04030201);
    EXPECT_EQ(big, 0x01020304);
    EXPECT_EQ(byte, 0xF0);

    try {
        read_stream_byte(stream, byte);
        FAIL() << "no exception";
    } catch (const IOException& e) {
        EXPECT_EQ(e.reason(), 1);
        EXPECT_STREQ(e.message(), "[4][4001]Cannot read file. [4][4007]Cannot read stream.");
    }
    EXPECT_THROW(read_stream_int32(stream, big), IOException);
}

TEST(ValuePair, Operations) {
    ValuePair pair;
    EXPECT_EQ(pair.first(), 0);
    EXPECT_EQ(pair.second(), 0);
    pair.set(7, -3);
    EXPECT_EQ(pair.first(), 7);
    EXPECT_EQ(pair.second(), -3);
    ValuePair other;
    // The values are copied, so clearing pair later leaves other at 7.
    other.copy(pair);
    EXPECT_EQ(other.first(), 7);
    EXPECT_EQ(other.second(), -3);
    pair.clear();
    EXPECT_EQ(pair.first(), 0);
    EXPECT_EQ(pair.second(), 0);
    EXPECT_EQ(other.first(), 7);
}
