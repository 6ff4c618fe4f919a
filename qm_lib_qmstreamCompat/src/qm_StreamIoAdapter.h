// IoStream over a kit Stream: turns the stream's bool answers into codes.
#ifndef QM_STREAMIOADAPTER_H
#define QM_STREAMIOADAPTER_H

#include <cstdint>

#include "qm_ioStream.h"

namespace Quillmark {

class Stream;

class StreamIoAdapter : public IoStream {
public:
    // Takes the stream's name, mode and parameters, and clears its
    // big-endian flag: IoStream readers do their own byte order.
    StreamIoAdapter(Stream* stream, bool owns);
    ~StreamIoAdapter() override;

    // True when the stream cannot move one byte forward.
    bool at_end() override;
    bool is_open() const override;
    int32_t open() override;
    int32_t close() override;
    uint32_t read(void* buffer, uint32_t count) override;
    uint32_t write(const void* buffer, uint32_t count) override;
    int32_t seek(int64_t offset, int32_t whence) override;
    int64_t tell() override;
    // An owning adapter over a duplicate of the stream.
    IoStream* duplicate() override;
    int32_t last_error() const override;

    // Keeps copies of the texts that are not null, and the parameters.
    int32_t initialize(const char* name, const char* mode, void* parameters);

    Stream* stream() const { return stream_; }

private:
    Stream* stream_;
    bool owns_;
    char* name_;
    char* mode_;
    void* parameters_;
};

}  // namespace Quillmark

#endif
