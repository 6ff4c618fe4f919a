/*
 * Serves one band's coded segments in a block. The band holds the table, the step and the offset
 * and length arrays, while the segment bytes stay in the stream and come through the container's
 * read_at. The container has to fill both arrays before a segment can be read.
 */
#include "vg2_codedBand.h"

#include <cstring>

#include "qm_exception.h"
#include "vg2_container.h"

namespace Quillmark {

VG2CodedBand::~VG2CodedBand() = default;

// Sixteen bytes sum to at most 16 * 255 = 4080, so the sum cannot overflow.
int32_t VG2CodedBand::symbol_count() const {
    const uint8_t* counts = code_counts();
    int32_t sum = 0;
    for (int i = 0; i < 16; ++i) sum += counts[i];
    return sum;
}

// Fetches the whole segment and steps into it. With length 10, from 8 and n 4 pass, while n 5 is
// refused.
const uint8_t* VG2CodedBand::read_subblock_part(int32_t k, uint32_t from, uint32_t n) {
    const int32_t length = subblock_length(k);
    if (length < 0 || uint64_t(from) + n > uint64_t(length) + 2)
        throw InvalidArgumentException("VG2CodedBand sub-block part");
    return read_subblock(k) + from;
}

VG2FileCodedBand::VG2FileCodedBand(VG2Container* container)
    : container_(container), empty_(true), counts_{}, step_(0.0f), subblock_count_(0) {}

VG2FileCodedBand::~VG2FileCodedBand() = default;

void VG2FileCodedBand::set_code_counts(const uint8_t counts[16]) { std::memcpy(counts_, counts, 16); }
// Freed with delete[], as the offset and length arrays are, so the storage must come from new[].
void VG2FileCodedBand::set_code_symbols(uint8_t* symbols) { symbols_.reset(symbols); }
void VG2FileCodedBand::set_subblock_offsets(int32_t* offsets) { offsets_.reset(offsets); }
void VG2FileCodedBand::set_subblock_lengths(int32_t* lengths) { lengths_.reset(lengths); }

void VG2FileCodedBand::check_index(int32_t k) const {
    // Both arrays are dropped when a block read starts, before the count is reset, so the count
    // alone proves nothing.
    if (empty_ || !offsets_ || !lengths_ || k < 0 || k >= subblock_count_)
        throw InvalidArgumentException("VG2FileCodedBand sub-block index");
}

int32_t VG2FileCodedBand::subblock_offset(int32_t k) const {
    check_index(k);
    return offsets_[k];
}

int32_t VG2FileCodedBand::subblock_length(int32_t k) const {
    check_index(k);
    return lengths_[k];
}

const uint8_t* VG2FileCodedBand::read_subblock(int32_t k) {
    check_index(k);
    // The segment and the first two bytes of what follows it, so that the
    // decoder meets a marker after the data.
    return container_->read_at(offsets_[k], uint32_t(lengths_[k]) + 2);
}

const uint8_t* VG2FileCodedBand::read_subblock_part(int32_t k, uint32_t from, uint32_t n) {
    check_index(k);
    // Added in 64 bits, so a large from cannot wrap past the test.
    if (uint64_t(from) + n > uint64_t(uint32_t(lengths_[k])) + 2)
        throw InvalidArgumentException("VG2FileCodedBand sub-block part");
    return container_->read_at(int64_t(offsets_[k]) + from, n);
}

}  // namespace Quillmark
