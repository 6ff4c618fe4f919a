// Test-side kit Stream over bytes held in memory that can be duplicated and
// reopened, as the second-generation container requires. Duplicates share
// the bytes and one set of counters, so tests can see what a container and
// its clones read, open and close.
#ifndef VG2_MEMORY_STREAM_H
#define VG2_MEMORY_STREAM_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qm_stream.h"

namespace Quillmark {

class VG2MemoryStream : public Stream {
public:
    struct Counters {
        int opens = 0;
        int closes = 0;
        int reads = 0;
        int64_t bytes_read = 0;
        int duplicates = 0;
        // Faults a test can switch on for every stream sharing the counters.
        bool fail_close = false;
        bool fail_duplicate = false;
    };

    // Opened (read-only, marked big-endian) on the bytes.
    explicit VG2MemoryStream(std::vector<uint8_t> bytes, const std::string& name = "memory.vg2");
    ~VG2MemoryStream() override;

    bool can_reopen() const override { return true; }
    bool can_duplicate() const override { return true; }
    const char* name() const override { return name_.c_str(); }
    const char* mode() const override { return "rb"; }
    const char* protocol() const override { return "memory"; }
    bool close() override;
    bool is_open() const override { return open_; }
    bool is_seekable() const override { return true; }
    bool seek(int32_t offset, int32_t whence) override;
    bool tell(int32_t& position) override;
    bool read(void* buffer, uint32_t count) override;
    bool write(const void*, uint32_t) override { return false; }
    bool open(const char* name, const char* mode, void* params) override;
    Stream* duplicate(const char* mode, void* params) override;
    bool reopen(const char* mode, void* params) override;

    Counters& counters() const { return *counters_; }
    const std::vector<uint8_t>& bytes() const { return *bytes_; }

private:
    VG2MemoryStream(std::shared_ptr<const std::vector<uint8_t>> bytes, std::shared_ptr<Counters> counters,
                    const std::string& name);

    std::shared_ptr<const std::vector<uint8_t>> bytes_;
    std::shared_ptr<Counters> counters_;
    std::string name_;
    bool open_ = false;
    int64_t position_ = 0;
};

}  // namespace Quillmark

#endif
