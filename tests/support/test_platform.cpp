// The POSIX stand-ins of the Win32 calls. The Windows build runs the same
// checks on the real calls (under Wine), so that the stand-ins answer as the
// system does; the checks that need the stand-ins' hooks run off Windows only.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "qm_windows.h"
#include "test_io_paths.h"

#ifndef _WIN32
// Each use of qm_platform_test below sits behind this macro, so a Windows build needs no
// declaration of that namespace.
#define QM_STAND_IN_HOOKS 1
#endif

namespace {

// Injected failures and the set system version outlive a single test body. Tests that change them
// rely on this fixture to put them back.
class PlatformTest : public ::testing::Test {
protected:
#ifdef QM_STAND_IN_HOOKS
    // Runs even after an ASSERT has left the test early, so a failure that was queued but never
    // used up cannot hit the next test's calls.
    void TearDown() override {
        qm_platform_test::clear_failures();
        qm_platform_test::reset_os_version();
    }
#endif
};

// The result may be INVALID_HANDLE_VALUE, not null, when the open fails. The caller owns the
// handle and has to close it.
HANDLE open_file(const ScratchFile& f, DWORD access, DWORD creation) {
    return CreateFileA(f.c_str(), access, FILE_SHARE_READ, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Position through the 64-bit form; -1 on failure.
int64_t position_of(HANDLE h) {
    // The high half is input as well as output: it must be zero here, or the move would not be a
    // move by nothing.
    LONG high = 0;
    // A successful call may leave an older error code in place, and a low half of 0xFFFFFFFF would
    // then pass for a failure.
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(h, 0, &high, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
    // The high half goes through uint32_t so that it is not sign-extended. High 5 and low 124 give
    // 5 * 2^32 + 124.
    return static_cast<int64_t>((uint64_t(uint32_t(high)) << 32) | low);
}

TEST_F(PlatformTest, WrittenBytesReadBackWithShortReadAtEnd) {
    ScratchFile f("roundtrip");
    HANDLE w = open_file(f, GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(w, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(w, "abcdefghij", 10, &n, nullptr));
    EXPECT_EQ(n, 10u);
    // Closed before the file is opened again: the reader shares for reading only, which on Windows
    // clashes with a handle that still has write access.
    ASSERT_TRUE(CloseHandle(w));

    HANDLE r = open_file(f, GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(r, INVALID_HANDLE_VALUE);
    char buf[16] = {};
    ASSERT_TRUE(ReadFile(r, buf, 4, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "abcd");
    // Past the end: success with what remains, then success with nothing.
    ASSERT_TRUE(ReadFile(r, buf, 16, &n, nullptr));
    // Sixteen bytes are asked for, but 4 of the 10 are already taken, so the count comes back as
    // 6. The count, not the return value, tells a short read.
    EXPECT_EQ(std::string(buf, n), "efghij");
    ASSERT_TRUE(ReadFile(r, buf, 16, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(CloseHandle(r));
}

TEST_F(PlatformTest, CreateAlwaysTruncatesAndOpenExistingDoesNot) {
    ScratchFile f("truncate");
    f.write("old content");
    // Write access is asked for as well, so that the creation value alone decides whether the
    // content survives.
    HANDLE h = open_file(f, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_EQ(f.read(), "old content");
    h = open_file(f, GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_EQ(f.read(), "");
}

// Every case must fail with its own code, leave no handle behind and create no file.
TEST_F(PlatformTest, OpenFailuresCarryTheirErrorCodes) {
    ScratchFile missing("missing");
    const char* dir = std::getenv("QM_TEST_TMP");
    // An unset or empty variable falls back to /tmp. The string has to outlive the loop, since the
    // case table keeps only a pointer into it.
    std::string folder = dir && *dir ? dir : "/tmp";
    struct Case {
        const char* what;
        const char* name;
        DWORD access;
        DWORD creation;
        DWORD error;
    } cases[] = {
        {"missing file", missing.c_str(), GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {"missing folder", "/nonexistent-folder/x/y", GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {"a folder", folder.c_str(), GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"no name", nullptr, GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"unknown creation", missing.c_str(), GENERIC_READ, 99, ERROR_INVALID_PARAMETER},
    };
#ifdef QM_STAND_IN_HOOKS
    // Counted before the loop and compared after it, because a failing open that had already taken
    // a handle would otherwise go unnoticed.
    const int handles = qm_platform_test::open_handle_count();
#endif
    for (const Case& c : cases) {
        // Cleared for each case, so that a code left by the previous one cannot satisfy the check.
        SetLastError(NO_ERROR);
        EXPECT_EQ(CreateFileA(c.name, c.access, 0, nullptr, c.creation, 0, nullptr), INVALID_HANDLE_VALUE) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
#ifdef QM_STAND_IN_HOOKS
    EXPECT_EQ(qm_platform_test::open_handle_count(), handles);
#endif
    // The name was also used with the unknown creation value, so this shows that the bad argument
    // was refused before anything was created.
    EXPECT_FALSE(missing.exists());
}

TEST_F(PlatformTest, AccessIsEnforcedPerHandle) {
    ScratchFile f("access");
    f.write("data");
    HANDLE r = open_file(f, GENERIC_READ, OPEN_EXISTING);
    // Starts at a non-zero value so that the check below can see the refused write set the count
    // to 0.
    DWORD n = 7;
    EXPECT_FALSE(WriteFile(r, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(n, 0u);
    CloseHandle(r);
    // OPEN_EXISTING keeps the content. CREATE_ALWAYS would empty the file and defeat the last
    // check of this test.
    HANDLE w = open_file(f, GENERIC_WRITE, OPEN_EXISTING);
    char c;
    EXPECT_FALSE(ReadFile(w, &c, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(w);
    EXPECT_EQ(f.read(), "data");
}

// Each call that takes a handle must recognise a closed handle, a null one and a pointer that no
// open ever returned, without treating it as a live object.
TEST_F(PlatformTest, StaleAndForgedHandlesAreInvalid) {
    ScratchFile f("stale");
    HANDLE h = open_file(f, GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_TRUE(CloseHandle(h));
    int local = 0;
#ifdef _WIN32
    // The system takes INVALID_HANDLE_VALUE for the current process: closing
    // it succeeds and a wait on it times out. The kit never passes it on.
    HANDLE bad[] = {h, nullptr, &local};
#else
    // The address of a local is readable memory but no handle, so a check for null or for the
    // failure value alone would let it through.
    HANDLE bad[] = {h, nullptr, INVALID_HANDLE_VALUE, &local};
#endif
    for (HANDLE b : bad) {
        DWORD n;
        char c = 0;
        SetLastError(NO_ERROR);
        EXPECT_FALSE(ReadFile(b, &c, 1, &n, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        // The error code is cleared before each of the next calls, since the one before has just
        // set the very value that is expected.
        SetLastError(NO_ERROR);
        EXPECT_FALSE(WriteFile(b, &c, 1, &n, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(NO_ERROR);
        EXPECT_EQ(SetFilePointer(b, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(NO_ERROR);
        EXPECT_FALSE(CloseHandle(b));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_FAILED);
    }
}

TEST_F(PlatformTest, PositionsBeyondFourGibibytesUseTheHighHalf) {
    ScratchFile f("large");
    HANDLE h = open_file(f, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Equals 21474836603, which is 123 bytes past 20 GiB, so both halves are non-zero and a lost
    // or swapped half shows.
    const int64_t far = (int64_t(5) << 32) + 123;  // sparse: nothing is written before it
    LONG high = LONG(far >> 32);
    // The low half is passed as a LONG but counts as unsigned bits once a high half is given. The
    // new high half comes back through the same variable.
    DWORD low = SetFilePointer(h, LONG(uint32_t(far)), &high, FILE_BEGIN);
    EXPECT_EQ(low, 123u);
    EXPECT_EQ(high, 5);
    DWORD n;
    ASSERT_TRUE(WriteFile(h, "Z", 1, &n, nullptr));
    EXPECT_EQ(position_of(h), far + 1);

    // From the end, backwards by more than 4 GiB.
    high = -2;
    // High -2 with low 0 is a distance of -2 * 2^32. From the end at 5 * 2^32 + 124 this lands on
    // 3 * 2^32 + 124, so high returns as 3 and low as 124.
    low = SetFilePointer(h, 0, &high, FILE_END);
    EXPECT_EQ(int64_t((uint64_t(uint32_t(high)) << 32) | low), far + 1 - (int64_t(2) << 32));
#ifdef QM_STAND_IN_HOOKS
    // Without a high half, positions must fit in 32 bits (so Windows says;
    // Wine answers the low half). The kit always passes a high half.
    SetLastError(NO_ERROR);
    // The end lies at 5 * 2^32 + 124, and a null high pointer leaves nowhere to return the 5.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
#endif
    CloseHandle(h);
}

TEST_F(PlatformTest, NegativeSeekFailsAndKeepsThePosition) {
    ScratchFile f("negative");
    f.write("0123456789");
    HANDLE h = open_file(f, GENERIC_READ, OPEN_EXISTING);
    // A start away from zero makes a seek that fails but still moves the position visible.
    ASSERT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
    struct Case {
        LONG low;
        bool with_high;
        LONG high;
        // The targets are 4 - 5 = -1, 10 - 11 = -1 and -1 * 2^32. The last needs the high half, as
        // a low half alone cannot be negative from the start of the file in that way.
        DWORD method;
    } cases[] = {{-5, false, 0, FILE_CURRENT}, {-11, false, 0, FILE_END}, {0, true, -1, FILE_BEGIN}};
    for (const Case& c : cases) {
        // A copy, because the call writes the new high half through the pointer and the table is
        // const.
        LONG high = c.high;
        SetLastError(NO_ERROR);
        EXPECT_EQ(SetFilePointer(h, c.low, c.with_high ? &high : nullptr, c.method), INVALID_SET_FILE_POINTER);
        EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
        // Has to follow the error check, since position_of clears the last error.
        EXPECT_EQ(position_of(h), 4);
    }
    // 7 is none of FILE_BEGIN, FILE_CURRENT and FILE_END, which is an argument error and not a
    // negative seek.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(h);
}

// 4 GiB - 1 is a real position whose low half equals the failure value; only
// a cleared error code tells the two apart. The stand-in leaves a stale code
// in place, so that the kit's own clearing is what the tests see; the system
// clears it.
TEST_F(PlatformTest, SuccessLeavesTheLastErrorUntouched) {
    ScratchFile f("ambiguous");
    HANDLE h = open_file(f, GENERIC_WRITE, CREATE_ALWAYS);
    // Plants a stale code, so that the checks after the seek can tell whether success changed it.
    SetLastError(ERROR_ACCESS_DENIED);
    LONG high = 0;
    // As a LONG the low half is -1, but with a high half of 0 the pair means 4294967295. The
    // returned low half is therefore the failure value although the seek worked.
    EXPECT_EQ(SetFilePointer(h, LONG(0xFFFFFFFFu), &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(high, 0);
#ifdef _WIN32
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
#else
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
#endif
    // position_of clears the stale code first, so it reports the real position here and not -1.
    EXPECT_EQ(position_of(h), int64_t(0xFFFFFFFFu));
    CloseHandle(h);
}

#ifdef QM_STAND_IN_HOOKS
TEST_F(PlatformTest, CreateFileArgumentsCanBeReadBack) {
    ScratchFile f("record");
    HANDLE h = CreateFileA(f.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    CloseHandle(h);
    // Read after the close: the record describes the latest open and does not depend on the
    // handle.
    qm_platform_test::CreateFileRecord r = qm_platform_test::last_create_file();
    EXPECT_EQ(r.access, GENERIC_WRITE);
    // FILE_SHARE_READ is 1 and FILE_SHARE_WRITE is 2, so both together give 3.
    EXPECT_EQ(r.share_mode, 3u);
    EXPECT_EQ(r.creation, CREATE_ALWAYS);
    EXPECT_EQ(r.attributes, FILE_ATTRIBUTE_NORMAL);
}

TEST_F(PlatformTest, InjectedFailuresHitOnlyTheNamedCalls) {
    ScratchFile f("inject");
    f.write("abc");
    // The count of 2 applies to reads alone. The open that follows must succeed and must not use
    // one up.
    qm_platform_test::fail_next(qm_platform_test::Call::read_file, ERROR_READ_FAULT, 2);
    HANDLE h = open_file(f, GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buf[3];
    DWORD n;
    EXPECT_FALSE(ReadFile(h, buf, 3, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_READ_FAULT);
    EXPECT_FALSE(ReadFile(h, buf, 3, &n, nullptr));
    // Both failures are spent, so this read reaches the file. It still gets all 3 bytes, which
    // shows that the failed reads did not move the position.
    EXPECT_TRUE(ReadFile(h, buf, 3, &n, nullptr));
    EXPECT_EQ(n, 3u);

    // A failing close still releases the handle.
    const int handles = qm_platform_test::open_handle_count();
    // Without a count one call fails.
    qm_platform_test::fail_next(qm_platform_test::Call::close_handle, ERROR_GEN_FAILURE);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    EXPECT_EQ(qm_platform_test::open_handle_count(), handles - 1);
    // The second close finds a stale handle. Code that retries a failed close would therefore get
    // ERROR_INVALID_HANDLE.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}
#endif

TEST_F(PlatformTest, VersionRecordFollowsTheSetSystem) {
    OSVERSIONINFOA info;
    std::memset(&info, 0, sizeof info);
    // The caller states the size of the record before the call, which is checked against it: the
    // last case below is refused for being one byte short.
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);

#ifdef QM_STAND_IN_HOOKS
    qm_platform_test::set_os_version(VER_PLATFORM_WIN32_WINDOWS, 4, 10);
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
    EXPECT_EQ(info.dwMajorVersion, 4u);
    EXPECT_EQ(info.dwMinorVersion, 10u);
#endif

    info.dwOSVersionInfoSize = sizeof info - 1;
    EXPECT_FALSE(GetVersionExA(&info));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(PlatformTest, MutexOwnershipIsRecursiveAndPerThread) {
    HANDLE m = CreateMutexA(nullptr, 0, nullptr);
    ASSERT_NE(m, nullptr);
    // Taken twice by the same thread, which must not block on itself. Each wait that succeeds
    // needs its own release.
    EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);

    DWORD other_wait = 0;
    BOOL other_release = 1;
    DWORD other_error = 0;
    // The results are captured by reference, and the join makes them complete before this thread
    // reads them.
    std::thread([&] {
        other_release = ReleaseMutex(m);
        // The last error belongs to the calling thread, so it has to be read inside the lambda and
        // carried out.
        other_error = GetLastError();
        other_wait = WaitForSingleObject(m, 20);
    }).join();
    EXPECT_FALSE(other_release);
    EXPECT_EQ(other_error, ERROR_NOT_OWNER);
    EXPECT_EQ(other_wait, WAIT_TIMEOUT);

    // Held twice: one release is not enough to free it.
    EXPECT_TRUE(ReleaseMutex(m));
    std::thread([&] { other_wait = WaitForSingleObject(m, 20); }).join();
    EXPECT_EQ(other_wait, WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(m));
    // Two waits were matched by two releases, so the mutex is now free and this third release has
    // no owner to act for.
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);

    // A thread that ends holding the mutex hands it over as abandoned.
    std::thread([&] { other_wait = WaitForSingleObject(m, INFINITE); }).join();
    EXPECT_EQ(other_wait, WAIT_OBJECT_0);
    // WAIT_ABANDONED still grants ownership, so the release after it is due. The next wait gives
    // WAIT_OBJECT_0, as the abandoned state is reported once.
    EXPECT_EQ(WaitForSingleObject(m, 1000), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(CloseHandle(m));
}

TEST_F(PlatformTest, InitiallyOwnedMutexBlocksOthers) {
    // The second argument makes the creating thread the owner at once. The release below succeeds
    // without any wait before it.
    HANDLE m = CreateMutexA(nullptr, 1, nullptr);
    DWORD other_wait = 0;
    std::thread([&] { other_wait = WaitForSingleObject(m, 10); }).join();
    EXPECT_EQ(other_wait, WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
#ifdef QM_STAND_IN_HOOKS
    // The stand-in has no named mutexes (the kit names none).
    EXPECT_EQ(CreateMutexA(nullptr, 0, "named"), nullptr);
#endif
}

#ifdef QM_STAND_IN_HOOKS
TEST_F(PlatformTest, MutexCallsFailOnRequest) {
    using qm_platform_test::Call;
    qm_platform_test::fail_next(Call::create_mutex, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(CreateMutexA(nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    HANDLE m = CreateMutexA(nullptr, 0, nullptr);
    qm_platform_test::fail_next(Call::wait_for_single_object, ERROR_INVALID_HANDLE);
    // The injected failure returns at once and takes no ownership, so the wait after it is the
    // first to hold the mutex.
    EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_FAILED);
    EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
    qm_platform_test::fail_next(Call::release_mutex, ERROR_NOT_OWNER);
    // A failed release leaves the mutex held, which is why the same call succeeds when repeated.
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(CloseHandle(m));
}
#endif

TEST_F(PlatformTest, CriticalSectionIsReentrantAndExcludesOtherThreads) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);
#ifdef QM_STAND_IN_HOOKS
    EXPECT_EQ(qm_platform_test::critical_section_depth(&cs), 2);
#endif

    // Atomic, because this thread reads it while the other one may be writing it.
    std::atomic<bool> entered{false};
    std::thread other([&] {
        EnterCriticalSection(&cs);
        entered = true;
        LeaveCriticalSection(&cs);
    });
    // Gives back one of two entries. The pause then lets the other thread reach its own enter
    // while the section is still held.
    LeaveCriticalSection(&cs);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load());
    LeaveCriticalSection(&cs);
    // The other thread must have left the section before its depth is read and before it is
    // deleted.
    other.join();
    EXPECT_TRUE(entered.load());
#ifdef QM_STAND_IN_HOOKS
    EXPECT_EQ(qm_platform_test::critical_section_depth(&cs), 0);
#endif
    DeleteCriticalSection(&cs);
}

TEST_F(PlatformTest, InterlockedCountsAreAtomic) {
    LONG count = 0;
    std::thread threads[4];
    for (std::thread& t : threads)
        t = std::thread([&] {
            // Each round adds 2 and takes 1 away, so four threads of 10000 rounds leave 4 * 10000
            // = 40000. A lost update would change the sum.
            for (int i = 0; i < 10000; ++i) {
                InterlockedIncrement(&count);
                InterlockedIncrement(&count);
                InterlockedDecrement(&count);
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(count, 40000);
    count = 1;
    // The return value is the new count, not the old one, which lets a caller act on reaching 0.
    EXPECT_EQ(InterlockedDecrement(&count), 0);
    EXPECT_EQ(InterlockedDecrement(&count), -1);
}

}  // namespace
