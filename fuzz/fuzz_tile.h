// Opens tile 0 of a VG3 file held in memory the way the decoder does: the
// container, the tile's image information, its planeset context with the
// plane index. Tiles beyond the target's size cap are not opened.
#ifndef FUZZ_TILE_H
#define FUZZ_TILE_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz_input.h"
#include "vg3_container.h"
#include "vg3_imageInfo.h"
#include "vg3_imageInfoRecord.h"
#include "vg3_planesetContext.h"

namespace Quillmark {
namespace fuzz {

// Size cap of the fuzz targets (not of the module): decoding time and memory
// grow with the tile, and every code path shows up on small tiles.
constexpr uint64_t kMaxTilePixels = 1u << 16;
constexpr uint32_t kMaxTileSide = 1u << 12;
constexpr uint16_t kMaxTileBands = 8;

struct Tile {
    std::unique_ptr<MemoryIoStream> stream;
    std::unique_ptr<VG3Container> container;
    std::unique_ptr<VG3ImageInfo> info;
    std::unique_ptr<VG3PlanesetContext> context;

    // False when any step refuses the file or the tile is above the cap.
    bool open(const uint8_t* data, size_t size) {
        stream = memory_io(data, size);
        container.reset(new VG3Container(stream.get()));
        if (container->open() != VG3_OK) return false;
        info.reset(new VG3ImageInfo(container.get(), 0, false));
        if (info->open() != VG3_OK || !info->record()) return false;
        const VG3ImageInfoRecord& r = *info->record();
        if (r.width() > kMaxTileSide || r.height() > kMaxTileSide ||
            uint64_t(r.width()) * r.height() > kMaxTilePixels || r.band_count() > kMaxTileBands)
            return false;
        context.reset(new VG3PlanesetContext(info.get()));
        return context->initialize() == VG3_OK && context->record() != nullptr;
    }

    ~Tile() {
        // The context reads through the container, which reads the stream.
        context.reset();
        info.reset();
        container.reset();
    }
};

}  // namespace fuzz
}  // namespace Quillmark

#endif
