/*
 * Checks the defaults of the Stream base through a minimal subclass, then the behaviour of
 * StdioStream on real files. The base tests separate an operation that a stream does not claim,
 * which fails quietly, from one that it claims but lacks, which raises. The file tests follow a
 * stream through open, read or write, duplicate, close and reopen, with scratch files holding the
 * bytes to compare. They fix what outlives a failed open or a close: the name and mode stay known
 * although the handle is gone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qm_StdioStream.h"
#include "qm_exception.h"
#include "qm_fileSpecification.h"
#include "qm_stream.h"
#include "test_io_paths.h"

using namespace Quillmark;

namespace {

// Implements only what the base leaves pure, so the base defaults show.
class BareStream : public Stream {
public:
    // The two flags are what the base asks before it decides whether a missing seek or tell
    // returns false or raises.
    explicit BareStream(bool seekable, bool wide = false) : seekable_(seekable), wide_(wide) {}
    bool close() override { return true; }
    bool is_open() const override { return true; }
    bool is_seekable() const override { return seekable_; }
    bool has_64bit_positions() const override { return wide_; }
    bool read(void*, uint32_t) override { return false; }
    bool write(const void*, uint32_t) override { return false; }
    bool open(const char*, const char*, void*) override { return false; }

private:
    bool seekable_;
    bool wide_;
};

// The line number is part of the compared text and is what tells the tell, seek64 and tell64
// messages apart.
std::string unimplemented_text(int line) {
    return "[4][2202]Unimplemented method - file:../include\\qm_stream line:" + std::to_string(line) +
           ".";
}

// Other exception types are not caught, so they reach the test framework and fail the test.
template <typename F>
std::string raised_text(F f) {
    try {
        f();
    } catch (const UnimplementedException& e) {
        return e.message();
    }
    return "<nothing raised>";
}

// A read that cannot deliver the full count gives a marker text, which equals none of the expected
// contents and so shows up in the comparison.
std::string read_all(Stream& stream, uint32_t count) {
    std::string bytes(count, '\0');
    if (!stream.read(&bytes[0], count)) return "<read failed>";
    return bytes;
}

}  // namespace

TEST(Stream, BaseDefaults) {
    BareStream plain(false);
    EXPECT_FALSE(plain.can_reopen());
    EXPECT_FALSE(plain.can_duplicate());
    EXPECT_EQ(plain.open_params(), nullptr);
    EXPECT_STREQ(plain.name(), "unknown");
    EXPECT_STREQ(plain.mode(), "");
    EXPECT_STREQ(plain.protocol(), "unknown");
    EXPECT_TRUE(plain.flush());
    EXPECT_FALSE(plain.is_big_endian());
    EXPECT_EQ(plain.status(), -1);
    EXPECT_FALSE(plain.was_opened());

    int32_t position32 = 0;
    int64_t position64 = 0;
    EXPECT_FALSE(plain.seek(0, kSeekFromStart));
    EXPECT_FALSE(plain.tell(position32));
    EXPECT_FALSE(plain.seek64(0, kSeekFromStart));
    EXPECT_FALSE(plain.tell64(position64));
    EXPECT_EQ(plain.duplicate_stream(nullptr, nullptr), nullptr);
    EXPECT_FALSE(plain.reopen(nullptr, nullptr));
    EXPECT_FALSE(plain.reopen_if_open(nullptr, nullptr));
}

// With both flags set the base can no longer answer that positions are unsupported, so each call
// must raise. The seek message alone carries no file and line.
TEST(Stream, ClaimedButMissingOperationsRaise) {
    BareStream claims(true, true);
    int32_t position32 = 0;
    int64_t position64 = 0;
    EXPECT_EQ(raised_text([&] { claims.seek(0, kSeekFromStart); }), "[4][2200]Unimplemented method.");
    EXPECT_EQ(raised_text([&] { claims.tell(position32); }), unimplemented_text(168));
    EXPECT_EQ(raised_text([&] { claims.seek64(0, kSeekFromStart); }), unimplemented_text(188));
    EXPECT_EQ(raised_text([&] { claims.tell64(position64); }), unimplemented_text(200));
}

TEST(StdioStream, MissingFileIsNotOpen) {
    ScratchFile missing("stdio_missing.bin");
    // A failed open in the constructor does not throw. It shows through is_open, and the calls
    // below must cope with a stream that never had a file.
    StdioStream stream(FileSpecification(missing.c_str()), "rb");
    EXPECT_FALSE(stream.is_open());
    EXPECT_FALSE(stream.was_opened());
    EXPECT_STREQ(stream.name(), "[4][4013]Unknown");
    EXPECT_STREQ(stream.mode(), "[4][4013]Unknown");
    EXPECT_EQ(stream.duplicate(nullptr, nullptr), nullptr);
    EXPECT_FALSE(stream.reopen(nullptr, nullptr));
    EXPECT_FALSE(stream.reopen_if_open(nullptr, nullptr));
    char byte;
    EXPECT_FALSE(stream.read(&byte, 1));
    // Closing with nothing open counts as success, so callers need not test is_open first.
    EXPECT_TRUE(stream.close());
}

TEST(StdioStream, ReadSeekTell) {
    ScratchFile file("stdio_read.bin");
    file.write("0123456789");
    StdioStream stream(FileSpecification(file.c_str()), "rb");
    ASSERT_TRUE(stream.is_open());
    EXPECT_STREQ(stream.name(), file.c_str());
    EXPECT_STREQ(stream.mode(), "rb");
    EXPECT_STREQ(stream.protocol(), "file");
    EXPECT_TRUE(stream.can_reopen());
    EXPECT_TRUE(stream.can_duplicate());
    EXPECT_FALSE(stream.has_64bit_positions());
    int64_t position64 = 0;
    // The 64-bit calls return false and do not raise, because the stream does not claim such
    // positions.
    EXPECT_FALSE(stream.seek64(0, kSeekFromStart));
    EXPECT_FALSE(stream.tell64(position64));

    EXPECT_EQ(read_all(stream, 4), "0123");
    int32_t position = -1;
    ASSERT_TRUE(stream.tell(position));
    EXPECT_EQ(position, 4);
    // Position 4 moved back by 2 is 2, so the next two bytes are \"23\". The seek from the end
    // then lands on 10 - 3 = 7.
    EXPECT_TRUE(stream.seek(-2, kSeekFromCurrent));
    EXPECT_EQ(read_all(stream, 2), "23");
    EXPECT_TRUE(stream.seek(-3, kSeekFromEnd));
    EXPECT_EQ(read_all(stream, 3), "789");
    EXPECT_TRUE(stream.seek(1, kSeekFromStart));
    EXPECT_EQ(read_all(stream, 1), "1");
    // 0 and 4 are not accepted as origins, even with an offset of 0.
    EXPECT_FALSE(stream.seek(0, 0));
    EXPECT_FALSE(stream.seek(0, 4));

    // A short read reports failure.
    EXPECT_TRUE(stream.seek(8, kSeekFromStart));
    char three[3];
    // Two bytes remain at position 8, and a read of three must not pass for a success.
    EXPECT_FALSE(stream.read(three, 3));

    EXPECT_TRUE(stream.close());
    EXPECT_TRUE(stream.close());
    EXPECT_FALSE(stream.is_open());
    // was_opened remembers the earlier open, unlike is_open, which follows the handle.
    EXPECT_TRUE(stream.was_opened());
}

TEST(StdioStream, DuplicateStartsFreshWithTheSameModeAndFlag) {
    ScratchFile file("stdio_dup.bin");
    file.write("abcdef");
    StdioStream stream(FileSpecification(file.c_str()), "rb");
    stream.set_big_endian(true);
    // Moves the original off the start, so that a copy sharing or inheriting its position would
    // not read \"ab\" below.
    ASSERT_TRUE(stream.seek(3, kSeekFromStart));

    // The caller owns the copy. Null arguments stand for the stream's own name and mode.
    std::unique_ptr<Stream> copy(stream.duplicate_stream(nullptr, nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->is_open());
    EXPECT_STREQ(copy->mode(), "rb");
    EXPECT_TRUE(copy->is_big_endian());
    EXPECT_EQ(read_all(*copy, 2), "ab");
    EXPECT_EQ(read_all(stream, 2), "de");

    // A copy takes the flag as it is when the copy is made, so this change reaches the new one
    // only.
    stream.set_big_endian(false);
    std::unique_ptr<Stream> plain(stream.duplicate(nullptr, nullptr));
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->is_big_endian());

    // A closed stream still knows its name.
    EXPECT_TRUE(stream.close());
    // Succeeds on a closed stream because the file was opened once. Reading starts again at the
    // beginning.
    EXPECT_TRUE(stream.reopen_if_open(nullptr, nullptr));
    EXPECT_EQ(read_all(stream, 3), "abc");
}

TEST(StdioStream, WriteModesAreNotTruncatedByDuplicateOrReopen) {
    ScratchFile file("stdio_write.bin");
    StdioStream stream(FileSpecification(file.c_str()), "w+b");
    ASSERT_TRUE(stream.is_open());
    ASSERT_TRUE(stream.write("hello", 5));
    // The copy reads through a file handle of its own, so the bytes have to leave this stream's
    // buffer first.
    ASSERT_TRUE(stream.flush());

    std::unique_ptr<Stream> copy(stream.duplicate(nullptr, nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(read_all(*copy, 5), "hello");
    copy.reset();

    // Opening with \"wb\" as given would empty the file and forbid reading. The read below shows
    // that neither happens.
    ASSERT_TRUE(stream.reopen("wb", nullptr));
    EXPECT_EQ(read_all(stream, 5), "hello");
    EXPECT_TRUE(stream.close());
    EXPECT_EQ(file.read(), "hello");
}

TEST(StdioStream, FailedOpenKeepsTheEarlierNameAndMode) {
    ScratchFile file("stdio_keep.bin");
    ScratchFile missing("stdio_keep_missing.bin");
    file.write("x");
    StdioStream stream;
    EXPECT_FALSE(stream.is_open());
    ASSERT_TRUE(stream.open_stream(file.c_str(), "rb", nullptr));
    // The earlier file is closed although the new one cannot be opened, yet name and mode still
    // describe the earlier one.
    EXPECT_FALSE(stream.open(missing.c_str(), "rb", nullptr));
    EXPECT_FALSE(stream.is_open());
    EXPECT_STREQ(stream.name(), file.c_str());
    EXPECT_STREQ(stream.mode(), "rb");
}

TEST(StdioStream, FailedCloseDropsTheHandle) {
    // Writes to this device are buffered and fail when the close flushes them.
    const char* full = "/dev/full";
#ifdef _WIN32
    // A Linux device: under Wine its name opens, but no write to it fails.
    GTEST_SKIP() << "no full device on Windows";
#endif
    if (!FileSpecification(full).exists()) GTEST_SKIP() << "no full device";
    StdioStream stream(FileSpecification(full), "wb");
    ASSERT_TRUE(stream.is_open());
    // One byte fits in the buffer, so the write itself succeeds and the error appears at the
    // close.
    ASSERT_TRUE(stream.write("x", 1));
    EXPECT_FALSE(stream.close());
    EXPECT_FALSE(stream.is_open());
    EXPECT_TRUE(stream.close()) << "the released file was closed again";
}
