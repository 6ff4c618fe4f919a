// The VG2 Huffman table and sub-block decode on arbitrary counts, symbols
// and segments: the table-driven and the bit-by-bit decode must agree on
// every output, state and error, and a clip decoded in strips that resume
// from each other's states must equal the same rows decoded at once, and so
// must each strip decoded from a part of the segment unless the part asks
// for more; the decoded integers dequantise alike through the table and the
// plain form.
// Input: 16 counts, their symbols (as many as the counts sum to, at most
// 256), sub-block width - 1 and height - 1, clip corners, strip height
// (0: no strips); the rest is the segment with the two bytes after it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "qm_exception.h"
#include "vg2_dequantizer.h"
#include "vg2_huffmanTable.h"

namespace {

using namespace Quillmark;

// Sub-block side the target decodes; runs and clips cover every case well
// below the format's 65535.
constexpr uint32_t kMaxSide = 64;

struct Result {
    std::vector<int32_t> out;
    std::unique_ptr<HuffmanState> state;
    std::string error;
};

Result decode(const HuffmanTable& t, const uint8_t* seg, uint32_t size, const Region& sub, const Region& clip,
              const HuffmanState* resume, bool plain) {
    Result r;
    r.out.assign(size_t(clip.width()) * size_t(clip.height()), 0);
    try {
        r.state = plain ? t.decode_plain(seg, size, r.out.data(), sub, clip, resume)
                        : t.decode(seg, size, r.out.data(), sub, clip, resume);
    } catch (const DataFormatException& e) {
        r.error = e.message();
    }
    return r;
}

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ParamReader in(data, size);
    uint8_t counts[16];
    uint32_t sum = 0;
    for (size_t i = 0; i < sizeof counts; ++i) {
        counts[i] = in.u8();
        sum += counts[i];
    }
    uint8_t symbols[256] = {};
    for (uint32_t i = 0; i < sum && i < 256; ++i) symbols[i] = in.u8();
    std::unique_ptr<HuffmanTable> table;
    try {
        table.reset(new HuffmanTable(counts, symbols));
    } catch (const DataFormatException&) {
        return 0;
    }
    const int32_t w = int32_t(in.u8() % kMaxSide + 1), h = int32_t(in.u8() % kMaxSide + 1);
    const Region sub = Region::make(3, 5, 0, 3 + w - 1, 5 + h - 1, 0);
    const int32_t x0 = in.u8() % w, x1 = x0 + in.u8() % (w - x0);
    const int32_t y0 = in.u8() % h, y1 = y0 + in.u8() % (h - y0);
    const Region clip = Region::make(sub.x0 + x0, sub.y0 + y0, 0, sub.x0 + x1, sub.y0 + y1, 0);
    const int32_t strip = in.u8() % 16;

    // The segment in a block of its own size, so an overread is caught.
    const uint32_t n = uint32_t(in.rest_size());
    std::unique_ptr<uint8_t[]> seg(new uint8_t[n ? n : 1]);
    if (n) std::memcpy(seg.get(), in.rest(), n);

    const Result fast = decode(*table, seg.get(), n, sub, clip, nullptr, false);
    const Result plain = decode(*table, seg.get(), n, sub, clip, nullptr, true);
    check(fast.error == plain.error);
    if (!fast.error.empty()) return 0;
    check(fast.out == plain.out);
    check(bool(fast.state) == bool(plain.state));
    if (fast.state) check(*fast.state == *plain.state);

    // Dequantisation of the decoded integers, table and fused dither against
    // the plain form, at a step and phases from the input's first bytes.
    if (size >= 7) {
        float step;
        std::memcpy(&step, data, sizeof step);
        const Dequantizer d((data[4] & 1) != 0, step, data[5], data[6]);
        const int32_t cw = clip.width(), ch = clip.height();
        std::vector<float> a(fast.out.size()), b(fast.out.size());
        std::memcpy(b.data(), fast.out.data(), b.size() * sizeof(float));
        d.dequantize_into(fast.out.data(), cw, ch, cw, a.data(), cw, clip.x0, clip.y0);
        d.dequantize_samples_plain(b.data(), cw, ch, cw, clip.x0, clip.y0);
        check(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
    }
    if (!strip || !fast.state) return 0;

    // Strips of the clip, resuming; the paths alternate so that each
    // resumes the other's state.
    std::unique_ptr<HuffmanState> state;
    const int32_t cw = clip.width();
    bool use_plain = false;
    for (int32_t y = clip.y0; y <= clip.y1; y += strip) {
        const Region strip_clip = Region::make(clip.x0, y, 0, clip.x1, std::min(clip.y1, y + strip - 1), 0);
        Result r = decode(*table, seg.get(), n, sub, strip_clip, state.get(), use_plain);
        check(r.error.empty());
        check(std::memcmp(r.out.data(), fast.out.data() + size_t(y - clip.y0) * size_t(cw),
                          r.out.size() * sizeof(int32_t)) == 0);
        // A part of the bytes from where the strip resumes, in a block of its
        // own size: the whole strip's outputs and state, or a call for more.
        const uint32_t base = HuffmanTable::resumes(state.get(), sub, strip_clip, n) ? state->offset : 0;
        const uint32_t count = (uint32_t(y) * 37u + uint32_t(w)) % (n - base + 1);
        std::unique_ptr<uint8_t[]> part(new uint8_t[count ? count : 1]);
        if (count) std::memcpy(part.get(), seg.get() + base, count);
        std::vector<int32_t> out(r.out.size(), 0);
        bool more = false;
        std::unique_ptr<HuffmanState> got;
        try {
            got = use_plain ? table->decode_part(part.get(), base, count, n, out.data(), sub, strip_clip,
                                                 state.get(), more)
                            : table->decode_part_plain(part.get(), base, count, n, out.data(), sub, strip_clip,
                                                       state.get(), more);
        } catch (const DataFormatException&) {
            check(false);
        }
        if (more) {
            check(!got && base + count < n);
        } else {
            check(got && r.state && *got == *r.state && out == r.out);
        }
        state = std::move(r.state);
        check(bool(state));
        use_plain = !use_plain;
    }
    return 0;
}
