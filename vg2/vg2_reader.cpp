/*
 * Ties together the parts of an open image: a container working on a duplicate stream, a metadata
 * handle filled from the caller's stream, and decoders created on this reader. The constructor
 * does all the opening; size, band and level queries are forwarded to the container. The reader
 * deletes its container and metadata, but not the caller's stream.
 */
#include "vg2_reader.h"

#include <memory>

#include "qm_exception.h"
#include "qm_messageIds.h"
#include "qm_stream.h"
#include "vg2_container.h"
#include "vg2_decoder.h"
#include "vg2_metadataDatabase.h"
#include "vg2_tiledContainer.h"

namespace Quillmark {

VG2Reader::VG2Reader(Stream* stream, MemoryModel model)
    : stream_(stream), container_(nullptr), metadata_(nullptr) {
    if (!stream) throw NullPointerException();
    // The container reads through its own duplicate, so a decode never
    // moves the position of the caller's stream.
    stream->close();
    std::unique_ptr<Stream> duplicate(stream->duplicate_stream(nullptr, nullptr));
    stream->reopen_if_open(nullptr, nullptr);
    // Every VG2 number is big-endian, whatever the caller marked.
    if (duplicate) duplicate->set_big_endian(true);

    // Unsigned, so a negative model turns into a huge number and fails the same check as one above
    // 7.
    const uint32_t m = static_cast<uint32_t>(model);
    const bool keep_open = (m & 1u) != 0;
    // Model 7 sets both flags, 6 only caches, and 1, 3 and 5 only keep the stream open.
    const bool cache = m == 6 || m == 7;

    std::unique_ptr<VG2MetadataHandle> metadata(new VG2MetadataHandle(*stream));
    metadata_ = metadata.release();
    try {
        init_dither_flag();
        if (m > static_cast<uint32_t>(kMaxMemoryModel)) throw Exception(message_text(kMsgInvalidMemoryModel));
        // Without a duplicate the container raises NullPointerException.
        if (m == 2 || m == 3)
            container_ = new VG2Container(duplicate.release(), dither(), keep_open, cache);
        else
            container_ = new VG2TiledContainer(duplicate.release(), dither(), keep_open, cache);
        init_from_metadata();
    } catch (...) {
        // The destructor does not run when a constructor throws, so both are freed here.
        // container_ is still null if the failure came before it was made, and deleting null does
        // nothing.
        delete container_;
        delete metadata_;
        throw;
    }
}

VG2Reader::~VG2Reader() {
    delete container_;
    delete metadata_;
}

int32_t VG2Reader::width() const { return container_->width(); }
int32_t VG2Reader::height() const { return container_->height(); }
int32_t VG2Reader::band_count() const { return container_->band_count(); }
int32_t VG2Reader::level_count() const { return container_->level_count(); }

void VG2Reader::format_version(uint8_t version[3]) const {
    const uint8_t* v = container_->version();
    for (int i = 0; i < 3; ++i) version[i] = v[i];
}

const MetadataHandle& VG2Reader::metadata() const { return *metadata_; }

void* VG2Reader::container() const { return container_; }

ImageDecoder* VG2Reader::create_decoder() { return new VG2Decoder(*this); }

}  // namespace Quillmark
