/*
 * Builds a chain in which a window feeds a reader, the reader makes a decoder, and a stage takes
 * over all three. Each part has a local owner at first, so a missing decoder frees the reader and
 * then the window on return.
 */
#include "vg2_tileFactory.h"

#include <memory>

#include "qm_SubStream.h"
#include "qm_exception.h"
#include "qm_imageDecoder.h"
#include "vg2_reader.h"
#include "vg2_tileStage.h"

namespace Quillmark {

VG2TileFactory::VG2TileFactory(Stream* stream) : stream_(stream) {}

VG2TileFactory::~VG2TileFactory() = default;

ImageStage* VG2TileFactory::create_stage(int64_t start, int64_t end) {
    if (stream_ == nullptr || start < 0 || end < start) return nullptr;
    try {
        std::unique_ptr<SubStream> window(new SubStream(stream_, start, end));
        window->set_big_endian(true);
        std::unique_ptr<VG2Reader> reader(new VG2Reader(window.get(), 0));
        std::unique_ptr<ImageDecoder> decoder(reader->create_decoder());
        if (!decoder) return nullptr;
        std::unique_ptr<VG2TileStage> stage(new VG2TileStage(window.get(), reader.get(), decoder.get()));
        // The stage deletes all three from now on, so the local owners must let go or each would
        // be deleted twice.
        decoder.release();
        reader.release();
        window.release();
        return stage.release();
    } catch (const Exception&) {
        // An embedded file that does not open is a tile without a stage.
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace Quillmark
