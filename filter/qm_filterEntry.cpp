// The exports that open no file: the loader's entry, saving and the
// dimension hand-back.
#include "qm_filterErrors.h"
#include "qm_filterExports.h"
#include "qm_hostRecords.h"

using namespace Quillmark;

// Nothing to set up or tear down, whatever the reason.
#ifdef _WIN32
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#else
int32_t DllMain(void*, uint32_t, void*) { return 1; }
#endif

// Answers -16 without looking at its record.
int32_t fltSave(void*) { return host::kSaveUnsupported; }

// The request carries both the two values and the two addresses they are written to.
int32_t fltGetDimension(void* request) {
    return guard_export([&]() -> int32_t {
        if (!request) return host::kKitError;
        void* first = host::read_pointer(request, host::kDimensionFirstResult);
        void* second = host::read_pointer(request, host::kDimensionSecondResult);
        // Both addresses are checked before either write, so a -9 leaves neither result changed.
        if (!first || !second) return host::kKitError;
        host::write_i32(first, 0, host::read_i32(request, host::kDimensionFirstValue));
        host::write_i32(second, 0, host::read_i32(request, host::kDimensionSecondValue));
        return host::kSuccess;
    });
}
