// The kit's files on the real Win32 calls (under Wine here): what the Linux
// stand-ins fake, the system itself must show.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "qm_LargeFileStream.h"
#include "qm_StdioStream.h"
#include "qm_Win32File.h"
#include "qm_exception.h"
#include "qm_fileSpecification.h"
#include "qm_vorselFileReader.h"
#include "qm_windows.h"
#include "test_io_paths.h"

using namespace Quillmark;

namespace {

// What the family rule gives for the record the system answers.
int32_t family_of(const OSVERSIONINFOA& info) {
    // On the 9x platform, minor version 0 (4.0) gives 1, while 4.10 and 4.90 give 2.
    if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return info.dwMinorVersion == 0 ? 1 : 2;
    if (info.dwPlatformId == VER_PLATFORM_WIN32_NT) return 3;
    return 0;
}

// The build runs this program also as copies the prefix reports as 9x
// systems; each names the family it must see.
TEST(Win32RealApi, ShareModeFollowsTheFamilyOfTheRealVersion) {
    OSVERSIONINFOA info;
    std::memset(&info, 0, sizeof info);
    // GetVersionExA checks this size to learn which structure it was given, and fails if it is not
    // set.
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    const int32_t family = os_family();
    EXPECT_EQ(family, family_of(info));
    // With the variable unset or empty the test expects family 3, the NT line.
    const char* expected = std::getenv("QM_TEST_OS_FAMILY");
    EXPECT_EQ(family, expected && *expected ? std::atoi(expected) : 3)
        << "platform " << info.dwPlatformId << " version " << info.dwMajorVersion << "." << info.dwMinorVersion;

    ScratchFile f("share_real");
    f.write("shared");
    Win32File file;
    ASSERT_EQ(file.initialize(f.c_str(), "rb"), 0);
    ASSERT_EQ(file.open(), 0);
    // Both share modes let another opener write.
    HANDLE writer = CreateFileA(f.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE);
    // Closed before the deletion, so that the handle held by file alone decides whether it
    // succeeds.
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    // Only the one without delete sharing keeps the file from being deleted.
    SetLastError(NO_ERROR);
    const BOOL deleted = DeleteFileA(f.c_str());
    if (family == 2) {
        EXPECT_FALSE(deleted);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    } else {
        EXPECT_TRUE(deleted) << GetLastError();
    }
    char buf[6];
    // Where the deletion succeeded, the open handle still reaches the data, so the read gives the
    // same bytes in both cases.
    EXPECT_EQ(file.read(buf, 6), 6u);
    EXPECT_EQ(std::string(buf, 6), "shared");
    EXPECT_EQ(file.close(), 0);
}

TEST(Win32RealApi, FailuresOfTheSystemBecomeTheKitsAnswers) {
    // Only the name is used: nothing is written under it, so the file does not exist.
    ScratchFile missing("missing_real.bin");
    const char* dir = std::getenv("QM_TEST_TMP");
    const std::string folder = dir && *dir ? dir : ".";
    struct Case {
        const char* what;
        std::string name;
        const char* mode;
        DWORD error;
    } cases[] = {
        {"missing file", missing.path(), "rb", ERROR_FILE_NOT_FOUND},
        {"missing folder", folder + "/no-such-folder/x.bin", "wb", ERROR_PATH_NOT_FOUND},
        {"a folder", folder, "rb", ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Win32File file;
        // initialize accepts a name that cannot be opened; the failure shows only in open, which
        // answers 1.
        ASSERT_EQ(file.initialize(c.name.c_str(), c.mode), 0);
        SetLastError(NO_ERROR);
        EXPECT_EQ(file.open(), 1);
        // Checked straight after open, since later calls into the system may replace the thread's
        // last error.
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_FALSE(file.is_open());
        EXPECT_EQ(file.tell(), -1);
        // Closing a file that did not open counts as success.
        EXPECT_EQ(file.close(), 0);
        EXPECT_FALSE(LargeFileStream(FileSpecification(c.name.c_str()), c.mode).is_open());
    }
    EXPECT_FALSE(StdioStream(FileSpecification(missing.c_str()), "rb").is_open());
    // Unlike the stream constructors, which leave a closed stream behind, this function reports
    // the failure by raising.
    EXPECT_THROW(VorselFileReader::open_file_stream(FileSpecification(missing.c_str())), Exception);
    EXPECT_FALSE(missing.exists());

    // A seek before the start fails (ERROR_NEGATIVE_SEEK) and keeps the position.
    ScratchFile f("negative_real.bin");
    f.write("0123456789");
    Win32File file;
    ASSERT_EQ(file.initialize(f.c_str(), "rb"), 0);
    ASSERT_EQ(file.open(), 0);
    ASSERT_EQ(file.seek(4, kSeekFromStart), 0);
    for (int32_t whence : {kSeekFromStart, kSeekFromCurrent, kSeekFromEnd}) {
        SetLastError(NO_ERROR);
        // The offset goes back more than 4 GiB, so both 32-bit halves of it matter. It lands
        // before the start from 0, from the current 4 and from the end at 10 alike.
        EXPECT_EQ(file.seek(-(int64_t{1} << 32) - 20, whence), 1) << whence;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK)) << whence;
        EXPECT_EQ(file.tell(), 4) << whence;
    }
}

