/*
 * Tests the helpers that copy between streams, close them, duplicate them and adapt their open
 * modes. Most cases run on an in-memory stream whose chunk size, write limit and close result can
 * be set, so short reads, short writes and failed closes happen on demand. The copied bytes are
 * compared with a generated pattern, and read counts show when a copy stops asking. One case
 * repeats the counted copy on the library's own memory streams.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "qm_MemoryIoStream.h"
#include "qm_ioStreamUtils.h"
#include "qm_streamTexts.h"

using namespace Quillmark;

namespace {

// A stream over a string that can hand out small chunks, stop accepting
// writes after a limit, and fail its close.
class ChunkStream : public IoStream {
public:
    explicit ChunkStream(std::string d = "") : data(std::move(d)) {}
    // Counts through a pointer, so that a test can aim it at a variable that outlives the stream.
    ~ChunkStream() override { ++*deletions; }
    bool at_end() override { return position >= data.size(); }
    bool is_open() const override { return true; }
    int32_t open() override { return 0; }
    int32_t close() override { return close_result; }
    uint32_t read(void* buffer, uint32_t count) override {
        ++reads;
        // At the end this yields 0, which tells the copy loop to stop. The position must not pass
        // data.size(), or the subtraction would wrap.
        uint32_t n = std::min<uint32_t>({count, chunk, static_cast<uint32_t>(data.size() - position)});
        std::memcpy(buffer, data.data() + position, n);
        position += n;
        return n;
    }
    uint32_t write(const void* buffer, uint32_t count) override {
        // Takes only what still fits: with a limit of 70000 and 65536 bytes held, the next write
        // accepts 4464. The limit must not be below the size already held.
        uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(write_limit - data.size()));
        data.append(static_cast<const char*>(buffer), n);
        return n;
    }
    int32_t seek(int64_t, int32_t) override { return 1; }
    int64_t tell() override { return int64_t(position); }
    IoStream* duplicate() override { return nullptr; }
    int32_t last_error() const override { return 1; }

    std::string data;
    size_t position = 0;
    uint32_t chunk = 0xFFFFFFFFu;
    size_t write_limit = size_t(-1);
    int32_t close_result = 0;
    int reads = 0;
    int own_deletions = 0;
    int* deletions = &own_deletions;
};

std::string pattern(size_t n) {
    std::string s(n, '\0');
    // Multiplying by 7 alone would repeat every 256 bytes. The i / 251 term breaks that, so byte
    // 65536 is 5 while byte 0 is 0, and a repeated or skipped chunk shows up.
    for (size_t i = 0; i < n; ++i) s[i] = char(i * 7 + i / 251);
    return s;
}

TEST(CopyIoStream, CopiesFromThePositionToTheEndInChunks) {
    const std::string data = pattern(200000);
    ChunkStream source(data);
    // Leaves 199995 bytes to copy: three reads of 65536, one of 3387, and the empty one.
    source.position = 5;
    ChunkStream destination;
    EXPECT_EQ(copy_io_stream(destination, source), 0);
    EXPECT_EQ(destination.data, data.substr(5));
    EXPECT_EQ(source.reads, 5);  // four chunks of 65536 at most, then the empty read

    ChunkStream again(data);
    ChunkStream small;
    small.write_limit = 70000;
    EXPECT_EQ(copy_io_stream(small, again), 1);
    EXPECT_EQ(small.data, data.substr(0, 70000));
}

TEST(CopyIoStreamBytes, CopiesExactlyTheCountOrReportsAShortCopy) {
    const std::string data = pattern(150000);
    // The count of 2^33 has 32 zero low bits, so narrowing it to 32 bits would copy nothing and
    // report success.
    struct Case {
        uint64_t count;
        uint32_t chunk;         // largest read the source answers
        size_t write_limit;
        int32_t result;
        size_t copied;
    } cases[] = {
        {0, 0xFFFFFFFFu, size_t(-1), 0, 0},
        {1, 0xFFFFFFFFu, size_t(-1), 0, 1},
        {65536, 0xFFFFFFFFu, size_t(-1), 0, 65536},
        {140000, 0xFFFFFFFFu, size_t(-1), 0, 140000},
        {140000, 1000, size_t(-1), 0, 140000},           // a source giving small chunks still delivers all
        {150001, 0xFFFFFFFFu, size_t(-1), 1, 150000},    // the source ends early
        {uint64_t(1) << 33, 0xFFFFFFFFu, size_t(-1), 1, 150000},
        {100000, 0xFFFFFFFFu, 99999, 1, 99999},          // a write falls short
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "count " << c.count << " chunk " << c.chunk);
        ChunkStream source(data);
        source.chunk = c.chunk;
        ChunkStream destination;
        destination.write_limit = c.write_limit;
        EXPECT_EQ(copy_io_stream_bytes(destination, source, c.count), c.result);
        EXPECT_EQ(destination.data, data.substr(0, c.copied));
        // A zero count must return before the source is touched.
        if (c.count == 0) {
            EXPECT_EQ(source.reads, 0);
        }
    }
}

TEST(CopyIoStreamBytes, WorksBetweenMemoryStreams) {
    std::unique_ptr<MemoryIoStream> source(new_memory_io_stream());
    std::unique_ptr<MemoryIoStream> destination(new_memory_io_stream());
    const std::string data = pattern(100000);
    ASSERT_EQ(source->write(data.data(), 100000), 100000u);
    // The copy starts at the source's current position, so that ends at 10 + 80000.
    ASSERT_EQ(source->seek(10, kSeekFromStart), 0);
    EXPECT_EQ(copy_io_stream_bytes(*destination, *source, 80000), 0);
    EXPECT_EQ(source->tell(), 80010);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(destination->data()), destination->size()),
              data.substr(10, 80000));
}

TEST(CloseAndDeleteIoStream, AnswersTheCloseResultAndClearsThePointer) {
    IoStream* none = nullptr;
    EXPECT_EQ(close_and_delete_io_stream(none), 0);
    // The stream is gone when the count is checked, so the counter has to live out here.
    int deletions = 0;
    ChunkStream* p = new ChunkStream();
    p->deletions = &deletions;
    p->close_result = 7;
    // The helper clears the caller's pointer, so it needs an IoStream pointer variable and not the
    // derived one.
    IoStream* s = p;
    EXPECT_EQ(close_and_delete_io_stream(s), 7);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(deletions, 1);
}

TEST(DuplicateIoStreamAtPosition, FailsWhenTheSourceCannotBeDuplicated) {
    ChunkStream source("abc");
    EXPECT_EQ(duplicate_io_stream_at_position(source), nullptr);
}

TEST(NonTruncatingMode, WriteModesBecomeUpdateModes) {
    // The w becomes r and a plus is added right after it only if the mode has none: wb turns into
    // r+b, but wb+ keeps its plus in place as rb+. Null answers an empty string.
    struct Case {
        const char* mode;
        const char* expected;
    } cases[] = {
        {"wb", "r+b"}, {"w+b", "r+b"}, {"w", "r+"}, {"wb+", "rb+"}, {"rb", "rb"}, {"r+b", "r+b"}, {"", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(non_truncating_mode(c.mode), c.expected) << (c.mode ? c.mode : "null");
}

}  // namespace
