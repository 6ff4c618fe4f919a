// The host's records as the module sees them: 32-bit fields at fixed byte
// offsets, pointers as 32-bit addresses. Only the listed fields are touched.
#ifndef QM_HOSTRECORDS_H
#define QM_HOSTRECORDS_H

#include <cstdint>
#include <cstring>

static_assert(sizeof(void*) == 4, "the host records hold 32-bit addresses");

namespace Quillmark {
namespace host {

// FilterRequest, by export.
constexpr uint32_t kRequestFileName = 0x00;       // fltInfo, fltLoad, fltEnumDimensions
constexpr uint32_t kInfoRecord = 0x08;            // fltInfo: FilterInfo to fill
constexpr uint32_t kInfoRequestedWidth = 0x18;
constexpr uint32_t kInfoRequestedHeight = 0x1C;
constexpr uint32_t kInfoHostValueA = 0x1FC;       // copied to FilterInfo 0x50
constexpr uint32_t kInfoHostValueB = 0x200;       // copied to FilterInfo 0x54
constexpr uint32_t kLoadBitmap = 0x04;            // fltLoad
constexpr uint32_t kLoadCallback = 0x0C;
constexpr uint32_t kLoadCallbackLastArgument = 0x10;
constexpr uint32_t kLoadCallbackFirstArgument = 0x58;
constexpr uint32_t kEnumPairs = 0x04;             // fltEnumDimensions
constexpr uint32_t kEnumCount = 0x08;
constexpr uint32_t kDimensionFirstResult = 0x00;  // fltGetDimension
constexpr uint32_t kDimensionSecondResult = 0x04;
constexpr uint32_t kDimensionFirstValue = 0x0C;
constexpr uint32_t kDimensionSecondValue = 0x10;

// FilterInfo, written by fltInfo.
constexpr uint32_t kFilterInfoKind = 0x04;        // the constant 306
constexpr uint32_t kFilterInfoWidth = 0x18;
constexpr uint32_t kFilterInfoHeight = 0x1C;
constexpr uint32_t kFilterInfoBitsPerPixel = 0x20;
constexpr uint32_t kFilterInfoImageSize = 0x28;
constexpr uint32_t kFilterInfoPlanes = 0x40;      // 1: one plane of interleaved samples
constexpr uint32_t kFilterInfoCompression = 0x44; // 0: rows stored uncompressed
constexpr uint32_t kFilterInfoHostValueA = 0x50;
constexpr uint32_t kFilterInfoHostValueB = 0x54;
constexpr int32_t kFilterInfoKindValue = 306;

// HostBitmap of fltLoad.
constexpr uint32_t kBitmapWidth = 0x0C;
constexpr uint32_t kBitmapHeight = 0x10;
constexpr uint32_t kBitmapBitsPerPixel = 0x14;
constexpr uint32_t kBitmapDecoded = 0x30;          // 1 after a successful decode
constexpr uint32_t kBitmapLoadError = 0x34;        // 0 (no error) at the same moment

constexpr int32_t kBitsPerPixel = 24;

// Row flags: 1 and 2 on every row.
constexpr int32_t ROW_FLAG_ALWAYS = 3;
constexpr int32_t ROW_FLAG_FIRST = 4;
constexpr int32_t ROW_FLAG_LAST = 8;

// Return codes of the exports.
constexpr int32_t kSuccess = 1;
constexpr int32_t kAllocationFailed = -1;
constexpr int32_t kCannotOpen = -8;
constexpr int32_t kKitError = -9;
constexpr int32_t kSaveUnsupported = -16;
constexpr int32_t kBadBitDepth = -27;

// Arguments: host value 0x58, bitmap, row buffer, row flags, row index,
// the constant 1, host value 0x10.
using HostRowCallback = int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);

inline int32_t read_i32(const void* record, uint32_t offset) {
    int32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof v);
    return v;
}

inline void write_i32(void* record, uint32_t offset, int32_t v) {
    std::memcpy(static_cast<uint8_t*>(record) + offset, &v, sizeof v);
}

inline void* read_pointer(const void* record, uint32_t offset) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(read_i32(record, offset))));
}

inline int32_t as_argument(const void* pointer) {
    return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)));
}

}  // namespace host
}  // namespace Quillmark

#endif
