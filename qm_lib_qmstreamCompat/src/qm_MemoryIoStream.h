// IoStream over a growable memory block. The data survives close and open;
// every open starts at position 0.
#ifndef QM_MEMORYIOSTREAM_H
#define QM_MEMORYIOSTREAM_H

#include <cstddef>
#include <cstdint>

#include "qm_ioStream.h"

namespace Quillmark {

constexpr int32_t kMemoryIoSeekOutOfRange = 145011;   // offset beyond signed 32 bits
constexpr int32_t kMemoryIoInitializeWhileOpen = 145012;
constexpr int32_t kMemoryIoAllocationFailed = 145013;

class MemoryIoStream : public IoStream {
public:
    typedef void* (*AllocateFunction)(size_t size);
    typedef void (*FreeFunction)(void* block);
    typedef void* (*ResizeFunction)(void* block, size_t size);  // may be null

    // Uses the process heap.
    MemoryIoStream();
    MemoryIoStream(AllocateFunction allocate, FreeFunction free, ResizeFunction resize);
    ~MemoryIoStream() override;

    bool at_end() override;
    bool is_open() const override;
    int32_t open() override;
    int32_t close() override;
    uint32_t read(void* buffer, uint32_t count) override;
    uint32_t write(const void* buffer, uint32_t count) override;
    int32_t seek(int64_t offset, int32_t whence) override;
    int64_t tell() override;
    // A new open stream with the same content at position 0.
    IoStream* duplicate() override;
    int32_t last_error() const override;

    // A fresh, empty block of the given capacity; refused while open.
    int32_t initialize(uint32_t capacity);

    uint32_t size() const { return size_; }
    uint32_t capacity() const { return capacity_; }
    const uint8_t* data() const { return block_; }

private:
    bool grow(uint64_t needed_end);

    AllocateFunction allocate_;
    FreeFunction free_;
    ResizeFunction resize_;
    uint8_t* block_;
    uint32_t requested_capacity_;
    uint32_t capacity_;
    uint32_t size_;
    uint32_t position_;  // all bits set while not open
    bool open_;
    int32_t last_error_;
    bool at_end_;
};

}  // namespace Quillmark

#endif
