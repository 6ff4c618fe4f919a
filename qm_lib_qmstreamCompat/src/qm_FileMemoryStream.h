// Stream over a growable memory buffer, optionally loaded from a file when it
// opens and written back to it on flush and close. 32-bit positions only.
#ifndef QM_FILEMEMORYSTREAM_H
#define QM_FILEMEMORYSTREAM_H

#include <cstdint>
#include <cstdio>

#include "qm_stream.h"

namespace Quillmark {

// Access bits of a mode text: 1 read, 2 write; 0 for a mode the stream
// refuses (text or append modes, no "b", or both "w" and "r").
constexpr uint32_t kStreamAccessRead = 1;
constexpr uint32_t kStreamAccessWrite = 2;
uint32_t parse_stream_mode(const char* mode);

// A parameter block with a different token is refused.
extern const char* const kFileMemoryStreamToken;

struct FileMemoryStreamParams {
    uint32_t unused;
    // Caller buffer (neither grown nor freed by the stream), or null for one
    // that the stream allocates with the given capacity.
    void* buffer;
    uint32_t capacity;
    bool read_only;
    const char* token;
};

class FileMemoryStream : public Stream {
public:
    // Capacity of the buffer that an open without parameters allocates.
    static constexpr uint32_t kDefaultCapacity = 4096;

    FileMemoryStream();
    ~FileMemoryStream() override;

    bool can_reopen() const override;
    bool can_duplicate() const override;
    const char* name() const override;
    const char* mode() const override;
    const char* protocol() const override;
    // Writes back and releases the buffer; false when the write-back failed.
    bool close() override;
    bool is_open() const override;
    // Writes the data back to the file; false when that fails.
    bool flush() override;
    bool is_seekable() const override;
    bool seek(int32_t offset, int32_t whence) override;
    bool tell(int32_t& position) override;
    bool read(void* buffer, uint32_t count) override;
    bool write(const void* buffer, uint32_t count) override;
    // An empty or null name keeps the stream in memory only.
    bool open(const char* name, const char* mode, void* params) override;
    Stream* duplicate(const char* mode, void* params) override;
    bool reopen(const char* mode, void* params) override;

    uint32_t capacity() const { return capacity_; }
    // Bytes that were loaded or written: reads and seeks stay inside them.
    uint32_t size() const { return size_; }

private:
    bool grow(uint32_t count);
    bool write_back();
    void release();

    unsigned char* buffer_;
    uint32_t capacity_;
    uint32_t size_;
    uint32_t position_;
    bool owns_buffer_;
    uint32_t access_;
    std::FILE* file_;
};

}  // namespace Quillmark

#endif
