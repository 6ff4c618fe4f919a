// Read-only window [start, end) of another stream. It keeps no position of
// its own: reading or seeking it moves the parent, which must outlive it.
#ifndef QM_SUBSTREAM_H
#define QM_SUBSTREAM_H

#include <cstdint>

#include "qm_stream.h"

namespace Quillmark {

class SubStream : public Stream {
public:
    // Opens the window at its start. A window that starts before 0 or after
    // its end is refused: every read and seek of it fails.
    SubStream(Stream* parent, int64_t start, int64_t end);
    ~SubStream() override;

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
    bool tell(int32_t& position) override;
    bool has_64bit_positions() const override;
    bool seek64(int64_t offset, int32_t whence) override;
    bool tell64(int64_t& position) override;
    bool read(void* buffer, uint32_t count) override;
    // Always raises UnimplementedException: the window is read-only.
    bool write(const void* buffer, uint32_t count) override;
    bool open(const char* name, const char* mode, void* params) override;
    Stream* duplicate(const char* mode, void* params) override;
    bool reopen(const char* mode, void* params) override;

    int64_t start() const { return start_; }
    int64_t end() const { return end_; }

private:
    bool valid_window() const;
    bool parent_position(int64_t& position) const;
    bool seek_parent(int64_t position) const;

    char* name_;
    char* mode_;
    Stream* parent_;
    int64_t start_;
    int64_t end_;
};

}  // namespace Quillmark

#endif
