/*
 * Answers version queries from a settable process-wide value that starts as kDefaultVersion. Tests
 * replace or restore it through the qm_platform_test functions, and later queries on every thread
 * see the change. One lock guards the value, so the three numbers a query reports belong together.
 */
#include <cstring>
#include <mutex>

#include "qm_win32.h"
#include "qm_win32_internal.h"

namespace {

struct Version {
    DWORD platform_id;
    DWORD major;
    DWORD minor;
};

constexpr Version kDefaultVersion{VER_PLATFORM_WIN32_NT, 5, 1};

std::mutex g_version_lock;
Version g_version = kDefaultVersion;

}  // namespace

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
    if (qm_platform_detail::injected_failure(qm_platform_test::Call::get_version)) return 0;
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The caller must set the size field before the call; any other size, even a larger one, is
    // refused and nothing is filled in.
    if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    Version v;
    {
        std::lock_guard<std::mutex> guard(g_version_lock);
        v = g_version;
    }
    info->dwMajorVersion = v.major;
    info->dwMinorVersion = v.minor;
    info->dwBuildNumber = 0;
    info->dwPlatformId = v.platform_id;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    return 1;
}

namespace qm_platform_test {

void set_os_version(DWORD platform_id, DWORD major, DWORD minor) {
    std::lock_guard<std::mutex> guard(g_version_lock);
    g_version = Version{platform_id, major, minor};
}

void reset_os_version() {
    std::lock_guard<std::mutex> guard(g_version_lock);
    g_version = kDefaultVersion;
}

}  // namespace qm_platform_test
