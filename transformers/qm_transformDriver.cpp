#include "qm_transformDriver.h"

#include "qm_exception.h"
#include "qm_messageIds.h"

namespace Quillmark {

namespace {

[[noreturn]] void throw_table_mismatch()
{
    throw InvalidArgumentException(message_text(kMsgRasterIncompatibleWithLookup));
}

}  // namespace

void throw_index_outside_table()
{
    throw_table_mismatch();
}

void check_lut_block(const LookupTable& table, const PixelProperties& block, int side_sample_size,
                     bool side_is_float, bool destination_side)
{
    const int type = block.sample_type();
    if ((type != SAMPLE_UINT8 && type != SAMPLE_UINT16 && type != 2) ||
        block.samples_per_pixel() != 1 ||
        !block.color_space().equals(table.color_space()))
        throw_table_mismatch();
    // Indices are read and written as whole samples of the converter's type.
    if (side_is_float || block.bytes_per_sample() != side_sample_size)
        throw_table_mismatch();
    // An index is stored in one sample: a larger table would wrap onto the
    // wrong entry.
    if (destination_side && int64_t(table.entry_count()) > (int64_t(1) << (8 * side_sample_size)))
        throw_table_mismatch();
}

}  // namespace Quillmark
