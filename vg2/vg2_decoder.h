// The decoder of a VG2 image: strip by strip, a subband tree over the
// strip's rows is decoded, synthesised and handed to the buffer as float
// planes (YIQ for RGB images, YIQK for CMYK, else the image's own space).
// Coefficient rows are decoded once per decode: the rows two strips share
// travel in the overlap tree, and sub-block segments resume from the state
// cache instead of starting again.
#ifndef VG2_DECODER_H
#define VG2_DECODER_H

#include <cstdint>
#include <memory>
#include <vector>

#include "qm_blockPool.h"
#include "qm_geometry.h"
#include "qm_imageDecoder.h"
#include "qm_memoryBudget.h"
#include "qm_pixelProperties.h"
#include "vg2_huffmanStateCache.h"
#include "vg2_subband.h"

namespace Quillmark {

class ImageBuffer;
class VG2ContainerBase;
class VG2Reader;

// Levels below this would enlarge the image beyond 2^31 samples a side for
// any image of at least one pixel; refused before any shift.
constexpr int32_t kVG2MinLevel = -30;

class VG2Decoder : public ImageDecoder {
public:
    explicit VG2Decoder(VG2Reader& reader);
    ~VG2Decoder() override;

    void begin() override;
    void decode(ImageBuffer& buffer) override;
    void end() override;

    // Clips the decoder's region to the image at the decode level, keeps it
    // and answers its width. GeometryException [4][2360] when the level's
    // size is out of range.
    int32_t level_region();
    const Region& level_region_rect() const { return level_region_; }
    const PixelProperties& output_properties() const { return output_; }
    // What one decode may hold: trees and their band buffers, the synthesis
    // temporaries, the state cache and the planes handed over. Past it the
    // decode raises "[4][2095]Memory allocation error.".
    MemoryBudget& memory_budget() { return budget_; }
    // The container it reads through: the reader's own when that is
    // shared, else its copy.
    VG2ContainerBase& container() const { return *container_; }

    // One strip: r and r_next in level coordinates (r_next empty for the
    // last strip), destination relative to the buffer's current strip.
    void decode_strip(const Region& r, const Region& r_next, ImageBuffer& buffer, const Point& destination);

private:
    void report(float factor);
    void release_trees();
    // Copies the root's planes into one block so that the band order holds
    // exact plane offsets, then imports it.
    void hand_over(ImageBuffer& buffer, const Point& destination);

    // Before everything it counts, so that it outlives them.
    MemoryBudget budget_;
    // Keeps the band buffers of one strip for the next (given back at end).
    BlockPool pool_;
    HuffmanStateCache cache_;
    std::unique_ptr<Subband> current_;
    std::unique_ptr<Subband> next_;
    std::unique_ptr<Subband> overlap_;
    VG2Reader* reader_;
    PixelProperties output_;
    Region level_region_;
    float progress_base_;
    float progress_step_;
    VG2ContainerBase* container_;
    bool owns_container_;
    std::vector<float> planes_;
    MemoryHold planes_held_;
};

}  // namespace Quillmark

#endif
