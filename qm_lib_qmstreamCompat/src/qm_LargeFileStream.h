// Stream with 64-bit positions over a Win32File, for files of 2 GiB and more.
#ifndef QM_LARGEFILESTREAM_H
#define QM_LARGEFILESTREAM_H

#include <cstdint>

#include "qm_stream.h"

namespace Quillmark {

class FileSpecification;
class Win32File;

class LargeFileStream : public Stream {
public:
    LargeFileStream();
    // Opens the file; a failed open leaves the stream not open.
    LargeFileStream(const FileSpecification& spec, const char* mode);
    ~LargeFileStream() override;

    bool can_reopen() const override;
    bool can_duplicate() const override;
    const char* name() const override;
    const char* mode() const override;
    const char* protocol() const override;
    bool close() override;
    bool is_open() const override;
    bool flush() override;
    bool is_seekable() const override;
    bool seek(int32_t offset, int32_t whence) override;
    // Fails for positions beyond 2 GiB - 1; tell64 has them.
    bool tell(int32_t& position) override;
    bool has_64bit_positions() const override;
    bool seek64(int64_t offset, int32_t whence) override;
    bool tell64(int64_t& position) override;
    bool read(void* buffer, uint32_t count) override;
    bool write(const void* buffer, uint32_t count) override;
    bool open(const char* name, const char* mode, void* params) override;
    Stream* duplicate(const char* mode, void* params) override;
    bool reopen(const char* mode, void* params) override;

private:
    char* name_;
    char* mode_;
    Win32File* file_;
    bool open_;
};

}  // namespace Quillmark

#endif
