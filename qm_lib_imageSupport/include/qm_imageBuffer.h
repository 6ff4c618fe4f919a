// The target of every decode: one block of pixel memory in the buffer's
// format covering its region, filled strip by strip. Strips are windows
// into the block, so decoders' converted samples land in their final place.
#ifndef QM_IMAGEBUFFER_H
#define QM_IMAGEBUFFER_H

#include <cstdint>

#include "qm_geometry.h"
#include "qm_overlayRaster.h"
#include "qm_pixelProperties.h"
#include "qm_transformerInterface.h"

namespace Quillmark {

class ImageBuffer {
public:
    // Rows per strip unless set otherwise.
    static constexpr int kDefaultStripHeight = 128;

    // Memory given here is borrowed and never freed by the buffer; with
    // null the buffer allocates its block in begin_decode and owns it.
    explicit ImageBuffer(const PixelProperties& format, uint8_t* data = nullptr);
    virtual ~ImageBuffer();

    // 0 while a decode runs or once one has completed, else the data size.
    virtual int data_size() const;
    // Hands an owned block to the caller (free it with delete[]); null when
    // the block is borrowed or absent.
    virtual uint8_t* detach_data();
    virtual uint8_t* pixel_address(int x, int y) const;
    virtual uint8_t* data() const;

    // Hooks for derived buffers; they do nothing here.
    virtual void on_prepared();
    virtual void on_end_decode();
    virtual void on_transform();
    virtual void on_strip_done();
    virtual void on_begin_decode();

    // Computed in 64 bits; a size that does not fit an int raises
    // Exception [4][2095], a negative region GeometryException [4][2361].
    virtual int compute_row_stride();
    virtual int compute_data_size();
    // Pixel address relative to the current strip's first corner.
    virtual uint8_t* region_pixel_address(int x, int y) const;

    // The buffer's user sets the region from a size: (0, 0) to (w-1, h-1).
    void set_region(const Region& region) { region_ = region; }
    const Region& region() const { return region_; }
    const PixelProperties& pixel_properties() const { return format_; }
    int row_stride() const { return row_stride_; }
    bool owns_data() const { return owns_data_; }
    bool decoding() const { return decoding_; }
    int completed_decodes() const { return completed_decodes_; }

    // Strip protocol: has_strip, strip_region, import_pixels (any number of
    // times), next_strip.
    bool has_strip() const;
    const Region& strip_region() const { return strip_region_; }
    Region next_strip_region() const;
    void next_strip();
    // Converts a block of samples in the source format into the buffer at
    // `destination` (relative to the current strip's first corner; the
    // block written has the source's size, clipped to the buffer).
    void import_pixels(const void* data, const Dimension& size, int row_stride,
                       const PixelProperties& format, const Point& destination);
    void import_pixels(const void* data, const Dimension& size, int row_stride,
                       const PixelProperties& format, const Region& destination);

    void begin_decode();
    void end_decode();

    // Dynamic-range window of the samples that decoders import.
    void set_source_window_width(float width) { source_window_width_ = width; }
    void set_source_window_center(float center) { source_window_center_ = center; }
    float source_window_width() const { return source_window_width_; }
    float source_window_center() const { return source_window_center_; }
    void set_destination_window_width(float width) { destination_window_width_ = width; }
    void set_destination_window_center(float center) { destination_window_center_ = center; }
    float destination_window_width() const { return destination_window_width_; }
    float destination_window_center() const { return destination_window_center_; }

    // Rows per strip; below 1 means the whole region in one strip.
    void set_strip_height(int rows) { strip_step_.y = rows; }
    int strip_height() const { return strip_step_.y; }
    // Every strip is filled with this pixel before it is decoded.
    void set_no_data_pixel(const PixelValue& pixel) { no_data_pixel_ = pixel; }
    const PixelValue& no_data_pixel() const { return no_data_pixel_; }
    // The buffer holds indices into this table; used when it has entries.
    void set_destination_lut(const LookupTable& table) { destination_lut_ = table; }
    // Stamped over every finished strip at the anchor (0: bottom right).
    void set_overlay(const OverlayRaster& overlay, int anchor);
    const Region& overlay_placement() const { return overlay_placement_; }

protected:
    void prepare();
    void allocate_data();
    void place_overlay();
    void fill_strip_with_no_data();
    void copy_overlay_to_strip();
    void transform_into(const void* data, const Dimension& size, int row_stride,
                        const PixelProperties& format, uint8_t* destination);

private:
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;

    // Bytes from one pixel to the next in a block of this format.
    static int64_t pixel_step_bytes(const PixelProperties& format);
    void clip_to_region(Region& r) const;
    void convert_no_data_pixel();
    template <typename T> void fill_strip_typed();
    void free_owned_data();

    PixelProperties format_;
    LookupTable destination_lut_;
    Region region_;
    Region strip_region_;
    Point strip_step_;
    int row_stride_;
    int data_size_;
    bool owns_data_;
    int completed_decodes_;
    uint8_t* data_;
    // Bytes the block is known to hold: the allocation when owned, the
    // first prepared size when borrowed. Later decodes never exceed it.
    int64_t capacity_;
    PixelValue no_data_pixel_;
    Transformer* transformer_;
    // The source format the decode transformer was made for.
    ColorSpace transformer_color_space_;
    int transformer_sample_type_;
    Transformer* overlay_transformer_;
    OverlayRaster overlay_raster_;
    Region overlay_placement_;
    int overlay_anchor_;
    float source_window_width_;
    float destination_window_width_;
    float source_window_center_;
    float destination_window_center_;
    bool decoding_;
};

}  // namespace Quillmark

#endif
