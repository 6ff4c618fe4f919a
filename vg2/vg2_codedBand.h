// The coded data of one band in one block: the Huffman table (16
// code-length counts and the symbols), the quantiser step, the sub-block
// size and the sub-block segments, whose lengths the container derives.
#ifndef VG2_CODEDBAND_H
#define VG2_CODEDBAND_H

#include <cstdint>
#include <memory>

#include "qm_geometry.h"

namespace Quillmark {

class VG2Container;

class VG2CodedBand {
public:
    // Keep the virtual operations in this order: it fixes the table layout.
    virtual ~VG2CodedBand();
    // The band has no data in this block.
    virtual bool is_empty() const = 0;
    // The 16 code-length counts, lengths 1 to 16.
    virtual const uint8_t* code_counts() const = 0;
    // As many symbols as the counts sum to.
    virtual const uint8_t* code_symbols() const = 0;
    virtual float step() const = 0;
    virtual Dimension subblock_size() const = 0;
    virtual int32_t subblock_count() const = 0;
    // Segment k (from its FF A3) and the two bytes that follow it:
    // subblock_length(k) + 2 bytes, valid until the container's next read.
    // InvalidArgumentException for k outside 0 .. subblock_count() - 1.
    virtual const uint8_t* read_subblock(int32_t k) = 0;
    // Length of segment k without the two bytes that follow it.
    virtual int32_t subblock_length(int32_t k) const = 0;
    // n of those subblock_length(k) + 2 bytes from the offset from on, valid
    // as read_subblock's, so that a strip reads only the part of a long
    // segment it decodes. InvalidArgumentException for a range outside them.
    virtual const uint8_t* read_subblock_part(int32_t k, uint32_t from, uint32_t n);

    // Sum of the counts as unsigned bytes.
    int32_t symbol_count() const;
};

class VG2FileCodedBand : public VG2CodedBand {
public:
    explicit VG2FileCodedBand(VG2Container* container);
    ~VG2FileCodedBand() override;

    bool is_empty() const override { return empty_; }
    const uint8_t* code_counts() const override { return counts_; }
    const uint8_t* code_symbols() const override { return symbols_.get(); }
    float step() const override { return step_; }
    Dimension subblock_size() const override { return subblock_size_; }
    int32_t subblock_count() const override { return subblock_count_; }
    const uint8_t* read_subblock(int32_t k) override;
    int32_t subblock_length(int32_t k) const override;
    const uint8_t* read_subblock_part(int32_t k, uint32_t from, uint32_t n) override;

    // Offset of segment k in the stream.
    int32_t subblock_offset(int32_t k) const;

    // The setters take ownership and free what they replace.
    void set_empty(bool empty) { empty_ = empty; }
    void set_code_counts(const uint8_t counts[16]);
    void set_code_symbols(uint8_t* symbols);
    // Writable symbol storage for the container's reads.
    uint8_t* symbol_buffer() { return symbols_.get(); }
    void set_step(float step) { step_ = step; }
    void set_subblock_size(const Dimension& size) { subblock_size_ = size; }
    void set_subblock_count(int32_t count) { subblock_count_ = count; }
    void set_subblock_offsets(int32_t* offsets);
    void set_subblock_lengths(int32_t* lengths);
    int32_t* subblock_offsets() { return offsets_.get(); }
    int32_t* subblock_lengths() { return lengths_.get(); }

private:
    void check_index(int32_t k) const;

    VG2Container* container_;
    bool empty_;
    uint8_t counts_[16];
    std::unique_ptr<uint8_t[]> symbols_;
    float step_;
    Dimension subblock_size_;
    int32_t subblock_count_;
    std::unique_ptr<int32_t[]> offsets_;
    std::unique_ptr<int32_t[]> lengths_;
};

}  // namespace Quillmark

#endif
