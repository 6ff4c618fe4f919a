/*
 * Holds the factory interface's virtual destructor, defined out of line.
 */
#include "vg3_tileStageFactory.h"

namespace Quillmark {

TileStageFactory::~TileStageFactory() = default;

}  // namespace Quillmark
