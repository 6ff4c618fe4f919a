#include "qm_imageBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "qm_exception.h"
#include "qm_messageIds.h"

namespace Quillmark {

namespace {

// Kept as 64 bits so that wide sums and products can be compared with it before they are narrowed
// to int.
const int64_t kIntMax = std::numeric_limits<int32_t>::max();

[[noreturn]] void throw_allocation_error()
{
    throw Exception(message_text(kMsgMemoryAllocationError));
}

[[noreturn]] void throw_no_transformer()
{
    throw Exception(message_text(kMsgNoTransformerRegistered));
}

// Both ends belong to the region: 0 to 99 is 100 wide, and an end one below the start means empty.
// The 64-bit arithmetic keeps extreme corners from overflowing.
int64_t width_of(const Region& r) { return int64_t(r.x1) - r.x0 + 1; }
int64_t height_of(const Region& r) { return int64_t(r.y1) - r.y0 + 1; }

}  // namespace

// A block passed in is borrowed and never freed here; with null, allocate_data creates one. The -1
// values for stride, size and capacity mean not yet known.
ImageBuffer::ImageBuffer(const PixelProperties& format, uint8_t* data)
    : format_(format),
      strip_step_(0, kDefaultStripHeight, 0),
      row_stride_(-1),
      data_size_(-1),
      owns_data_(false),
      completed_decodes_(0),
      data_(data),
      capacity_(-1),
      transformer_(nullptr),
      transformer_sample_type_(-1),
      overlay_transformer_(nullptr),
      overlay_anchor_(0),
      source_window_width_(kUnsetWindowWidth),
      destination_window_width_(kUnsetWindowWidth),
      source_window_center_(0.0f),
      destination_window_center_(0.0f),
      decoding_(false)
{
}

ImageBuffer::~ImageBuffer()
{
    free_owned_data();
    delete transformer_;
    delete overlay_transformer_;
}

// Leaves a borrowed block alone, together with its recorded capacity.
void ImageBuffer::free_owned_data()
{
    if (owns_data_) {
        delete[] data_;
        data_ = nullptr;
        owns_data_ = false;
        capacity_ = -1;
    }
}

// Gives 0 during a decode and after the first completed one; otherwise it gives the stored figure,
// which is -1 until computed.
int ImageBuffer::data_size() const
{
    if (decoding_ || completed_decodes_ > 0)
        return 0;
    return data_size_;
}

// Ownership passes to the caller, who must release the block with delete[]; a borrowed block
// yields null. With data_ cleared, the next decode allocates a new block.
uint8_t* ImageBuffer::detach_data()
{
    if (!owns_data_)
        return nullptr;
    uint8_t* data = data_;
    data_ = nullptr;
    owns_data_ = false;
    capacity_ = -1;
    return data;
}

int64_t ImageBuffer::pixel_step_bytes(const PixelProperties& format)
{
    return int64_t(format.samples_per_pixel()) * format.bytes_per_sample();
}

uint8_t* ImageBuffer::pixel_address(int x, int y) const
{
    // With 3 one-byte samples and a stride of 300, pixel (10, 2) lies at 30 + 600 = 630 bytes. The
    // stride must already be computed.
    return data_ + int64_t(x) * pixel_step_bytes(format_) + int64_t(y) * row_stride_;
}

uint8_t* ImageBuffer::data() const
{
    return data_;
}

// These empty methods mark fixed points of a decode: on_begin_decode before sizes are computed,
// on_prepared before the first no-data fill, on_transform before each imported block is converted,
// on_strip_done after the overlay is stamped, on_end_decode before the converter is deleted.
void ImageBuffer::on_prepared() {}
void ImageBuffer::on_end_decode() {}
void ImageBuffer::on_transform() {}
void ImageBuffer::on_strip_done() {}
void ImageBuffer::on_begin_decode() {}

int ImageBuffer::compute_row_stride()
{
    const int64_t width = width_of(region_);
    if (width < 0)
        raise_negative_dimensions();
    const int64_t alignment = std::max<int64_t>(format_.row_alignment(), 1);
    int64_t stride = pixel_step_bytes(format_) * width;
    if (stride > kIntMax)
        throw_allocation_error();
    stride = (stride + alignment - 1) / alignment * alignment;
    if (stride > kIntMax)
        throw_allocation_error();
    row_stride_ = static_cast<int>(stride);
    return row_stride_;
}

int ImageBuffer::compute_data_size()
{
    const int64_t height = height_of(region_);
    if (height < 0)
        raise_negative_dimensions();
    const int64_t size = height * row_stride_;
    if (row_stride_ < 0 || size > kIntMax)
        throw_allocation_error();
    data_size_ = static_cast<int>(size);
    return data_size_;
}

// Takes coordinates relative to the strip: with the strip starting at row 64, row 3 here is row 67
// of the block.
uint8_t* ImageBuffer::region_pixel_address(int x, int y) const
{
    return pixel_address(x + strip_region_.x0, y + strip_region_.y0);
}

void ImageBuffer::clip_to_region(Region& r) const
{
    r.x0 = std::max(r.x0, region_.x0);
    r.x1 = std::min(r.x1, region_.x1);
    r.y0 = std::max(r.y0, region_.y0);
    r.y1 = std::min(r.y1, region_.y1);
    // A rectangle wholly outside comes out inverted. Each side is brought to exactly zero, because
    // two negative sides would multiply to a positive area in has_strip.
    if (width_of(r) < 0) {
        r.x0 = 0;
        r.x1 = -1;
    }
    if (height_of(r) < 0) {
        r.y0 = 1;
        r.y1 = 0;
    }
}

bool ImageBuffer::has_strip() const
{
    return width_of(strip_region_) * height_of(strip_region_) > 0;
}

Region ImageBuffer::next_strip_region() const
{
    Region next = strip_region_;
    // A move that would leave the int range is past the last row anyway.
    if (int64_t(next.y1) + strip_step_.y > kIntMax || int64_t(next.x1) + strip_step_.x > kIntMax)
        return Region();
    // With rows 0 to 99 and a step of 64, strip 0-63 is followed by 64-127, clipped to 64-99. The
    // move after that gives 128-163, which clips to an empty strip and so ends the sequence.
    next.x0 += strip_step_.x;
    next.x1 += strip_step_.x;
    next.y0 += strip_step_.y;
    next.y1 += strip_step_.y;
    next.z0 += strip_step_.z;
    next.z1 += strip_step_.z;
    clip_to_region(next);
    return next;
}

void ImageBuffer::next_strip()
{
    // Must come before the move, since stamping works on the current strip_region_; on_strip_done
    // then runs while that strip is stamped and still current.
    copy_overlay_to_strip();
    on_strip_done();
    strip_region_ = next_strip_region();
    // Filled before any import, so pixels that no source block covers keep the no-data value.
    fill_strip_with_no_data();
}

// Only stores the overlay and its anchor. The position is worked out in prepare, so an overlay has
// to be set before begin_decode to be placed correctly.
void ImageBuffer::set_overlay(const OverlayRaster& overlay, int anchor)
{
    overlay_raster_ = overlay;
    overlay_anchor_ = anchor;
    // A converter made for the previous overlay's format may not fit.
    delete overlay_transformer_;
    overlay_transformer_ = nullptr;
}

void ImageBuffer::begin_decode()
{
    decoding_ = true;
    try {
        on_begin_decode();
        prepare();
        on_prepared();
        // Comes last because it needs the block, the first strip and the no-data pixel in its
        // converted form.
        fill_strip_with_no_data();
    } catch (...) {
        // A decode that never started leaves the buffer idle.
        decoding_ = false;
        throw;
    }
}

void ImageBuffer::prepare()
{
    // A step below 1 asks for the whole region as a single strip.
    if (strip_step_.y < 1)
        strip_step_.y = static_cast<int32_t>(std::max<int64_t>(height_of(region_), 0));
    // The stride feeds the size and the size feeds the allocation, so these three calls keep this
    // order.
    compute_row_stride();
    compute_data_size();
    allocate_data();

    strip_region_ = region_;
    strip_region_.z0 = strip_region_.z1 = 0;
    // For rows 0 to 99 a step of 64 gives a first strip of 0-63, and a step of 200 gives 0-99. The
    // sum is 64-bit so that a large step cannot overflow.
    strip_region_.y1 = static_cast<int32_t>(
        std::min<int64_t>(int64_t(region_.y0) + strip_step_.y - 1, region_.y1));
    clip_to_region(strip_region_);

    place_overlay();
    convert_no_data_pixel();
}

void ImageBuffer::allocate_data()
{
    // A block that is already large enough is reused, with its old contents. A borrowed block on
    // its first decode has capacity -1 and falls through.
    if (data_ && data_size_ <= capacity_)
        return;
    if (data_ && !owns_data_) {
        // A borrowed block holds what the first decode needed; a later,
        // larger region would be written past its end.
        if (capacity_ >= 0)
            throw_allocation_error();
        // The real size of a borrowed block cannot be measured, so the first need is recorded as
        // its capacity; the caller must supply at least that many bytes.
        capacity_ = data_size_;
        return;
    }
    free_owned_data();
    // The trailing parentheses zero the block, and nothrow turns a failure into null so that it is
    // reported as this library's own exception.
    uint8_t* block = new (std::nothrow) uint8_t[static_cast<size_t>(data_size_)]();
    if (!block)
        throw_allocation_error();
    data_ = block;
    owns_data_ = true;
    capacity_ = data_size_;
}

void ImageBuffer::place_overlay()
{
    if (overlay_raster_.is_empty())
        return;
    const Dimension& size = overlay_raster_.size();
    if (size.width < 0 || size.height < 0)
        raise_bad_rectangle();
    const int64_t W = width_of(region_), H = height_of(region_);
    const int64_t w = size.width, h = size.height;
    int64_t x = W - w, y = H - h;  // bottom right, also for 0 and unknown anchors
    switch (overlay_anchor_) {
    case ANCHOR_CENTER: x = W / 2 - w / 2; y = H / 2 - h / 2; break;
    case ANCHOR_LEFT: x = 0; y = H / 2 - h / 2; break;
    case ANCHOR_RIGHT: y = H / 2 - h / 2; break;
    case ANCHOR_TOP_LEFT: x = 0; y = 0; break;
    case ANCHOR_TOP: x = W / 2 - w / 2; y = 0; break;
    case ANCHOR_TOP_RIGHT: y = 0; break;
    case ANCHOR_BOTTOM_LEFT: x = 0; break;
    case ANCHOR_BOTTOM: x = W / 2 - w / 2; break;
    default: break;
    }
    overlay_placement_ = Region::make(static_cast<int32_t>(x), static_cast<int32_t>(y), 0,
                                      static_cast<int32_t>(x + w - 1),
                                      static_cast<int32_t>(y + h - 1), 0);
}

// Converts the pixel once per decode at most, so that filling a strip is a plain copy of samples.
// A difference in window alone is enough to need conversion.
void ImageBuffer::convert_no_data_pixel()
{
    if (!no_data_pixel_.has_samples())
        return;
    const PixelProperties& own = no_data_pixel_.pixel_properties();
    const bool differs = own.color_space().differs(format_.color_space()) ||
                         own.sample_type() != format_.sample_type() ||
                         own.bits_per_sample() != format_.bits_per_sample() ||
                         no_data_pixel_.window_width() != destination_window_width_ ||
                         no_data_pixel_.window_center() != destination_window_center_;
    if (!differs)
        return;
    // Identity band order and one sample per band; the order of the two
    // steps keeps every band-order entry inside the samples throughout.
    PixelProperties target(format_);
    // With 4 samples for 3 bands the order is reset first, because an entry of 3 would point past
    // the end once the count drops to 3. With fewer samples than bands the count grows first to
    // make room for the identity order.
    if (target.samples_per_pixel() < target.band_count()) {
        target.set_sample_count(target.band_count());
        target.set_band_order(nullptr);
    } else {
        target.set_band_order(nullptr);
        target.set_sample_count(target.band_count());
    }
    PixelValue converted(target);
    converted.set_window_width(destination_window_width_);
    converted.set_window_center(destination_window_center_);
    no_data_pixel_.convert_to(converted);
    no_data_pixel_ = converted;
}

template <typename T>
void ImageBuffer::fill_strip_typed()
{
    const int bands = format_.band_count();
    const int samples = format_.samples_per_pixel();
    // The no-data pixel holds one sample per band in band order; a pixel
    // of another size cannot be laid into this format.
    if (bands <= 0 ||
        no_data_pixel_.data_size() < size_t(bands) * sizeof(T) ||
        no_data_pixel_.pixel_properties().bytes_per_sample() != int(sizeof(T)))
        throw Exception(message_text(kMsgInvalidProperties));
    T value[64];
    T* values = value;
    std::unique_ptr<T[]> many;
    if (bands > 64) {
        many.reset(new T[static_cast<size_t>(bands)]);
        values = many.get();
    }
    std::memcpy(values, no_data_pixel_.data(), size_t(bands) * sizeof(T));
    const int32_t* order = format_.band_order();
    const int step = format_.is_interleaved() ? samples : 1;
    const int64_t width = width_of(strip_region_), height = height_of(strip_region_);
    for (int64_t y = 0; y < height; ++y) {
        T* pixel = reinterpret_cast<T*>(region_pixel_address(0, static_cast<int>(y)));
        for (int64_t x = 0; x < width; ++x, pixel += step)
            for (int i = 0; i < bands; ++i)
                pixel[order[i]] = values[i];
    }
}

void ImageBuffer::fill_strip_with_no_data()
{
    if (!no_data_pixel_.has_samples() || !has_strip() || !data_)
        return;
    switch (format_.sample_type()) {
    case SAMPLE_UINT8: fill_strip_typed<uint8_t>(); break;
    case SAMPLE_UINT16: fill_strip_typed<uint16_t>(); break;
    case SAMPLE_FLOAT32: fill_strip_typed<float>(); break;
    default: throw Exception(message_text(kMsgInvalidProperties));
    }
}

// Only the upper left corner of the region is used; the extent copied comes from size.
void ImageBuffer::import_pixels(const void* data, const Dimension& size, int row_stride,
                                const PixelProperties& format, const Region& destination)
{
    import_pixels(data, size, row_stride, format, Point(destination.x0, destination.y0, 0));
}

void ImageBuffer::import_pixels(const void* data, const Dimension& size, int row_stride,
                                const PixelProperties& format, const Point& destination)
{
    // One converter serves the whole decode; a strip in another format
    // (colour space or sample type, which choose the converter) gets its own.
    if (transformer_ && (transformer_color_space_.differs(format.color_space()) ||
                         transformer_sample_type_ != format.sample_type())) {
        delete transformer_;
        transformer_ = nullptr;
    }
    if (!transformer_) {
        transformer_ = create_registered_transformer(format_, format);
        if (!transformer_)
            throw_no_transformer();
        transformer_color_space_ = format.color_space();
        transformer_sample_type_ = format.sample_type();
    }
    // The stride stays at -1 until begin_decode has prepared the buffer, so an import before that
    // ends here.
    if (!data_ || row_stride_ < 0)
        throw NullPointerException();

    // Clip the block to the buffer: rows and columns outside it are skipped
    // on both sides, so nothing is written outside the block.
    const int64_t ax = int64_t(strip_region_.x0) + destination.x;
    const int64_t ay = int64_t(strip_region_.y0) + destination.y;
    const int64_t x0 = std::max<int64_t>(ax, region_.x0);
    const int64_t y0 = std::max<int64_t>(ay, region_.y0);
    // The limit is the region and not the strip: a block of 64 rows placed at row 64 of a region
    // ending at row 99 has 36 rows converted.
    const int64_t x1 = std::min<int64_t>(ax + size.width - 1, region_.x1);
    const int64_t y1 = std::min<int64_t>(ay + size.height - 1, region_.y1);
    if (x1 < x0 || y1 < y0)
        return;
    const uint8_t* source = static_cast<const uint8_t*>(data);
    const int64_t source_step =
        int64_t(format.is_interleaved() ? format.samples_per_pixel() : 1) * format.bytes_per_sample();
    // Skips the clipped rows and columns: a block starting 2 pixels left of the region moves on by
    // 2 * 3 = 6 bytes for 3 one-byte interleaved samples. A null source stays null and gets no
    // offset.
    if (source)
        source += (y0 - ay) * row_stride + (x0 - ax) * source_step;
    const Dimension clipped(static_cast<int32_t>(x1 - x0 + 1), static_cast<int32_t>(y1 - y0 + 1));
    // Turned back into strip coordinates, because region_pixel_address adds the strip corner
    // again.
    uint8_t* target = region_pixel_address(static_cast<int>(x0 - strip_region_.x0),
                                           static_cast<int>(y0 - strip_region_.y0));
    transform_into(source, clipped, row_stride, format, target);
}

void ImageBuffer::transform_into(const void* data, const Dimension& size, int row_stride,
                                 const PixelProperties& format, uint8_t* destination)
{
    on_transform();
    // The windows are handed over for every block, since the transformer lives on between calls
    // and would otherwise keep earlier values.
    transformer_->set_source_window_width(source_window_width_);
    transformer_->set_source_window_center(source_window_center_);
    transformer_->set_destination_window_width(destination_window_width_);
    transformer_->set_destination_window_center(destination_window_center_);
    transformer_->set_source_buffer(data, size, row_stride, format);
    // Both sides get the same size, so the conversion changes format and stride but does not
    // scale.
    transformer_->set_destination_buffer(destination, size, row_stride_, format_);
    if (!destination_lut_.is_empty())
        transformer_->set_destination_lut(destination_lut_);
    transformer_->transform();
}

// Keeps the block and the overlay converter for a later decode. The overlay is stamped only by
// next_strip, so the last strip needs that call before this one.
void ImageBuffer::end_decode()
{
    on_end_decode();
    delete transformer_;
    transformer_ = nullptr;
    decoding_ = false;
    ++completed_decodes_;
}

void ImageBuffer::copy_overlay_to_strip()
{
    if (overlay_raster_.is_empty() || !data_)
        return;
    // An overlay that crosses strips is stamped in parts: one on rows 50-149 gives its first 14
    // rows to strip 0-63, and the next strip continues from overlay row 14.
    Region overlap = strip_region_;
    overlap.intersect(overlay_placement_);
    if (width_of(overlap) * height_of(overlap) <= 0)
        return;
    // Made on first use and kept across strips and decodes until set_overlay or the destructor
    // deletes it.
    if (!overlay_transformer_) {
        overlay_transformer_ =
            create_registered_transformer(format_, overlay_raster_.pixel_properties());
        // Skipping the overlay silently would report a stamped strip that
        // was never stamped.
        if (!overlay_transformer_)
            throw_no_transformer();
    }
    const Dimension size(static_cast<int32_t>(width_of(overlap)),
                         static_cast<int32_t>(height_of(overlap)));
    // The same overlap is measured from two corners: from the strip for the destination, and from
    // the overlay's placement for the source.
    overlay_transformer_->set_destination_buffer(
        region_pixel_address(overlap.x0 - strip_region_.x0, overlap.y0 - strip_region_.y0), size,
        row_stride_, format_);
    overlay_transformer_->set_source_buffer(
        overlay_raster_.pixel_address(overlap.x0 - overlay_placement_.x0,
                                      overlap.y0 - overlay_placement_.y0),
        size, overlay_raster_.row_stride(), overlay_raster_.pixel_properties());
    overlay_transformer_->transform();
}

}  // namespace Quillmark
