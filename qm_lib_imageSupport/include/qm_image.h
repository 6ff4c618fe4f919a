// The kit's abstract image: size, bands, levels, pixel format,
// georeferencing, dynamic-range window, input lookup table, no-data value,
// metadata and the factory of its decoder.
#ifndef QM_IMAGE_H
#define QM_IMAGE_H

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "qm_geometry.h"
#include "qm_metadata.h"
#include "qm_pixelProperties.h"

namespace Quillmark {

class ImageDecoder;

class Image {
public:
    Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Virtual operations in the order that the generation readers and the
    // front end rely on.
    virtual ~Image();
    virtual int32_t width() const = 0;        // pixels at level 0
    virtual int32_t height() const = 0;
    virtual int32_t band_count() const = 0;
    virtual int32_t level_count() const = 0;  // levels run from 0 to this value
    virtual PixelValue no_data_pixel() const;
    virtual void format_version(uint8_t version[3]) const = 0;
    virtual const MetadataHandle& metadata() const = 0;
    // Writes the description to the stream; the metadata listing that
    // follows goes to the standard output.
    virtual void dump_info(std::ostream& out) const;
    // The generation's file container, or null.
    virtual void* container() const;
    // A new decoder owned by the caller.
    virtual ImageDecoder* create_decoder() = 0;
    virtual void init_from_metadata();
    virtual void init_dither_flag();

    const PixelProperties& pixel_properties() const { return pixel_properties_; }
    ColorSpace color_space() const { return pixel_properties_.color_space(); }
    const LookupTable& lookup_table() const { return lookup_table_; }
    int32_t sample_type() const { return pixel_properties_.sample_type(); }
    bool has_geo() const { return geo_; }
    bool dither() const { return dither_; }
    // Each copies its value (set or not) and answers the geo flag.
    bool x_resolution(double& v) const { v = x_resolution_; return geo_; }
    bool y_resolution(double& v) const { v = y_resolution_; return geo_; }
    bool upper_left_x(double& v) const { v = upper_left_x_; return geo_; }
    bool upper_left_y(double& v) const { v = upper_left_y_; return geo_; }
    bool x_rotation(double& v) const { v = x_rotation_; return geo_; }
    bool y_rotation(double& v) const { v = y_rotation_; return geo_; }
    // Null when the image has no window.
    const double* window_width() const { return window_width_.get(); }
    const double* window_center() const { return window_center_.get(); }
    // One sample per band in the sample type; empty when there is none.
    const std::vector<uint8_t>& no_data_samples() const { return no_data_; }

    // GeometryException [4][2361] for a negative size at the level.
    Dimension dimensions_at_level(int32_t level) const;

protected:
    bool geo_ = false;
    double x_resolution_ = 1.0;
    double y_resolution_ = 1.0;
    double upper_left_x_ = 0.0;
    double upper_left_y_ = 0.0;
    double x_rotation_ = 0.0;
    double y_rotation_ = 0.0;
    bool dither_ = true;
    LookupTable lookup_table_;
    std::unique_ptr<double> window_width_;
    std::unique_ptr<double> window_center_;
    PixelProperties pixel_properties_;
    std::vector<uint8_t> no_data_;

private:
    // The steps of init_from_metadata, one per key group, in its order.
    void init_georeference(const MetadataHandle& md);
    int32_t init_sample_type(const MetadataHandle& md);
    // True when the key set the bit count (the window then does not).
    bool init_bits_per_sample(const MetadataHandle& md, int32_t sample_type);
    void init_dynamic_range_window(const MetadataHandle& md, bool bits_set);
    void init_color_space(const MetadataHandle& md, int32_t bands);
    void init_input_lut(const MetadataHandle& md, int32_t bands, int32_t sample_type);
    void init_no_data(const MetadataHandle& md, int32_t bands, int32_t sample_type);
};

}  // namespace Quillmark

#endif
