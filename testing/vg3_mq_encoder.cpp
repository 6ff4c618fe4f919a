/*
 * Narrows an interval, with base c_ and size a_, by one decision at a time and emits bytes as the
 * base shifts out. encode() picks the sub-interval and moves the context to its next state,
 * renormalize() brings a_ back to at least 0x8000, and byte_out() runs whenever ct_ shifts have
 * passed. The last byte stays open to a carry until the next one is written.
 */
#include "vg3_mq_encoder.h"

#include <stdexcept>

namespace Quillmark {

const MqEncoder::Row MqEncoder::TABLE[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

MqEncoder::MqEncoder() : out_(1, 0) {}

void MqEncoder::encode(MqEncoderContext& cx, int decision) {
    const Row& row = TABLE[cx.index];
    const uint32_t qe = row.qe;
    a_ -= qe;
    if (decision == cx.mps) {
        // The less probable symbol normally gets the lower part, of size qe. When the rest is
        // smaller than qe the two swap, so the likelier symbol keeps the larger part. From a fresh
        // context, a_ becomes 0x29FF, below 0x5601, so the probable symbol takes 0x5601 and c_
        // stays put.
        if ((a_ & 0x8000u) == 0) {
            if (a_ < qe)
                a_ = qe;
            else
                c_ += qe;
            cx.index = row.nmps;
            renormalize();
        } else {
            c_ += qe;
        }
    } else {
        if (a_ < qe)
            c_ += qe;
        else
            a_ = qe;
        if (row.switch_mps) cx.mps = 1 - cx.mps;
        cx.index = row.nlps;
        renormalize();
    }
}

void MqEncoder::renormalize() {
    do {
        a_ <<= 1;
        c_ <<= 1;
        if (--ct_ == 0) byte_out();
    } while ((a_ & 0x8000u) == 0);
}

void MqEncoder::byte_out() {
    // After FF only seven new bits go out, leaving the top bit free to take a carry. The reference
    // b is invalid after push_back, so each branch finishes with it first.
    uint8_t& b = out_.back();
    if (b == 0xFF) {
        out_.push_back(uint8_t(c_ >> 20));
        c_ &= 0xFFFFF;
        ct_ = 7;
    } else if (c_ < 0x8000000u) {
        out_.push_back(uint8_t(c_ >> 19));
        c_ &= 0x7FFFF;
        ct_ = 8;
    } else {
        if (out_.size() == 1) throw std::logic_error("carry into the byte before the segment");
        ++b;
        if (b == 0xFF) {
            c_ &= 0x7FFFFFF;
            out_.push_back(uint8_t(c_ >> 20));
            c_ &= 0xFFFFF;
            ct_ = 7;
        } else {
            out_.push_back(uint8_t((c_ >> 19) & 0xFF));
            c_ &= 0x7FFFF;
            ct_ = 8;
        }
    }
}

// Picks a value inside the interval that ends in as many one bits as possible. For c_ 0x12340 and
// a_ 0x8000 the limit is 0x1A340; 0x1FFFF is too high, so 0x17FFF is taken.
void MqEncoder::set_bits() {
    const uint32_t t = c_ + a_;
    c_ |= 0xFFFF;
    if (c_ >= t) c_ -= 0x8000;
}

std::vector<uint8_t> MqEncoder::flush() {
    set_bits();
    c_ <<= ct_;
    byte_out();
    c_ <<= ct_;
    byte_out();
    std::vector<uint8_t> seg(out_.begin() + 1, out_.end());
    if (!seg.empty() && seg.back() == 0xFF) seg.pop_back();
    return seg;
}

void reset_encoder_contexts(MqEncoderContext* contexts, int count) {
    for (int i = 0; i < count; ++i) contexts[i] = MqEncoderContext{};
    // Context 0 starts in a state that already strongly expects a zero; the others start at even
    // odds.
    if (count > 0) contexts[0].index = 4;
}

} // namespace Quillmark
