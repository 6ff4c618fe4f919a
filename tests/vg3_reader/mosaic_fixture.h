// Mosaics described tile by tile, written with the mosaic builder, and the
// composite the mosaic stage must deliver, built here from each tile's own
// full decode.
#ifndef TEST_VG3_MOSAIC_FIXTURE_H
#define TEST_VG3_MOSAIC_FIXTURE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "reader_fixture.h"
#include "vg3_file_builder.h"
#include "vg3_imageStage.h"
#include "vg3_mosaic_builder.h"
#include "vg3_tileStageFactory.h"

namespace Quillmark {

class VG3CompositeStage;

namespace test {

// One tile of a mosaic: where it sits, its picture and records, and how it
// is stored.
struct TileLayout {
    uint32_t x = 0, y = 0, w = 32, h = 32;  // pixel position and size in the mosaic
    uint8_t levels = 2;
    std::vector<fixture::CoefficientPlane> image;
    vg3build::Bytes nodata, background;  // pixel records, when not empty
    bool classical = false;              // stored as an embedded file
    bool geo = true;
    bool mosaic_geo = true;  // a classical tile's geo packet in the mosaic too
    uint8_t order_type = 1;
    // A record region: the tile is the w x h of its image from this corner
    // (at the level of the region's level offset).
    bool region = false;
    int32_t region_x0 = 0, region_y0 = 0;
    uint8_t level_offset = 0;
};

// A mosaic: the bands and precision its tiles share, and the tiles, numbered
// in this order.
struct MosaicLayout {
    uint16_t bands = 3;
    uint8_t precision = 8;
    std::vector<TileLayout> tiles;
};

vg3build::GeoForm tile_geo(const TileLayout& t, double top);
double mosaic_top(const MosaicLayout& m);
// The single-tile file of a tile (with its geo packet), as an embedded
// classical tile holds it.
std::vector<uint8_t> tile_file(const MosaicLayout& m, const TileLayout& t);
std::vector<uint8_t> mosaic_file(const MosaicLayout& m);
// The whole mosaic at the level, built from the tiles' own decodes.
Decoded expected_mosaic(const MosaicLayout& m, int level);
Decoded crop(const Decoded& whole, const Region& r, uint8_t fill);
int32_t level_size(int64_t v, int level);

// Stands in for the embedded-file factory: the packet's bytes are a VG3
// single-tile file, decoded by its own decoder tool.
class EmbeddedTileFactory : public TileStageFactory {
public:
    explicit EmbeddedTileFactory(const std::vector<uint8_t>& file) : file_(file) {}
    ImageStage* create_stage(int64_t start, int64_t end) override;
    int created = 0;
    // Stages alive now, and the most alive at once.
    int live = 0;
    int most_live = 0;

private:
    std::vector<uint8_t> file_;
};

// Runs the mosaic stage of a file directly (with a factory of its own).
Decoded decode_with_stage(const std::vector<uint8_t>& file, TileStageFactory* factory,
                          const VG3Rect& scene, int8_t level, uint32_t strip_height,
                          size_t* most_active = nullptr);

// Runs a scene at level 0 through a mosaic stage: its strips in `out`,
// and the most the stage's budget held between strips in `most`.
VG3Status run_scene(VG3CompositeStage& stage, const VG3Rect& scene, std::vector<uint8_t>& out,
                    uint64_t& most);
// The same when only the outcome matters.
VG3Status run_scene(VG3CompositeStage& stage, const VG3Rect& scene);

}  // namespace test
}  // namespace Quillmark

#endif
