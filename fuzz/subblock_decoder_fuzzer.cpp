// The bit-plane subblock decoder on arbitrary plane records, arithmetic-coded
// and raw, through its fast path and its plain path, which must agree.
// Input: subband, width - 1, height - 1, a shape byte (band count in bits
// 0-5; bit 6: rows as wide as the width byte gives, for long runs of cells
// without significant neighbours; bit 7: records of at most 7 bytes, so
// decisions run on the 1-bit fill and the contexts grow skewed), window
// corners; then per band its first plane and record count, and the records
// (flags byte: bit 0 present, bit 1 raw; a little-endian 16-bit length; the
// payload).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "vg3_passList.h"
#include "vg3_subblockDecoder.h"

namespace {

using namespace Quillmark;

// Subblock side the target decodes (rows up to 256 wide in the wide shape):
// every context and window case shows up well below the module's own limit.
constexpr uint32_t kMaxSide = 32;
constexpr uint16_t kMaxBands = 3;

struct Records {
    // Each payload in a block of its own size, so an overread is caught.
    std::vector<std::unique_ptr<uint8_t[]>> payloads;
};

void fill(fuzz::ParamReader& in, PassListSet& set, uint16_t bands, bool short_records, Records& keep) {
    for (uint16_t b = 0; b < bands; ++b) {
        PassList& list = set.replace(b);
        const uint8_t first = in.u8() % PASS_LIST_PLANES;
        const uint8_t count = uint8_t(in.u8() % (PASS_LIST_PLANES - first + 1));
        PlaneRecord none;
        for (uint8_t p = 0; p < first; ++p) list.put(p, none, false);
        for (uint8_t k = 0; k < count; ++k) {
            const uint8_t flags = in.u8();
            uint32_t length = in.u16();
            if (short_records) length &= 7u;
            if (length > in.rest_size()) length = uint32_t(in.rest_size());
            PlaneRecord r;
            r.flags = uint8_t(((flags & 1) ? PlaneRecord::PRESENT : 0) | ((flags & 2) ? PlaneRecord::RAW : 0));
            if (length > 0) {
                keep.payloads.emplace_back(new uint8_t[length]);
                for (uint32_t i = 0; i < length; ++i) keep.payloads.back()[i] = in.u8();
                r.data = keep.payloads.back().get();
            }
            r.length = length;
            list.put(uint8_t(first + k), r, false);
        }
    }
}

std::vector<int32_t> decode(const SubblockWindow& window, uint16_t bands, const PassListSet& set, bool plain,
                            VG3Status& status) {
    const size_t plane = size_t(window.width) * window.height;
    std::vector<int32_t> out(plane * bands, 0x5A5A5A5A);
    std::vector<int32_t*> buffers(bands);
    for (uint16_t b = 0; b < bands; ++b) buffers[b] = out.data() + plane * b;
    SubblockDecoder decoder(window, bands);
    decoder.set_reference_path(plain);
    status = decoder.run(set, buffers.data(), 1, window.width);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ParamReader in(data, size);
    SubblockWindow window;
    window.subband = uint8_t(in.u8() % 253);
    const uint8_t width = in.u8();
    window.height = uint16_t(in.u8() % kMaxSide + 1);
    const uint8_t shape = in.u8();
    const uint16_t bands = uint16_t((shape & 0x3F) % kMaxBands + 1);
    window.width = uint16_t((shape & 0x40) ? width + 1 : width % kMaxSide + 1);
    window.x0 = in.u8() % window.width;
    window.x1 = window.x0 + in.u8() % (window.width - window.x0);
    window.y0 = in.u8() % window.height;
    window.y1 = window.y0 + in.u8() % (window.height - window.y0);

    PassListSet set(bands);
    Records keep;
    fill(in, set, bands, (shape & 0x80) != 0, keep);

    VG3Status fast_status = VG3_OK, plain_status = VG3_OK;
    const std::vector<int32_t> fast = decode(window, bands, set, false, fast_status);
    const std::vector<int32_t> plain = decode(window, bands, set, true, plain_status);
    if (fast_status != plain_status) __builtin_trap();
    if (fast_status == VG3_OK && fast != plain) __builtin_trap();
    return 0;
}
