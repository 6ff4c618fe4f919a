/*
 * Pins down the memory stream: how its block grows, what refused calls leave behind, where seeks
 * may go, when the end flag rises and what close, open and duplicate keep. new_memory_io_stream
 * gives a stream that is already open, while a MemoryIoStream built by hand needs initialize and
 * then open before it takes writes. Several tests hand in Heap's functions, whose counters and
 * refuse switch are static and so outlast a test, which is why the fixture resets them before each
 * one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qm_MemoryIoStream.h"
#include "qm_ioStreamUtils.h"

using namespace Quillmark;

namespace {

// Heap functions that count calls and can be told to refuse.
struct Heap {
    static int allocations;
    static int resizes;
    static bool refuse;
    static void* allocate(size_t n) {
        // Refused calls are counted too, so an unchanged count proves that no attempt was made.
        ++allocations;
        return refuse ? nullptr : std::malloc(n);
    }
    static void release(void* p) { std::free(p); }
    static void* resize(void* p, size_t n) {
        ++resizes;
        // As with a failed realloc, a refusal leaves the old block valid.
        return refuse ? nullptr : std::realloc(p, n);
    }
    static void reset() {
        allocations = resizes = 0;
        refuse = false;
    }
};
int Heap::allocations = 0;
int Heap::resizes = 0;
bool Heap::refuse = false;

class MemoryIoStreamTest : public ::testing::Test {
protected:
    void SetUp() override { Heap::reset(); }
};

std::string pattern(size_t n) {
    std::string s(n, '\0');
    // The letters repeat every 23 bytes, which divides no power of two: byte 4096 is 'c' where
    // byte 0 is 'a', so a misplaced block shows.
    for (size_t i = 0; i < n; ++i) s[i] = char('a' + i % 23);
    return s;
}

std::string contents(const MemoryIoStream& s) {
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

TEST_F(MemoryIoStreamTest, GrowsToTwiceItsCapacityOrToWhatIsNeeded) {
    // The new capacity is the larger of twice the old one and what is needed. From 4096, 5000
    // bytes give 8192 and 10000 give 10000. In the last row the first write doubles to exactly
    // 8192, and one more byte doubles that to 16384.
    struct Case {
        uint32_t first_write;
        uint32_t second_write;
        uint32_t capacity;
    } cases[] = {
        {4096, 0, 4096},    // fits exactly
        {5000, 0, 8192},    // doubling covers it
        {10000, 0, 10000},  // one large write: exactly what is needed
        {3000, 2000, 8192},
        {8192, 1, 16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.first_write << " + " << c.second_write);
        std::unique_ptr<MemoryIoStream> s(new_memory_io_stream());
        ASSERT_NE(s, nullptr);
        const std::string data = pattern(c.first_write + c.second_write);
        EXPECT_EQ(s->write(data.data(), c.first_write), c.first_write);
        EXPECT_EQ(s->write(data.data() + c.first_write, c.second_write), c.second_write);
        EXPECT_EQ(s->capacity(), c.capacity);
        EXPECT_EQ(contents(*s), data);
    }
}

TEST_F(MemoryIoStreamTest, GrowthWithoutResizeCopiesTheData) {
    MemoryIoStream s(Heap::allocate, Heap::release, nullptr);
    ASSERT_EQ(s.initialize(4), 0);
    ASSERT_EQ(s.open(), 0);
    EXPECT_EQ(s.write("abc", 3), 3u);
    EXPECT_EQ(s.write("defgh", 5), 5u);
    // One block from initialize and one for the growth: 3 + 5 = 8 bytes do not fit in 4, but just
    // fit in twice that.
    EXPECT_EQ(Heap::allocations, 2);
    EXPECT_EQ(s.capacity(), 8u);
    EXPECT_EQ(contents(s), "abcdefgh");
}

TEST_F(MemoryIoStreamTest, FailedGrowthKeepsTheOldData) {
    for (bool with_resize : {true, false}) {
        SCOPED_TRACE(with_resize ? "resize" : "allocate and copy");
        // SetUp runs once per test, not once per pass, so the loop resets the heap itself.
        Heap::reset();
        MemoryIoStream s(Heap::allocate, Heap::release, with_resize ? Heap::resize : nullptr);
        ASSERT_EQ(s.initialize(4), 0);
        ASSERT_EQ(s.open(), 0);
        ASSERT_EQ(s.write("abcd", 4), 4u);
        // Set after initialize, which allocates as well.
        Heap::refuse = true;
        EXPECT_EQ(s.write("e", 1), 0u);
        EXPECT_EQ(s.last_error(), kMemoryIoAllocationFailed);
        EXPECT_EQ(s.capacity(), 4u);
        EXPECT_EQ(s.tell(), 4);
        EXPECT_EQ(contents(s), "abcd");
        Heap::refuse = false;
        // The refused write moved neither position nor size, so the same write can simply be
        // repeated; its success also takes the error back to 1.
        EXPECT_EQ(s.write("e", 1), 1u);
        EXPECT_EQ(s.last_error(), 1);
        EXPECT_EQ(contents(s), "abcde");
    }
}

// position + count must not wrap around 32 bits into a "fitting" size.
TEST_F(MemoryIoStreamTest, WritesBeyondTwoGibibytesAreRefusedBeforeAllocating) {
    MemoryIoStream s(Heap::allocate, Heap::release, Heap::resize);
    ASSERT_EQ(s.initialize(256), 0);
    ASSERT_EQ(s.open(), 0);
    const std::string data = pattern(100);
    ASSERT_EQ(s.write(data.data(), 100), 100u);
    const int allocations = Heap::allocations;
    // From position 100, 0xFFFFFFA0 wraps to 4 and 0xFFFFFFFF to 99, which would both seem to fit
    // in 256. The other two do not wrap but end above 2147483647: 0x7FFFFFA0 + 100 is 2147483652.
    for (uint32_t count : {0xFFFFFFA0u, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFA0u}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(s.write(data.data(), count), 0u);  // the buffer is never read
        EXPECT_EQ(s.last_error(), kMemoryIoAllocationFailed);
    }
    EXPECT_EQ(Heap::allocations, allocations);
    EXPECT_EQ(Heap::resizes, 0);
    EXPECT_EQ(s.size(), 100u);
    EXPECT_EQ(s.tell(), 100);
}

TEST_F(MemoryIoStreamTest, InitializeRefusesWhileOpenOrWithoutMemory) {
    MemoryIoStream s(Heap::allocate, Heap::release, Heap::resize);
    Heap::refuse = true;
    EXPECT_EQ(s.initialize(64), kMemoryIoAllocationFailed);
    Heap::refuse = false;
    ASSERT_EQ(s.initialize(64), 0);
    ASSERT_EQ(s.open(), 0);
    EXPECT_EQ(s.initialize(64), kMemoryIoInitializeWhileOpen);
    ASSERT_EQ(s.write("abc", 3), 3u);
    s.close();
    // A second initialize starts empty and does not leak the first block.
    EXPECT_EQ(s.initialize(16), 0);
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(s.capacity(), 16u);
    MemoryIoStream empty;
    // Twice a capacity of zero is still zero, so the first write has to grow the block by what it
    // needs.
    EXPECT_EQ(empty.initialize(0), 0);
    EXPECT_EQ(empty.open(), 0);
    EXPECT_EQ(empty.write("xy", 2), 2u);
}

TEST_F(MemoryIoStreamTest, SeekStaysWithinTheData) {
    std::unique_ptr<MemoryIoStream> s(new_memory_io_stream());
    ASSERT_EQ(s->write("0123456789", 10), 10u);
    // The rows run in order on one stream, each starting where the last one ended: 6 + 2 = 8, then
    // 8 - 9 = -1 is refused and stays at 8, then 8 - 8 = 0. Offsets outside 32 bits get their own
    // code instead of 1, and whence values 0 and 4 are refused.
    struct Case {
        int64_t offset;
        int32_t whence;
        int32_t result;
        int64_t position;  // after the seek
    } cases[] = {
        {10, kSeekFromStart, 0, 10},      // the end itself
        {11, kSeekFromStart, 1, 10},      // one past
        {-1, kSeekFromStart, 1, 10},      // before the start
        {-4, kSeekFromEnd, 0, 6},
        {2, kSeekFromCurrent, 0, 8},
        {-9, kSeekFromCurrent, 1, 8},
        {-8, kSeekFromCurrent, 0, 0},
        {-11, kSeekFromEnd, 1, 0},
        {1, kSeekFromEnd, 1, 0},
        {int64_t(1) << 31, kSeekFromStart, kMemoryIoSeekOutOfRange, 0},
        {-(int64_t(1) << 31) - 1, kSeekFromEnd, kMemoryIoSeekOutOfRange, 0},
        {int64_t(0xFFFFFFFFu), kSeekFromStart, kMemoryIoSeekOutOfRange, 0},
        {0, 0, 1, 0},
        {0, 4, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.offset << " from " << c.whence);
        EXPECT_EQ(s->seek(c.offset, c.whence), c.result);
        EXPECT_EQ(s->tell(), c.position);
    }
}

// The flag says that a read came up short, not that the position is at the end; a successful seek
// or write lowers it again. The adapter's at_end differs: it is true as soon as no byte is left.
TEST_F(MemoryIoStreamTest, ReadsStopAtTheEndAndRaiseTheFlag) {
    std::unique_ptr<MemoryIoStream> s(new_memory_io_stream());
    ASSERT_EQ(s->write("abcdef", 6), 6u);
    ASSERT_EQ(s->seek(0, kSeekFromStart), 0);
    char buf[8];
    EXPECT_EQ(s->read(buf, 4), 4u);
    EXPECT_FALSE(s->at_end());
    EXPECT_EQ(s->read(buf, 2), 2u);  // exactly what remains: not a short read
    EXPECT_FALSE(s->at_end());
    EXPECT_EQ(s->read(buf, 1), 0u);
    EXPECT_TRUE(s->at_end());
    EXPECT_EQ(s->seek(-3, kSeekFromEnd), 0);
    EXPECT_FALSE(s->at_end());
    // Unlike a read through the adapter, this one hands over what is left, 3 of the 8 bytes.
    EXPECT_EQ(s->read(buf, 8), 3u);
    EXPECT_EQ(std::string(buf, 3), "def");
    EXPECT_TRUE(s->at_end());
    EXPECT_EQ(s->write("g", 1), 1u);
    EXPECT_FALSE(s->at_end());
    // Writing inside the data overwrites and keeps the size.
    ASSERT_EQ(s->seek(1, kSeekFromStart), 0);
    EXPECT_EQ(s->write("XY", 2), 2u);
    EXPECT_EQ(contents(*s), "aXYdefg");
}

TEST_F(MemoryIoStreamTest, DataOutlivesCloseAndOpenStartsAtZero) {
    MemoryIoStream s;
    char buf[4];
    EXPECT_EQ(s.read(buf, 1), 0u);  // never opened
    ASSERT_EQ(s.initialize(16), 0);
    EXPECT_EQ(s.write("x", 1), 0u);  // initialized, not open
    ASSERT_EQ(s.open(), 0);
    ASSERT_EQ(s.write("data", 4), 4u);
    EXPECT_EQ(s.open(), 0);  // already open: stays where it is
    EXPECT_EQ(s.tell(), 4);
    EXPECT_EQ(s.close(), 0);
    EXPECT_FALSE(s.is_open());
    EXPECT_EQ(s.read(buf, 4), 0u);
    EXPECT_EQ(s.write("x", 1), 0u);
    EXPECT_EQ(s.tell(), -1);
    EXPECT_EQ(s.close(), 0);
    // Opening after a close goes back to 0, whereas opening the stream while it was open left it
    // at 4.
    ASSERT_EQ(s.open(), 0);
    EXPECT_EQ(s.tell(), 0);
    EXPECT_EQ(s.read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "data");
}

TEST_F(MemoryIoStreamTest, DuplicateCopiesTheContentAndLeavesTheSourceWhereItWas) {
    std::unique_ptr<MemoryIoStream> s(new_memory_io_stream());
    const std::string data = pattern(70000);  // more than one copy chunk
    ASSERT_EQ(s->write(data.data(), 70000), 70000u);
    ASSERT_EQ(s->seek(1234, kSeekFromStart), 0);

    std::unique_ptr<IoStream> copy(s->duplicate());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->is_open());
    // The copy starts at 0 wherever the source stands; duplicate_io_stream_at_position below
    // carries the 1234 over.
    EXPECT_EQ(copy->tell(), 0);
    EXPECT_EQ(s->tell(), 1234);
    MemoryIoStream* m = static_cast<MemoryIoStream*>(copy.get());
    EXPECT_EQ(contents(*m), data);
    // Separate blocks.
    EXPECT_EQ(copy->write("ZZ", 2), 2u);
    EXPECT_EQ(contents(*s), data);

    std::unique_ptr<IoStream> at(duplicate_io_stream_at_position(*s));
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->tell(), 1234);

    MemoryIoStream closed;
    // Initialized but not open, which is not enough for either way of duplicating.
    closed.initialize(8);
    EXPECT_EQ(closed.duplicate(), nullptr);
    EXPECT_EQ(duplicate_io_stream_at_position(closed), nullptr);
}

TEST_F(MemoryIoStreamTest, NewMemoryStreamIsOpenWithFourKibibytes) {
    std::unique_ptr<MemoryIoStream> s(new_memory_io_stream());
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->is_open());
    EXPECT_EQ(s->capacity(), 4096u);
    EXPECT_EQ(s->size(), 0u);
    EXPECT_EQ(s->tell(), 0);
}

}  // namespace
