/*
 * Loads a filter module at run time and drives its exports through byte records whose fields sit
 * at the offsets given in qm_hostRecords.h. load must answer true first, since it sets the
 * function pointers that info, dimensions and load_image call unchecked. Each of those three
 * builds a zeroed request, stores values and addresses in it with put, and hands back the export's
 * code. Pixels come back during load_image, when the module calls row_callback, which passes each
 * row to the caller's sink. Windows and POSIX builds differ only in load and plcore_live_blocks.
 */
#include "qm_hostModule.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstring>
#include <memory>

#include "qm_hostRecords.h"

namespace qmhost {

namespace {

namespace records = Quillmark::host;

// Large enough for the furthest field of each record.
const size_t kRequestBytes = records::kInfoHostValueB + 4;
const size_t kFilterInfoBytes = records::kFilterInfoHostValueB + 4;
const size_t kBitmapBytes = records::kBitmapLoadError + 4;

// memcpy lets a field sit at any offset without alignment or aliasing trouble. The offset is not
// checked: offset + 4 must stay within the record.
void put(std::vector<uint8_t>& record, size_t offset, int32_t v) { std::memcpy(&record[offset], &v, 4); }
// An address takes a 4-byte field, so just its low 32 bits are kept; it can be turned back into a
// pointer only when it lies below 4 GiB.
void put(std::vector<uint8_t>& record, size_t offset, const void* p) {
    const uint32_t v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
    std::memcpy(&record[offset], &v, 4);
}
int32_t get(const std::vector<uint8_t>& record, size_t offset) {
    int32_t v;
    std::memcpy(&v, &record[offset], 4);
    return v;
}

// Borrows the sink of the running load_image call and lives on that call's stack, so it is valid
// only until load_ returns.
struct LoadContext {
    const RowSink* sink;
};

// The parameter order is the module's calling contract, while the sink takes index, flags and row.
int32_t row_callback(int32_t context, int32_t /*bitmap*/, int32_t row, int32_t flags, int32_t index,
                     int32_t /*one*/, int32_t /*host_value*/) {
    // Going through uint32_t prevents sign extension: address 0x90000000 arrives as a negative
    // int32_t, and widening that directly to 64 bits would set the upper half to ones.
    const LoadContext* c = reinterpret_cast<const LoadContext*>(static_cast<uintptr_t>(static_cast<uint32_t>(context)));
    return (*c->sink)(index, flags, reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(static_cast<uint32_t>(row))));
}

}  // namespace

// The module stays loaded until the process ends, as a host keeps its
// filters: what its statics hold stays reachable.
FilterModule::~FilterModule() = default;

#ifdef _WIN32

namespace {

std::string last_error_text() {
    // Read before anything else here, because a later system call, FormatMessageA included, may
    // replace the thread's error code.
    const DWORD code = GetLastError();
    // Zero-filled so that a failed FormatMessageA leaves an empty text and the result is just the
    // number, such as "error 126".
    char text[256] = {0};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text,
                   nullptr);
    std::string s(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return "error " + std::to_string(code) + (s.empty() ? "" : ": " + s);
}

}  // namespace

// The host calls its filters by ordinal; the names must lead to the same
// code, or the module is not the one the ordinals describe.
bool FilterModule::load(const std::string& path, std::string& error) {
    // The module's own dependencies (PLCORE.dll) are searched for in its
    // folder, as a host puts its filters beside their kernel library.
    const size_t slash = path.find_last_of("\\/");
    // The separator is kept, so "C:\x.dll" gives the root "C:\" and not the drive-relative "C:". A
    // path without a folder leaves the search order as it is.
    if (slash != std::string::npos) SetDllDirectoryA(path.substr(0, slash + 1).c_str());
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        error = path + ": " + last_error_text();
        return false;
    }
    handle_ = module;
    struct Entry {
        WORD ordinal;
        const char* name;
        FARPROC address;
    } entries[] = {{1, "DllMain", nullptr},           {100, "fltInfo", nullptr},
                   {101, "fltLoad", nullptr},         {102, "fltSave", nullptr},
                   {103, "fltEnumDimensions", nullptr}, {104, "fltGetDimension", nullptr}};
    for (Entry& e : entries) {
        // MAKEINTRESOURCEA carries the ordinal in the name argument, which makes GetProcAddress
        // look up by number.
        e.address = GetProcAddress(module, MAKEINTRESOURCEA(e.ordinal));
        if (!e.address) {
            error = path + ": not a filter module (no export at ordinal " + std::to_string(e.ordinal) + ")";
            return false;
        }
        if (GetProcAddress(module, e.name) != e.address) {
            error = path + ": ordinal " + std::to_string(e.ordinal) + " is not " + e.name;
            return false;
        }
    }
    // DllMain already ran at load; the host reaches the filter functions
    // through the ordinals it found.
    info_ = reinterpret_cast<Export>(reinterpret_cast<void*>(entries[1].address));
    // The indexes are positions in entries, not ordinals: 1, 2 and 4 are ordinals 100, 101 and
    // 103. Reordering the table would bind the wrong functions.
    load_ = reinterpret_cast<Export>(reinterpret_cast<void*>(entries[2].address));
    enum_dimensions_ = reinterpret_cast<Export>(reinterpret_cast<void*>(entries[4].address));
    return true;
}

