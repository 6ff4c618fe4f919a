/*
 * Exercises a stream that keeps its data in memory, with or without a file behind it. Opening
 * parses the mode into access bits, takes or allocates a buffer and loads the named file if there
 * is one. Reads, writes and seeks then work on the buffer, bounded by the data size and not by the
 * capacity. Flush and close carry written data back to the file. A parameter block can supply the
 * buffer or its capacity, and a buffer supplied by the caller stays the caller's.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qm_FileMemoryStream.h"
#include "qm_LargeFileStream.h"
#include "qm_fileSpecification.h"
#include "test_io_paths.h"

using namespace Quillmark;

namespace {

// Gives 5, 18, 31 and so on, wrapping at 256. Neighbouring bytes differ, so a block copied to the
// wrong offset shows up in a comparison.
std::string pattern(std::size_t count) {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i * 13 + 5);
    return bytes;
}

// A failed tell gives -1, which is no valid position, so it cannot match an expected one by
// chance.
int32_t position_of(FileMemoryStream& stream) {
    int32_t position = -1;
    return stream.tell(position) ? position : -1;
}

// The token defaults to the accepted one. Tests of a refusal pass another or null.
FileMemoryStreamParams params_for(void* buffer, uint32_t capacity, bool read_only,
                                  const char* token = kFileMemoryStreamToken) {
    return FileMemoryStreamParams{0, buffer, capacity, read_only, token};
}

}  // namespace

TEST(ParseStreamMode, AccessBits) {
    struct Case {
        const char* mode;
        uint32_t access;
    };
    // Bit 1 is reading and bit 2 writing, so \"r+b\" gives 3. The order matters: \"rb+\" counts as
    // plain \"rb\" and gives 1. A mode without its b in place, or with extra letters, gives 0.
    const Case cases[] = {{"rb", 1},  {"wb", 2}, {"r+b", 3}, {"w+b", 3}, {"rb+", 1}, {"r", 0},
                          {"ab", 0},  {"rt", 0}, {"wrb", 0}, {"rbc", 0}, {"rbn", 0}, {"", 0},
                          {nullptr, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(parse_stream_mode(c.mode), c.access) << (c.mode ? c.mode : "null");
}

TEST(FileMemoryStream, GrowsAndReadsBackWhatWasWritten) {
    FileMemoryStream stream;
    EXPECT_FALSE(stream.is_open());
    // An empty name means memory alone, with no file to load or write back. Null does the same in
    // the next test.
    ASSERT_TRUE(stream.open("", "r+b", nullptr));
    EXPECT_TRUE(stream.is_open());
    EXPECT_EQ(stream.capacity(), 4096u);

    const std::string bytes = pattern(5000);
    ASSERT_TRUE(stream.write(bytes.data(), 5000));
    // 5000 bytes do not fit in 4096, so the capacity doubles to 8192. The size counts only what
    // was written.
    EXPECT_EQ(stream.capacity(), 8192u);
    EXPECT_EQ(stream.size(), 5000u);
    EXPECT_EQ(position_of(stream), 5000);

    ASSERT_TRUE(stream.seek(0, kSeekFromStart));
    std::string back(5000, '\0');
    ASSERT_TRUE(stream.read(&back[0], 5000));
    EXPECT_EQ(back, bytes);

    // Overwriting inside the data does not extend it; a large write grows to
    // exactly what it needs.
    ASSERT_TRUE(stream.seek(10, kSeekFromStart));
    ASSERT_TRUE(stream.write("ab", 2));
    EXPECT_EQ(stream.size(), 5000u);
    ASSERT_TRUE(stream.seek(0, kSeekFromEnd));
    const std::string big = pattern(20000);
    ASSERT_TRUE(stream.write(big.data(), 20000));
    // The need is 5000 + 20000 = 25000. Doubling 8192 gives just 16384, so the exact need is
    // taken.
    EXPECT_EQ(stream.capacity(), 25000u);
    EXPECT_EQ(stream.size(), 25000u);

    EXPECT_TRUE(stream.close());
    EXPECT_FALSE(stream.is_open());
    EXPECT_EQ(stream.capacity(), 0u);
}

TEST(FileMemoryStream, ReadsAndSeeksStopAtTheEndOfTheData) {
    FileMemoryStream stream;
    ASSERT_TRUE(stream.open(nullptr, "w+b", nullptr));
    ASSERT_TRUE(stream.write("0123456789", 10));
    char byte = 0;
    // The rest of the capacity was never written and is never read.
    EXPECT_FALSE(stream.read(&byte, 1));
    // Position 10, right after the last byte, is allowed. 11 is not, although the capacity would
    // hold it.
    EXPECT_FALSE(stream.seek(11, kSeekFromStart));
    EXPECT_FALSE(stream.seek(1, kSeekFromCurrent));
    EXPECT_FALSE(stream.seek(4000, kSeekFromStart));

    struct Case {
        int32_t offset, whence;
        bool ok;
        int32_t position;
    };
    // The rows run in order, each from the position the one before left. From 10 the first goes to
    // 3, and -4 from 10 gives 6. There -7 would give -1, so it fails and the position stays 6.
    const Case cases[] = {
        {3, 1, true, 3},   {-1, 1, false, 3}, {10, 1, true, 10}, {-4, 2, true, 6},
        {-7, 2, false, 6}, {4, 2, true, 10},  {0, 3, true, 10},  {-10, 3, true, 0},
        {-11, 3, false, 0}, {1, 3, false, 0},  {2, 0, false, 0},  {2, 4, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stream.seek(c.offset, c.whence), c.ok) << c.offset << "/" << c.whence;
        EXPECT_EQ(position_of(stream), c.position) << c.offset << "/" << c.whence;
    }
    ASSERT_TRUE(stream.seek(-3, kSeekFromEnd));
    char tail[3];
    ASSERT_TRUE(stream.read(tail, 3));
    EXPECT_EQ(std::string(tail, 3), "789");
}

TEST(FileMemoryStream, ModesGateReadsAndWrites) {
    char byte = 'x';
    FileMemoryStream reader;
    ASSERT_TRUE(reader.open("", "rb", nullptr));
    // The refusal comes from the mode, since there is room in the buffer for a byte.
    EXPECT_FALSE(reader.write(&byte, 1));

    FileMemoryStream writer;
    ASSERT_TRUE(writer.open("", "wb", nullptr));
    ASSERT_TRUE(writer.write(&byte, 1));
    // Goes back to the written byte, so that the read fails for lack of read access and not for
    // lack of data.
    ASSERT_TRUE(writer.seek(0, kSeekFromStart));
    EXPECT_FALSE(writer.read(&byte, 1));

    FileMemoryStream text;
    // A mode that parses to no access bits makes the open itself fail, and tell and seek then fail
    // as on a stream never opened.
    EXPECT_FALSE(text.open("", "r", nullptr));
    EXPECT_FALSE(text.is_open());
    int32_t position;
    EXPECT_FALSE(text.tell(position));
    EXPECT_FALSE(text.seek(0, kSeekFromStart));

    EXPECT_FALSE(reader.can_duplicate());
    EXPECT_FALSE(reader.can_reopen());
    EXPECT_EQ(reader.duplicate(nullptr, nullptr), nullptr);
    EXPECT_FALSE(reader.reopen(nullptr, nullptr));
    EXPECT_FALSE(reader.has_64bit_positions());
    // Name and mode keep the base defaults even while the stream is open.
    EXPECT_STREQ(reader.name(), "unknown");
    EXPECT_STREQ(reader.mode(), "");
}

TEST(FileMemoryStream, LoadsAndWritesBackAFile) {
    ScratchFile file("fms_rw.bin");
    const std::string bytes = pattern(6000);
    file.write(bytes);

    {
        FileMemoryStream stream;
        ASSERT_TRUE(stream.open(file.c_str(), "r+b", nullptr));
        // The size comes from the file, not from the 8192 or so bytes that a buffer might hold, so
        // the read after the last byte fails below.
        EXPECT_EQ(stream.size(), 6000u);
        std::string back(6000, '\0');
        ASSERT_TRUE(stream.read(&back[0], 6000));
        EXPECT_EQ(back, bytes);
        char byte;
        EXPECT_FALSE(stream.read(&byte, 1));
        EXPECT_TRUE(stream.close());
    }
    EXPECT_EQ(file.read(), bytes);

    // Changes before the position of the close are kept, and the data after
    // it is not cut off.
    {
        FileMemoryStream stream;
        ASSERT_TRUE(stream.open(file.c_str(), "r+b", nullptr));
        ASSERT_TRUE(stream.write("XY", 2));
        // Moves back to 0 before the flush. If the position set the amount written back, the two
        // changed bytes would be missed.
        ASSERT_TRUE(stream.seek(0, kSeekFromStart));
        EXPECT_TRUE(stream.flush());
    }
    // Compared after the block has ended, when the stream is destroyed and has let go of the file.
    std::string expected = bytes;
    expected.replace(0, 2, "XY");
    EXPECT_EQ(file.read(), expected);
}

TEST(FileMemoryStream, WriteOnlyFileGetsAllItsData) {
    ScratchFile file("fms_w.bin");
    FileMemoryStream stream;
    ASSERT_TRUE(stream.open(file.c_str(), "wb", nullptr));
    ASSERT_TRUE(stream.write("hello world", 11));
    // The position is 5 at the close, yet all 11 bytes must reach the file.
    ASSERT_TRUE(stream.seek(5, kSeekFromStart));
    EXPECT_TRUE(stream.close());
    EXPECT_EQ(file.read(), "hello world");
}

TEST(FileMemoryStream, FailedOpensLeaveNothingOpen) {
    ScratchFile missing("fms_missing.bin");
    FileMemoryStream stream;
    EXPECT_FALSE(stream.open(missing.c_str(), "rb", nullptr));
    EXPECT_FALSE(stream.is_open());
    EXPECT_EQ(stream.capacity(), 0u);

    std::vector<unsigned char> buffer(16);
    // A block whose token does not match is refused before its buffer is used. The same holds for
    // a null token.
    FileMemoryStreamParams wrong_token = params_for(buffer.data(), 16, false, "0000000");
    EXPECT_FALSE(stream.open("", "r+b", &wrong_token));
    FileMemoryStreamParams no_token = params_for(buffer.data(), 16, false, nullptr);
    EXPECT_FALSE(stream.open("", "r+b", &no_token));
    FileMemoryStreamParams read_only = params_for(buffer.data(), 16, true);
    // The read-only flag conflicts with a mode that writes. The same block is accepted with \"rb\"
    // next.
    EXPECT_FALSE(stream.open("", "r+b", &read_only));
    EXPECT_TRUE(stream.open("", "rb", &read_only));
    EXPECT_TRUE(stream.close());

    // A file larger than a caller buffer cannot be loaded.
    ScratchFile file("fms_big.bin");
    file.write(pattern(100));
    FileMemoryStreamParams small = params_for(buffer.data(), 16, false);
    // 100 bytes do not fit in 16, and a caller's buffer cannot be replaced by a larger one, so the
    // open fails.
    EXPECT_FALSE(stream.open(file.c_str(), "rb", &small));
    EXPECT_FALSE(stream.is_open());
}

// A size of 2^32 + 16 seen through 32 bits would be 16: the stream would
// then open and read 16 bytes as if they were the whole file.
TEST(FileMemoryStream, FileBeyondFourGibibytesIsRefused) {
    ScratchFile file("fms_4g.bin");
    {
        // The inner block closes the writer before the file is opened for loading.
        LargeFileStream writer(FileSpecification(file.c_str()), "wb");
        ASSERT_TRUE(writer.is_open());
        // Sparse: only the last byte is written.
        if (!writer.seek64((int64_t{1} << 32) + 15, kSeekFromStart) || !writer.write("x", 1)) GTEST_SKIP() << "no large files";
    }
    FileMemoryStream stream;
    EXPECT_FALSE(stream.open(file.c_str(), "rb", nullptr));
    EXPECT_FALSE(stream.is_open());
    EXPECT_EQ(stream.capacity(), 0u);
}

TEST(FileMemoryStream, CallerBufferIsNeitherGrownNorFreed) {
    std::vector<unsigned char> buffer(16, 0xEE);
    FileMemoryStreamParams params = params_for(buffer.data(), 16, false);
    FileMemoryStream stream;
    ASSERT_TRUE(stream.open("", "w+b", &params));
    ASSERT_TRUE(stream.write("0123456789", 10));
    // 10 + 10 exceeds 16. The write is refused whole and the position stays 10, which is why the
    // six bytes after it fill the buffer exactly.
    EXPECT_FALSE(stream.write("0123456789", 10));
    EXPECT_EQ(stream.capacity(), 16u);
    ASSERT_TRUE(stream.write("abcdef", 6));
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "0123456789abcdef");
    EXPECT_TRUE(stream.close());
    EXPECT_EQ(buffer[0], '0');  // still ours and intact (the sanitizer checks the free)
}

TEST(FileMemoryStream, ParameterBlockCapacityIsAllocated) {
    // With a null buffer the capacity is a request: the stream allocates 100 bytes itself and may
    // grow them.
    FileMemoryStreamParams params = params_for(nullptr, 100, false);
    FileMemoryStream stream;
    ASSERT_TRUE(stream.open("", "w+b", &params));
    EXPECT_EQ(stream.capacity(), 100u);
    const std::string bytes = pattern(150);
    ASSERT_TRUE(stream.write(bytes.data(), 150));
    // 150 bytes exceed 100, so the capacity doubles to 200, by the same rule as with the default
    // size.
    EXPECT_EQ(stream.capacity(), 200u);
    // Opening again releases the first buffer.
    ASSERT_TRUE(stream.open("", "rb", nullptr));
    // Nothing carries over from the earlier open: without a block the capacity is the default
    // again and the size is 0.
    EXPECT_EQ(stream.capacity(), 4096u);
    EXPECT_EQ(stream.size(), 0u);
}

TEST(FileMemoryStream, FailedWriteBackIsReported) {
    const char* full = "/dev/full";
    FileMemoryStream stream;
    if (!stream.open(full, "wb", nullptr)) GTEST_SKIP() << "no full device";
    ASSERT_TRUE(stream.write("data", 4));
    // The data stays in memory after a failed flush and the stream stays open, so the close tries
    // again and fails too. Even then the stream ends closed.
    EXPECT_FALSE(stream.flush());
    EXPECT_TRUE(stream.is_open());
    EXPECT_FALSE(stream.close());
    EXPECT_FALSE(stream.is_open());
}
