#include "qm_sharedPtr.h"

#include "qm_messageIds.h"

namespace Quillmark {
namespace shared_detail {

int32_t* new_count()
{
    int32_t* count = new (std::nothrow) int32_t(1);
    if (!count)
        throw Exception(message_text(kMsgMemoryAllocationError));
    return count;
}

void delete_count(int32_t* count)
{
    delete count;
}

}  // namespace shared_detail
}  // namespace Quillmark

namespace Quillmark {

SharedBuffer::~SharedBuffer() {}

uint8_t* SharedBuffer::allocate(size_t n)
{
    release();
    uint8_t* block = new (std::nothrow) uint8_t[n]();
    if (!block)
        return nullptr;
    try {
        block_.reset(block);
    } catch (const Exception&) {
        return nullptr;  // reset freed the block already
    }
    // Set only once block_ has accepted the block.
    size_ = n;
    return block;
}

}  // namespace Quillmark
