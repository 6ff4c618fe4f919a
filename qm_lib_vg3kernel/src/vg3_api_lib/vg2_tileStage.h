// The image stage of an embedded second-generation tile: its reader and
// decoder over a window of the file, each strip decoded into a buffer of
// the tile's own interleaved 8-bit or 16-bit samples.
#ifndef VG2_TILE_STAGE_H
#define VG2_TILE_STAGE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "vg3_imageStage.h"
#include "vg3_tileRecords.h"
#include "vg3_types.h"

namespace Quillmark {

class ImageDecoder;
class SubStream;
class VG2Reader;

// Largest strip the stage decodes at once.
constexpr uint64_t VG2_TILE_MAX_STRIP_BYTES = 256ull * 1024 * 1024;

class VG2TileStage : public ImageStage {
public:
    // Takes ownership of all three; the decoder was made by the reader,
    // which reads the sub-stream.
    VG2TileStage(SubStream* stream, VG2Reader* reader, ImageDecoder* decoder);
    ~VG2TileStage() override;

    void set_progress_delegate(ProgressDelegate*) override {}
    void set_interrupt_delegate(InterruptDelegate*) override {}
    VG3Status size_at_level(const VG3Rect& rect, int8_t level, VG3Rect& out) override;
    VG3Status set_scene(const VG3Rect& rect, int8_t level) override;
    void get_scene(VG3Rect& rect, int8_t& level) const override;
    VG3Status prepare_strips() override;
    bool has_more_strips() const override { return strips_done_ < strip_count_; }
    // Raises the decoder's kit exceptions, and GeometryException for a
    // scene without rows or columns.
    VG3Status decode_strip(VG3Rect& rect, const uint8_t** buffer, uint32_t& byte_count) override;
    // The strip goes: a tile that has delivered its rows keeps nothing.
    VG3Status finish() override;
    // Counts what the reader and decoder hold, again after every strip,
    // and every strip buffer.
    VG3Status share_memory_budget(VG3MemoryBudget* budget) override;

    uint32_t width() const override { return width_; }
    uint32_t height() const override { return height_; }
    uint8_t level_count() const override { return level_count_; }
    uint16_t band_count() const override { return band_count_; }
    uint8_t bytes_per_sample() const override { return bytes_per_sample_; }
    bool has_geo() const override { return true; }
    double x_resolution() const override { return x_resolution_; }
    double y_resolution() const override { return y_resolution_; }
    double upper_left_x() const override { return upper_left_x_; }
    double upper_left_y() const override { return upper_left_y_; }
    double lower_right_x() const override { return lower_right_x_; }
    double lower_right_y() const override { return lower_right_y_; }
    double x_extent() const override { return x_extent_; }
    double y_extent() const override { return y_extent_; }
    bool has_nodata_pixel() const override { return false; }
    const VG3PixelValueRecord* nodata_pixel() const override { return &empty_pixel_; }
    bool has_background_pixel() const override { return false; }
    const VG3PixelValueRecord* background_pixel() const override { return &empty_pixel_; }

    uint32_t strip_count() const { return strip_count_; }

private:
    uint64_t holdings() const;

    std::unique_ptr<VG2Reader> reader_;
    std::unique_ptr<ImageDecoder> decoder_;
    std::unique_ptr<SubStream> stream_;
    VG3Rect scene_;
    int8_t scene_level_;
    uint32_t strips_done_;
    uint32_t strip_count_;
    VG3PixelValueRecord empty_pixel_;
    uint32_t width_;
    uint32_t height_;
    uint16_t band_count_;
    uint8_t level_count_;
    uint8_t bytes_per_sample_;
    double x_resolution_, y_resolution_;
    double upper_left_x_, upper_left_y_;
    double lower_right_x_, lower_right_y_;
    double x_extent_, y_extent_;
    std::vector<uint8_t> strip_;
    int32_t bits_per_sample_;
    VG3MemoryBudget* budget_ = nullptr;
    uint64_t reader_held_ = 0;
    uint64_t strip_held_ = 0;
};

}  // namespace Quillmark

#endif
