// The module's exports: C linkage, the default calling convention, each
// taking one host record (DllMain excepted) and answering a host code.
#ifndef QM_FILTEREXPORTS_H
#define QM_FILTEREXPORTS_H

#include <cstdint>

#define QM_EXPORT extern "C" __attribute__((visibility("default")))

QM_EXPORT int32_t DllMain(void* instance, uint32_t reason, void* reserved);
QM_EXPORT int32_t fltInfo(void* request);
QM_EXPORT int32_t fltLoad(void* request);
QM_EXPORT int32_t fltSave(void* request);
QM_EXPORT int32_t fltEnumDimensions(void* request);
QM_EXPORT int32_t fltGetDimension(void* request);

#endif
