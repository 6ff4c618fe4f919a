// Loads the built module and its kernel library as a host does, and lays
// out host records at their byte offsets over a garbage pattern, so that a
// test sees every byte an export writes.
#ifndef TEST_FILTER_HARNESS_H
#define TEST_FILTER_HARNESS_H

#include <gtest/gtest.h>

#ifdef _WIN32
#include <process.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace filtertest {

using Export = int32_t (*)(void*);
#ifdef _WIN32
// The loader's entry is stdcall on Windows.
using EntryPoint = int32_t(WINAPI*)(void*, uint32_t, void*);
#else
using EntryPoint = int32_t (*)(void*, uint32_t, void*);
#endif
using Count = int32_t (*)();
using Reset = void (*)();
using Allocate = void* (*)(uint32_t);
using Free = void (*)(void*);

struct Module {
    void* handle = nullptr;
    EntryPoint dll_main = nullptr;
    Export info = nullptr, load = nullptr, save = nullptr, enum_dimensions = nullptr, get_dimension = nullptr;
    Count live_blocks = nullptr, bad_frees = nullptr, allocations = nullptr;
    Reset reset_counts = nullptr;
    Allocate allocate = nullptr;  // the kernel library's 282 and 283
    Free free = nullptr;
};

#ifdef _WIN32

