// Stream over a buffered runtime file; 32-bit positions only.
#ifndef QM_STDIOSTREAM_H
#define QM_STDIOSTREAM_H

#include <cstdint>
#include <cstdio>

#include "qm_stream.h"

namespace Quillmark {

class FileSpecification;

// Overrides only the 32-bit seek and tell of Stream, where SubStream also overrides seek64, tell64
// and has_64bit_positions.
class StdioStream : public Stream {
public:
    StdioStream();
    // Opens the file; a failed open leaves the stream not open.
    StdioStream(const FileSpecification& spec, const char* mode);
    ~StdioStream() override;

    bool can_reopen() const override;
    bool can_duplicate() const override;
    const char* name() const override;
    const char* mode() const override;
    const char* protocol() const override;
    bool close() override;
    bool is_open() const override;
    bool flush() override;
    bool is_seekable() const override;
    // A signed 32-bit offset ends at 2147483647, so no single seek reaches a byte further from its
    // base than that.
    bool seek(int32_t offset, int32_t whence) override;
    bool tell(int32_t& position) override;
    // The answer has no room for a partial count, so StreamIoAdapter passes true on as the full
    // count and false as 0.
    bool read(void* buffer, uint32_t count) override;
    bool write(const void* buffer, uint32_t count) override;
    bool open(const char* name, const char* mode, void* params) override;
    Stream* duplicate(const char* mode, void* params) override;
    bool reopen(const char* mode, void* params) override;

private:
    char* name_;
    char* mode_;
    std::FILE* file_;
};

}  // namespace Quillmark

#endif
