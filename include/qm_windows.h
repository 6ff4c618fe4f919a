// The Win32 calls the kit makes: the real API on Windows builds, our POSIX
// stand-ins (platform/) elsewhere. Nothing above this header knows which.
// LONG and DWORD are long in <windows.h>: cast at the call.
#ifndef QM_WINDOWS_H
#define QM_WINDOWS_H

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// Words that <windows.h> takes as macros ("far" and "near" empty, "small"
// char); they are ordinary names in our code.
#undef far
#undef near
#undef small
#else
#include "qm_win32.h"
#endif

#endif
