#include "vg3_decimatingStripReader.h"

#include <algorithm>
#include <new>

#include "vg3_imageStage.h"
#include "vg3_memoryBudget.h"
#include "vg3_rowFifo.h"

namespace Quillmark {

namespace {

uint32_t strip_count(const VG3Rect& r, uint32_t strip_height) {
    const int64_t rows = r.height();
    if (rows <= 0 || strip_height == 0) return 0;
    return uint32_t((uint64_t(rows) + strip_height - 1) / strip_height);
}

VG3Rect first_strip(const VG3Rect& r, uint32_t strip_height) {
    const int64_t y1 = std::min<int64_t>(r.y1, int64_t(r.y0) + strip_height - 1);
    return VG3Rect{r.x0, r.y0, r.x1, int32_t(y1)};
}

// Steps by the full strip height and cuts the end at the scene: rows 0 to 99 at height 64 give 0
// to 63, then 64 to 99. A start beyond 32 bits returns an empty rectangle.
VG3Rect next_strip(const VG3Rect& s, const VG3Rect& whole, uint32_t strip_height) {
    const int64_t y0 = int64_t(s.y0) + strip_height;
    const int64_t y1 = std::min<int64_t>(whole.y1, y0 + strip_height - 1);
    if (y0 > INT32_MAX) return VG3Rect{s.x0, 0, s.x1, -1};
    return VG3Rect{s.x0, int32_t(y0), s.x1, int32_t(y1)};
}

}  // namespace

// Takes the first pixel of each group of factor pixels without averaging. With factor 4 and 3
// bands the source moves 12 samples for each output pixel.
void decimate_rows_8(const uint8_t* source, uint8_t* out, uint32_t out_width, uint32_t factor,
                     uint32_t bands) {
    const size_t step = size_t(factor) * bands;
    for (uint32_t j = 0; j < out_width; ++j, source += step)
        for (uint32_t b = 0; b < bands; ++b) *out++ = source[b];
}

void decimate_rows_16(const uint16_t* source, uint16_t* out, uint32_t out_width, uint32_t factor,
                      uint32_t bands) {
    // Counted in samples, not bytes, because the source pointer is 16 bits wide.
    const size_t step = size_t(factor) * bands;
    for (uint32_t j = 0; j < out_width; ++j, source += step)
        for (uint32_t b = 0; b < bands; ++b) *out++ = source[b];
}

DecimatingStripReader::DecimatingStripReader(ImageStage* stage, uint8_t coded_level_count)
    : stage_(stage),
      coded_levels_(coded_level_count),
      stage_rect_{0, 0, -1, -1},
      stage_level_(0),
      requested_{0, 0, -1, -1},
      level_(0),
      extra_(0),
      out_done_(0),
      out_count_(0),
      out_strip_{0, 0, -1, -1},
      stage_done_(0),
      stage_count_(0),
      stage_strip_{0, 0, -1, -1},
      strip_height_(stage->strip_height()),
      pixel_bytes_(0),
      stage_row_bytes_(0) {}

DecimatingStripReader::~DecimatingStripReader() {
    fifo_.reset();
}

void DecimatingStripReader::initialize() { strip_height_ = stage_->strip_height(); }

VG3Status DecimatingStripReader::set_scene(const VG3Rect& rect, int8_t level) {
    requested_ = rect;
    level_ = level;
    extra_ = 0;
    out_done_ = out_count_ = 0;
    const int32_t beyond = int32_t(level) - int32_t(coded_levels_);
    if (beyond > 0) {
        if (beyond > VG3_MAX_EXTRA_LEVELS) return VG3_INVALID_ARGUMENT;
        extra_ = uint8_t(beyond);
        if (rect.x0 < 0 || rect.y0 < 0 || rect.is_empty())
            return VG3_INVALID_ARGUMENT;
        // The rows and columns point sampling keeps: every 2^n-th from the
        // first, all inside the coarsest level of the tile.
        const int64_t f = int64_t(1) << extra_;
        const int64_t x0 = rect.x0 * f, y0 = rect.y0 * f, x1 = rect.x1 * f, y1 = rect.y1 * f;
        if (x1 > INT32_MAX || y1 > INT32_MAX) return VG3_INVALID_ARGUMENT;
        stage_rect_ = VG3Rect{int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1)};
        stage_level_ = int8_t(coded_levels_);
    } else {
        stage_rect_ = rect;
        stage_level_ = level;
    }
    return stage_->set_scene(stage_rect_, stage_level_);
}

