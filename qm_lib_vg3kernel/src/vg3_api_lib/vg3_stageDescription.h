// What an image stage delivers, as its source describes it: the size at
// full resolution, the levels, the sample layout and the georeferencing.
// Filled once, when the stage has opened its source.
#ifndef VG3_STAGE_DESCRIPTION_H
#define VG3_STAGE_DESCRIPTION_H

#include <cstdint>

namespace Quillmark {

class VG3PixelValueRecord;

struct StageDescription {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t level_count = 0;
    uint16_t band_count = 0;
    uint8_t bytes_per_sample = 0;
    bool has_geo = false;
    double x_resolution = 0;
    double y_resolution = 0;
    double upper_left_x = 0;
    double upper_left_y = 0;
    double lower_right_x = 0;
    double lower_right_y = 0;
    double x_extent = 0;
    double y_extent = 0;
    // Both records belong to the source and live as long as it does.
    bool has_nodata_pixel = false;
    const VG3PixelValueRecord* nodata_pixel = nullptr;
    bool has_background_pixel = false;
    const VG3PixelValueRecord* background_pixel = nullptr;
};

}  // namespace Quillmark

#endif
