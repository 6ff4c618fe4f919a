// Times the decode of a small hostile file: a 65536 x 65536 tile of
// 2048 x 2048 subblocks, 4 levels, 16 bands, and for the subblock at the
// origin of every subband a tiny record for each of the planes 1 .. 31 of
// every band. A 1-pixel scene at the origin decodes all of those
// subblocks, and a record that ends early reads as if followed by 1-bits,
// so nearly every decision is a skewed MPS: every cell turns significant
// and is refined on every plane, minutes of work for 34 KB. The work budget
// refuses it (VG3_NOT_SUPPORTED) after some 2^28 cell visits, a few seconds;
// with empty records it is all runs, well inside the budget, and decodes.
// With "rows" the records are coded: one significant cell every third row,
// so every pass walks every row, nearly all of it in zero runs (about 500
// KB); the cells those runs walk refuse it, a few seconds.
//   hostile_tile [PAYLOAD-HEX | rows]      (default 00: one byte per record; "" empty)
// Prints the file size, the status and the seconds of the decode.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "qm_MemoryIoStream.h"
#include "vg3_container.h"
#include "vg3_decoderTool.h"
#include "vg3_file_builder.h"
#include "vg3_imageInfo.h"
#include "vg3_pass_encoder.h"
#include "vg3_planesetContext.h"
#include "vg3_sparse_tile.h"

using namespace Quillmark;

int main(int argc, char** argv) {
    std::vector<uint8_t> payload{0x00};
    const bool rows = argc > 1 && std::strcmp(argv[1], "rows") == 0;
    if (argc > 1 && !rows) {
        payload.clear();
        const char* s = argv[1];
        for (size_t i = 0; s[i] != 0 && s[i + 1] != 0; i += 2) {
            const char pair[3] = {s[i], s[i + 1], 0};
            payload.push_back(uint8_t(std::strtoul(pair, nullptr, 16)));
        }
    }
    fixture::SparseTileOptions o;
    o.width = 65536;
    o.height = 65536;
    o.levels = 4;
    o.subblock = 2048;
    o.bands = 16;
    o.planes = 32;
    const uint32_t subbands = 4u * o.levels + 1;
    // Coded planes 1 .. 31 by the subband's orientation (the low band, then
    // three details a level).
    std::map<uint32_t, std::vector<EncodedPlane>> coded;
    for (uint32_t s = 0; s < subbands && rows; ++s) {
        const uint32_t kind = s == 0 ? 0 : 1 + (s - 1) % 3;
        if (coded.count(kind)) continue;
        const uint32_t side = o.subblock;
        std::vector<int32_t> values(size_t(side) * side, 0);
        for (uint32_t y = 1; y < side; y += 3) values[size_t(y) * side] = 0x7FFFFFFF;
        const uint16_t w = uint16_t(side);
        PassEncoder enc(uint8_t(s), w, w, 0, w - 1, 0, w - 1);
        coded[kind] = enc.encode(values, 1, 31);
    }
    for (uint32_t s = 0; s < subbands; ++s)
        for (uint16_t c = 0; c < o.bands; ++c)
            for (uint8_t p = 1; p < 32; ++p) {
                fixture::SparseRecord r;
                r.key = SubblockKey{0, c, uint8_t(s), p};  // subblock 0 of a subband is its row 0, column 0
                r.payload = rows ? coded[s == 0 ? 0 : 1 + (s - 1) % 3][p - 1].bytes : payload;
                o.records.push_back(r);
            }
    const std::vector<uint8_t> file = fixture::sparse_tile_file(o);

    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<MemoryIoStream> stream = vg3build::memory_stream(file);
    VG3Container container(stream.get());
    VG3Status st = container.open();
    std::unique_ptr<VG3ImageInfo> info;
    std::unique_ptr<VG3PlanesetContext> context;
    std::unique_ptr<VG3DecoderTool> tool;
    if (st == VG3_OK) {
        info.reset(new VG3ImageInfo(&container, 0, false));
        st = info->open();
    }
    if (st == VG3_OK) {
        context.reset(new VG3PlanesetContext(info.get()));
        st = context->initialize();
    }
    if (st == VG3_OK) {
        tool.reset(new VG3DecoderTool(context.get()));
        st = tool->initialize();
    }
    uint32_t bytes_out = 0;
    if (st == VG3_OK) st = tool->set_scene(VG3Rect{0, 0, 0, 0}, 0);
    if (st == VG3_OK) st = tool->prepare_strips();
    while (st == VG3_OK && tool->has_more_strips()) {
        VG3Rect r{};
        const uint8_t* buf = nullptr;
        uint32_t bytes = 0;
        st = tool->decode_strip(r, &buf, bytes);
        bytes_out += bytes;
    }
    if (st == VG3_OK) st = tool->finish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    size_t record_bytes = 0;
    for (const fixture::SparseRecord& r : o.records) record_bytes += r.payload.size();
    std::printf("file %zu bytes, %u records of %zu bytes: status %d, %u bytes out, %.3f s\n", file.size(),
                unsigned(o.records.size()), record_bytes / o.records.size(), int(st), bytes_out, seconds);
    return st == VG3_OK ? 0 : 1;
}