// GetProcAddress's FARPROC to the type the caller wants.
template <typename F>
F procedure(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Loaded once and kept, as a host keeps its filters. The host's search
// path gets the module's folder, where PLCORE.dll lies beside it.
inline const Module& module() {
    static const Module m = [] {
        Module r;
        SetDllDirectoryA(QM_MODULE_DIR);
        HMODULE handle = LoadLibraryA(QM_MODULE_PATH);
        if (!handle) {
            ADD_FAILURE() << "cannot load the module: error " << GetLastError();
            std::abort();
        }
        r.handle = handle;
        // By ordinal, as a host calls them.
        r.dll_main = procedure<EntryPoint>(handle, MAKEINTRESOURCEA(1));
        r.info = procedure<Export>(handle, MAKEINTRESOURCEA(100));
        r.load = procedure<Export>(handle, MAKEINTRESOURCEA(101));
        r.save = procedure<Export>(handle, MAKEINTRESOURCEA(102));
        r.enum_dimensions = procedure<Export>(handle, MAKEINTRESOURCEA(103));
        r.get_dimension = procedure<Export>(handle, MAKEINTRESOURCEA(104));
        HMODULE plcore = GetModuleHandleA(QM_PLCORE_PATH);
        if (!plcore) {
            ADD_FAILURE() << "the module did not load PLCORE.dll";
            std::abort();
        }
        r.live_blocks = procedure<Count>(plcore, "PLCORE_live_blocks");
        r.bad_frees = procedure<Count>(plcore, "PLCORE_bad_frees");
        r.allocations = procedure<Count>(plcore, "PLCORE_allocations");
        r.reset_counts = procedure<Reset>(plcore, "PLCORE_reset_counts");
        r.allocate = procedure<Allocate>(plcore, MAKEINTRESOURCEA(282));
        r.free = procedure<Free>(plcore, MAKEINTRESOURCEA(283));
        return r;
    }();
    return m;
}

inline int process_id() { return _getpid(); }

// The C runtime's environment, which PLCORE.dll shares through msvcrt.
inline void set_environment(const char* name, const char* value) { ASSERT_EQ(_putenv_s(name, value), 0); }
inline void clear_environment(const char* name) { _putenv_s(name, ""); }

#else

// Loaded once and kept, as a host keeps its filters.
inline const Module& module() {
    static const Module m = [] {
        Module r;
        r.handle = dlopen(QM_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!r.handle) {
            ADD_FAILURE() << "cannot load the module: " << dlerror();
            std::abort();
        }
        r.dll_main = reinterpret_cast<EntryPoint>(dlsym(r.handle, "DllMain"));
        r.info = reinterpret_cast<Export>(dlsym(r.handle, "fltInfo"));
        r.load = reinterpret_cast<Export>(dlsym(r.handle, "fltLoad"));
        r.save = reinterpret_cast<Export>(dlsym(r.handle, "fltSave"));
        r.enum_dimensions = reinterpret_cast<Export>(dlsym(r.handle, "fltEnumDimensions"));
        r.get_dimension = reinterpret_cast<Export>(dlsym(r.handle, "fltGetDimension"));
        // The kernel library the module was linked against, already loaded
        // as its dependency.
        void* plcore = dlopen(QM_PLCORE_PATH, RTLD_NOW | RTLD_NOLOAD);
        if (!plcore) {
            ADD_FAILURE() << "the module did not load libPLCORE.so: " << dlerror();
            std::abort();
        }
        r.live_blocks = reinterpret_cast<Count>(dlsym(plcore, "PLCORE_live_blocks"));
        r.bad_frees = reinterpret_cast<Count>(dlsym(plcore, "PLCORE_bad_frees"));
        r.allocations = reinterpret_cast<Count>(dlsym(plcore, "PLCORE_allocations"));
        r.reset_counts = reinterpret_cast<Reset>(dlsym(plcore, "PLCORE_reset_counts"));
        r.allocate = reinterpret_cast<Allocate>(dlsym(plcore, "PLCORE_ordinal_282"));
        r.free = reinterpret_cast<Free>(dlsym(plcore, "PLCORE_ordinal_283"));
        return r;
    }();
    return m;
}

inline int process_id() { return ::getpid(); }

inline void set_environment(const char* name, const char* value) { ASSERT_EQ(setenv(name, value, 1), 0); }
inline void clear_environment(const char* name) { unsetenv(name); }

#endif

const uint8_t kGarbage = 0xA5;

// A host record: bytes filled with garbage; fields set at their offsets.
// `untouched_except` lists every byte that an export may have written.
class Record {
public:
    explicit Record(size_t size) : bytes_(size, kGarbage) {}

    void* data() { return bytes_.data(); }
    void set(uint32_t offset, int32_t v) { std::memcpy(&bytes_.at(offset + 3) - 3, &v, 4); }
    void set(uint32_t offset, const void* p) {
        set(offset, static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p))));
    }
    int32_t get(uint32_t offset) const {
        int32_t v;
        std::memcpy(&v, &bytes_.at(offset + 3) - 3, 4);
        return v;
    }
    // Garbage everywhere but the given 32-bit fields.
    ::testing::AssertionResult untouched_except(std::set<uint32_t> fields) const {
        for (size_t i = 0; i < bytes_.size(); ++i) {
            bool in_field = false;
            for (uint32_t f : fields) in_field = in_field || (i >= f && i < f + 4);
            if (!in_field && bytes_[i] != kGarbage)
                return ::testing::AssertionFailure() << "byte 0x" << std::hex << i << " was written";
        }
        return ::testing::AssertionSuccess();
    }
    // The same record with its fields restored to garbage was never written.
    ::testing::AssertionResult untouched() const { return untouched_except({}); }

private:
    std::vector<uint8_t> bytes_;
};

inline std::string scratch_path(const std::string& stem) {
    const char* dir = std::getenv("QM_TEST_TMP");
    return std::string(dir && *dir ? dir : "/tmp") + "/qmfilter_" + std::to_string(process_id()) + "_" + stem;
}

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!bytes.empty()) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
}

// Counts kernel-library use from here on and checks that every block was
// released, none twice or from elsewhere.
class BlockCheck {
public:
    BlockCheck() { module().reset_counts(); }
    ~BlockCheck() {
        EXPECT_EQ(module().live_blocks(), 0) << "blocks left allocated";
        EXPECT_EQ(module().bad_frees(), 0) << "foreign or double frees";
    }
    int32_t allocations() const { return module().allocations(); }
};

}  // namespace filtertest

#endif
