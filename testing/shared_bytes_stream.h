// Test-side Stream over bytes in memory that can be duplicated: duplicates
// share the bytes and keep their own position, as file streams do, so the
// readers that duplicate their stream can run on fixtures without files.
#ifndef SHARED_BYTES_STREAM_H
#define SHARED_BYTES_STREAM_H

#include <cstdint>
#include <memory>
#include <vector>

#include "qm_stream.h"

namespace Quillmark {
namespace fixture {

class SharedBytesStream : public Stream {
public:
    explicit SharedBytesStream(std::vector<uint8_t> bytes);
    explicit SharedBytesStream(std::shared_ptr<const std::vector<uint8_t>> bytes);

    bool can_duplicate() const override { return true; }
    bool close() override;
    bool is_open() const override { return open_; }
    bool is_seekable() const override { return true; }
    bool seek(int32_t offset, int32_t whence) override { return seek64(offset, whence); }
    bool tell(int32_t& position) override;
    bool has_64bit_positions() const override { return true; }
    bool seek64(int64_t offset, int32_t whence) override;
    bool tell64(int64_t& position) override;
    bool read(void* buffer, uint32_t count) override;
    bool write(const void*, uint32_t) override { return false; }
    bool open(const char*, const char*, void*) override { return open_ = true; }
    Stream* duplicate(const char* mode, void* params) override;
    bool reopen(const char*, void*) override { return open_ = true; }

    // Reads made so far, over this stream and its duplicates.
    uint64_t read_calls() const { return *reads_; }

private:
    std::shared_ptr<const std::vector<uint8_t>> bytes_;
    std::shared_ptr<uint64_t> reads_;
    int64_t position_ = 0;
    bool open_ = true;
};

}  // namespace fixture
}  // namespace Quillmark

#endif
