// Helpers over IoStream: copying, duplicating at a position, tidy deletion.
#ifndef QM_IOSTREAMUTILS_H
#define QM_IOSTREAMUTILS_H

#include <cstdint>

#include "qm_ioStream.h"

namespace Quillmark {

class MemoryIoStream;

// Copies from the source's position to its end; 0 when the source ran dry,
// 1 as soon as a write falls short.
int32_t copy_io_stream(IoStream& destination, IoStream& source);
// Copies exactly count bytes; 0 when all arrived, 1 when the source ended
// early or a write fell short.
int32_t copy_io_stream_bytes(IoStream& destination, IoStream& source, uint64_t count);
// Closes and deletes the stream and clears the pointer; the close result
// (0 for a null pointer).
int32_t close_and_delete_io_stream(IoStream*& stream);
// Initialized with 4096 bytes and open; null on failure.
MemoryIoStream* new_memory_io_stream();
// An open duplicate positioned where the source is; null on any failure.
IoStream* duplicate_io_stream_at_position(IoStream& source);

}  // namespace Quillmark

#endif
