// The module's exports: C linkage, each filter function cdecl taking one
// host record and answering a host code. DllMain is the loader's entry: on
// Windows the loader calls it stdcall; the Linux stand-in keeps the
// default convention.
#ifndef QM_FILTEREXPORTS_H
#define QM_FILTEREXPORTS_H

#include <cstdint>

#ifdef _WIN32
#include "qm_windows.h"
// The module-definition file lists what leaves the DLL.
#define QM_EXPORT extern "C"
QM_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
#else
#define QM_EXPORT extern "C" __attribute__((visibility("default")))
QM_EXPORT int32_t DllMain(void* instance, uint32_t reason, void* reserved);
#endif

QM_EXPORT int32_t fltInfo(void* request);
QM_EXPORT int32_t fltLoad(void* request);
QM_EXPORT int32_t fltSave(void* request);
QM_EXPORT int32_t fltEnumDimensions(void* request);
QM_EXPORT int32_t fltGetDimension(void* request);

#endif
