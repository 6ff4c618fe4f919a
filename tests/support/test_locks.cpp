/*
 * Tests the mutex, the critical section with its guard, the atomic counters and the progress
 * callbacks. Exclusion is shown with real threads: an unprotected counter comes out right only if
 * the lock works, and a flag set by another thread shows when the section became free. Failure
 * paths use injected errors, with handle counts to show that nothing leaks or is closed twice. The
 * callback test at the end goes through plain functions that record their calls in globals.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "qm_exception.h"
#include "qm_locks.h"
#include "qm_processCallbacks.h"
#include "qm_windows.h"

// Handle counts and injected failures are hooks of the Linux stand-ins; the
// real API has neither, so those checks run off Windows only.
#ifndef _WIN32
#define QM_STAND_IN_HOOKS 1
#endif

using namespace Quillmark;

namespace {

class LocksTest : public ::testing::Test {
protected:
#ifdef QM_STAND_IN_HOOKS
    // A failure that was injected but not used up would otherwise hit a call in the next test.
    void TearDown() override { qm_platform_test::clear_failures(); }
#endif
};

TEST_F(LocksTest, MutexLocksRecursivelyAndClosesOnce) {
#ifdef QM_STAND_IN_HOOKS
    const int handles = qm_platform_test::open_handle_count();
#endif
    Mutex m;
#ifdef QM_STAND_IN_HOOKS
    EXPECT_EQ(qm_platform_test::open_handle_count(), handles + 1);
#endif
    // The owning thread may lock again without blocking, but each lock needs its own unlock.
    EXPECT_EQ(m.lock(), WAIT_OBJECT_0);
    EXPECT_EQ(m.lock(), WAIT_OBJECT_0);
    EXPECT_NE(m.unlock(), 0);
    EXPECT_NE(m.unlock(), 0);
    EXPECT_NE(m.close(), 0);
#ifdef QM_STAND_IN_HOOKS
    EXPECT_EQ(qm_platform_test::open_handle_count(), handles);
#endif
    EXPECT_EQ(m.close(), 0);
}

TEST_F(LocksTest, MutexExcludesOtherThreads) {
    Mutex m;
    int counter = 0;
    std::thread threads[4];
    for (std::thread& t : threads)
        t = std::thread([&] {
            for (int i = 0; i < 2000; ++i) {
                m.lock();
                // A plain int on purpose: without the lock, threads could overwrite each other's
                // increments and the sum would fall below 4 * 2000.
                counter = counter + 1;
                m.unlock();
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(counter, 8000);
}

TEST_F(LocksTest, MutexOfAThreadThatEndedIsAcquired) {
    Mutex m;
    // The thread ends while owning the mutex. The next wait answers WAIT_ABANDONED but still
    // grants ownership, so the unlock after it succeeds.
    std::thread([&] { m.lock(); }).join();
    EXPECT_EQ(m.lock(), WAIT_ABANDONED);
    EXPECT_NE(m.unlock(), 0);
}

#ifdef QM_STAND_IN_HOOKS
TEST_F(LocksTest, MutexFailuresRaiseTheirPlainTexts) {
    using qm_platform_test::Call;
    const int handles = qm_platform_test::open_handle_count();
    qm_platform_test::fail_next(Call::create_mutex, ERROR_NOT_ENOUGH_MEMORY);
    try {
        Mutex m;
        FAIL() << "created";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.message(), "Could not create mutex");
    }
    EXPECT_EQ(qm_platform_test::open_handle_count(), handles);

    Mutex m;
    struct Case {
        Call call;
        const char* text;
    } cases[] = {
        {Call::wait_for_single_object, "Could not lock mutex"},
        {Call::release_mutex, "Could not unlock mutex"},
    };
    // Gives the release case something to release. Neither failing call changes the lock count, so
    // one unlock after the loop balances this lock.
    m.lock();
    for (const Case& c : cases) {
        qm_platform_test::fail_next(c.call, ERROR_INVALID_HANDLE);
        try {
            if (c.call == Call::release_mutex) m.unlock();
            else m.lock();
            ADD_FAILURE() << c.text << ": no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.message(), c.text);
        }
    }
    // The handle survived both failures.
    EXPECT_NE(m.unlock(), 0);
    EXPECT_EQ(m.lock(), WAIT_OBJECT_0);
    EXPECT_NE(m.unlock(), 0);

    // Even a failed close gives up the handle, so the next close answers 0 and does not raise
    // again.
    qm_platform_test::fail_next(Call::close_handle, ERROR_INVALID_HANDLE);
    try {
        m.close();
        ADD_FAILURE() << "closed";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.message(), "Could not close mutex");
    }
    // Nothing is left to close twice.
    EXPECT_EQ(m.close(), 0);
    EXPECT_EQ(qm_platform_test::open_handle_count(), handles);
    try {
        m.lock();
        ADD_FAILURE() << "locked a closed mutex";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.message(), "Could not lock mutex");
    }
}

TEST_F(LocksTest, DestructorReleasesTheHandle) {
    const int handles = qm_platform_test::open_handle_count();
    { Mutex m; }
    EXPECT_EQ(qm_platform_test::open_handle_count(), handles);
}
#endif

TEST_F(LocksTest, CriticalSectionIsReentrantAndExcludesOtherThreads) {
    CriticalSection cs;
    // Atomic because this thread reads it while the other may be writing.
    std::atomic<bool> entered{false};
    std::thread other;
    cs.enter();
    {
        CriticalSectionGuard again(cs);
        other = std::thread([&] {
            CriticalSectionGuard g(cs);
            entered = true;
        });
        // Two entries minus this leave one, held by the guard until its scope ends.
        cs.leave();
        // Gives the other thread time to get in wrongly. A slow start cannot make the check fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(entered.load());  // still held once, by the guard
    }
    // Joining inside the block would deadlock, because the other thread waits for the guard to
    // leave.
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST_F(LocksTest, GuardLeavesWhenAnExceptionPassesThrough) {
    CriticalSection cs;
    bool entered_elsewhere = false;
    try {
        CriticalSectionGuard g(cs);
        throw Exception("boom");
    } catch (const Exception&) {
    }
    // Only another thread can prove that the guard left, since this one could re-enter a section
    // it still held.
    std::thread([&] {
        cs.enter();
        entered_elsewhere = true;
        cs.leave();
    }).join();
    EXPECT_TRUE(entered_elsewhere);
}

TEST_F(LocksTest, AtomicCountsAnswerTheNewValue) {
    int32_t count = 1;
    EXPECT_EQ(atomic_increment(&count), 2);
    EXPECT_EQ(atomic_increment(&count), 3);
    EXPECT_EQ(atomic_decrement(&count), 2);
    EXPECT_EQ(count, 2);
    volatile int32_t shared = 0;
    std::thread threads[4];
    for (std::thread& t : threads)
        t = std::thread([&] {
            for (int i = 0; i < 10000; ++i) atomic_increment(&shared);
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(shared, 40000);
    // Reaching 0 is answered by the call itself, so a caller need not read the count again.
    int32_t last = 1;
    EXPECT_EQ(atomic_decrement(&last), 0);
}

// The callbacks are plain functions without a context argument, so what they record has to be
// global.
int32_t g_progress_calls = 0;
float g_last_fraction = -1;
int32_t record_progress(float fraction) {
    ++g_progress_calls;
    g_last_fraction = fraction;
    return 42;
}
// Any nonzero answer counts as interrupted, not just 1.
int32_t answer_five() { return 5; }
int32_t answer_zero() { return 0; }

TEST(ProcessCallbacks, DefaultsForwardToTheFunctionsThatAreSet) {
    QM_DefaultCallbacks callbacks;
    // Calls go through the base reference, so the overrides are what is tested.
    QM_ProcessCallbacks& base = callbacks;
    for (float f : {0.0f, 0.5f, 1.0f}) EXPECT_EQ(base.report_progress(f), 0);
    EXPECT_FALSE(base.is_interrupted());

    callbacks.set_functions(answer_five, record_progress);
    EXPECT_TRUE(base.is_interrupted());
    EXPECT_EQ(base.report_progress(0.25f), 42);
    EXPECT_EQ(g_progress_calls, 1);
    EXPECT_EQ(g_last_fraction, 0.25f);

    // A null function brings back the default answer of 0, and the unchanged call count shows that
    // the old one is no longer called.
    callbacks.set_functions(answer_zero, nullptr);
    EXPECT_FALSE(base.is_interrupted());
    EXPECT_EQ(base.report_progress(0.75f), 0);
    EXPECT_EQ(g_progress_calls, 1);
}

}  // namespace