VG3Status DecimatingStripReader::prepare() {
    fifo_.reset();
    pixel_bytes_ = uint32_t(stage_->description().band_count) * stage_->description().bytes_per_sample;
    stage_row_bytes_ = uint64_t(stage_rect_.width()) * pixel_bytes_;
    strip_height_ = stage_->strip_height();
    if (extra_ > 0) {
        const uint64_t rows = uint64_t(strip_height_) << (extra_ + 1);
        if (rows > UINT32_MAX) return VG3_OUT_OF_MEMORY;
        fifo_.reset(new (std::nothrow) RowFifo(uint32_t(rows), stage_row_bytes_, stage_rect_.y0));
        if (!fifo_) return VG3_OUT_OF_MEMORY;
        const VG3Status status = fifo_->allocate(budget_);
        if (status != VG3_OK) return status;
    }
    const VG3Status status = stage_->prepare_strips();
    if (status != VG3_OK) return status;
    strip_height_ = stage_->strip_height();
    out_count_ = strip_count(requested_, strip_height_);
    out_strip_ = first_strip(requested_, strip_height_);
    stage_count_ = strip_count(stage_rect_, strip_height_);
    stage_strip_ = first_strip(stage_rect_, strip_height_);
    out_done_ = stage_done_ = 0;
    return VG3_OK;
}

void DecimatingStripReader::advance_output() {
    ++out_done_;
    out_strip_ = next_strip(out_strip_, requested_, strip_height_);
}

VG3Status DecimatingStripReader::read_strip(VG3Rect& rect, const uint8_t** buffer,
                                            uint32_t& byte_count) {
    if (!has_more()) return VG3_INVALID_STATE;
    if (extra_ == 0) {
        // A stage that ends before the scene does (a region reaching past
        // the picture at its level) would leave the tile's rows to the
        // mosaic's background: the strip must be the scene's.
        if (!stage_->has_more_strips()) return VG3_FAILURE;
        const VG3Status status = stage_->decode_strip(rect, buffer, byte_count);
        if (status != VG3_OK) return status;
        // The stage's rectangles are in its own coordinates (a tile's region
        // moves them by its corner); its strips run down the scene from the
        // scene's corner, so the rows are handed on where the scene has them.
        if (rect.width() != out_strip_.width() || rect.height() != out_strip_.height())
            return VG3_FAILURE;
        rect = out_strip_;
        advance_output();
        return VG3_OK;
    }

    const uint32_t f = 1u << extra_;
    const uint32_t out_rows = uint32_t(out_strip_.height());
    const uint64_t needed = uint64_t(f) * out_rows;
    while (fifo_->available_rows() < needed && stage_->has_more_strips()) {
        VG3Rect r{0, 0, -1, -1};
        const uint8_t* rows = nullptr;
        uint32_t bytes = 0;
        VG3Status status = stage_->decode_strip(r, &rows, bytes);
        if (status != VG3_OK) return status;
        ++stage_done_;
        const int64_t n = r.height();
        // Rows must be as wide as the FIFO's and lie in the returned bytes
        // (where the stage places them is its own affair, as above).
        if (n <= 0 || r.width() != stage_rect_.width() ||
            uint64_t(n) * stage_row_bytes_ > bytes)
            return VG3_FAILURE;
        status = fifo_->append(uint32_t(n), rows);
        if (status != VG3_OK) return status;
    }

    const uint32_t out_width = uint32_t(out_strip_.width());
    const uint64_t out_row_bytes = uint64_t(out_width) * pixel_bytes_;
    const uint64_t out_bytes = out_row_bytes * out_rows;
    if (out_bytes > VG3_MAX_DECIMATED_STRIP_BYTES) return VG3_OUT_OF_MEMORY;
    // Column j * f of the last output pixel lies in the stage's rows.
    if (out_width > 0 && (uint64_t(out_width) - 1) * f * pixel_bytes_ >= stage_row_bytes_)
        return VG3_FAILURE;
    if (out_.size() < out_bytes) {
        if (!out_held_.try_hold(out_bytes)) return VG3_OUT_OF_MEMORY;
        try {
            out_.resize(size_t(out_bytes));
        } catch (const std::bad_alloc&) {
            return VG3_OUT_OF_MEMORY;
        }
    }
    const uint32_t bands = stage_->description().band_count;
    for (uint32_t row = 0; row < out_rows; ++row) {
        uint8_t* dst = out_.data() + row * out_row_bytes;
        // Each kept row is the first of its group; a stage without it ended
        // before the scene it was given.
        const uint32_t take = std::min(f, fifo_->available_rows());
        if (take == 0) return VG3_FAILURE;
        const uint8_t* src = nullptr;
        const VG3Status status = fifo_->take(take, src);
        if (status != VG3_OK) return status;
        if (stage_->description().bytes_per_sample == 1)
            decimate_rows_8(src, dst, out_width, f, bands);
        else
            decimate_rows_16(reinterpret_cast<const uint16_t*>(src), reinterpret_cast<uint16_t*>(dst),
                             out_width, f, bands);
        fifo_->compact();
    }
    rect = out_strip_;
    *buffer = out_.data();
    byte_count = uint32_t(out_bytes);
    advance_output();
    return VG3_OK;
}

// Ends the stage's work only; the FIFO stays until the next prepare or the destructor, and the
// output buffer until the destructor.
VG3Status DecimatingStripReader::finish() { return stage_->finish(); }

}  // namespace Quillmark
