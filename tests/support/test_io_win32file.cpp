/*
 * Exercises the file stream built on Win32 handles, from opening through reading, seeking and
 * closing to duplication. A file object is first given a name and mode by initialize, and only
 * open then acquires a handle, so the tests follow that order. Results are checked twice where
 * possible: through the stream's answers and through the content of the scratch file on disk. Off
 * Windows, hooks also show the arguments of the open call, count handles and make single calls
 * fail.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qm_Win32File.h"
#include "qm_ioStreamUtils.h"
#include "qm_windows.h"
#include "test_io_paths.h"

using namespace Quillmark;

// The arguments CreateFileA got, handle counts, set versions and injected
// failures are hooks of the Linux stand-ins; the real API has none, so those
// checks run off Windows only (test_win32_real_api.cpp has what the real
// calls can show).
#ifndef _WIN32
#define QM_STAND_IN_HOOKS 1
#endif

namespace {

class Win32FileTest : public ::testing::Test {
protected:
#ifdef QM_STAND_IN_HOOKS
    // Injected failures and the chosen system version are not tied to a test object, so leftovers
    // would reach the next test.
    void TearDown() override {
        qm_platform_test::clear_failures();
        qm_platform_test::reset_os_version();
    }
#endif
};

// Makes a single read call and shrinks the buffer to the count it answers, so content longer than
// max is cut off.
std::string read_all(IoStream& s, uint32_t max = 4096) {
    std::string out(max, '\0');
    out.resize(s.read(&out[0], max));
    return out;
}

TEST_F(Win32FileTest, ModesChooseAccessCreationAndWhatHappensToTheFile) {
    // One row describes a mode on an existing or missing file: the arguments expected for
    // CreateFileA and the state of the file after open. Read modes use OPEN_EXISTING and so fail
    // on a missing file without creating it, while write modes use CREATE_ALWAYS and empty what
    // was there.
    struct Case {
        const char* mode;
        bool exists;
        int32_t open_result;
        DWORD access;
        DWORD creation;
        DWORD attributes;
        const char* content_after_open;  // null: no file afterwards
        bool can_read;
        bool can_write;
    } cases[] = {
        {"rb", true, 0, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_READONLY, "old", true, false},
        {"rb", false, 1, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_READONLY, nullptr, false, false},
        {"r+b", true, 0, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_READONLY, "old", true, true},
        {"r+b", false, 1, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_READONLY, nullptr, false, false},
        {"wb", true, 0, GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, "", false, true},
        {"w+b", false, 0, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, "", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.exists ? " existing" : " missing"));
        ScratchFile f("modes");
        if (c.exists) f.write("old");
        Win32File file;
        ASSERT_EQ(file.initialize(f.c_str(), c.mode), 0);
        EXPECT_EQ(file.open(), c.open_result);
        EXPECT_EQ(file.is_open(), c.open_result == 0);
#ifdef QM_STAND_IN_HOOKS
        qm_platform_test::CreateFileRecord r = qm_platform_test::last_create_file();
        EXPECT_EQ(r.access, c.access);
        EXPECT_EQ(r.creation, c.creation);
        EXPECT_EQ(r.attributes, c.attributes);
#endif
        EXPECT_EQ(f.exists(), c.content_after_open != nullptr);
        if (c.content_after_open) {
            EXPECT_EQ(f.read(), c.content_after_open);
        }
        // Rows whose open failed have no handle, so the access checks below do not apply.
        if (c.open_result != 0) continue;
        char byte;
        // An empty file opened with w+b also reads 0 bytes, but it then reports the end. A handle
        // without read access reads 0 and does not, which is how the two are told apart.
        EXPECT_EQ(file.read(&byte, 1) != 0 || file.at_end(), c.can_read);
        EXPECT_EQ(file.write("n", 1), c.can_write ? 1u : 0u);
    }
}

TEST_F(Win32FileTest, AppendAndMissingModesOpenNothing) {
    ScratchFile f("append");
    f.write("keep");
#ifdef QM_STAND_IN_HOOKS
    const int handles = qm_platform_test::open_handle_count();
#endif
    // Without a name and mode from initialize, open has nothing to work with and answers 1.
    Win32File never_initialized;
    EXPECT_EQ(never_initialized.open(), 1);
    // The cast is needed because the list must deduce one element type, and a bare nullptr would
    // not match the strings.
    for (const char* mode : {"ab", "a+b", "", static_cast<const char*>(nullptr)}) {
        Win32File file;
        file.initialize(f.c_str(), mode);
        EXPECT_EQ(file.open(), 1);
        EXPECT_FALSE(file.is_open());
    }
#ifdef QM_STAND_IN_HOOKS
    EXPECT_EQ(qm_platform_test::open_handle_count(), handles);
#endif
    EXPECT_EQ(f.read(), "keep");
}

#ifdef QM_STAND_IN_HOOKS
TEST_F(Win32FileTest, ShareModeFollowsTheOperatingSystemFamily) {
    ScratchFile f("share");
    f.write("x");
    // Within the WINDOWS platform the minor version separates family 1 from family 2. A failed
    // version call, a Win32s system and the unknown platform 7 all give family 0. Share value 3
    // lacks the FILE_SHARE_DELETE bit that 7 includes.
    struct Case {
        DWORD platform;
        DWORD minor;
        bool version_fails;
        int32_t family;
        DWORD share;
    } cases[] = {
        {VER_PLATFORM_WIN32_WINDOWS, 0, false, 1, 7},
        {VER_PLATFORM_WIN32_WINDOWS, 10, false, 2, 3},
        {VER_PLATFORM_WIN32_WINDOWS, 90, false, 2, 3},
        {VER_PLATFORM_WIN32_NT, 0, false, 3, 7},
        {VER_PLATFORM_WIN32s, 0, false, 0, 7},
        {7, 0, false, 0, 7},
        {VER_PLATFORM_WIN32_WINDOWS, 10, true, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "platform " << c.platform << " minor " << c.minor
                                          << (c.version_fails ? " failing" : ""));
        qm_platform_test::set_os_version(c.platform, 4, c.minor);
        if (c.version_fails) qm_platform_test::fail_next(qm_platform_test::Call::get_version, ERROR_INVALID_PARAMETER);
        EXPECT_EQ(os_family(), c.family);
        // An injected failure is used up by one call, and os_family took the first, so the query
        // made by open needs another.
        if (c.version_fails) qm_platform_test::fail_next(qm_platform_test::Call::get_version, ERROR_INVALID_PARAMETER);
        Win32File file;
        file.initialize(f.c_str(), "rb");
        ASSERT_EQ(file.open(), 0);
        EXPECT_EQ(qm_platform_test::last_create_file().share_mode, c.share);
    }
}
#endif

TEST_F(Win32FileTest, EndOfFileIsSeenByAShortReadAndClearedBySeekOrWrite) {
    ScratchFile f("atend");
    f.write("0123456789");
    Win32File file;
    file.initialize(f.c_str(), "r+b");
    ASSERT_EQ(file.open(), 0);
    char buf[16];
    EXPECT_EQ(file.read(buf, 10), 10u);
    EXPECT_FALSE(file.at_end());  // exactly at the end, but nothing came short yet
    EXPECT_EQ(file.read(buf, 4), 0u);
    EXPECT_TRUE(file.at_end());
    // Moves to offset 7 of 10, so the next read finds 3 bytes where 16 were asked for, which is
    // short and sets the end state again.
    EXPECT_EQ(file.seek(-3, kSeekFromEnd), 0);
    EXPECT_FALSE(file.at_end());
    EXPECT_EQ(file.read(buf, 16), 3u);
    EXPECT_EQ(std::string(buf, 3), "789");
    EXPECT_TRUE(file.at_end());
    // The write begins at offset 10 and extends the file, which is why tell answers 12.
    EXPECT_EQ(file.write("AB", 2), 2u);
    EXPECT_FALSE(file.at_end());
    EXPECT_EQ(file.tell(), 12);
}

TEST_F(Win32FileTest, AlternatingReadsAndWritesContinueAtTheCurrentPosition) {
    ScratchFile f("alternate");
    f.write("abcdefgh");
    Win32File file;
    file.initialize(f.c_str(), "r+b");
    ASSERT_EQ(file.open(), 0);
    char buf[4];
    // Reads and writes share one position: ab is read, XY replaces cd, ef is read, and Z replaces
    // g, ending at 7.
    EXPECT_EQ(file.read(buf, 2), 2u);
    EXPECT_EQ(file.write("XY", 2), 2u);
    EXPECT_EQ(file.read(buf, 2), 2u);
    EXPECT_EQ(std::string(buf, 2), "ef");
    EXPECT_EQ(file.write("Z", 1), 1u);
    EXPECT_EQ(file.tell(), 7);
    file.close();
    EXPECT_EQ(f.read(), "abXYefZh");
}

TEST_F(Win32FileTest, SeeksUse64BitPositionsAndRefuseBadOrigins) {
    ScratchFile f("seek64");
    Win32File file;
    file.initialize(f.c_str(), "w+b");
    ASSERT_EQ(file.open(), 0);
    // The low 32 bits of this offset are negative as a signed number, so a position cut to 32 bits
    // or wrongly sign-extended would not come back equal.
    const int64_t three_gib = int64_t(3) << 30;
    EXPECT_EQ(file.seek(three_gib, kSeekFromStart), 0);  // sparse
    EXPECT_EQ(file.tell(), three_gib);
    EXPECT_EQ(file.write("end", 3), 3u);
    // The file is now 3 GiB + 3 bytes long, so this distance from the end lands exactly on 0.
    EXPECT_EQ(file.seek(-(three_gib + 3), kSeekFromEnd), 0);
    EXPECT_EQ(file.tell(), 0);
    // The low half of 5 * 2^32 is zero, so this move depends on the high half alone.
    EXPECT_EQ(file.seek(int64_t(5) << 32, kSeekFromCurrent), 0);
    EXPECT_EQ(file.tell(), int64_t(5) << 32);

    // The target would lie 2^32 bytes before the start, so the seek is refused and the position
    // stays.
    EXPECT_EQ(file.seek(-(int64_t(6) << 32), kSeekFromCurrent), 1);
    EXPECT_EQ(file.tell(), int64_t(5) << 32);
    // Origins are not the stdio numbers: 0, which is SEEK_SET there, is refused just like 4.
    EXPECT_EQ(file.seek(0, 0), 1);
    EXPECT_EQ(file.seek(0, 4), 1);
}

// 4 GiB - 1 answers a low half with all bits set; a stale error code from an
// earlier call must not turn that success into a failure.
TEST_F(Win32FileTest, SeekAndTellJudgeAFreshErrorCode) {
    ScratchFile f("fresh");
    Win32File file;
    file.initialize(f.c_str(), "wb");
    ASSERT_EQ(file.open(), 0);
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(file.seek(int64_t(0xFFFFFFFFu), kSeekFromStart), 0);
    // The seek may have reset the error code, so it is planted again to test tell on its own.
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(file.tell(), int64_t(0xFFFFFFFFu));
#ifdef QM_STAND_IN_HOOKS
    // With a real error behind it the same call does fail, and tell reports that as -1.
    qm_platform_test::fail_next(qm_platform_test::Call::set_file_pointer, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(file.tell(), -1);
#endif
}

#ifdef QM_STAND_IN_HOOKS
TEST_F(Win32FileTest, FailedCloseGivesUpTheHandle) {
    ScratchFile f("badclose");
    // Later counts are compared with this baseline and not with zero, since other handles may be
    // open in the process.
    const int handles = qm_platform_test::open_handle_count();
    {
        Win32File file;
        file.initialize(f.c_str(), "wb");
        ASSERT_EQ(file.open(), 0);
        EXPECT_EQ(qm_platform_test::open_handle_count(), handles + 1);
        qm_platform_test::fail_next(qm_platform_test::Call::close_handle, ERROR_GEN_FAILURE);
        EXPECT_EQ(file.close(), 1);
        EXPECT_FALSE(file.is_open());
        EXPECT_EQ(qm_platform_test::open_handle_count(), handles);
        // Nothing left to close: neither this call nor the destructor touches a handle.
        qm_platform_test::fail_next(qm_platform_test::Call::close_handle, ERROR_GEN_FAILURE);
        // Closing a closed file is a success, not an error, while tell and read answer -1 and 0.
        EXPECT_EQ(file.close(), 0);
        EXPECT_EQ(file.tell(), -1);
        EXPECT_EQ(file.read(nullptr, 0), 0u);
    }
    // The second injected failure was meant to stay unused. It has to go before the next block,
    // whose destructor closes a real handle.
    qm_platform_test::clear_failures();
    {
        Win32File file;
        file.initialize(f.c_str(), "rb");
        ASSERT_EQ(file.open(), 0);
        EXPECT_EQ(file.open(), 1);  // already open: no second handle
        EXPECT_EQ(qm_platform_test::open_handle_count(), handles + 1);
    }
    EXPECT_EQ(qm_platform_test::open_handle_count(), handles);
}
#endif

TEST_F(Win32FileTest, InitializeClosesWhatWasOpen) {
    ScratchFile a("init_a");
    ScratchFile b("init_b");
    a.write("A");
    b.write("B");
#ifdef QM_STAND_IN_HOOKS
    const int handles = qm_platform_test::open_handle_count();
#endif
    Win32File file;
    file.initialize(a.c_str(), "rb");
    ASSERT_EQ(file.open(), 0);
    // Binding a new name closes the old handle but does not open the new file, so open must be
    // called again.
    EXPECT_EQ(file.initialize(b.c_str(), "rb"), 0);
    EXPECT_FALSE(file.is_open());
#ifdef QM_STAND_IN_HOOKS
    EXPECT_EQ(qm_platform_test::open_handle_count(), handles);
#endif
    ASSERT_EQ(file.open(), 0);
    EXPECT_EQ(read_all(file), "B");
    EXPECT_STREQ(file.name(), b.c_str());
}

TEST_F(Win32FileTest, OpeningAWrittenFileAgainKeepsItsData) {
    ScratchFile f("reopen");
    Win32File file;
    file.initialize(f.c_str(), "wb");
    ASSERT_EQ(file.open(), 0);
    ASSERT_EQ(file.write("written", 7), 7u);
    ASSERT_EQ(file.close(), 0);
    // Running CREATE_ALWAYS again for the same wb object would lose the seven bytes just written.
    ASSERT_EQ(file.open(), 0);
    EXPECT_EQ(f.read(), "written");
    // The append must not rely on where a reopened file starts, so it seeks to the end first.
    EXPECT_EQ(file.seek(0, kSeekFromEnd), 0);
    EXPECT_EQ(file.write("!", 1), 1u);
    file.close();
    EXPECT_EQ(f.read(), "written!");
}

TEST_F(Win32FileTest, DuplicateAtPositionOpensTheSameFileThere) {
    ScratchFile f("dup");
    f.write(std::string(1000, 'a') + "HERE");
    Win32File file;
    file.initialize(f.c_str(), "rb");
    ASSERT_EQ(file.open(), 0);
    ASSERT_EQ(file.seek(1000, kSeekFromStart), 0);

    // A plain duplicate carries over the name and mode but is not open. The helper below also
    // opens it and moves it to the source's position.
    std::unique_ptr<IoStream> plain(file.duplicate());
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->is_open());
    EXPECT_STREQ(static_cast<Win32File*>(plain.get())->mode(), "rb");

    std::unique_ptr<IoStream> copy(duplicate_io_stream_at_position(file));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(dynamic_cast<Win32File*>(copy.get()), nullptr);
    EXPECT_TRUE(copy->is_open());
    EXPECT_EQ(copy->tell(), 1000);
    EXPECT_EQ(read_all(*copy), "HERE");
    EXPECT_EQ(file.tell(), 1000);  // the source did not move
}

TEST_F(Win32FileTest, DuplicateOfAFileOpenedForWritingDoesNotTruncateIt) {
    ScratchFile f("dupwrite");
    Win32File file;
    file.initialize(f.c_str(), "wb");
    ASSERT_EQ(file.open(), 0);
    ASSERT_EQ(file.write("0123456789", 10), 10u);
    ASSERT_EQ(file.seek(4, kSeekFromStart), 0);

    // The copy is opened in update mode, so it can read although its wb source cannot: after ab is
    // written at 4, the rest reads 6789.
    std::unique_ptr<IoStream> copy(duplicate_io_stream_at_position(file));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->tell(), 4);
    EXPECT_EQ(f.read(), "0123456789");
    EXPECT_EQ(copy->write("ab", 2), 2u);
    EXPECT_EQ(read_all(*copy), "6789");
    // Both handles are closed before the final content is checked.
    copy.reset();
    file.close();
    EXPECT_EQ(f.read(), "0123ab6789");
}

TEST_F(Win32FileTest, DuplicateOfAClosedFileFails) {
    ScratchFile f("dupclosed");
    f.write("x");
    Win32File file;
    file.initialize(f.c_str(), "rb");
    EXPECT_EQ(duplicate_io_stream_at_position(file), nullptr);  // no position
    ASSERT_EQ(file.open(), 0);
    // Moved away while open (Windows forbids removing the name of an open
    // file, or keeps it until the close).
    ScratchFile moved("dupclosed_moved");
    // The source's handle stays usable after the rename, but a duplicate is opened by name, and
    // that name no longer leads to a file.
    ASSERT_EQ(std::rename(f.c_str(), moved.c_str()), 0);
    EXPECT_EQ(duplicate_io_stream_at_position(file), nullptr);  // the name no longer opens
}

}  // namespace
