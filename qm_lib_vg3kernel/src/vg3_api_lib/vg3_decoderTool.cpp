/*
 * Decodes the picture of one planeset strip by strip, at a requested level and scene.
 * Initialization builds a chain in which each link borrows the one before: plane store client,
 * decode base and, per scene, a strip decoder. A caller shares its budgets first, then
 * initializes, sets a scene, prepares the strips, reads them in order from the top and finishes.
 * Scene rectangles arrive relative to the corner of the valid region and are moved onto the
 * level's own grid, where the strip decoder works. The existence of the decode base marks the tool
 * as initialized, and that of the strip decoder marks a scene as ready to read.
 */
#include "vg3_decoderTool.h"

#include <algorithm>
#include <new>

#include "DecodeBase.h"
#include "VG3StripDecoder.h"
#include "qm_exception.h"
#include "qm_geometry.h"
#include "vg3_headerPacket.h"
#include "vg3_imageInfo.h"
#include "vg3_imageInfoRecord.h"
#include "vg3_planesetContext.h"
#include "vg3_planeStoreClient.h"

#include "vg3_rect.h"
#include "vg3_types.h"

namespace Quillmark {

// Picks a data type code from the largest sample value alone; the minimum plays no part. A maximum
// below the smallest threshold keeps the given code: signed with 4095 gives 8, unsigned with 4095
// gives 7, and 100 changes neither kind.
int32_t data_type_for_range(int32_t data_type, const VG3ImageInfoRecord& record) {
    if (vg3_is_signed(data_type)) {
        if (record.range_max() >= 32767) return 10;
        if (record.range_max() >= 127) return 8;
        return data_type;
    }
    const uint32_t max = uint32_t(record.range_max());
    if (max >= 65535u) return 9;
    if (max >= 255u) return 7;
    return data_type;
}

VG3DecoderToolBase::VG3DecoderToolBase(VG3PlanesetContextBase* context)
    : context_(context), info_(context != nullptr ? context->image_info() : nullptr) {}

VG3DecoderToolBase::~VG3DecoderToolBase() {}

// Checks the borrowed context, its image info and its record once, so that later calls to info()
// and image_info() can dereference them without a test. Neither may be called before this has
// succeeded.
VG3Status VG3DecoderToolBase::initialize() {
    VG3Status st = initialize_once();
    if (st != VG3_OK) return st;
    if (context_ == nullptr || info_ == nullptr || context_->record() == nullptr)
        return VG3_INVALID_STATE;
    client_.reset(context_->create_plane_store_client());
    if (!client_) return VG3_IO_ERROR;
    return VG3_OK;
}

const VG3ImageInfoRecord& VG3DecoderToolBase::image_info() const { return *context_->record(); }

VG3DecoderTool::VG3DecoderTool(VG3PlanesetContextBase* context)
    : ImageStage(16),
      VG3DecoderToolBase(context),
      budget_(&own_budget_),
      work_(&own_work_),
      cmyk_(false),
      cmyk_transform_(false),
      multispectral_(false),
      level_count_(0),
      valid_region_(kEmptyVG3Rect),
      coding_mode_(0),
      decode_window_(kEmptyVG3Rect),
      coded_level_(0),
      scene_at_level_(kEmptyVG3Rect),
      strip_buffer_(nullptr),
      strip_rect_(kEmptyVG3Rect),
      strip_window_{0, 0, -1, -1},
      strip_count_(0),
      strips_done_(0) {}

// Teardown runs against the order of creation: the strip decoder refers to the decode base, which
// in turn was given the client's pointer.
VG3DecoderTool::~VG3DecoderTool() {
    discard_strip_decoder();
    decode_base_.reset();
    // The client's records are counted on the budget, which may be ours.
    client_.reset();
}

// The mode and colour choices come before the decode base is made, so a transform that raises
// leaves no decode base, and scene calls then answer VG3_INVALID_STATE.
VG3Status VG3DecoderTool::initialize() {
    VG3Status st = VG3DecoderToolBase::initialize();
    if (st != VG3_OK) return st;
    description_ = info().description();
    client_->set_memory_budget(budget_);
    set_color_flags();
    set_valid_region();
    select_coding_mode();
    try {
        decode_base_.reset(new DecodeBase(image_info(), client_.get(), progress_delegate(),
                                          interrupt_delegate()));
        decode_base_->set_memory_budget(budget_);
        decode_base_->set_work_budget(work_);
    } catch (const std::bad_alloc&) {
        return VG3_OUT_OF_MEMORY;
    }
    return VG3_OK;
}

// Accepted only before the decode base exists, because initialize() hands the budget pointer on to
// the client and the decode base; a later change would leave them counting on the old one.
VG3Status VG3DecoderTool::share_memory_budget(MemoryBudget* budget) {
    if (decode_base_ || budget == nullptr) return VG3_INVALID_STATE;
    budget_ = budget;
    return VG3_OK;
}

VG3Status VG3DecoderTool::share_work_budget(VG3WorkBudget* work) {
    if (decode_base_ || work == nullptr) return VG3_INVALID_STATE;
    work_ = work;
    return VG3_OK;
}

void VG3DecoderTool::set_color_flags() {
    const VG3ImageInfoRecord& rec = image_info();
    cmyk_ = cmyk_transform_ = multispectral_ = false;
    if (rec.color_space() == 5) multispectral_ = true;
    if (rec.color_space() == 11) {
        cmyk_ = true;
        cmyk_transform_ = rec.color_transform() == 16;
    }
}

// Corners are inclusive: without a region, a picture 640 wide is valid over columns 0 to 639.
void VG3DecoderTool::set_valid_region() {
    const VG3ImageInfoRecord& rec = image_info();
    if (rec.has_region())
        valid_region_ = rec.region();
    else
        valid_region_ = VG3Rect{0, 0, int32_t(rec.width()) - 1, int32_t(rec.height()) - 1};
    level_count_ = rec.level_count();
}

// The wrapped mode is accepted here, so such an image still initializes and answers
// size_at_level(); the refusal comes in create_strip_decoder(). Other transform kinds raise out of
// initialize(), whose handler catches only failed allocations.
void VG3DecoderTool::select_coding_mode() {
    const VG3ImageInfoRecord& rec = image_info();
    switch (rec.transform_kind()) {
        case 0:
            coding_mode_ = rec.synthesis_mode() == 1 ? VG3_CODING_WRAPPED : VG3_CODING_PLAIN;
            return;
        case 3: throw UnimplementedException("vg3_decoderTool", 174);
        case 4: throw UnimplementedException("vg3_decoderTool", 179);
        default: throw UnimplementedException("vg3_decoderTool", 183);
    }
}

void VG3DecoderTool::set_progress_delegate(ProgressDelegate* delegate) {
    VG3Tool::set_progress_delegate(delegate);
    // Delegates set before initialize() reach the decode base through its constructor; later
    // changes, including a reset to null, must be forwarded or it would keep a stale pointer.
    if (decode_base_) decode_base_->set_progress_delegate(delegate);
}

void VG3DecoderTool::set_interrupt_delegate(InterruptDelegate* delegate) {
    VG3Tool::set_interrupt_delegate(delegate);
    if (decode_base_) decode_base_->set_interrupt_delegate(delegate);
}

// Pure query: it neither needs a scene nor changes one. With a region, the record's level offset
// is added to the level, as setup_scene() does, so both work on the same grid.
VG3Status VG3DecoderTool::size_at_level(const VG3Rect& rect, int8_t level, VG3Rect& out) {
    if (!decode_base_) return VG3_INVALID_STATE;
    const VG3ImageInfoRecord& rec = image_info();
    const int32_t offset = rec.has_region() ? rec.region_level_offset() : 0;
    Dimension full;
    full.width = int32_t(rec.width());
    full.height = int32_t(rec.height());
    out = to_vg3_rect(scale_rect_to_level(to_region(rect), level, full, int32_t(level) + offset));
    return VG3_OK;
}

// Runs the setup only to validate the scene early; the level size is dropped and computed again by
// prepare_strips().
VG3Status VG3DecoderTool::set_scene(const VG3Rect& rect, int8_t level) {
    ImageStage::set_scene(rect, level);
    if (!decode_base_) return VG3_INVALID_STATE;
    uint32_t w = 0, h = 0;
    return setup_scene(w, h);
}

// Derives the window to decode from the stored scene. It runs twice per scene, which is harmless:
// the valid rectangle is rebuilt each time, and a scene already wrapped passes through
// wrap_scene() unchanged.
VG3Status VG3DecoderTool::setup_scene(uint32_t& level_width, uint32_t& level_height) {
    const VG3ImageInfoRecord& rec = image_info();
    // Summed wide: a level and an offset near the 8-bit limits must not wrap
    // into a valid-looking level.
    const int32_t coded = int32_t(scene_level_) + (rec.has_region() ? rec.region_level_offset() : 0);
    if (coded > int32_t(level_count_)) return VG3_INVALID_ARGUMENT;
    // Below 0 the view is magnified: the extra levels have no subbands, so
    // the synthesis interpolates (the synthesis bounds how far).
    coded_level_ = int8_t(coded);
    Dimension full;
    full.width = int32_t(rec.width());
    full.height = int32_t(rec.height());
    const Dimension at = scale_size_to_level(full, coded);
    if (at.width <= 0 || at.height <= 0) return VG3_INVALID_ARGUMENT;
    level_width = uint32_t(at.width);
    level_height = uint32_t(at.height);
    VG3Rect v = to_vg3_rect(scale_rect_to_level(to_region(valid_region_), scene_level_, full, coded));
    VG3Status st = wrap_scene(v, VG3Rect{0, 0, at.width - 1, at.height - 1}, level_width);
    if (st != VG3_OK) return st;
    // The scene is relative to the valid region's corner at this level: with that corner at column
    // 100, scene columns 0 to 63 become level columns 100 to 163. A scene may reach past the
    // region, and only the overlap is decoded; no overlap at all is an error.
    scene_at_level_ = scene_.translated(v.x0, v.y0);
    decode_window_ = v;
    decode_window_.intersect(scene_at_level_);
    if (decode_window_.is_empty()) return VG3_INVALID_ARGUMENT;
    return VG3_OK;
}

VG3Status VG3DecoderTool::wrap_scene(VG3Rect& valid, const VG3Rect&, uint32_t level_width) {
    const int32_t mode = image_info().synthesis_mode();
    if (mode == 0) return VG3_OK;
    if (mode != 1) return VG3_INVALID_STATE;
    const int64_t wl = level_width;
    // The valid width is doubled so that a scene crossing the seam stays one rectangle: columns 0
    // to 99 become 0 to 199.
    valid.x1 = int32_t(std::min<int64_t>(INT32_MAX, 2 * int64_t(valid.x1) + 1));
    int64_t x0 = scene_.x0, x1 = scene_.x1;
    if (x0 < 0) {
        // Moves the left edge into 0 to wl - 1 by whole turns. With wl = 100, x0 = -30 gives a
        // shift of 100 and lands on 70; x0 = -100 also shifts by 100 and lands on 0.
        const int64_t shift = wl * ((wl - 1 - x0) / wl);
        x0 += shift;
        x1 += shift;
    } else if (x0 > wl - 1) {
        const int64_t shift = wl * (x0 / wl);
        x0 -= shift;
        x1 -= shift;
    }
    // A scene never covers more than one turn, so after the shift x1 is at most 2 * wl - 2, inside
    // the doubled valid width.
    if (x1 - x0 + 1 > wl) x1 = x0 + wl - 1;
    scene_.x0 = int32_t(std::min<int64_t>(INT32_MAX, std::max<int64_t>(INT32_MIN, x0)));
    scene_.x1 = int32_t(std::min<int64_t>(INT32_MAX, std::max<int64_t>(INT32_MIN, x1)));
    return VG3_OK;
}

void VG3DecoderTool::discard_strip_decoder() {
    if (strip_decoder_) strip_decoder_->release();
    strip_decoder_.reset();
    strip_buffer_ = nullptr;
}

VG3Status VG3DecoderTool::create_strip_decoder(uint32_t level_width, uint32_t level_height) {
    discard_strip_decoder();
    const VG3ImageInfoRecord& rec = image_info();
    // Only the plain synthesis decodes; the wrapped mode has no defined
    // border handling, so it is refused rather than answered with nothing.
    if (coding_mode_ != VG3_CODING_PLAIN || rec.transform_kind() != 0) return VG3_NOT_SUPPORTED;
    if (decode_window_.is_empty()) return VG3_INVALID_ARGUMENT;
    // The constructor reports through this variable; starting from failure means that success has
    // to be stated explicitly.
    VG3Status status = VG3_FAILURE;
    const bool floor_flag = rec.transform_kind() == 3 || rec.transform_kind() == 4;
    try {
        strip_decoder_.reset(new VG3StripDecoder(
            decode_window_, uint8_t(int32_t(level_count_) - coded_level_), level_height,
            level_width, rec.band_count(), coded_level_, rec.synthesis_mode(), *decode_base_,
            floor_flag, status, budget_));
    } catch (const std::bad_alloc&) {
        strip_decoder_.reset();
        return VG3_OUT_OF_MEMORY;
    }
    if (status != VG3_OK) {
        strip_decoder_.reset();
        return status;
    }
    return VG3_OK;
}

// Builds the strip decoder afresh for the stored scene, discarding any earlier one. When a step of
// its setup fails it is dropped again, so decode_strip() refuses to run on a half-prepared
// decoder.
VG3Status VG3DecoderTool::prepare_strips() {
    if (!decode_base_) return VG3_INVALID_STATE;
    // A shared work budget is begun by its owner, for the whole of its
    // scene.
    if (work_ == &own_work_) work_->begin_scene();
    VG3Status st = report_progress(0.0f);
    if (st != VG3_OK) return st;
    uint32_t wl = 0, hl = 0;
    st = setup_scene(wl, hl);
    if (st != VG3_OK) return st;
    st = create_strip_decoder(wl, hl);
    if (st != VG3_OK) return st;
    const VG3ImageInfoRecord& rec = image_info();
    int32_t data_type = rec.data_type();
    const VG3HeaderPacket* header = info().header_packet();
    // The stored data type is replaced by one chosen from the sample range only when a header
    // packet exists and its option byte is nonzero.
    if (header != nullptr && header->option_byte() != 0) data_type = data_type_for_range(data_type, rec);
    strip_decoder_->set_parameters(cmyk_, cmyk_transform_, false, multispectral_, false,
                                   rec.range_min(), rec.range_max(), data_type, rec.band_count(),
                                   rec.band_count());
    st = strip_decoder_->allocate_band_buffers();
    if (st == VG3_OK) {
        strip_decoder_->set_strip_height(strip_height());
        st = strip_decoder_->init();
    }
    if (st != VG3_OK) {
        discard_strip_decoder();
        return st;
    }
    const int64_t ox = scene_at_level_.x0, oy = scene_at_level_.y0;
    // The window relative to the scene's corner, in 64 bits. If the scene starts 5 rows above the
    // valid region, the window starts at row 5.
    strip_window_ = WideRect{decode_window_.x0 - ox, decode_window_.y0 - oy, decode_window_.x1 - ox,
                             decode_window_.y1 - oy};
    // Rounds up: 40 rows in strips of 16 make 3 strips, the last of 8 rows. The strip height must
    // be nonzero and stay unchanged until the last strip, since decode_strip() reads it again to
    // place each one.
    strip_count_ = uint32_t((uint64_t(decode_window_.height()) + strip_height() - 1) / strip_height());
    strips_done_ = 0;
    return VG3_OK;
}

VG3Status VG3DecoderTool::run_strip() {
    VG3Status st = strip_decoder_->next_strip(strip_rect_, &strip_buffer_);
    // A failed strip ends the scene: further reads get VG3_INVALID_STATE until the strips are
    // prepared again.
    if (st != VG3_OK) discard_strip_decoder();
    return st;
}

// Strips come strictly in order, placed by the count of those already delivered. The returned
// rectangle is in level coordinates, not relative to the scene, and the pixel buffer is the strip
// decoder's, so its rows must be used before finish().
VG3Status VG3DecoderTool::decode_strip(VG3Rect& rect, const uint8_t** buffer, uint32_t& byte_count) {
    if (!strip_decoder_ || strips_done_ >= strip_count_) return VG3_INVALID_STATE;
    const int64_t sh = strip_height();
    const int64_t y0 = strip_window_.y0 + sh * strips_done_;
    const int64_t y1 = std::min<int64_t>(strip_window_.y1, y0 + sh - 1);
    rect = kEmptyVG3Rect;
    if (y1 >= y0 && strip_window_.x1 >= strip_window_.x0) {
        // Back at the level: rows y0 .. y1 of the decode window, which fits.
        const int64_t oy = scene_at_level_.y0;
        strip_rect_ = VG3Rect{decode_window_.x0, int32_t(y0 + oy), decode_window_.x1, int32_t(y1 + oy)};
        strip_rect_.intersect(decode_window_);
        rect = strip_rect_;
        VG3Status st = run_strip();
        if (st != VG3_OK) return st;
    }
    // y1 is the index of the last row, not a count, so progress stays below 1 here: a scene of 40
    // rows ends at 39/40, and finish() reports the full value.
    VG3Status st = report_progress(float(y1) / float(scene_at_level_.height()));
    if (st != VG3_OK) return st;
    ++strips_done_;
    *buffer = strip_buffer_;
    // Multiplied in 64 bits: 64 by 16 pixels with 3 bands of 2 bytes give 6144. VG3Decoder's row
    // cursor rejects a strip whose count is smaller than its rows need.
    byte_count = uint32_t(uint64_t(std::max<int64_t>(0, rect.width() * rect.height())) *
                          description_.band_count * description_.bytes_per_sample);
    return VG3_OK;
}

// Does not require that every strip was read, so a caller whose buffer fills early can still
// finish. If the release fails, the strip decoder is kept and completion is not reported.
VG3Status VG3DecoderTool::finish() {
    if (strip_decoder_) {
        VG3Status st = strip_decoder_->release();
        if (st != VG3_OK) return st;
        strip_decoder_.reset();
        strip_buffer_ = nullptr;
    }
    return report_progress(1.0f);
}

const VG3ImageInfoBase& VG3DecoderTool::info() const { return *info_; }

}  // namespace Quillmark
