#include "vg3_compositeTile.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "vg3_classicalImagePacket.h"
#include "vg3_container.h"
#include "vg3_decimatingStripReader.h"
#include "vg3_decoderTool.h"
#include "vg3_imageInfo.h"
#include "vg3_imageInfoRecord.h"
#include "vg3_imageStage.h"
#include "vg3_memoryBudget.h"
#include "vg3_packetHeader.h"
#include "vg3_passList.h"
#include "vg3_planeDataReader.h"
#include "vg3_planesetContext.h"
#include "vg3_rowFifo.h"
#include "vg3_tileStageFactory.h"

namespace Quillmark {

namespace {

// The packet type that open puts in its search template, together with the tile's index.
constexpr int32_t CLASSICAL_PACKET_TYPE = 7;

// What an active tile's objects hold beyond what they count themselves:
// the decimating reader and the row FIFO, and for a VG3 tile its image
// information, planeset context, decoder tool, its two plane readers and
// the read block of the one that serves the decoder (the index reader lets
// its block go).
// A scene across many small tiles makes them all active at once.
constexpr uint64_t kActiveTileBytes = sizeof(DecimatingStripReader) + sizeof(RowFifo);
constexpr uint64_t kActiveVG3TileBytes =
    kActiveTileBytes + sizeof(VG3ImageInfo) + sizeof(VG3PlanesetContext) + sizeof(VG3DecoderTool) +
    2 * sizeof(VG3PlaneDataReader) + VG3_PLANE_READ_BLOCK;

// Pixels from the mosaic's origin to the tile's, as a 32-bit coordinate.
bool placement_offset(double tile, double mosaic, double resolution, uint32_t size, int32_t& offset) {
    // The absolute values let one formula serve both axes whatever the sign of the resolution: an
    // origin 40 units away at 0.5 units per pixel gives 80, and a fraction of a pixel is dropped.
    // A zero resolution gives infinity or NaN, which the next check refuses.
    const double pixels = std::trunc(std::fabs(tile - mosaic) / std::fabs(resolution));
    if (!std::isfinite(pixels) || pixels < 0.0 || pixels > double(INT32_MAX)) return false;
    // The tile's last pixel must fit in 32 bits as well, not just its first, since open builds the
    // mosaic rectangle from both.
    if (size == 0 || int64_t(pixels) + int64_t(size) - 1 > INT32_MAX) return false;
    offset = int32_t(pixels);
    return true;
}

}  // namespace

// Flattens a pixel record into the bytes that the fill copies and the transparency test compares.
// Words keep the machine's own byte order. Any other record type gives an empty result, which
// callers take as no value at all.
std::vector<uint8_t> pixel_value_bytes(const VG3PixelValueRecord& record) {
    std::vector<uint8_t> out;
    const uint32_t n = record.value_count();
    if (record.type() == VG3_PIXEL_BYTES) {
        for (uint32_t i = 0; i < n; ++i) out.push_back(record.byte_value(i));
    } else if (record.type() == VG3_PIXEL_WORDS) {
        for (uint32_t i = 0; i < n; ++i) {
            const uint16_t w = record.word_value(i);
            const uint8_t* b = reinterpret_cast<const uint8_t*>(&w);
            out.push_back(b[0]);
            out.push_back(b[1]);
        }
    }
    return out;
}

VG3CompositeTile::VG3CompositeTile(VG3Container* container, const ValuePair& descriptor,
                                   TileStageFactory* factory, const VG3TileGeoRecord* mosaic_geo,
                                   VG3PacketLookup* lookup, MemoryBudget* budget, VG3WorkBudget* work)
    : container_(container),
      descriptor_(descriptor),
      stage_(nullptr),
      factory_(factory),
      mosaic_geo_(mosaic_geo),
      lookup_(lookup),
      classical_start_(0),
      classical_end_(0),
      classical_bytes_(0),
      mosaic_rect_{0, 0, -1, -1},
      own_rect_{0, 0, -1, -1},
      scene_{0, 0, -1, -1},
      position_x_(0),
      position_y_(0),
      origin_x_(0),
      origin_y_(0),
      state_(IDLE),
      level_(0),
      strip_height_(0),
      active_(false),
      delivered_(false),
      width_(0),
      height_(0),
      level_count_(0),
      band_count_(0),
      bytes_per_sample_(0),
      has_transparent_(false),
      budget_(budget),
      work_(work),
      held_(budget) {}

VG3CompositeTile::~VG3CompositeTile() {
    // Each borrows the one after it.
    fifo_.reset();
    reader_.reset();
    classical_.reset();
    tool_.reset();
    context_.reset();
    info_.reset();
}

// Serves both open, which needs the image information only briefly, and activate, which keeps it
// in info_. The shared lookup is handed over before opening, so that the open can use it.
VG3Status VG3CompositeTile::open_info(std::unique_ptr<VG3ImageInfo>& info) {
    info.reset(new (std::nothrow) VG3ImageInfo(container_, index(), false));
    if (!info) return VG3_OUT_OF_MEMORY;
    info->use_packet_lookup(lookup_);
    return info->open();
}

VG3Status VG3CompositeTile::open_classical(std::unique_ptr<ImageStage>& stage) {
    stage.reset();
    if (factory_ == nullptr) return VG3_INVALID_STATE;
    stage.reset(factory_->create_stage(classical_start_, classical_end_));
    if (!stage) return VG3_INVALID_STATE;
    return budget_ != nullptr ? stage->share_memory_budget(budget_) : VG3_OK;
}

// Needs band_count_ and bytes_per_sample_ to be set already. A null record or one without values
// is accepted and leaves the tile with no transparent pixel.
VG3Status VG3CompositeTile::take_transparent(const VG3PixelValueRecord* record) {
    has_transparent_ = false;
    transparent_.clear();
    if (record == nullptr) return VG3_OK;
    std::vector<uint8_t> bytes = pixel_value_bytes(*record);
    if (bytes.empty()) return VG3_OK;  // a record without values
    const size_t pixel = size_t(band_count_) * bytes_per_sample_;
    // Every comparison reads a whole pixel: a shorter record is refused.
    if (bytes.size() < pixel) return VG3_FORMAT_ERROR;
    // Extra values are cut off: with 3 one-byte bands a record of 4 bytes keeps its first 3.
    bytes.resize(pixel);
    transparent_.swap(bytes);
    has_transparent_ = true;
    return VG3_OK;
}

VG3Status VG3CompositeTile::open() {
    if (container_ == nullptr || mosaic_geo_ == nullptr) return VG3_INVALID_STATE;
    // The tile as its image information or its stage describes it; the
    // pixel records live in those.
    StageDescription d;
    std::unique_ptr<VG3ImageInfo> info;
    std::unique_ptr<ImageStage> stage;

    if (kind() == TILE_KIND_VG3) {
        const VG3Status status = open_info(info);
        if (status != VG3_OK) return status;
        d = info->description();
    } else if (kind() == TILE_KIND_CLASSICAL) {
        const VG3PacketHeader templ = VG3PacketHeader::make_template(
            CLASSICAL_PACKET_TYPE, 0, 0, index(), 0, 0, 0);
        Packet* packet = nullptr;
        VG3Status status = container_->find_packet(templ, packet);
        if (status != VG3_OK) return status;
        VG3ClassicalImagePacket* classical = dynamic_cast<VG3ClassicalImagePacket*>(packet);
        if (classical == nullptr || factory_ == nullptr) return VG3_INVALID_STATE;
        classical_start_ = classical->start();
        classical_end_ = classical->end();
        // Opened for its size and placement only, and let go at the end:
        // the stage is made again when a scene reaches the tile's rows.
        const uint64_t before = budget_ != nullptr ? budget_->used() : 0;
        status = open_classical(stage);
        if (status != VG3_OK) return status;
        classical_bytes_ = budget_ != nullptr ? budget_->used() - before : 0;
        d = stage->description();
    } else {
        return VG3_INVALID_STATE;
    }
    width_ = d.width;
    height_ = d.height;
    level_count_ = d.level_count;
    band_count_ = d.band_count;
    bytes_per_sample_ = d.bytes_per_sample;
    // A tile without georeferencing is placed at a unit a pixel.
    const double xres = d.has_geo ? d.x_resolution : 1.0;
    const double yres = d.has_geo ? d.y_resolution : 1.0;

    geo_.clear();
    if (d.has_geo) geo_.set_geo(d.upper_left_x, d.upper_left_y, d.lower_right_x, d.lower_right_y, xres, yres);
    if (width_ == 0 || height_ == 0 || width_ > uint32_t(INT32_MAX) || height_ > uint32_t(INT32_MAX))
        return VG3_FORMAT_ERROR;
    own_rect_ = VG3Rect{0, 0, int32_t(width_) - 1, int32_t(height_) - 1};

    // The transparent pixel: no-data, else background, else zero bytes.
    VG3Status status = VG3_OK;
    if (d.has_nodata_pixel) {
        status = take_transparent(d.nodata_pixel);
    } else if (d.has_background_pixel) {
        status = take_transparent(d.background_pixel);
    } else {
        transparent_.assign(size_t(band_count_) * bytes_per_sample_, 0);
        has_transparent_ = true;
    }
    if (status != VG3_OK) return status;

    int32_t dx = 0, dy = 0;
    if (!placement_offset(geo_.upper_left_x(), mosaic_geo_->upper_left_x(), xres, width_, dx) ||
        !placement_offset(geo_.upper_left_y(), mosaic_geo_->upper_left_y(), yres, height_, dy))
        return VG3_FORMAT_ERROR;
    mosaic_rect_ = VG3Rect{dx, dy, int32_t(int64_t(dx) + width_ - 1), int32_t(int64_t(dy) + height_ - 1)};
    return VG3_OK;
}

VG3Status VG3CompositeTile::set_scene(const VG3Rect& tile_scene, int8_t level,
                                      uint32_t strip_height, int32_t position_x,
                                      int32_t position_y, int64_t origin_x, int64_t origin_y) {
    release();
    position_x_ = position_x;
    position_y_ = position_y;
    origin_x_ = origin_x;
    origin_y_ = origin_y;
    state_ = IDLE;
    delivered_ = false;
    if (tile_scene.is_empty()) {
        state_ = NOTHING;
        return VG3_OK;
    }
    state_ = ACTIVE;
    scene_ = tile_scene;
    level_ = level;
    strip_height_ = strip_height;
    return VG3_OK;
}

VG3Status VG3CompositeTile::activate() {
    VG3Status status = VG3_OK;
    uint64_t cost = kActiveTileBytes;
    if (kind() == TILE_KIND_VG3) {
        status = open_info(info_);
        if (status != VG3_OK) return status;
        // The plane store client and its one-position cache keep a record
        // slot per band and plane (the client a copy flag besides), the
        // decoder a pass list per band: a tile of many bands holds
        // megabytes before it reads a record.
        const VG3ImageInfoRecord* record = info_->record();
        if (record == nullptr) return VG3_INVALID_STATE;
        const uint64_t slots = uint64_t(record->band_count()) * record->plane_count();
        cost = kActiveVG3TileBytes + 2 * slots * (sizeof(PlaneRecord) + 1) + slots +
               uint64_t(record->band_count()) * (sizeof(PassList) + sizeof(void*));
    }
    if (held_.held() == 0 && !held_.try_hold(cost)) return VG3_OUT_OF_MEMORY;
    if (kind() == TILE_KIND_VG3) {
        context_.reset(new (std::nothrow) VG3PlanesetContext(info_.get()));
        if (!context_) return VG3_OUT_OF_MEMORY;
        if (budget_ != nullptr) context_->share_memory_budget(budget_);
        status = context_->initialize();
        if (status != VG3_OK) return status;
        tool_.reset(new (std::nothrow) VG3DecoderTool(context_.get()));
        if (!tool_) return VG3_OUT_OF_MEMORY;
        if (budget_ != nullptr) tool_->share_memory_budget(budget_);
        if (work_ != nullptr) tool_->share_work_budget(work_);
        status = tool_->initialize();
        if (status != VG3_OK) return status;
        stage_ = tool_.get();
    }
    if (kind() == TILE_KIND_CLASSICAL) {
        status = open_classical(classical_);
        if (status != VG3_OK) return status;
        // The same bytes open alike; a stage of another layout would not
        // fit the rows the tile was placed and checked for.
        const StageDescription& d = classical_->description();
        if (d.width != width_ || d.height != height_ || d.level_count != level_count_ ||
            d.band_count != band_count_ || d.bytes_per_sample != bytes_per_sample_)
            return VG3_FORMAT_ERROR;
        stage_ = classical_.get();
    }
    if (stage_ == nullptr) return VG3_INVALID_STATE;
    reader_.reset(new (std::nothrow) DecimatingStripReader(stage_, stage_->description().level_count));
    if (!reader_) return VG3_OUT_OF_MEMORY;
    reader_->set_memory_budget(budget_);
    reader_->initialize();
    active_ = true;
    if (!stage_->set_strip_height(strip_height_)) return VG3_INVALID_STATE;
    status = reader_->set_scene(scene_, level_);
    if (status != VG3_OK) return status;
    status = reader_->prepare();
    if (status != VG3_OK) return status;
    const uint64_t row_bytes = uint64_t(bytes_per_sample_) * band_count_ * uint64_t(scene_.width());
    const uint64_t rows = 2ull * strip_height_;
    if (rows > UINT32_MAX) return VG3_OUT_OF_MEMORY;
    fifo_.reset(new (std::nothrow) RowFifo(uint32_t(rows), row_bytes, scene_.y0));
    if (!fifo_) return VG3_OUT_OF_MEMORY;
    return fifo_->allocate(budget_);
}

VG3Status VG3CompositeTile::release() {
    VG3Status status = VG3_OK;
    if (active_ && reader_) status = reader_->finish();
    active_ = false;
    reader_.reset();
    fifo_.reset();
    stage_ = nullptr;
    classical_.reset();
    tool_.reset();
    context_.reset();
    info_.reset();
    held_.release();
    return status;
}

VG3Status VG3CompositeTile::read_strip(const VG3Rect& request, VG3Rect& out, const uint8_t*& rows) {
    out = VG3Rect{0, 0, -1, -1};
    rows = nullptr;
    if (state_ != ACTIVE) return VG3_OK;
    if (request.y1 < scene_.y0) return VG3_OK;
    // Past the tile's rows: its decoder and rows are no longer needed.
    if (request.y0 > scene_.y1 || delivered_) return active_ ? release() : VG3_OK;

    VG3Rect want = scene_;
    want.intersect(request);
    if (want.is_empty()) return VG3_OK;

    VG3Status status = VG3_OK;
    if (!active_) {
        status = activate();
        if (status != VG3_OK) return status;
    }
    fifo_->compact();
    if (reader_->has_more()) {
        VG3Rect r{0, 0, -1, -1};
        const uint8_t* data = nullptr;
        uint32_t bytes = 0;
        status = reader_->read_strip(r, &data, bytes);
        if (status != VG3_OK) return status;
        const int64_t n = r.height();
        // The strip must have the FIFO's row width and lie in its bytes.
        if (n <= 0 || r.x0 != scene_.x0 || r.x1 != scene_.x1 || r.y0 != fifo_->end_row() ||
            uint64_t(n) * fifo_->row_bytes() > bytes)
            return VG3_FAILURE;
        status = fifo_->append(uint32_t(n), data);
        if (status != VG3_OK) return status;
    }
    // Requests follow each other down the scene, so the FIFO starts at the
    // request's first row.
    if (fifo_->first_row() != want.y0) return VG3_FAILURE;
    const int64_t have = fifo_->available_rows();
    const int64_t n = std::min<int64_t>(have, want.height());
    if (n <= 0) return VG3_OK;
    want.y1 = int32_t(want.y0 + n - 1);
    status = fifo_->take(uint32_t(n), rows);
    if (status != VG3_OK) return status;
    // The tile rows come whole: columns outside the request are left out
    // by the caller through the rectangle's x range.
    out = VG3Rect{scene_.x0, want.y0, scene_.x1, want.y1};
    if (want.y1 == scene_.y1) delivered_ = true;
    return VG3_OK;
}

uint64_t VG3CompositeTile::opening_bytes(const VG3Rect& request) const {
    if (state_ != ACTIVE || active_ || delivered_ || kind() != TILE_KIND_CLASSICAL) return 0;
    // The tile opens only for a request read_strip does not pass over.
    VG3Rect want = scene_;
    want.intersect(request);
    return want.is_empty() ? 0 : classical_bytes_;
}

// True from set_scene on, even before a decoder exists, until the last row has been handed out.
bool VG3CompositeTile::has_more_strips() const { return state_ == ACTIVE && !delivered_; }

// A tile in state NOTHING was already released by set_scene, so it is skipped. Back in IDLE,
// read_strip returns no rows until another scene is set.
VG3Status VG3CompositeTile::finish() {
    VG3Status status = VG3_OK;
    if (state_ != NOTHING) status = release();
    state_ = IDLE;
    return status;
}

}  // namespace Quillmark
