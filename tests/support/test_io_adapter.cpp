/*
 * Drives StreamIoAdapter, which presents a Stream through the IoStream calls, and checks both its
 * answers and the calls it passes on. LoggingStream is the stream underneath: its bytes, call log
 * and deletion count sit in a Shared block that duplicates and tests hold together, so they can be
 * examined after the streams are gone. Fixture joins one such stream to one adapter and settles
 * who deletes it. The last test uses a LargeFileStream on a scratch file instead.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qm_LargeFileStream.h"
#include "qm_StreamIoAdapter.h"
#include "qm_ioStreamUtils.h"
#include "qm_stream.h"
#include "test_io_paths.h"

using namespace Quillmark;

namespace {

// A stream over a string that logs the calls the adapter makes.
class LoggingStream : public Stream {
public:
    // Duplicates share this block, as two handles share one file, while position, mode and open
    // flag belong to each stream.
    struct Shared {
        std::string data;
        std::vector<std::string> calls;
        int deleted = 0;
    };

    LoggingStream(std::shared_ptr<Shared> shared, bool wide) : shared_(std::move(shared)), wide_(wide) {}
    ~LoggingStream() override { ++shared_->deleted; }

    bool can_duplicate() const override { return duplicable; }
    void* open_params() const override { return params; }
    const char* name() const override { return name_.c_str(); }
    const char* mode() const override { return mode_.c_str(); }
    bool close() override {
        log("close");
        if (fail_close) return false;
        open_ = false;
        return true;
    }
    bool is_open() const override { return open_; }
    bool is_seekable() const override { return true; }
    bool seek(int32_t offset, int32_t whence) override {
        log("seek " + std::to_string(offset) + " " + std::to_string(whence));
        return move(offset, whence);
    }
    bool tell(int32_t& position) override {
        if (fail_tell || position_ > INT32_MAX) return false;
        position = static_cast<int32_t>(position_);
        return true;
    }
    bool has_64bit_positions() const override { return wide_; }
    bool seek64(int64_t offset, int32_t whence) override {
        // Logged before the wide_ check, so a 64-bit call made on a narrow stream would still show
        // up in the log.
        log("seek64 " + std::to_string(offset) + " " + std::to_string(whence));
        return wide_ && move(offset, whence);
    }
    bool tell64(int64_t& position) override {
        if (!wide_ || fail_tell) return false;
        position = position_;
        return true;
    }
    bool read(void* buffer, uint32_t count) override {
        // All or nothing: a request past the end copies no byte and leaves position_ alone, so
        // asking for 3 of 2 remaining bytes fails and asking for 2 afterwards works.
        if (!open_ || position_ + count > int64_t(shared_->data.size())) return false;
        std::memcpy(buffer, shared_->data.data() + position_, count);
        position_ += count;
        return true;
    }
    bool write(const void* buffer, uint32_t count) override {
        if (!open_) return false;
        // move refuses targets past the end, so position_ is at most the size and growing here
        // leaves no gap.
        if (position_ + count > int64_t(shared_->data.size())) shared_->data.resize(position_ + count);
        std::memcpy(&shared_->data[position_], buffer, count);
        position_ += count;
        return true;
    }
    // Keeps the data even for "wb", so truncation has to be judged from the logged mode, not from
    // the bytes.
    bool open(const char* name, const char* mode, void* p) override {
        log(std::string("open ") + (name ? name : "-") + " " + (mode ? mode : "-") + (p == params ? " params" : ""));
        if (fail_open) return false;
        name_ = name ? name : "";
        mode_ = mode ? mode : "";
        open_ = true;
        position_ = 0;
        set_opened();
        return true;
    }
    Stream* duplicate(const char* mode, void* p) override {
        log(std::string("duplicate ") + (mode ? mode : "-") + (p == params ? " params" : ""));
        LoggingStream* copy = new LoggingStream(shared_, wide_);
        copy->set_big_endian(is_big_endian());
        // Has to be set before open, which compares p with this object's params to decide whether
        // to log " params".
        copy->params = params;
        copy->open(name_.c_str(), mode, p);
        return copy;
    }
    bool reopen(const char* mode, void* p) override {
        log(std::string("reopen ") + (mode ? mode : "-"));
        // close and open log themselves, so one reopen leaves three entries.
        close();
        return open(name_.c_str(), mode ? mode : mode_.c_str(), p);
    }

    bool duplicable = true;
    bool fail_open = false;
    bool fail_close = false;
    bool fail_tell = false;
    // Its own address serves as a distinct value that is not null, so the log can tell whether the
    // right pointer was handed through.
    void* params = &params;
    std::string name_ = "tile.vg3";
    std::string mode_ = "wb";

private:
    void log(const std::string& call) { shared_->calls.push_back(call); }
    bool move(int64_t offset, int32_t whence) {
        // Whence 1, 2 and 3 count from the start, the position and the end; other values give -1
        // and are refused. A target equal to the size is allowed. With 10 bytes, -4 from position
        // 10 gives 6, while -11 from the end gives -1 and fails.
        int64_t base = whence == 1 ? 0 : whence == 2 ? position_ : whence == 3 ? int64_t(shared_->data.size()) : -1;
        if (base < 0) return false;
        const int64_t target = base + offset;
        if (target < 0 || target > int64_t(shared_->data.size())) return false;
        position_ = target;
        return true;
    }

    std::shared_ptr<Shared> shared_;
    bool wide_;
    bool open_ = false;
    int64_t position_ = 0;
};

struct Fixture {
    explicit Fixture(bool wide = false, bool owns = true) : shared(std::make_shared<LoggingStream::Shared>()) {
        stream = new LoggingStream(shared, wide);
        // Has to come before the adapter is made: the first test expects to find the flag cleared
        // afterwards.
        stream->set_big_endian(true);
        adapter.reset(new StreamIoAdapter(stream, owns));
        if (!owns) borrowed.reset(stream);
    }
    std::shared_ptr<LoggingStream::Shared> shared;
    LoggingStream* stream;
    // Declared before adapter and so destroyed after it: a lent stream outlives the adapter that
    // uses it.
    std::unique_ptr<LoggingStream> borrowed;
    std::unique_ptr<StreamIoAdapter> adapter;
};

TEST(StreamIoAdapter, OpensWithTheStreamsNameModeAndParameters) {
    Fixture f;
    EXPECT_FALSE(f.stream->is_big_endian());  // the adapter's readers do their own byte order
    EXPECT_FALSE(f.adapter->is_open());
    EXPECT_EQ(f.adapter->open(), 0);
    EXPECT_TRUE(f.adapter->is_open());
    EXPECT_EQ(f.adapter->open(), 0);  // already open: no second open
    EXPECT_EQ(f.shared->calls, std::vector<std::string>({"open tile.vg3 wb params"}));
}

TEST(StreamIoAdapter, OpeningAgainAfterACloseKeepsTheData) {
    Fixture f;
    ASSERT_EQ(f.adapter->open(), 0);
    ASSERT_EQ(f.adapter->write("abc", 3), 3u);
    EXPECT_EQ(f.adapter->close(), 0);
    EXPECT_EQ(f.adapter->open(), 0);
    // The stream was opened for writing; reopening it must not truncate.
    const std::vector<std::string> tail(f.shared->calls.end() - 3, f.shared->calls.end());
    EXPECT_EQ(tail, std::vector<std::string>({"reopen r+b", "close", "open tile.vg3 r+b params"}));
}

TEST(StreamIoAdapter, FailuresAnswerTheStreamsStatus) {
    Fixture f;
    f.stream->fail_open = true;
    EXPECT_EQ(f.adapter->open(), -1);
    f.stream->fail_open = false;
    ASSERT_EQ(f.adapter->open(), 0);
    f.stream->fail_close = true;
    // The failed close leaves the stream open, so a later close can try again and succeed.
    EXPECT_EQ(f.adapter->close(), -1);
    f.stream->fail_close = false;
    EXPECT_EQ(f.adapter->close(), 0);
    EXPECT_EQ(f.adapter->last_error(), 1);
}

TEST(StreamIoAdapter, ReadsAndWritesAnswerTheWholeCountOrNothing) {
    Fixture f;
    ASSERT_EQ(f.adapter->open(), 0);
    EXPECT_EQ(f.adapter->write("hello", 5), 5u);
    EXPECT_EQ(f.adapter->seek(0, kSeekFromStart), 0);
    char buf[8];
    EXPECT_EQ(f.adapter->read(buf, 3), 3u);
    EXPECT_EQ(f.adapter->read(buf, 3), 0u);  // only two remain
    EXPECT_EQ(f.adapter->read(buf, 2), 2u);
    EXPECT_EQ(std::string(buf, 2), "lo");
}

TEST(StreamIoAdapter, SeeksOnNarrowStreamsStayWithin32Bits) {
    Fixture f(false);
    ASSERT_EQ(f.adapter->open(), 0);
    ASSERT_EQ(f.adapter->write("0123456789", 10), 10u);
    f.shared->calls.clear();
    // One above INT32_MAX: cut to 32 bits it would become -2147483648, and the offset on the next
    // line would become 2147483647.
    EXPECT_EQ(f.adapter->seek(int64_t(1) << 31, kSeekFromStart), 1);
    EXPECT_EQ(f.adapter->seek(-(int64_t(1) << 31) - 1, kSeekFromCurrent), 1);
    EXPECT_TRUE(f.shared->calls.empty());  // refused before the stream sees a cut offset
    EXPECT_EQ(f.adapter->seek(-4, kSeekFromCurrent), 0);
    EXPECT_EQ(f.adapter->tell(), 6);
    // This offset fits in 32 bits, so it does reach the stream, which refuses 10 - 11 = -1; that
    // is why it is in the log.
    EXPECT_EQ(f.adapter->seek(-11, kSeekFromEnd), 1);
    EXPECT_EQ(f.shared->calls, std::vector<std::string>({"seek -4 2", "seek -11 3"}));
    f.stream->fail_tell = true;
    EXPECT_EQ(f.adapter->tell(), -1);
}

TEST(StreamIoAdapter, WideStreamsSeekAndTellWith64Bits) {
    Fixture f(true);
    ASSERT_EQ(f.adapter->open(), 0);
    ASSERT_EQ(f.adapter->write("0123456789", 10), 10u);
    f.shared->calls.clear();
    // The low 32 bits of this offset are zero, so a cut would turn it into a seek to 0 that
    // succeeds.
    EXPECT_EQ(f.adapter->seek(int64_t(5) << 32, kSeekFromStart), 1);  // beyond this stream's data
    EXPECT_EQ(f.adapter->seek(3, kSeekFromStart), 0);
    EXPECT_EQ(f.adapter->tell(), 3);
    EXPECT_EQ(f.shared->calls, std::vector<std::string>({"seek64 21474836480 1", "seek64 3 1"}));
}

TEST(StreamIoAdapter, AtEndProbesOneByteAndPutsThePositionBack) {
    Fixture f;
    ASSERT_EQ(f.adapter->open(), 0);
    ASSERT_EQ(f.adapter->write("ab", 2), 2u);
    EXPECT_TRUE(f.adapter->at_end());
    EXPECT_EQ(f.adapter->seek(1, kSeekFromStart), 0);
    EXPECT_FALSE(f.adapter->at_end());
    // The probe reads a byte, so without stepping back the position would be 2.
    EXPECT_EQ(f.adapter->tell(), 1);
}

TEST(StreamIoAdapter, DuplicateOwnsACopyOpenedWithoutTruncation) {
    Fixture f;
    ASSERT_EQ(f.adapter->open(), 0);
    ASSERT_EQ(f.adapter->write("data", 4), 4u);
    f.shared->calls.clear();
    std::unique_ptr<IoStream> copy(f.adapter->duplicate());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(f.shared->calls, std::vector<std::string>({"duplicate r+b params", "open tile.vg3 r+b params"}));
    EXPECT_EQ(f.shared->data, "data");
    EXPECT_TRUE(copy->is_open());
    copy.reset();
    // The copy's stream counts into the same block, so 1 means that the copy deleted its own
    // stream and the source's is still there.
    EXPECT_EQ(f.shared->deleted, 1);

    // A stream that was never opened is opened first.
    Fixture fresh;
    fresh.stream->mode_ = "rb";
    fresh.adapter->initialize("tile.vg3", "rb", fresh.stream->params);
    copy.reset(fresh.adapter->duplicate());
    ASSERT_NE(copy, nullptr);
    // "rb" does not truncate and is passed on as it is, whereas "wb" became "r+b" above.
    EXPECT_EQ(fresh.shared->calls,
              std::vector<std::string>({"open tile.vg3 rb params", "duplicate rb params", "open tile.vg3 rb params"}));

    Fixture fixed;
    fixed.stream->duplicable = false;
    EXPECT_EQ(fixed.adapter->duplicate(), nullptr);
    fixed.stream->duplicable = true;
    // Duplicating opens the stream first, so a refused open ends in null as well.
    fixed.stream->fail_open = true;
    EXPECT_EQ(fixed.adapter->duplicate(), nullptr);
}

TEST(StreamIoAdapter, DeletesTheStreamOnlyWhenItOwnsIt) {
    // These outer pointers keep the counts readable after both fixtures are gone.
    std::shared_ptr<LoggingStream::Shared> owned, borrowed;
    {
        Fixture a(false, true);
        Fixture b(false, false);
        owned = a.shared;
        borrowed = b.shared;
        b.adapter.reset();
        EXPECT_EQ(borrowed->deleted, 0);
    }
    EXPECT_EQ(owned->deleted, 1);
    EXPECT_EQ(borrowed->deleted, 1);  // by the fixture that lent it
}

TEST(StreamIoAdapter, WithoutAStreamEverythingFails) {
    StreamIoAdapter adapter(nullptr, true);
    char c;
    EXPECT_FALSE(adapter.is_open());
    EXPECT_NE(adapter.open(), 0);
    // With nothing to close, close answers 0, while reads and writes answer a zero count, seek 1
    // and tell -1.
    EXPECT_EQ(adapter.close(), 0);
    EXPECT_EQ(adapter.read(&c, 1), 0u);
    EXPECT_EQ(adapter.write(&c, 1), 0u);
    EXPECT_EQ(adapter.seek(0, kSeekFromStart), 1);
    EXPECT_EQ(adapter.tell(), -1);
    EXPECT_EQ(adapter.duplicate(), nullptr);
}

// Through the real large-file stream: a duplicate of a file being written
// sees what was written and does not wipe it.
TEST(StreamIoAdapter, DuplicateOfALargeFileStreamBeingWritten) {
    ScratchFile f("adapter_large");
    LargeFileStream* stream = new LargeFileStream();
    // Opened directly: the adapter takes over a stream that is already open and needs no open call
    // of its own.
    ASSERT_TRUE(stream->open(f.c_str(), "wb", nullptr));
    StreamIoAdapter adapter(stream, true);
    ASSERT_EQ(adapter.write("0123456789", 10), 10u);
    // 3221225472 lies above INT32_MAX, so this needs 64-bit positions. Nothing is written there,
    // so the file stays at ten bytes.
    ASSERT_EQ(adapter.seek(int64_t(3) << 30, kSeekFromStart), 0);
    EXPECT_EQ(adapter.tell(), int64_t(3) << 30);
    // The duplicate has to take over this position: bytes 6 to 9 are the four read below.
    ASSERT_EQ(adapter.seek(6, kSeekFromStart), 0);

    std::unique_ptr<IoStream> copy(duplicate_io_stream_at_position(adapter));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->tell(), 6);
    char buf[4];
    EXPECT_EQ(copy->read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "6789");
    copy.reset();
    adapter.close();
    EXPECT_EQ(f.read(), "0123456789");
}

}  // namespace
