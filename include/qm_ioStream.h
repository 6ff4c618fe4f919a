// Low-level input and output: integer codes (0 for success) and byte counts
// instead of the bool answers of Stream. Positions are 64-bit throughout.
#ifndef QM_IOSTREAM_H
#define QM_IOSTREAM_H

#include <cstdint>

#include "qm_seekOrigins.h"

namespace Quillmark {

class IoStream {
public:
    virtual ~IoStream();

    virtual bool at_end() = 0;
    virtual bool is_open() const = 0;
    // Opens with what the class's initialize was given; 0 on success.
    virtual int32_t open() = 0;
    virtual int32_t close() = 0;
    // Bytes moved; 0 on failure or at the end.
    virtual uint32_t read(void* buffer, uint32_t count) = 0;
    virtual uint32_t write(const void* buffer, uint32_t count) = 0;
    virtual int32_t seek(int64_t offset, int32_t whence) = 0;
    // Negative on failure.
    virtual int64_t tell() = 0;
    // A new stream over the same data, owned by the caller; null on failure.
    virtual IoStream* duplicate() = 0;
    virtual int32_t last_error() const = 0;
    // Each class has its own initialize, with the arguments it needs.

protected:
    IoStream() = default;
    IoStream(const IoStream&) = delete;
    IoStream& operator=(const IoStream&) = delete;
};

}  // namespace Quillmark

#endif
