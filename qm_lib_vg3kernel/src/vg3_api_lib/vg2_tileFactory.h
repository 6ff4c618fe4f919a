// Creates the stage of a mosaic tile stored as an embedded second-generation
// file, read through a window of the file's stream.
#ifndef VG2_TILE_FACTORY_H
#define VG2_TILE_FACTORY_H

#include "vg3_tileStageFactory.h"

namespace Quillmark {

class Stream;

class VG2TileFactory : public TileStageFactory {
public:
    // The file's stream, borrowed.
    explicit VG2TileFactory(Stream* stream);
    ~VG2TileFactory() override;
    // Null when the embedded file cannot be opened.
    ImageStage* create_stage(int64_t start, int64_t end) override;

private:
    Stream* stream_;
};

}  // namespace Quillmark

#endif
