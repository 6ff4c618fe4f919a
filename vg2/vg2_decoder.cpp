/*
 * Decodes a region of an image into an image buffer one strip at a time. Each strip gets a tree of
 * subbands that is decoded from the container, synthesised and copied into packed float planes for
 * import. The tree for the following strip and the rows both have in common stay in members
 * between calls, so strips must arrive in order and a fresh decode starts by dropping them. The
 * begin and end calls bracket the container access, and end also gives back the memory the decoder
 * held. Progress runs through a base and a step that decode sets for each strip.
 */
#include "vg2_decoder.h"

#include <cstring>
#include <limits>

#include "qm_exception.h"
#include "qm_imageBuffer.h"
#include "qm_messageIds.h"
#include "vg2_container.h"
#include "vg2_reader.h"

namespace Quillmark {

namespace {

constexpr int32_t kPlanarInterleave = 2;
constexpr int32_t kDefaultBits = 8;

// Size of a level-0 extent at the level: halved with rounding up, or
// doubled for enlargements, in 64 bits; out of the int range is refused.
int32_t extent_at_level(int32_t v, int32_t level) {
    // For example, 5 becomes 3 at level 1 and 2 at level 2, and 20 at level -2.
    int64_t s = v;
    if (level < 0) {
        // Checked before the shift: the count is then at most 30, so the product with a 32-bit
        // extent stays within 64 bits.
        if (level < kVG2MinLevel) raise_bad_rectangle();
        s = int64_t(v) * (int64_t(1) << -level);
        if (s > std::numeric_limits<int32_t>::max() || s < std::numeric_limits<int32_t>::min())
            raise_bad_rectangle();
    } else {
        // After 32 halvings every positive extent is 1.
        for (int32_t i = 0; i < level && s > 1; ++i) s = (s + 1) / 2;
    }
    // A negative extent skips the halving loop unchanged and is refused here; zero passes and
    // gives an empty axis.
    if (s < 0) raise_bad_rectangle();
    return static_cast<int32_t>(s);
}

// Moves by (dx, dy); corners that would leave the int range make the
// region empty.
Region moved(const Region& a, int64_t dx, int64_t dy) {
    if (a.is_empty()) return Region();
    const int64_t x0 = a.x0 + dx, x1 = a.x1 + dx, y0 = a.y0 + dy, y1 = a.y1 + dy;
    const int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    // A non-empty region has its low corner at or below its high one, so testing each corner
    // against one limit is enough.
    if (x0 < lo || y0 < lo || x1 > hi || y1 > hi) return Region();
    Region r = a;
    r.x0 = int32_t(x0); r.x1 = int32_t(x1); r.y0 = int32_t(y0); r.y1 = int32_t(y1);
    return r;
}

PixelProperties make_output_properties(const VG2Reader& reader) {
    ColorSpace space = reader.color_space();
    if (space.kind() == COLOR_SPACE_RGB)
        space = ColorSpace(COLOR_SPACE_YIQ, 3);
    else if (space.kind() == COLOR_SPACE_CMYK)
        space = ColorSpace(COLOR_SPACE_YIQK, 4);
    PixelProperties p(kPlanarInterleave, space, SAMPLE_FLOAT32);
    p.set_color_space(space);
    p.set_sample_count(space.band_count() > 0 ? space.band_count() : 0);
    int32_t bits = kDefaultBits;
    const MetadataHandle& md = reader.metadata();
    if (md.has("IMAGE::BITS_PER_SAMPLE")) {
        // A value from 2 to 32 is truncated, so 12.7 gives 12. One out of range, or one whose
        // conversion raises an Exception, leaves the default of 8.
        try {
            const double v = md.get("IMAGE::BITS_PER_SAMPLE").first_value().to_double();
            if (v >= 2.0 && v <= 32.0) bits = static_cast<int32_t>(v);
        } catch (const Exception&) {
        }
    }
    p.set_bits_per_sample(bits);
    p.set_row_alignment(1);
    return p;
}

}  // namespace

VG2Decoder::VG2Decoder(VG2Reader& reader)
    : pool_(budget_),
      reader_(&reader),
      level_region_(),
      progress_base_(0.0f),
      progress_step_(0.0f),
      container_(nullptr),
      owns_container_(false),
      planes_held_(&budget_) {
    set_capabilities(true, true);
    cache_.set_memory_budget(&budget_);
    VG2ContainerBase& own = reader.vg2_container();
    // A container that is not shared does not lock, so the decoder reads through its own clone,
    // whose stream and current block no other user of the reader's container can move or
    // overwrite.
    if (own.is_shared()) {
        container_ = &own;
    } else {
        container_ = own.clone();
        owns_container_ = true;
    }
    output_ = make_output_properties(reader);
}

VG2Decoder::~VG2Decoder() {
    release_trees();
    // Only the clone is deleted; the reader's own container is left alone.
    if (owns_container_) delete container_;
}

void VG2Decoder::release_trees() {
    current_.reset();
    next_.reset();
    overlap_.reset();
}

void VG2Decoder::begin() { container_->begin_access(); }

// The trees go first, then the pool that keeps band buffers.
void VG2Decoder::end() {
    release_trees();
    pool_.clear();
    cache_.clear();
    // Swapping with an empty vector frees the capacity, which clear() would keep, so the released
    // hold matches the memory really held.
    std::vector<float>().swap(planes_);
    planes_held_.release();
    container_->end_access();
    // Tested last, so that missing callbacks raise only after the memory is released and the
    // access is ended.
    QM_ProcessCallbacks* callbacks = callbacks_object();
    if (!callbacks) throw NullPointerException();
    callbacks->report_progress(1.0f);
}

void VG2Decoder::report(float factor) {
    QM_ProcessCallbacks* callbacks = callbacks_object();
    if (!callbacks) throw NullPointerException();
    // With a strip of 64 rows in a buffer of 256 the step is 0.25, so factor 0.4 in the second
    // strip reports 0.25 + 0.1 = 0.35.
    callbacks->report_progress(progress_base_ + factor * progress_step_);
}

int32_t VG2Decoder::level_region() {
    const int32_t w = extent_at_level(reader_->width(), level());
    const int32_t h = extent_at_level(reader_->height(), level());
    // An axis left empty takes the kit's empty form (x 0 .. -1, y 1 .. 0).
    Region r = region();
    // Corners are inclusive: a 1000 x 601 image at level 2 measures 250 x 151 and clips to x 0 ..
    // 249, y 0 .. 150.
    r.intersect(Region::make(0, 0, 0, w - 1, h - 1, 0));
    level_region_ = r;
    return r.width();
}

void VG2Decoder::decode(ImageBuffer& buffer) {
    // A tree left from an earlier decode would otherwise be taken for this one's first strip.
    release_trees();
    cache_.clear();
    progress_base_ = 0.0f;
    const PixelValue no_data = reader_->no_data_pixel();
    if (buffer.source_window_width() == kUnsetWindowWidth) buffer.set_source_window_width(no_data.window_width());
    if (buffer.source_window_center() == 0.0f) buffer.set_source_window_center(no_data.window_center());

    level_region();
    const Region& corner = region();
    // Buffer coordinates put the corner of the requested region at (0, 0); level coordinates are
    // those of the whole image at this level.
    const Region level_in_buffer = moved(level_region_, -int64_t(corner.x0), -int64_t(corner.y0));
    const int64_t buffer_height = buffer.region().height();

    while (buffer.has_strip()) {
        const Region& strip = buffer.strip_region();
        Region s = strip;
        s.intersect(level_in_buffer);
        const int64_t strip_height = strip.height();
        progress_step_ = buffer_height > 0 ? float(double(strip_height) / double(buffer_height)) : 0.0f;
        // A strip wholly outside the image is not decoded, but its share of the progress is still
        // added below.
        if (!s.is_empty()) {
            report(0.0f);
            Region r = moved(s, corner.x0, corner.y0);
            r.intersect(level_region_);
            const Region next_strip = buffer.next_strip_region();
            Region r_next;
            if (!next_strip.is_empty()) {
                r_next = moved(next_strip, corner.x0, corner.y0);
                r_next.intersect(level_region_);
            }
            // Not zero when the image starts inside the strip: a region beginning at x = -10 puts
            // the first decoded column at 10.
            const Point destination(s.x0 - strip.x0, s.y0 - strip.y0, 0);
            decode_strip(r, r_next, buffer, destination);
        }
        progress_base_ = float(progress_base_ + progress_step_);
        buffer.next_strip();
    }
}

void VG2Decoder::decode_strip(const Region& r, const Region& r_next, ImageBuffer& buffer, const Point& destination) {
    report(0.0f);
    current_.reset();
    QM_ProcessCallbacks* callbacks = callbacks_object();
    // A tree prepared by the previous call is used as it is and r is not looked at, so r must
    // equal that call's r_next.
    if (next_) {
        current_ = std::move(next_);
        if (overlap_) {
            // Only the rows the previous strip did not decode.
            std::unique_ptr<Subband> rows = Subband::difference(current_.get(), overlap_.get(), nullptr);
            // No tree comes back when the overlap already covers everything; the copy further down
            // then supplies all rows.
            if (rows) {
                rows->decode_tree(*container_, level(), cache_, callbacks);
                current_->copy(rows.get());
            }
        } else {
            current_->decode_tree(*container_, level(), cache_, callbacks);
        }
        report(0.4f);
        if (overlap_) {
            current_->copy(overlap_.get());
            overlap_.reset();
        }
    } else {
        current_ = make_subband_tree(*container_, r, level(), &budget_);
        current_->decode_tree(*container_, level(), cache_, callbacks);
        report(0.4f);
    }
    // For the last strip both members stay null, so nothing is carried over.
    if (!r_next.is_empty()) {
        next_ = make_subband_tree(*container_, r_next, level(), &budget_);
        // The rows the next strip shares with this one, kept before the
        // synthesis uses this tree up.
        overlap_ = Subband::intersect(current_.get(), next_.get(), nullptr);
    }
    current_->synthesize(callbacks);
    report(0.7f);
    hand_over(buffer, destination);
}

void VG2Decoder::hand_over(ImageBuffer& buffer, const Point& destination) {
    const int32_t width = current_->width();
    const int32_t height = current_->height();
    if (width < 0 || height < 0) raise_negative_dimensions();
    const int32_t bands = output_.band_count();
    // Extra bands in the tree are ignored, but fewer than the output needs are refused.
    if (bands < 1 || current_->band_count() < bands) throw Exception(message_text(kMsgUnknownColorSpace));
    // The band order holds each plane's offset from band 0's in samples, so
    // the planes must lie in one block and the offsets fit an int.
    const int64_t plane = int64_t(width) * height;
    if (plane * bands > std::numeric_limits<int32_t>::max() ||
        int64_t(width) * int64_t(sizeof(float)) > std::numeric_limits<int32_t>::max())
        throw Exception(message_text(kMsgMemoryAllocationError));
    const size_t samples = size_t(plane) * size_t(bands);
    // The budget is charged before the reserve, so an excess is refused before memory is taken.
    // Capacity is kept between strips, and a smaller strip charges nothing new.
    if (samples > planes_.capacity()) {
        planes_held_.hold(uint64_t(samples) * sizeof(float));
        planes_.reserve(samples);
    }
    planes_.resize(samples);
    std::vector<int32_t> order(static_cast<size_t>(bands));
    const int32_t stride = current_->row_stride();
    for (int32_t b = 0; b < bands; ++b) {
        const float* source = current_->band(b);
        float* target = planes_.data() + size_t(plane) * size_t(b);
        if (!source) throw NullPointerException();
        // Without row padding one copy moves the whole plane; otherwise each row is copied alone
        // and the padding dropped.
        if (stride == width) {
            std::memcpy(target, source, size_t(plane) * sizeof(float));
        } else {
            for (int32_t y = 0; y < height; ++y)
                std::memcpy(target + size_t(y) * size_t(width), source + size_t(y) * size_t(stride),
                            size_t(width) * sizeof(float));
        }
        order[size_t(b)] = static_cast<int32_t>(plane * b);
    }
    // Planes are read one sample per pixel step; the sample count only has
    // to cover the largest offset.
    output_.set_band_order(nullptr);
    // Largest offset plus one: three planes of 1600 samples have offsets 0, 1600 and 3200, giving
    // 3201. The previous order is cleared first because its offsets belong to the last strip's
    // plane size.
    output_.set_sample_count(static_cast<int32_t>(plane * (bands - 1) + 1));
    output_.set_band_order(order.data());
    buffer.import_pixels(planes_.data(), Dimension(width, height), width * int32_t(sizeof(float)), output_,
                         destination);
}

}  // namespace Quillmark