// Sparse files just below, at and well past the 32-bit limits, each ending
// in a known tail; every file stream of the kit must find it.
TEST(Win32RealApi, SparseFilesAroundTheThirtyTwoBitLimits) {
    const std::string tail = "TAIL!";
    // The tails start at 2147483642, 2147483643 and 4294967296. In the middle file the tail's
    // start still fits a signed 32-bit position but its end does not; in the last one the start
    // needs more than 32 bits.
    const int64_t sizes[] = {(int64_t{1} << 31) - 1, int64_t{1} << 31, (int64_t{1} << 32) + 5};
    const int64_t int32_max = std::numeric_limits<int32_t>::max();
    for (const int64_t size : sizes) {
        SCOPED_TRACE(::testing::Message() << "size " << size);
        const int64_t tail_at = size - static_cast<int64_t>(tail.size());
        ScratchFile f("sparse_real.bin");
        {
            Win32File out;
            ASSERT_EQ(out.initialize(f.c_str(), "wb"), 0);
            ASSERT_EQ(out.open(), 0);
            // Seeking past the end does not lengthen the file; the 5-byte write that follows does,
            // so nothing has to be written for the gap.
            ASSERT_EQ(out.seek(tail_at, kSeekFromStart), 0);
            ASSERT_EQ(out.tell(), tail_at);
            ASSERT_EQ(out.write(tail.data(), 5), 5u);
            ASSERT_EQ(out.tell(), size);
            ASSERT_EQ(out.close(), 0);
        }
        char buf[8];
        {
            Win32File in;
            ASSERT_EQ(in.initialize(f.c_str(), "rb"), 0);
            ASSERT_EQ(in.open(), 0);
            ASSERT_EQ(in.seek(0, kSeekFromEnd), 0);
            EXPECT_EQ(in.tell(), size);
            // From the end, going back by the whole size must land exactly on 0; for the largest
            // file this offset does not fit 32 bits.
            ASSERT_EQ(in.seek(-size, kSeekFromCurrent), 0);
            EXPECT_EQ(in.tell(), 0);
            ASSERT_EQ(in.seek(tail_at, kSeekFromCurrent), 0);
            // Win32File gives a short count at the end of the file: 8 bytes are asked for and the
            // 5 that remain arrive. The streams below return false instead when a byte is missing.
            EXPECT_EQ(in.read(buf, 8), 5u);
            EXPECT_EQ(std::string(buf, 5), tail);
            EXPECT_TRUE(in.at_end());
            ASSERT_EQ(in.seek(-1, kSeekFromEnd), 0);
            EXPECT_EQ(in.tell(), size - 1);
        }
        {
            LargeFileStream in(FileSpecification(f.c_str()), "rb");
            ASSERT_TRUE(in.is_open());
            ASSERT_TRUE(in.seek64(0, kSeekFromEnd));
            int64_t position = -1;
            ASSERT_TRUE(in.tell64(position));
            EXPECT_EQ(position, size);
            int32_t position32 = -1;
            // Only the first file, of 2147483647 bytes, has an end that a 32-bit tell can report.
            EXPECT_EQ(in.tell(position32), size <= int32_max);
            // The small offset fits 32 bits even where the resulting position does not, so this
            // seek must work for the three sizes.
            ASSERT_TRUE(in.seek(-5, kSeekFromEnd));
            ASSERT_TRUE(in.tell64(position));
            EXPECT_EQ(position, tail_at);
            ASSERT_TRUE(in.seek64(tail_at, kSeekFromStart));
            ASSERT_TRUE(in.read(buf, 5));
            EXPECT_EQ(std::string(buf, 5), tail);
            EXPECT_FALSE(in.read(buf, 1));
        }
        {
            // 32-bit positions: the tail is found from the end, and a tell
            // past 2 GiB - 1 fails rather than wrapping.
            StdioStream in(FileSpecification(f.c_str()), "rb");
            ASSERT_TRUE(in.is_open());
            ASSERT_TRUE(in.seek(-5, kSeekFromEnd));
            int32_t position32 = -1;
            EXPECT_EQ(in.tell(position32), tail_at <= int32_max);
            if (tail_at <= int32_max) {
            EXPECT_EQ(position32, tail_at);
        }
            ASSERT_TRUE(in.read(buf, 5));
            EXPECT_EQ(std::string(buf, 5), tail);
            // Reading the tail moves the middle file from 2147483643 to 2147483648, so a tell that
            // worked before the read now fails.
            EXPECT_EQ(in.tell(position32), size <= int32_max);
            if (size <= int32_max) {
                EXPECT_EQ(position32, size);
            }
            EXPECT_FALSE(in.read(buf, 1));
            // The failed tell does not spoil the stream: it can still be rewound and asked again.
            ASSERT_TRUE(in.seek(0, kSeekFromStart));
            ASSERT_TRUE(in.tell(position32));
            EXPECT_EQ(position32, 0);
        }
        std::unique_ptr<Stream> chosen(VorselFileReader::open_file_stream(FileSpecification(f.c_str())));
        // The choice turns at exactly 2^31 bytes: a file of 2147483647 gets another stream type,
        // one byte more gets LargeFileStream.
        EXPECT_EQ(dynamic_cast<LargeFileStream*>(chosen.get()) != nullptr, size >= (int64_t{1} << 31));
        EXPECT_TRUE(chosen->is_open());
    }
}

}  // namespace
#endif
