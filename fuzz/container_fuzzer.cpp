// Opening a VG3 container on arbitrary bytes, then what the reader does next:
// the image information of every tile (and of the mosaic), the tile records,
// the packet lookup with its payload copies, and the metadata database.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "qm_exception.h"
#include "vg3_container.h"
#include "vg3_containerPacketLookup.h"
#include "vg3_imageInfo.h"
#include "vg3_metadataDatabase.h"

namespace {

using namespace Quillmark;

// Tiles looked at per input: enough for every seed, cheap for the fuzzer.
constexpr size_t kMaxTiles = 16;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void use_info(VG3ImageInfo& info) {
    if (info.open() != VG3_OK) return;
    check(info.record() != nullptr);
    volatile double sink = info.x_extent() + info.y_extent() + info.level_count() + info.band_count() +
                           info.bytes_per_sample();
    if (info.has_region()) sink = sink + info.region_width() + info.region_height();
    for (const VG3PixelValueRecord* pixel : {info.nodata_pixel(), info.background_pixel()}) {
        if (!pixel) continue;
        for (uint32_t i = 0; i <= pixel->value_count(); ++i) sink = sink + pixel->byte_value(i) + pixel->word_value(i);
    }
    (void)sink;
    try {
        VG3MetadataDatabase metadata(&info);
    } catch (const Exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<MemoryIoStream> stream = fuzz::memory_io(data, size);
    try {
        VG3Container container(stream.get());
        if (container.open() != VG3_OK) return 0;
        check(container.tile_list() != nullptr);

        size_t seen = 0;
        for (const ValuePair& tile : *container.tile_list()) {
            if (seen++ == kMaxTiles) break;
            VG3ImageInfo info(&container, tile.first(), false);
            use_info(info);
        }
        if (container.is_mosaic()) {
            VG3ImageInfo mosaic(&container, container.tile_list()->front().first(), true);
            use_info(mosaic);
        }

        VG3PacketLookup lookup(&container);
        if (lookup.initialize() == VG3_OK) {
            VG3PacketIndex index(&container);
            if (index.collect() == VG3_OK) {
                seen = 0;
                for (const PacketId& id : index.available()) {
                    if (seen++ == kMaxTiles) break;
                    MemoryIoStream payload;
                    payload.initialize(64);
                    payload.open();
                    lookup.open_packet(id, payload);
                }
            }
        }
    } catch (const Exception&) {
    }
    return 0;
}
