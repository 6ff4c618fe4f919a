#include "vg3_decoder.h"

#include <algorithm>
#include <climits>

#include "qm_exception.h"
#include "qm_geometry.h"
#include "qm_imageBuffer.h"
#include "vg3_colorSpace.h"
#include "vg3_compositeStage.h"
#include "vg3_container.h"
#include "vg3_decoderTool.h"
#include "vg3_delegates.h"
#include "vg3_imageInfo.h"
#include "vg3_imageInfoRecord.h"
#include "vg3_planesetContext.h"
#include "vg3_rect.h"
#include "vg3_tileStageFactory.h"
#include "vg3_types.h"
#include "vg2_tileFactory.h"

namespace Quillmark {

namespace {

// Narrows with a check, because a bare cast would turn level 300 into 44, a level that looks
// valid.
int8_t stage_level(int level) {
    if (level < INT8_MIN || level > INT8_MAX) raise_vg3_status(VG3_INVALID_ARGUMENT);
    return static_cast<int8_t>(level);
}

}  // namespace

// The rows of the stage's current strip not yet handed to the buffer. The
// stage's strips run down the scene from its corner, but their rectangles
// are in the stage's own coordinates (a tile's region moves them by its
// corner): only their sizes count, and rows are numbered in the clipped
// scene's coordinates.
class VG3Decoder::RowCursor {
public:
    RowCursor(ImageStage& stage, const Region& clipped, int64_t pixel_bytes)
        : stage_(stage),
          x0_(clipped.x0),
          width_(clipped.width()),
          pixel_bytes_(pixel_bytes),
          row_(clipped.y0) {}

    // Takes the stage's next strip. Every pixel of the scene must come from
    // the stage: one that runs out of strips or hands narrower ones (a
    // region reaching past the picture at its level) ends the decode, or the
    // buffer would keep what it held there.
    void refill() {
        if (!stage_.has_more_strips()) raise_vg3_status(VG3_FAILURE);
        VG3Rect r = kEmptyVG3Rect;
        const uint8_t* data = nullptr;
        uint32_t byte_count = 0;
        const VG3Status status = stage_.decode_strip(r, &data, byte_count);
        if (status != VG3_OK) raise_vg3_status(status);
        if (r.width() != width_ || r.height() <= 0) raise_vg3_status(VG3_FAILURE);
        const int64_t stride = r.width() * pixel_bytes_;
        if (data == nullptr || stride > INT_MAX || uint64_t(byte_count) < uint64_t(stride * r.height()))
            raise_vg3_status(VG3_FAILURE);
        next_ = data;
        rows_left_ = r.height();
        stride_ = stride;
    }

    void advance(int64_t rows) {
        next_ += rows * stride_;
        row_ += rows;
        rows_left_ -= rows;
    }

