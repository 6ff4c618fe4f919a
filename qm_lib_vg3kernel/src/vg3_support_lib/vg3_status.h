// Status codes of the VG3 kernel. Kernel operations return one of these
// instead of raising; raise_vg3_status turns a status into a kit exception
// at the kernel's boundary (reader and decoder) and nowhere else.
#ifndef VG3_STATUS_H
#define VG3_STATUS_H

#include <cstdint>

namespace Quillmark {

using VG3Status = int32_t;

constexpr VG3Status VG3_OK = 0;
constexpr VG3Status VG3_READ_FAILED = 2001;
constexpr VG3Status VG3_WRITE_FAILED = 2002;
constexpr VG3Status VG3_OPEN_FAILED = 2003;
constexpr VG3Status VG3_IO_ERROR = 2004;
constexpr VG3Status VG3_FORMAT_ERROR = 2005;
constexpr VG3Status VG3_UNSUPPORTED = 2006;
constexpr VG3Status VG3_INTERRUPTED = 2007;
constexpr VG3Status VG3_INVALID_ARGUMENT = 2009;
constexpr VG3Status VG3_INVALID_STATE = 2010;
constexpr VG3Status VG3_OUT_OF_MEMORY = 2012;
constexpr VG3Status VG3_UNEXPECTED_ERROR = 2013;
constexpr VG3Status VG3_NOT_SUPPORTED = 2014;
constexpr VG3Status VG3_FAILURE = 2015;

// Throws the kit exception of a status: Interrupt for VG3_INTERRUPTED, an
// Exception with the status's catalogue text otherwise. Never returns.
[[noreturn]] void raise_vg3_status(VG3Status status);

}  // namespace Quillmark

#endif
