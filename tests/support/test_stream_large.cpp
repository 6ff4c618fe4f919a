/*
 * Runs LargeFileStream through the same life as an ordinary file stream and adds positions that do
 * not fit in 32 bits. Both seek and tell forms work on one position, so the tests mix them freely.
 * The narrow tell must fail where its result would not fit, while the wide one goes on working.
 * Duplicating and reopening must leave written data in place, and a closed stream can still be
 * duplicated by its name.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qm_LargeFileStream.h"
#include "qm_fileSpecification.h"
#include "test_io_paths.h"

using namespace Quillmark;

namespace {

std::string read_all(Stream& stream, uint32_t count) {
    std::string bytes(count, '\0');
    if (!stream.read(&bytes[0], count)) return "<read failed>";
    return bytes;
}

}  // namespace

TEST(LargeFileStream, MissingFileIsNotOpen) {
    ScratchFile missing("large_missing.bin");
    LargeFileStream stream(FileSpecification(missing.c_str()), "rb");
    EXPECT_FALSE(stream.is_open());
    EXPECT_STREQ(stream.name(), "[4][4013]Unknown");
    EXPECT_STREQ(stream.mode(), "[4][4013]Unknown");
    EXPECT_EQ(stream.duplicate(nullptr, nullptr), nullptr);
    // There is no earlier name to fall back on, so null arguments leave nothing to open.
    EXPECT_FALSE(stream.reopen(nullptr, nullptr));
    char byte;
    EXPECT_FALSE(stream.read(&byte, 1));
    int64_t position;
    EXPECT_FALSE(stream.tell64(position));
    EXPECT_FALSE(stream.seek64(0, kSeekFromStart));
    EXPECT_TRUE(stream.close());
}

TEST(LargeFileStream, ReadSeekTell) {
    ScratchFile file("large_read.bin");
    file.write("0123456789");
    LargeFileStream stream(FileSpecification(file.c_str()), "rb");
    ASSERT_TRUE(stream.is_open());
    EXPECT_STREQ(stream.name(), file.c_str());
    EXPECT_STREQ(stream.mode(), "rb");
    EXPECT_STREQ(stream.protocol(), "file");
    EXPECT_TRUE(stream.has_64bit_positions());
    EXPECT_TRUE(stream.flush());

    EXPECT_EQ(read_all(stream, 6), "012345");
    // Position 6 moved back by 4 is 2, so the 32-bit seek continues from where the reads stopped.
    EXPECT_TRUE(stream.seek(-4, kSeekFromCurrent));
    EXPECT_EQ(read_all(stream, 2), "23");
    EXPECT_TRUE(stream.seek64(-1, kSeekFromEnd));
    EXPECT_EQ(read_all(stream, 1), "9");
    char byte;
    // The read before took the last byte. At the end even one byte is a failure, not a success
    // with nothing read.
    EXPECT_FALSE(stream.read(&byte, 1));
    for (int32_t whence : {0, 4}) {
        EXPECT_FALSE(stream.seek(0, whence));
        EXPECT_FALSE(stream.seek64(0, whence));
    }
    EXPECT_FALSE(stream.write("x", 1)) << "a read-only stream wrote";

    EXPECT_TRUE(stream.close());
    EXPECT_TRUE(stream.close());
    EXPECT_FALSE(stream.is_open());
}

TEST(LargeFileStream, PositionsBeyondTwoGigabytes) {
    ScratchFile file("large_2g.bin");
    LargeFileStream stream(FileSpecification(file.c_str()), "w+b");
    ASSERT_TRUE(stream.is_open());
    // 2147483648, one more than an int32_t can hold. Seeking there writes nothing, so the file
    // does not grow.
    const int64_t two_gib = int64_t{1} << 31;
    ASSERT_TRUE(stream.seek64(two_gib, kSeekFromStart));
    int32_t position32 = 0;
    int64_t position64 = 0;
    // Fails rather than returning a wrapped, negative position.
    EXPECT_FALSE(stream.tell(position32));
    ASSERT_TRUE(stream.tell64(position64));
    EXPECT_EQ(position64, two_gib);

    // One step back gives 2147483647, the largest position that the 32-bit tell can report.
    ASSERT_TRUE(stream.seek(-1, kSeekFromCurrent));
    ASSERT_TRUE(stream.tell(position32));
    EXPECT_EQ(position32, 2147483647);
}

TEST(LargeFileStream, DuplicateAndReopenKeepTheData) {
    ScratchFile file("large_dup.bin");
    LargeFileStream stream(FileSpecification(file.c_str()), "w+b");
    ASSERT_TRUE(stream.is_open());
    ASSERT_TRUE(stream.write("abcdef", 6));
    stream.set_big_endian(true);

    // Taken without a flush before it: the copy must still see the six bytes, and it starts at
    // position 0, not at 6.
    std::unique_ptr<Stream> copy(stream.duplicate_stream(nullptr, nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->is_big_endian());
    int64_t position = -1;
    ASSERT_TRUE(copy->tell64(position));
    EXPECT_EQ(position, 0);
    EXPECT_EQ(read_all(*copy, 6), "abcdef");
    copy.reset();

    // The content has to survive \"wb\", and the stream has to remain readable.
    ASSERT_TRUE(stream.reopen("wb", nullptr));
    EXPECT_EQ(read_all(stream, 6), "abcdef");
    EXPECT_TRUE(stream.close());
    EXPECT_EQ(file.read(), "abcdef");

    // The stream is closed by now. Its remembered name is enough to open a copy, here with a mode
    // of its own.
    std::unique_ptr<Stream> read_copy(stream.duplicate("rb", nullptr));
    ASSERT_NE(read_copy, nullptr);
    EXPECT_STREQ(read_copy->mode(), "rb");
    EXPECT_EQ(read_all(*read_copy, 3), "abc");
}