int32_t FilterModule::plcore_live_blocks() const {
    using Query = int32_t (*)();
    // The kernel library the module was bound to at its load.
    HMODULE plcore = handle_ ? GetModuleHandleA("PLCORE.dll") : nullptr;
    const auto query =
        plcore ? reinterpret_cast<Query>(reinterpret_cast<void*>(GetProcAddress(plcore, "PLCORE_live_blocks")))
               : nullptr;
    return query ? query() : -1;
}

#else

bool FilterModule::load(const std::string& path, std::string& error) {
    // RTLD_NOW resolves every function reference here, so a missing dependency fails the load with
    // a message instead of ending a later call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        error = dlerror();
        return false;
    }
    using EntryPoint = int32_t (*)(void*, uint32_t, void*);
    const auto entry = reinterpret_cast<EntryPoint>(dlsym(handle_, "DllMain"));
    info_ = reinterpret_cast<Export>(dlsym(handle_, "fltInfo"));
    load_ = reinterpret_cast<Export>(dlsym(handle_, "fltLoad"));
    enum_dimensions_ = reinterpret_cast<Export>(dlsym(handle_, "fltEnumDimensions"));
    if (!entry || !info_ || !load_ || !enum_dimensions_) {
        error = path + ": not a filter module (exports missing)";
        return false;
    }
    const uint32_t kProcessAttach = 1;
    // dlopen does not call DllMain as the Windows loader does, so it is called by hand, once the
    // exports are known to exist and before any of them is used.
    if (entry(handle_, kProcessAttach, nullptr) != 1) {
        error = path + ": the module's entry refused to start";
        return false;
    }
    return true;
}

int32_t FilterModule::plcore_live_blocks() const {
    using Query = int32_t (*)();
    // The module's own dependencies are searched: that is where its
    // kernel library was found.
    const auto query = handle_ ? reinterpret_cast<Query>(dlsym(handle_, "PLCORE_live_blocks")) : nullptr;
    return query ? query() : -1;
}

#endif

// out is written only on success; with any other code it keeps its earlier values.
int32_t FilterModule::info(const std::string& file, int32_t requested_width, int32_t requested_height,
                           FilterInfo& out) {
    std::vector<uint8_t> request(kRequestBytes, 0), record(kFilterInfoBytes, 0);
    put(request, records::kRequestFileName, file.c_str());
    put(request, records::kInfoRecord, record.data());
    put(request, records::kInfoRequestedWidth, requested_width);
    put(request, records::kInfoRequestedHeight, requested_height);
    const int32_t code = info_(request.data());
    if (code == records::kSuccess) {
        out.width = get(record, records::kFilterInfoWidth);
        out.height = get(record, records::kFilterInfoHeight);
        out.bits_per_pixel = get(record, records::kFilterInfoBitsPerPixel);
        out.image_size = get(record, records::kFilterInfoImageSize);
    }
    return code;
}

// Asks twice with one request: a null pair pointer first obtains the count, then the same call
// fills the array. A count of 3 gives room for 3 pairs, 24 bytes. If the first call fails, out is
// unchanged; if the second fails, out is already resized.
int32_t FilterModule::dimensions(const std::string& file, std::vector<DimensionPair>& out) {
    std::vector<uint8_t> request(kRequestBytes, 0);
    int32_t count = 0;
    put(request, records::kRequestFileName, file.c_str());
    put(request, records::kEnumPairs, static_cast<const void*>(nullptr));
    put(request, records::kEnumCount, &count);
    int32_t code = enum_dimensions_(request.data());
    if (code != records::kSuccess) return code;
    // A negative count becomes an empty list instead of a huge size_t.
    out.assign(static_cast<size_t>(count > 0 ? count : 0), DimensionPair{0, 0});
    put(request, records::kEnumPairs, out.data());
    return enum_dimensions_(request.data());
}

int32_t FilterModule::load_image(const std::string& file, int32_t width, int32_t height, const RowSink& sink) {
    std::vector<uint8_t> request(kRequestBytes, 0), bitmap(kBitmapBytes, 0);
    // The request holds bare addresses of file, bitmap and context, so all three must outlive the
    // load_ call, during which the rows are delivered.
    LoadContext context{&sink};
    put(request, records::kRequestFileName, file.c_str());
    put(request, records::kLoadBitmap, bitmap.data());
    put(request, records::kLoadCallback, reinterpret_cast<const void*>(&row_callback));
    put(request, records::kLoadCallbackFirstArgument, &context);
    put(bitmap, records::kBitmapWidth, width);
    put(bitmap, records::kBitmapHeight, height);
    put(bitmap, records::kBitmapBitsPerPixel, records::kBitsPerPixel);
    return load_(request.data());
}

// An unlisted code is taken to be the sink's own, so a sink that stops with one of the listed
// values would be described with that value's text.
std::string describe_code(const char* export_name, int32_t code) {
    std::string meaning;
    switch (code) {
    case records::kSuccess: meaning = "success"; break;
    case records::kAllocationFailed: meaning = "a kernel-library (PLCORE) allocation failed, or the level is too large to hold"; break;
    case records::kCannotOpen: meaning = "no file name, or the file cannot be opened"; break;
    case records::kKitError: meaning = "the kit could not read the file (not a Vorsel image, an unsupported version, damaged or unsupported data)"; break;
    case records::kSaveUnsupported: meaning = "saving is not supported"; break;
    case records::kBadBitDepth: meaning = "the bitmap asks for a bit depth other than 24"; break;
    default: meaning = "stopped by the row callback"; break;
    }
    return std::string(export_name) + " answered " + std::to_string(code) + ": " + meaning;
}

}  // namespace qmhost
