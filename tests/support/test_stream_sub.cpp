/*
 * Runs a SubStream that shows bytes 1000 to 2000 of an in-memory parent as a stream with positions
 * counted from its own start. The window and its parent share one position, so the tests move
 * either of them and observe the effect through the other. BytesStream counts reads and 32-bit
 * seeks, which tells a request refused by the window from one that reached the parent. The
 * parameterised tests run over a parent with 64-bit positions and one without; the last test
 * builds reversed, empty and parentless windows by hand.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qm_SubStream.h"
#include "qm_exception.h"

using namespace Quillmark;

namespace {

// Parent stream over bytes in memory, with or without 64-bit positions.
class BytesStream : public Stream {
public:
    BytesStream(std::string bytes, bool wide) : bytes_(std::move(bytes)), wide_(wide) {}

    bool close() override { return true; }
    bool is_open() const override { return true; }
    bool is_seekable() const override { return true; }
    bool has_64bit_positions() const override { return wide_; }
    bool seek(int32_t offset, int32_t whence) override {
        ++seeks32;
        return move(offset, whence);
    }
    bool tell(int32_t& position) override {
        position = static_cast<int32_t>(position_);
        return true;
    }
    // A narrow parent refuses the 64-bit calls outright, so a window over it can only work by
    // falling back to seek and tell.
    bool seek64(int64_t offset, int32_t whence) override {
        if (!wide_) return false;
        return move(offset, whence);
    }
    bool tell64(int64_t& position) override {
        if (!wide_) return false;
        position = position_;
        return true;
    }
    bool read(void* buffer, uint32_t count) override {
        ++reads;
        // A read is all or nothing: one that crosses the end copies nothing and keeps the
        // position. Since move sets no upper limit, the position may lie past the end, and then
        // even a read of 0 bytes fails.
        if (position_ + count > static_cast<int64_t>(bytes_.size())) return false;
        bytes_.copy(static_cast<char*>(buffer), count, static_cast<std::size_t>(position_));
        position_ += count;
        return true;
    }
    bool write(const void*, uint32_t) override { return false; }
    bool open(const char*, const char*, void*) override { return true; }

    int64_t position() const { return position_; }
    // Raised before the range check, so failed reads count too.
    int reads = 0;
    int seeks32 = 0;

private:
    bool move(int64_t offset, int32_t whence) {
        // An unknown whence also picks the end as its base here, but the next line refuses it
        // before the position changes.
        const int64_t base = whence == 1 ? 0 : whence == 2 ? position_ : int64_t(bytes_.size());
        if (whence < 1 || whence > 3 || base + offset < 0) return false;
        position_ = base + offset;
        return true;
    }

    std::string bytes_;
    bool wide_;
    int64_t position_ = 0;
};

std::string numbered_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    // The i / 256 term shifts successive blocks of 256 by one, so data read from an offset wrong
    // by 256 still differs: byte 0 is 0, byte 256 is 1.
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
    return bytes;
}

int64_t window_position(SubStream& sub) {
    int64_t position = -1;
    // A failed tell gives -1, which matches no position inside a window.
    return sub.tell64(position) ? position : -1;
}

class SubStreamWindow : public ::testing::TestWithParam<bool> {
protected:
    // sub holds a pointer to parent, so parent must stay declared before it: it is then built
    // first and destroyed last.
    SubStreamWindow() : data(numbered_bytes(3000)), parent(data, GetParam()), sub(&parent, 1000, 2000) {}
    std::string data;
    BytesStream parent;
    SubStream sub;
};

}  // namespace

TEST_P(SubStreamWindow, SeeksStayInsideTheWindow) {
    int32_t position = -1;
    ASSERT_TRUE(sub.tell(position));
    EXPECT_EQ(position, 0);
    // Constructing the window has already moved the parent to its start.
    EXPECT_EQ(parent.position(), 1000);

    // The position just after the last byte is valid, as in a file: 1000 is accepted, 1001 is not.
    EXPECT_TRUE(sub.seek(1000, kSeekFromStart));
    EXPECT_EQ(window_position(sub), 1000);
    EXPECT_FALSE(sub.seek(1001, kSeekFromStart));
    EXPECT_FALSE(sub.seek(-1, kSeekFromStart));
    EXPECT_EQ(window_position(sub), 1000) << "a refused seek moved the parent";

    EXPECT_TRUE(sub.seek(-1, kSeekFromEnd));
    EXPECT_EQ(window_position(sub), 999);
    EXPECT_FALSE(sub.seek(1, kSeekFromEnd));

    ASSERT_TRUE(sub.seek(500, kSeekFromStart));
    EXPECT_TRUE(sub.seek(10, kSeekFromCurrent));
    EXPECT_EQ(window_position(sub), 510);
    // Added to 510 this offset would overflow 64 bits, so it has to be refused without wrapping to
    // a position that looks valid.
    EXPECT_FALSE(sub.seek64(INT64_MAX, kSeekFromCurrent));
    EXPECT_FALSE(sub.seek(0, 0));
    EXPECT_FALSE(sub.seek(0, 4));
    EXPECT_EQ(window_position(sub), 510);
}

TEST_P(SubStreamWindow, ReadsStayInsideTheWindow) {
    std::string bytes(1001, '\0');
    ASSERT_TRUE(sub.read(&bytes[0], 1000));
    EXPECT_EQ(bytes.substr(0, 1000), data.substr(1000, 1000));

    ASSERT_TRUE(sub.seek(0, kSeekFromStart));
    const int reads_before = parent.reads;
    EXPECT_FALSE(sub.read(&bytes[0], 1001));
    EXPECT_EQ(parent.reads, reads_before) << "a read past the end reached the parent";
    EXPECT_EQ(window_position(sub), 0);

    // The shared parent moved before the window: nothing is read there.
    ASSERT_TRUE(parent.seek(10, kSeekFromStart));
    EXPECT_FALSE(sub.read(&bytes[0], 4));
    EXPECT_EQ(parent.position(), 10);
    // ... or past it.
    ASSERT_TRUE(parent.seek(2500, kSeekFromStart));
    EXPECT_FALSE(sub.read(&bytes[0], 4));
    // With the shared position outside the window even an empty read fails.
    EXPECT_FALSE(sub.read(&bytes[0], 0));

    EXPECT_TRUE(sub.reopen(nullptr, nullptr));
    EXPECT_EQ(parent.position(), 1000);
}

TEST_P(SubStreamWindow, DescribesItselfAndRefusesWrites) {
    EXPECT_TRUE(sub.is_open());
    EXPECT_TRUE(sub.is_seekable());
    EXPECT_TRUE(sub.has_64bit_positions());
    EXPECT_TRUE(sub.can_duplicate());
    EXPECT_TRUE(sub.close());
    EXPECT_STREQ(sub.name(), "[4][4013]Unknown");
    EXPECT_STREQ(sub.mode(), "[4][4013]Unknown");
    EXPECT_STREQ(sub.protocol(), "file");
    // The seek counted here comes from building the fixture, which places the parent at 1000.
    EXPECT_EQ(parent.seeks32 > 0, !GetParam()) << "32-bit parents are sought through seek";
    try {
        sub.write("x", 1);
        FAIL() << "write did not raise";
    } catch (const UnimplementedException& e) {
        const std::string text = e.message();
        // rfind limited to index 0 tests for a prefix.
        EXPECT_EQ(text.rfind("[4][2202]Unimplemented method - file:", 0), 0u);
        EXPECT_NE(text.find("qm_lib_qmstreamCompat"), std::string::npos);
        EXPECT_NE(text.find("qm_SubStream"), std::string::npos);
        EXPECT_NE(text.find(" line:233."), std::string::npos);
    }
}

TEST_P(SubStreamWindow, DuplicateSharesTheParentAndStartsAtTheWindowStart) {
    sub.set_big_endian(true);
    ASSERT_TRUE(sub.seek(300, kSeekFromStart));
    std::unique_ptr<Stream> copy(sub.duplicate(nullptr, nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->is_big_endian());
    // Making the duplicate moved the shared parent back to 1000, so the 300 set through sub is
    // lost.
    EXPECT_EQ(window_position(sub), 0) << "one shared position";
    char byte = 0;
    ASSERT_TRUE(copy->read(&byte, 1));
    EXPECT_EQ(byte, data[1000]);
}

INSTANTIATE_TEST_SUITE_P(ParentPositions, SubStreamWindow, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Wide" : "Narrow";
                         });

TEST(SubStream, RefusesAWindowThatEndsBeforeItStarts) {
    BytesStream parent(numbered_bytes(100), true);
    ASSERT_TRUE(parent.seek(5, kSeekFromStart));
    SubStream sub(&parent, 50, 40);
    // A reversed window leaves the parent where it stood.
    EXPECT_EQ(parent.position(), 5);
    EXPECT_FALSE(sub.open(nullptr, nullptr, nullptr));
    char byte;
    EXPECT_FALSE(sub.read(&byte, 1));
    EXPECT_FALSE(sub.seek(0, kSeekFromStart));
    int64_t position;
    EXPECT_FALSE(sub.tell64(position));
    EXPECT_EQ(sub.duplicate(nullptr, nullptr), nullptr);
    EXPECT_EQ(parent.reads, 0);

    // Equal bounds make a valid window of no bytes: seeking to its end and reading 0 bytes
    // succeed, reading 1 fails.
    SubStream empty(&parent, 60, 60);
    EXPECT_TRUE(empty.seek(0, kSeekFromEnd));
    EXPECT_TRUE(empty.read(&byte, 0));
    EXPECT_FALSE(empty.read(&byte, 1));

    SubStream orphan(nullptr, 0, 10);
    EXPECT_FALSE(orphan.is_open());
    EXPECT_FALSE(orphan.read(&byte, 1));
}
