/*
 * Moves bytes between any two IoStream objects through a temporary heap buffer, and creates,
 * duplicates and disposes of streams. Failures come back as a nonzero code or a null pointer, and
 * a half-made stream is deleted before returning. Bytes already written by a copy that fails stay
 * in the destination.
 */
#include "qm_ioStreamUtils.h"

#include <memory>
#include <new>

#include "qm_MemoryIoStream.h"

namespace Quillmark {

IoStream::~IoStream() = default;

namespace {

constexpr uint32_t kCopyChunk = 65536;

std::unique_ptr<uint8_t[]> copy_buffer() { return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[kCopyChunk]); }

}  // namespace

int32_t copy_io_stream(IoStream& destination, IoStream& source) {
    std::unique_ptr<uint8_t[]> buffer = copy_buffer();
    if (!buffer) return 1;
    for (;;) {
        const uint32_t got = source.read(buffer.get(), kCopyChunk);
        // Read has no separate error answer, so 0 bytes is taken as the end.
        if (got == 0) return 0;
        if (destination.write(buffer.get(), got) < got) return 1;
    }
}

int32_t copy_io_stream_bytes(IoStream& destination, IoStream& source, uint64_t count) {
    if (count == 0) return 0;
    std::unique_ptr<uint8_t[]> buffer = copy_buffer();
    if (!buffer) return 1;
    uint64_t remaining = count;
    while (remaining > 0) {
        // A count of 150000 goes as 65536, 65536 and 18928 bytes.
        const uint32_t chunk = remaining < kCopyChunk ? static_cast<uint32_t>(remaining) : kCopyChunk;
        uint32_t got = source.read(buffer.get(), chunk);
        if (got > chunk) got = chunk;  // never trust a count beyond the request
        // A source that ends before count bytes is a short copy, not success.
        if (got == 0) return 1;
        if (destination.write(buffer.get(), got) < got) return 1;
        remaining -= got;
    }
    return 0;
}

int32_t close_and_delete_io_stream(IoStream*& stream) {
    if (!stream) return 0;
    const int32_t result = stream->close();
    // Deleted even if the close failed; the result is then the only trace.
    delete stream;
    stream = nullptr;
    return result;
}

MemoryIoStream* new_memory_io_stream() {
    MemoryIoStream* stream = new (std::nothrow) MemoryIoStream();
    if (!stream) return nullptr;
    if (stream->initialize(4096) != 0 || stream->open() != 0) {
        delete stream;
        return nullptr;
    }
    return stream;
}

IoStream* duplicate_io_stream_at_position(IoStream& source) {
    // Must come before the duplication: SubStream::duplicate moves the shared parent to the
    // window's start, after which tell would give 0.
    const int64_t position = source.tell();
    if (position < 0) return nullptr;
    IoStream* copy = source.duplicate();
    if (!copy) return nullptr;
    // Win32File duplicates arrive unopened and cannot seek yet; a StreamIoAdapter that is already
    // open just answers 0.
    if (copy->open() != 0 || copy->seek(position, kSeekFromStart) != 0) {
        delete copy;
        return nullptr;
    }
    return copy;
}

}  // namespace Quillmark
