// The caller's view of an image: a resolution level and a region at that
// level, moved, resized and zoomed by anchor points, and the decode of that
// region into a buffer.
#ifndef QM_NAVIGATOR_H
#define QM_NAVIGATOR_H

#include "qm_geometry.h"
#include "qm_processCallbacks.h"
#include "qm_sharedPtr.h"

namespace Quillmark {

class CriticalSection;
class Image;
class ImageBuffer;
class ImageDecoder;

class VorselNavigator {
public:
    // Borrows the image, which must outlive the navigator. Starts at the
    // coarsest level with the whole level as its region.
    explicit VorselNavigator(Image& image);
    ~VorselNavigator();

    void zoom_to(int level);
    void zoom_by(int levels);
    void move_to(int x, int y, int anchor);
    void resize(int width, int height, int anchor);

    // Decodes the region at the level into the buffer, whose region becomes
    // the region's size. Runs under the navigator's lock.
    void decode(ImageBuffer& buffer);

    int level() const { return level_; }
    const Region& region() const { return region_; }
    int minimum_level() const { return minimum_level_; }
    // The decoder made by the first decode, or null before it.
    ImageDecoder* decoder() const { return decoder_; }

private:
    VorselNavigator(const VorselNavigator&) = delete;
    VorselNavigator& operator=(const VorselNavigator&) = delete;

    int minimum_level_;
    Image& image_;
    int level_;
    Region region_;
    ImageDecoder* decoder_;
    CriticalSection* lock_;
    SharedPtr<QM_ProcessCallbacks> current_callbacks_;
    SharedPtr<QM_ProcessCallbacks> default_callbacks_;
};

}  // namespace Quillmark

#endif
