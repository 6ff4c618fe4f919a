/*
 * Codes a block of coefficients one magnitude bit plane at a time, from high bits to low. Each
 * plane is a single raster scan that codes significance and sign for coefficients still zero so
 * far and a refinement bit for the others. The bits go either to an arithmetic coder or straight
 * into packed bytes. Cell states and contexts carry over from plane to plane, but every plane gets
 * its own coder and so its own byte segment.
 */
#include "vg3_pass_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "vg3_mq_encoder.h"

namespace Quillmark {

namespace {

enum class Orientation { low_x, high_x_low_y, high_both };

// Subband 0 stands alone and the rest repeat in groups of four: 2, 6, 10 are high_x_low_y, 4, 8,
// 12 are high_both, and the others low_x.
Orientation orientation_of(uint8_t subband) {
    if (subband == 0) return Orientation::low_x;
    switch ((subband - 1) % 4) {
    case 1: return Orientation::high_x_low_y;
    case 3: return Orientation::high_both;
    default: return Orientation::low_x;
    }
}

class BitPacker {
public:
    void put(int bit) {
        if (count_ % 8 == 0) bytes_.push_back(0);
        if (bit) bytes_.back() = uint8_t(bytes_.back() | (0x80 >> (count_ % 8)));
        ++count_;
    }
    // Trimming removes trailing zero bytes, so a plane of zeros becomes an empty segment. The
    // bytes are moved out, so a packer serves one plane.
    std::vector<uint8_t> take(bool trim) {
        if (trim)
            while (!bytes_.empty() && bytes_.back() == 0) bytes_.pop_back();
        return std::move(bytes_);
    }

private:
    std::vector<uint8_t> bytes_;
    size_t count_ = 0;
};

} // namespace

PassEncoder::PassEncoder(uint8_t subband, uint16_t width, uint16_t height, int32_t x0, int32_t x1, int32_t y0,
                         int32_t y1)
    : subband_(subband), width_(width), height_(height), x0_(std::max(x0, 0)), x1_(std::min(x1, width - 1)),
      y0_(std::max(y0, 0)), y1_(std::min(y1, height - 1)), cells_(size_t(width) * height) {}

// Returns 0 to 8 from the significant neighbours: h and v count the sides, d the corners. In
// high_both the corners weigh most; otherwise the horizontal pair does, and the swap lets
// high_x_low_y use the same rules with the axes exchanged. Corners that became significant in a
// raw plane are not counted.
int PassEncoder::significance_context(int x, int y) const {
    auto sig = [this](int cx, int cy) { const Cell* c = cell(cx, cy); return c && c->significant ? 1 : 0; };
    auto diag = [this](int cx, int cy) {
        const Cell* c = cell(cx, cy);
        return c && c->significant && c->seen_by_diagonals ? 1 : 0;
    };
    int h = sig(x - 1, y) + sig(x + 1, y);
    int v = sig(x, y - 1) + sig(x, y + 1);
    const int d = diag(x - 1, y - 1) + diag(x + 1, y - 1) + diag(x - 1, y + 1) + diag(x + 1, y + 1);
    const Orientation o = orientation_of(subband_);
    if (o == Orientation::high_both) {
        const int hv = h + v;
        if (d >= 3) return 8;
        if (d == 2) return hv >= 1 ? 7 : 6;
        if (d == 1) return hv >= 2 ? 5 : (hv == 1 ? 4 : 3);
        return hv >= 2 ? 2 : hv;
    }
    if (o == Orientation::high_x_low_y) std::swap(h, v);
    if (h == 2) return 8;
    if (h == 1) return v >= 1 ? 7 : (d >= 1 ? 6 : 5);
    if (v == 2) return 4;
    if (v == 1) return 3;
    return d >= 2 ? 2 : d;
}

// Returns 9 to 13. Mirrored neighbourhoods share a context: with a negative left and a positive
// upper neighbour, h = -1 and v = 1 flip to 1 and -1, giving context 11 and prediction 1.
int PassEncoder::sign_context(int x, int y, int& prediction) const {
    auto rate = [this](int cx, int cy) {
        const Cell* c = cell(cx, cy);
        return !c || !c->significant ? 0 : (c->negative ? -1 : 1);
    };
    auto clamp = [](int s) { return s > 1 ? 1 : (s < -1 ? -1 : s); };
    int h = clamp(rate(x - 1, y) + rate(x + 1, y));
    int v = clamp(rate(x, y - 1) + rate(x, y + 1));
    prediction = 0;
    if (h < 0 || (h == 0 && v < 0)) {
        h = -h;
        v = -v;
        prediction = 1;
    }
    return 9 + 3 * h + v;
}

// Gives 16 once a coefficient has been refined; the first refinement gets 15 or 14, with or
// without a significant neighbour. It must therefore run before the caller sets refined.
int PassEncoder::refinement_context(int x, int y) const {
    const Cell& self = cells_[size_t(y) * width_ + x];
    if (self.refined) return 16;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0) continue;
            const Cell* c = cell(x + dx, y + dy);
            if (!c || !c->significant) continue;
            if (dx != 0 && dy != 0 && !c->seen_by_diagonals) continue;
            return 15;
        }
    return 14;
}

