#include "vg2_tileStage.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "qm_SubStream.h"
#include "qm_classicalMetadata.h"
#include "qm_exception.h"
#include "qm_geometry.h"
#include "qm_imageBuffer.h"
#include "qm_imageDecoder.h"
#include "qm_metadata.h"
#include "vg2_block.h"
#include "vg2_codedBand.h"
#include "vg2_container.h"
#include "vg2_decoder.h"
#include "vg2_metadataDatabase.h"
#include "vg2_reader.h"
#include "vg2_subbandEntry.h"
#include "vg2_tiledContainer.h"
#include "vg3_memoryBudget.h"

namespace Quillmark {

namespace {

constexpr uint32_t kStripHeight = 32;

// What the heap adds to many small blocks, as a share of their bytes.
constexpr uint64_t kSmallBlockShare = 4;

// A stream over the embedded file's window: the object, its name and mode
// texts and the count of its shared holders.
constexpr uint64_t kWindowBytes = sizeof(SubStream) + 2 * 16 + 4 * sizeof(void*);

// What an open container holds beside the arrays it counts itself: the
// object and the duplicate of the stream it reads, the block it loads into
// with a coded band and a symbol table per band, and per directory entry
// the entry and its block grid.
uint64_t container_bytes(const VG2ContainerBase& base) {
    const VG2Container* container = dynamic_cast<const VG2Container*>(&base);
    const uint64_t bands = uint64_t(std::max(base.band_count(), 0));
    const uint64_t entries = uint64_t(std::max(base.entry_count(), 0));
    return sizeof(VG2TiledContainer) + kWindowBytes + sizeof(VG2Block) +
           bands * (sizeof(VG2FileCodedBand) + sizeof(void*) + VG2_MAX_SYMBOLS) +
           entries * (sizeof(VG2SubbandEntry) + sizeof(void*) + sizeof(VG2BlockGrid)) +
           (container != nullptr ? const_cast<VG2Container*>(container)->memory_budget().used() : 0);
}

// The metadata the reader keeps: every value of the block becomes a value
// of a row (each takes a byte of the block at least), every element a node
// with two copies of its key.
uint64_t metadata_bytes(const VG2Reader& reader) {
    const MetadataDatabase* database = reader.metadata().database();
    uint64_t bytes = sizeof(VG2MetadataHandle) + sizeof(VG2MetadataDatabase);
    if (database == nullptr || database->size() == 0) return bytes;
    const VG2Container* container = dynamic_cast<const VG2Container*>(&reader.vg2_container());
    if (container != nullptr && container->has_metadata_offset()) {
        const int64_t block = container->stream_size() - container->metadata_offset();
        if (block > 0) bytes += uint64_t(block) * (sizeof(MetadataValue) + sizeof(MetadataElement::Row));
    }
    return bytes + uint64_t(database->size()) *
                       (sizeof(MetadataElement) + 3 * sizeof(std::string) + 4 * sizeof(void*) + kClassicalKeyMax);
}

}  // namespace

VG2TileStage::VG2TileStage(SubStream* stream, VG2Reader* reader, ImageDecoder* decoder)
    : ImageStage(kStripHeight),
      reader_(reader),
      decoder_(decoder),
      stream_(stream),
      strips_done_(0),
      strip_count_(0),
      bits_per_sample_(reader->pixel_properties().bits_per_sample()) {
    StageDescription& d = description_;
    d.width = uint32_t(std::max(reader->width(), 0));
    d.height = uint32_t(std::max(reader->height(), 0));
    d.level_count = uint8_t(std::min(std::max(reader->level_count(), 0), 255));
    d.band_count = uint16_t(std::min(std::max(reader->band_count(), 0), 65535));
    d.bytes_per_sample = uint8_t(std::max(reader->pixel_properties().bytes_per_sample(), 0));
    // Taken whether or not the embedded file is georeferenced.
    d.has_geo = true;
    reader->x_resolution(d.x_resolution);
    reader->y_resolution(d.y_resolution);
    reader->upper_left_x(d.upper_left_x);
    reader->upper_left_y(d.upper_left_y);
    d.lower_right_x = d.upper_left_x + std::fabs(d.x_resolution) * (double(d.width) - 1);
    d.lower_right_y = d.upper_left_y - std::fabs(d.y_resolution) * (double(d.height) - 1);
    d.x_extent = d.x_resolution * d.width;
    d.y_extent = d.y_resolution * d.height;
    d.nodata_pixel = &empty_pixel_;
    d.background_pixel = &empty_pixel_;
}

VG2TileStage::~VG2TileStage() {
    // The decoder reads through the reader, the reader through the window.
    decoder_.reset();
    reader_.reset();
    stream_.reset();
}

uint64_t VG2TileStage::holdings() const {
    // The reader's container and the copy a second-generation decoder reads
    // through hold what they opened for as long as the stage, and what the
    // decodes leave them (read buffer, current block) from then on: a few
    // kilobytes for the smallest file, which a mosaic of many tiny embedded
    // files must not leave uncounted. A decode itself counts on the
    // decoder's own budget (no more than this one has left, see
    // decode_strip).
    const VG2ContainerBase& own = reader_->vg2_container();
    const VG2Decoder* vg2 = dynamic_cast<const VG2Decoder*>(decoder_.get());
    const uint64_t objects = sizeof(VG2TileStage) + kWindowBytes + sizeof(VG2Reader) + container_bytes(own) +
                             metadata_bytes(*reader_) +
                             (vg2 != nullptr ? sizeof(VG2Decoder) +
                                                   (&vg2->container() != &own ? container_bytes(vg2->container()) : 0)
                                             : 0);
    // Some forty small blocks: the pixel formats, pointer arrays and shares
    // besides the objects above, and the heap's header and rounding of each.
    return objects + objects / kSmallBlockShare;
}

VG3Status VG2TileStage::share_memory_budget(MemoryBudget* budget) {
    if (budget == nullptr || budget_ != nullptr) return VG3_INVALID_STATE;
    reader_held_.set_budget(budget);
    if (!reader_held_.try_hold(holdings())) {
        reader_held_.set_budget(nullptr);
        return VG3_OUT_OF_MEMORY;
    }
    strip_held_.set_budget(budget);
    budget_ = budget;
    return VG3_OK;
}

VG3Status VG2TileStage::finish() {
    std::vector<uint8_t>().swap(strip_);
    strip_held_.release();
    return VG3_OK;
}

VG3Status VG2TileStage::prepare_strips() {
    strips_done_ = 0;
    const int64_t rows = scene_.height();
    strip_count_ = rows > 0 ? uint32_t((uint64_t(rows) + strip_height() - 1) / strip_height()) : 0;
    return VG3_OK;
}

VG3Status VG2TileStage::decode_strip(VG3Rect& rect, const uint8_t** buffer, uint32_t& byte_count) {
    const uint32_t h = strip_height();
    const int64_t y0 = int64_t(scene_.y0) + int64_t(h) * strips_done_;
    const int64_t y1 = std::min<int64_t>(y0 + h - 1, scene_.y1);
    const int64_t width = scene_.width();
    if (width <= 0 || y1 < y0) raise_bad_rectangle();
    // A full strip's bytes, also for a shorter last strip.
    const uint16_t bands = description_.band_count;
    const uint8_t sample_bytes = description_.bytes_per_sample;
    const uint64_t bytes = uint64_t(h) * sample_bytes * bands * uint64_t(width);
    if (bytes > VG2_TILE_MAX_STRIP_BYTES) return VG3_OUT_OF_MEMORY;
    if (strip_.size() < bytes) {
        if (!strip_held_.try_hold(bytes)) return VG3_OUT_OF_MEMORY;
        try {
            std::vector<uint8_t>().swap(strip_);
            strip_.resize(size_t(bytes));
        } catch (const std::bad_alloc&) {
            return VG3_OUT_OF_MEMORY;
        }
    }
    rect = VG3Rect{scene_.x0, int32_t(y0), scene_.x1, int32_t(y1)};

    // The embedded decode counts on its decoder's budget, which may take no
    // more than the mosaic has left: the two hold memory at the same time.
    if (budget_ != nullptr)
        if (VG2Decoder* vg2 = dynamic_cast<VG2Decoder*>(decoder_.get()))
            vg2->memory_budget().set_limit(std::min(MEMORY_BUDGET, budget_->available()));

    decoder_->set_region(Region(rect.x0, rect.y0, 0, rect.x1, rect.y1, 0));
    if (decoder_->level_settable() && (scene_level_ >= 0 || decoder_->negative_level_allowed()))
        decoder_->set_level(scene_level_);
    decoder_->begin();

    const int32_t kind = bands == 4   ? COLOR_SPACE_CMYK
                         : bands == 1 ? COLOR_SPACE_GRAYSCALE
                                      : COLOR_SPACE_RGB;
    PixelProperties format(0, ColorSpace(kind, bands), sample_bytes == 2 ? SAMPLE_UINT16 : SAMPLE_UINT8);
    format.set_bits_per_sample(bits_per_sample_);
    ImageBuffer target(format, strip_.data());
    target.set_region(Region(Dimension(int32_t(width), int32_t(y1 - y0 + 1))));
    target.begin_decode();
    decoder_->decode(target);
    target.end_decode();
    decoder_->end();
    if (budget_ != nullptr && !reader_held_.try_hold(holdings())) return VG3_OUT_OF_MEMORY;

    *buffer = strip_.data();
    byte_count = uint32_t(bytes);
    ++strips_done_;
    return VG3_OK;
}

}  // namespace Quillmark
