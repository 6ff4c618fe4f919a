// Rows of a stage's strips waiting to be taken: strips are appended whole
// and taken a few rows at a time. The buffered rows always start at the
// beginning of the buffer.
#ifndef VG3_ROW_FIFO_H
#define VG3_ROW_FIFO_H

#include <cstdint>
#include <memory>

#include "qm_memoryBudget.h"
#include "vg3_status.h"

namespace Quillmark {


// Largest buffer a FIFO may hold; a scene or strip height that asks for
// more is refused before anything is allocated.
constexpr uint64_t VG3_MAX_ROW_FIFO_BYTES = 256ull * 1024 * 1024;

class RowFifo {
public:
    // Nothing is allocated until allocate.
    RowFifo(uint32_t capacity_rows, uint64_t row_bytes, int32_t first_row);
    ~RowFifo();

    // VG3_OUT_OF_MEMORY beyond the limit, past the budget (counted until
    // the FIFO goes; null counts nothing) or when the memory is not there.
    VG3Status allocate(MemoryBudget* budget = nullptr);
    // Copies n rows behind the buffered ones; refused (VG3_INVALID_STATE,
    // nothing written) when they do not fit the capacity.
    VG3Status append(uint32_t n, const uint8_t* rows);
    bool has_rows() const { return end_ > first_; }
    uint32_t available_rows() const { return uint32_t(end_ - first_); }
    // Marks n rows taken and gives their address (the buffer's start after
    // a compact); refused
    // (VG3_INVALID_STATE) beyond the rows not yet taken.
    VG3Status take(uint32_t n, const uint8_t*& rows);
    // Drops the taken rows and moves the rest to the start.
    void compact();

    int64_t first_row() const { return first_; }
    int64_t end_row() const { return end_; }
    uint32_t taken_rows() const { return taken_; }
    uint32_t capacity() const { return capacity_; }
    uint64_t row_bytes() const { return row_bytes_; }

    RowFifo(const RowFifo&) = delete;
    RowFifo& operator=(const RowFifo&) = delete;

private:
    int64_t first_;
    int64_t end_;
    uint32_t taken_;
    uint32_t capacity_;
    uint64_t row_bytes_;
    std::unique_ptr<uint8_t[]> buffer_;
    uint64_t write_;
    MemoryHold held_;
};

}  // namespace Quillmark

#endif
