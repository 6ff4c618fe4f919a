// The two calls the module imports from the host toolkit's kernel library,
// found through the dynamic linker at load time.
#ifndef QM_PLCOREIMPORTS_H
#define QM_PLCOREIMPORTS_H

#include <cstdint>

extern "C" {
void* PLCORE_ordinal_282(uint32_t size);  // allocate: a block or null
void PLCORE_ordinal_283(void* block);     // free a block from 282
}

namespace Quillmark {

// A block from the kernel library, released on every path.
class PlcoreBlock {
public:
    PlcoreBlock() = default;
    ~PlcoreBlock() { free(); }
    PlcoreBlock(const PlcoreBlock&) = delete;
    PlcoreBlock& operator=(const PlcoreBlock&) = delete;

    bool allocate(uint32_t size) {
        free();
        block_ = static_cast<uint8_t*>(PLCORE_ordinal_282(size));
        return block_ != nullptr;
    }
    void free() {
        if (block_) PLCORE_ordinal_283(block_);
        block_ = nullptr;
    }
    uint8_t* get() const { return block_; }

private:
    uint8_t* block_ = nullptr;
};

}  // namespace Quillmark

#endif