std::vector<EncodedPlane> PassEncoder::encode(const std::vector<int32_t>& coefficients, uint8_t first, uint8_t last,
                                              uint32_t raw_planes, bool trim_raw) {
    if (coefficients.size() != cells_.size()) throw std::invalid_argument("coefficient count");
    if (first < 1 || last > 31 || first > last) throw std::invalid_argument("plane range");
    std::fill(cells_.begin(), cells_.end(), Cell{});
    MqEncoderContext contexts[17];
    reset_encoder_contexts(contexts, 17);
    std::vector<EncodedPlane> planes;
    for (int p = first; p <= last; ++p) {
        const bool raw = (raw_planes >> p) & 1u;
        MqEncoder mq;
        BitPacker packer;
        // Raw planes ignore the context number and leave the adaptive states as they were.
        auto code = [&](int ctx, int d) {
            if (raw)
                packer.put(d);
            else
                mq.encode(contexts[ctx], d);
        };
        for (int y = y0_; y <= y1_; ++y)
            for (int x = x0_; x <= x1_; ++x) {
                const int32_t value = coefficients[size_t(y) * width_ + x];
                // Widening first makes the absolute value of INT32_MIN defined, so the check below
                // can reject it.
                const uint32_t magnitude = uint32_t(std::abs(int64_t(value)));
                if (magnitude > 0x7FFFFFFFu) throw std::invalid_argument("magnitude");
                // Plane 1 is bit 30 and plane 31 is bit 0. A magnitude of 5 becomes significant in
                // plane 29 and is refined with 0 and 1 in planes 30 and 31.
                const int bit = int((magnitude >> (31 - p)) & 1u);
                Cell& c = cells_[size_t(y) * width_ + x];
                if (c.significant) {
                    code(refinement_context(x, y), bit);
                    c.refined = true;
                    continue;
                }
                code(significance_context(x, y), bit);
                if (!bit) continue;
                int prediction = 0;
                const int ctx = sign_context(x, y, prediction);
                const int negative = value < 0 ? 1 : 0;
                // What is coded is whether the sign differs from the prediction, in raw planes
                // too.
                code(ctx, negative ^ prediction);
                c.significant = true;
                c.negative = negative != 0;
                c.seen_by_diagonals = !raw;
            }
        planes.push_back(EncodedPlane{uint8_t(p), raw, raw ? packer.take(trim_raw) : mq.flush()});
    }
    return planes;
}

// The highest bit set in any magnitude decides: a largest value of 5 has top bit 2 and gives plane
// 29. Starting encode() later than this would lose high bits. All zeros give 31, and an empty
// vector does too.
uint8_t first_plane_needed(const std::vector<int32_t>& coefficients) {
    uint32_t all = 0;
    for (int32_t v : coefficients) all |= uint32_t(std::abs(int64_t(v)));
    int top = 31;
    while (top > 0 && !((all >> top) & 1u)) --top;
    return uint8_t(std::max(1, 31 - top));
}

} // namespace Quillmark