    bool empty() const { return rows_left_ == 0; }
    int64_t row() const { return row_; }
    int64_t rows_left() const { return rows_left_; }
    int stride() const { return int(stride_); }
    // Column x of the first row not yet taken.
    const uint8_t* pixels_at(int32_t x) const { return next_ + (int64_t(x) - x0_) * pixel_bytes_; }

private:
    ImageStage& stage_;
    const int32_t x0_;
    const int64_t width_;
    const int64_t pixel_bytes_;
    const uint8_t* next_ = nullptr;
    int64_t row_;
    int64_t rows_left_ = 0;
    int64_t stride_ = 0;
};

VG3Decoder::VG3Decoder(VG3ImageInfo* info, Stream* stream)
    : output_(),
      clipped_(),
      info_(info),
      record_(nullptr),
      stream_(stream),
      opened_(false) {}

// The resets are explicit because members die in reverse order of declaration, which would take
// factory_ before composite_.
VG3Decoder::~VG3Decoder() {
    // The stages borrow the context and the factory.
    composite_.reset();
    tool_.reset();
    context_.reset();
}

ImageStage* VG3Decoder::stage() const {
    if (tool_) return tool_.get();
    return composite_.get();
}

VG3Status VG3Decoder::open() {
    if (opened_ || info_ == nullptr || info_->record() == nullptr) return VG3_INVALID_STATE;
    opened_ = true;
    context_.reset(new VG3PlanesetContext(info_));
    context_->share_memory_budget(&budget_);
    VG3Status status = context_->initialize();
    if (status != VG3_OK) return status;

    VG3ContainerBase* container = info_->container();
    if (container != nullptr && container->is_mosaic()) {
        factory_.reset(new VG2TileFactory(stream_));
        std::unique_ptr<VG3CompositeStage> composite(
            new VG3CompositeStage(info_->container(), info_, factory_.get()));
        composite->share_memory_budget(&budget_);
        composite->share_work_budget(&work_);
        status = composite->initialize();
        if (status != VG3_OK) return status;
        composite_ = std::move(composite);
    } else {
        tool_.reset(new VG3DecoderTool(context_.get()));
        tool_->share_memory_budget(&budget_);
        tool_->share_work_budget(&work_);
        status = tool_->initialize();
        if (status != VG3_OK) return status;
    }

    record_ = info_->record();
    set_capabilities(true, true);

    // Multispectral images carry their band count in the record; every
    // other colour space has its own, which the record must agree with, or
    // conversions would read samples the strips do not hold.
    const int32_t kind = color_space_from_vg3(record_->color_space());
    ColorSpace space;
    if (kind == COLOR_SPACE_MULTISPECTRAL)
        space = ColorSpace(kind, record_->band_count());
    else
        space.set_kind(kind);
    if (space.band_count() < 1 || space.band_count() != record_->band_count())
        return VG3_FORMAT_ERROR;
    const uint32_t bytes = vg3_bytes_per_sample(record_->data_type());
    if (bytes != 1 && bytes != 2) return VG3_FORMAT_ERROR;
    output_ = PixelProperties(0, space, bytes == 1 ? SAMPLE_UINT8 : SAMPLE_UINT16);
    output_.set_bits_per_sample(int32_t(8 * bytes));
    band_order_.resize(record_->band_count());
    for (size_t i = 0; i < band_order_.size(); ++i) band_order_[i] = int32_t(i);
    output_.set_band_order(band_order_.data());
    return VG3_OK;
}

void VG3Decoder::begin() {
    // The stage forgets the old delegates before they go, so a begin that
    // raises leaves it none rather than dangling ones.
    ImageStage* s = stage();
    if (s != nullptr) {
        s->set_progress_delegate(nullptr);
        s->set_interrupt_delegate(nullptr);
    }
    progress_.reset();
    interrupt_.reset();
    QM_ProcessCallbacks* callbacks = callbacks_object();
    if (callbacks == nullptr) throw NullPointerException();
    progress_.reset(new CallbackProgressDelegate(callbacks));
    interrupt_.reset(new CallbackInterruptDelegate(callbacks));
    if (s != nullptr) {
        s->set_progress_delegate(progress_.get());
        s->set_interrupt_delegate(interrupt_.get());
    }
}

void VG3Decoder::end() {}

void VG3Decoder::clip_scene(ImageStage& stage) {
    const int8_t level = stage_level(this->level());
    const VG3Rect full{0, 0, int32_t(info_->width()) - 1, int32_t(info_->height()) - 1};
    VG3Rect at = kEmptyVG3Rect;
    const VG3Status status = stage.size_at_level(full, level, at);
    if (status != VG3_OK) raise_vg3_status(status);
    if (at.width() < 0 || at.height() < 0) raise_bad_rectangle();
    // A region's level rectangle rounds its far edge up from the picture's
    // grid and may pass the image's own size at the level by a pixel; what
    // lies beyond that is not part of the image a full decode shows.
    const Dimension size = scale_size_to_level(
        Dimension(int32_t(std::min<uint32_t>(info_->width(), INT32_MAX)),
                  int32_t(std::min<uint32_t>(info_->height(), INT32_MAX))),
        level);
    Region wanted = region();
    wanted.intersect(Region::make(0, 0, wanted.z0, size.width - 1, size.height - 1, wanted.z1));
    clipped_ = wanted;
    clipped_.intersect(to_region(at));
    // The stage's rectangle may also fall short of that size (a region
    // reaching past the picture at its level offset, a magnified region):
    // pixels of the image it cannot deliver end the decode rather than keep
    // what the buffer held.
    if (!wanted.is_empty() && (clipped_.x0 != wanted.x0 || clipped_.x1 != wanted.x1 ||
                               clipped_.y0 != wanted.y0 || clipped_.y1 != wanted.y1))
        raise_vg3_status(VG3_FORMAT_ERROR);
}

void VG3Decoder::decode(ImageBuffer& buffer) {
    ImageStage* s = stage();
    if (!opened_ || s == nullptr || record_ == nullptr) raise_vg3_status(VG3_INVALID_STATE);

    const int strip_rows = buffer.strip_height();
    if (strip_rows <= 0 || !s->set_strip_height(uint32_t(strip_rows)))
        raise_vg3_status(VG3_INVALID_ARGUMENT);

    clip_scene(*s);
    // A request wholly outside the image delivers nothing: the buffer keeps
    // what it holds and the stage is never asked for an empty scene.
    if (clipped_.is_empty()) return;

    const float lo = float(record_->range_min());
    const float hi = float(record_->range_max());
    if (buffer.source_window_width() == kUnsetWindowWidth)
        buffer.set_source_window_width(hi - lo + 1.0f);
    if (buffer.source_window_center() == 0.0f)
        buffer.set_source_window_center(lo + (hi - lo + 1.0f) * 0.5f);

    // The scene in buffer coordinates.
    Point first(clipped_.x0, clipped_.y0, clipped_.z0);
    Point last(clipped_.x1, clipped_.y1, clipped_.z1);
    first.subtract_origin(region());
    last.subtract_origin(region());
    const Region scene = Region::make(first.x, first.y, first.z, last.x, last.y, last.z);

    const int64_t pixel_bytes = int64_t(record_->band_count()) * vg3_bytes_per_sample(record_->data_type());
    const int8_t level = stage_level(this->level());
    VG3Status status = s->set_scene(to_vg3_rect(clipped_), level);
    if (status != VG3_OK) raise_vg3_status(status);
    work_.begin_scene();
    status = s->prepare_strips();
    if (status != VG3_OK) raise_vg3_status(status);

    RowCursor cursor(*s, clipped_, pixel_bytes);
    while (buffer.has_strip()) {
        fill_buffer_strip(buffer, scene, cursor);
        buffer.next_strip();
    }
    status = s->finish();
    if (status != VG3_OK) raise_vg3_status(status);
}

// The part of the buffer's current strip that the scene covers, from the
// cursor's rows; rows left in the cursor serve the next strip.
void VG3Decoder::fill_buffer_strip(ImageBuffer& buffer, const Region& scene, RowCursor& cursor) const {
    const Region& strip = buffer.strip_region();
    Region a = strip;
    a.intersect(scene);
    if (a.is_empty()) return;
    Point t0(strip.x0, strip.y0, strip.z0);
    Point t1(strip.x1, strip.y1, strip.z1);
    t0.add_origin(region());
    t1.add_origin(region());
    Region t = Region::make(t0.x, t0.y, t0.z, t1.x, t1.y, t1.z);
    t.intersect(clipped_);
    const int32_t dest_x = a.x0 - strip.x0;
    const int32_t dest_y = a.y0 - strip.y0;

    int64_t row = t.y0;
    const int64_t end_row = int64_t(t.y1) + 1;
    while (row < end_row) {
        if (cursor.empty()) cursor.refill();
        if (cursor.row() < row) {
            cursor.advance(std::min(cursor.rows_left(), row - cursor.row()));
            continue;
        }
        if (cursor.row() > row) {
            row = cursor.row();
            continue;
        }
        const int64_t k = std::min(cursor.rows_left(), end_row - row);
        // t lies inside clipped_, whose columns every cursor row spans.
        if (t.width() > 0) {
            buffer.import_pixels(cursor.pixels_at(t.x0), Dimension(t.width(), int32_t(k)), cursor.stride(),
                                 output_, Point(dest_x, int32_t(dest_y + (row - t.y0)), 0));
        }
        cursor.advance(k);
        row += k;
    }
}

}  // namespace Quillmark
