// Creates the image stage of a mosaic tile stored as an embedded file.
#ifndef VG3_TILE_STAGE_FACTORY_H
#define VG3_TILE_STAGE_FACTORY_H

#include <cstdint>

namespace Quillmark {

class ImageStage;

class TileStageFactory {
public:
    virtual ~TileStageFactory();
    // The stage over the file's bytes [start, end); null when none can be
    // made. The caller owns it.
    virtual ImageStage* create_stage(int64_t start, int64_t end) = 0;
};

}  // namespace Quillmark

#endif
