// The kit's seekable byte stream. Operations answer true or false (or null);
// only the defaults below raise, when a class claims seeking or 64-bit
// positions without implementing them. Seek origins are kSeekFromStart,
// kSeekFromCurrent and kSeekFromEnd (1, 2, 3); any other origin fails.
#ifndef QM_STREAM_H
#define QM_STREAM_H

#include <cstdint>
#include <string>

#include "qm_seekOrigins.h"

namespace Quillmark {

class Stream {
public:
    // Keep the virtual operations in this order: it fixes the table layout.
    virtual ~Stream();
    virtual bool can_reopen() const;
    virtual bool can_duplicate() const;
    virtual void* open_params() const;
    virtual const char* name() const;
    virtual const char* mode() const;
    virtual const char* protocol() const;
    // True when closed or already closed.
    virtual bool close() = 0;
    virtual bool is_open() const = 0;
    virtual bool flush();
    virtual bool is_seekable() const;
    virtual bool seek(int32_t offset, int32_t whence);
    virtual bool tell(int32_t& position);
    virtual bool has_64bit_positions() const;
    virtual bool seek64(int64_t offset, int32_t whence);
    virtual bool tell64(int64_t& position);
    // True when exactly count bytes moved.
    virtual bool read(void* buffer, uint32_t count) = 0;
    virtual bool write(const void* buffer, uint32_t count) = 0;
    virtual bool open(const char* name, const char* mode, void* params) = 0;
    // A new stream over the same file, owned by the caller, or null. A null
    // mode means the mode of this stream.
    virtual Stream* duplicate(const char* mode, void* params);
    virtual bool reopen(const char* mode, void* params);

    bool open_stream(const char* name, const char* mode, void* params);
    Stream* duplicate_stream(const char* mode, void* params);
    // Reopens only a stream that was opened before.
    bool reopen_if_open(const char* mode, void* params);

    // Set by the first successful open and never cleared: the stream has a
    // name that it can be reopened or duplicated by.
    bool was_opened() const { return opened_; }

    // Honoured by the one-byte and 32-bit stream readers.
    bool is_big_endian() const { return big_endian_; }
    void set_big_endian(bool big_endian) { big_endian_ = big_endian; }

    // -1 at construction; nothing in the kit changes it.
    int32_t status() const { return status_; }

protected:
    Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    void set_opened() { opened_ = true; }

    // Duplicate and reopen of a stream over a named file: the new handle opens
    // the same name (mode null: the kept mode) in a mode that keeps the data.
    Stream* open_duplicate(Stream* copy, const char* name, const char* kept_mode, const char* mode) const;
    bool reopen_named(const char* name, const char* kept_mode, const char* mode, void* params);

private:
    bool opened_;
    bool big_endian_;
    int32_t status_;
};

}  // namespace Quillmark

#endif
