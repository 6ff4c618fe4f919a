// Records carried by the data packets of a tile: the pixel value record
// (no-data and background pixels) and the tile georeferencing record.
#ifndef VG3_TILE_RECORDS_H
#define VG3_TILE_RECORDS_H

#include <cstdint>
#include <memory>
#include <vector>

#include "qm_ioStream.h"
#include "vg3_status.h"

namespace Quillmark {

class VG3ContainerBase;
class VG3PacketLookup;

// Pixel value types that carry samples.
constexpr uint8_t VG3_PIXEL_BYTES = 5;
constexpr uint8_t VG3_PIXEL_WORDS = 7;

class VG3PixelValueRecord {
public:
    VG3PixelValueRecord();
    ~VG3PixelValueRecord();

    void clear();
    void copy(const VG3PixelValueRecord& other);
    // Count, type and the values; the values must lie within the stream
    // before anything is allocated.
    VG3Status read(IoStream& stream);
    // Sets the record from values in memory (test and stage use).
    void set_bytes(const std::vector<uint8_t>& values);
    void set_words(const std::vector<uint16_t>& values);

    uint16_t count() const { return count_; }
    uint8_t type() const { return type_; }
    // Values the record holds for its type: count for types 5 and 7, else 0.
    uint32_t value_count() const;
    // 0 for an index beyond the values or a record of another type.
    uint8_t byte_value(uint32_t index) const;
    uint16_t word_value(uint32_t index) const;

    VG3PixelValueRecord(const VG3PixelValueRecord&) = delete;
    VG3PixelValueRecord& operator=(const VG3PixelValueRecord&) = delete;

private:
    uint16_t count_;
    uint8_t type_;
    std::vector<uint8_t> bytes_;
    std::vector<uint16_t> words_;
};

// Flag byte bits of the geo payload.
constexpr uint8_t VG3_GEO_HAS_GEO = 1;
constexpr uint8_t VG3_GEO_HAS_VALUE = 2;
constexpr uint8_t VG3_GEO_HAS_NODATA = 4;
constexpr uint8_t VG3_GEO_HAS_BACKGROUND = 8;

class VG3TileGeoRecord {
public:
    VG3TileGeoRecord();
    ~VG3TileGeoRecord();

    void clear();
    // A flag byte above 15 is VG3_FORMAT_ERROR (the four flags stay set).
    VG3Status read(IoStream& stream);
    // Deep; a pixel absent in the source is freed here.
    void copy(const VG3TileGeoRecord& other);
    void set_geo(double upper_left_x, double upper_left_y, double lower_right_x,
                 double lower_right_y, double x_resolution, double y_resolution);

    bool has_geo() const { return has_geo_; }
    double upper_left_x() const { return upper_left_x_; }
    double upper_left_y() const { return upper_left_y_; }
    double lower_right_x() const { return lower_right_x_; }
    double lower_right_y() const { return lower_right_y_; }
    double x_resolution() const { return x_resolution_; }
    double y_resolution() const { return y_resolution_; }
    void set_corners(double upper_left_x, double upper_left_y, double lower_right_x,
                     double lower_right_y);

    bool has_nodata_pixel() const { return has_nodata_; }
    const VG3PixelValueRecord* nodata_pixel() const { return nodata_.get(); }
    bool has_background_pixel() const { return has_background_; }
    const VG3PixelValueRecord* background_pixel() const { return background_.get(); }
    bool has_value() const { return has_value_; }
    uint32_t value() const { return value_; }

    VG3TileGeoRecord(const VG3TileGeoRecord&) = delete;
    VG3TileGeoRecord& operator=(const VG3TileGeoRecord&) = delete;

private:
    bool has_geo_;
    double upper_left_x_;
    double upper_left_y_;
    double lower_right_x_;
    double lower_right_y_;
    double x_resolution_;
    double y_resolution_;
    bool has_nodata_;
    std::unique_ptr<VG3PixelValueRecord> nodata_;
    bool has_background_;
    std::unique_ptr<VG3PixelValueRecord> background_;
    bool has_value_;
    uint32_t value_;
};

// Widens the accumulated corners by the next tile's (y grows upwards).
// False when the resolutions differ; a NaN does not count as a difference.
bool merge_geo_records(VG3TileGeoRecord& accumulated, const VG3TileGeoRecord& next);

// Reads the geo packet (3, 0, tile) into the record; found false and status
// 0 when the file has none.
VG3Status read_tile_geo_record(VG3ContainerBase& container, int32_t tile, bool& found,
                               VG3TileGeoRecord& record);
// The same through a lookup that is already initialised, for callers that
// read the records of many tiles.
VG3Status read_tile_geo_record(VG3PacketLookup& lookup, int32_t tile, bool& found,
                               VG3TileGeoRecord& record);

}  // namespace Quillmark

#endif
