// The image header packet body and its image information record on
// arbitrary bytes, then the subband table that the decoding engine indexes
// and the region check that every decode request passes.
// Input: a selector byte (tile and version bytes of the packet header), a
// region (four little-endian 32-bit corners and a level offset), the body.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "qm_exception.h"
#include "vg3_headerPacket.h"
#include "vg3_headerPacketReader.h"
#include "vg3_imageInfoRecord.h"

namespace {

using namespace Quillmark;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// Indexes the first, last and a few middle subblocks of every subband: all
// of them can be 2^32.
void walk_table(const VG3ImageInfoRecord& record) {
    check(record.subband_count() == record.level_count() * 4u + 1u);
    for (uint32_t s = 0; s < record.subband_count(); ++s) {
        const VG3SubbandInfo& band = record.subband(s);
        const uint32_t count = uint32_t(band.subblock_rows) * band.subblock_columns;
        if (count == 0) continue;
        const uint32_t samples[] = {0, count / 3, count / 2, count - 1};
        for (uint32_t index : samples) {
            uint16_t row = 0, column = 0;
            record.subblock_position(s, index, row, column);
            check(row < band.subblock_rows && column < band.subblock_columns);
            check(record.subblock_index(s, row, column) == index);
            uint32_t w = 0, h = 0;
            record.subblock_extent(s, index, w, h);
            check(w >= 1 && w <= record.subblock_size() && h >= 1 && h <= record.subblock_size());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ParamReader params(data, size);
    const uint8_t selector = params.u8();
    VG3Rect region;
    region.x0 = int32_t(params.u32());
    region.y0 = int32_t(params.u32());
    region.x1 = int32_t(params.u32());
    region.y1 = int32_t(params.u32());
    const uint8_t level_offset = params.u8();
    // Mostly version 0.0, which is what a header packet must carry.
    const uint8_t major = (selector & 0xC0) == 0xC0 ? selector & 1 : 0;
    const uint8_t minor = (selector & 0xC0) == 0xC0 ? (selector >> 1) & 1 : 0;
    const VG3PacketHeader header(PACKET_TYPE_IMAGE_HEADER, 0, 0, selector & 0x3F, major, minor);

    std::unique_ptr<MemoryIoStream> stream = fuzz::memory_io(params.rest(), params.rest_size());
    try {
        VG3HeaderPacket packet(header);
        VG3HeaderPacketReader reader(packet);
        if (reader.read(*stream, params.rest_size()) != VG3_OK || !packet.record()) return 0;
        const VG3ImageInfoRecord& record = *packet.record();
        check(VG3ImageInfoRecord::check_fields(record.fields()) == VG3_OK);
        walk_table(record);

        VG3ImageInfoRecord copy(record);
        check(copy.equals(record) && copy.subblock_total() == record.subblock_total());
        if (VG3ImageInfoRecord::check_region(record.fields(), region, level_offset) == VG3_OK) {
            copy.set_region(region, level_offset);
            walk_table(copy);
        }
        std::unique_ptr<Packet> clone(packet.clone());
    } catch (const Exception&) {
    }
    return 0;
}
