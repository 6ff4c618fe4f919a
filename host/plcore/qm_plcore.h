// Stand-in for the host toolkit's kernel library: the two calls the filter
// module imports, plus bookkeeping queries for tests and the stand-in host.
#ifndef QM_PLCORE_H
#define QM_PLCORE_H

#include <cstdint>

#ifdef _WIN32
// PLCORE.def lists the exports and their ordinals.
#define PLCORE_API extern "C"
#else
#define PLCORE_API extern "C" __attribute__((visibility("default")))
#endif

// A block of at least size bytes, or null. With PLCORE_FAIL_NTH=N in the
// environment the Nth allocation (counted from load or the last reset)
// answers null.
PLCORE_API void* PLCORE_ordinal_282(uint32_t size);
// Releases a block from PLCORE_ordinal_282. A null block is ignored; a
// block this library did not hand out, or one already released, is
// reported on the standard error, counted and left alone.
PLCORE_API void PLCORE_ordinal_283(void* block);

// Bookkeeping of our stand-in only; a host's own library has none of these.
PLCORE_API int32_t PLCORE_live_blocks(void);
PLCORE_API int32_t PLCORE_bad_frees(void);
PLCORE_API int32_t PLCORE_allocations(void);
// Forgets the counts (live blocks stay live) and rereads PLCORE_FAIL_NTH.
PLCORE_API void PLCORE_reset_counts(void);

#endif
