// Base of the generation decoders: the scene (level and region) a decode
// covers, the process callbacks it reports to, and what the decoder lets a
// caller set.
#ifndef QM_IMAGEDECODER_H
#define QM_IMAGEDECODER_H

#include "qm_geometry.h"
#include "qm_processCallbacks.h"
#include "qm_sharedPtr.h"

namespace Quillmark {

class ImageBuffer;

class ImageDecoder {
public:
    ImageDecoder();
    virtual ~ImageDecoder();

    // Prepare a decode of the region at the level.
    virtual void begin() = 0;
    // Fill the buffer strip by strip.
    virtual void decode(ImageBuffer& buffer) = 0;
    // Kept for its place among the operations; no decoder implements it.
    virtual void unimplemented_operation();
    virtual void end() = 0;

    // The current callbacks share the holder's object.
    void set_callbacks(const SharedPtr<QM_ProcessCallbacks>& callbacks);
    const SharedPtr<QM_ProcessCallbacks>& callbacks() const { return current_callbacks_; }
    QM_ProcessCallbacks* callbacks_object() const { return current_callbacks_.get(); }

    int level() const { return level_; }
    void set_level(int level) { level_ = level; }
    const Region& region() const { return region_; }
    void set_region(const Region& region) { region_ = region; }

    bool level_settable() const { return level_settable_; }
    bool negative_level_allowed() const { return negative_level_allowed_; }

protected:
    void set_capabilities(bool level_settable, bool negative_level_allowed)
    {
        level_settable_ = level_settable;
        negative_level_allowed_ = negative_level_allowed;
    }

private:
    ImageDecoder(const ImageDecoder&) = delete;
    ImageDecoder& operator=(const ImageDecoder&) = delete;

    SharedPtr<QM_ProcessCallbacks> current_callbacks_;
    SharedPtr<QM_ProcessCallbacks> default_callbacks_;
    int level_;
    Region region_;
    bool level_settable_;
    bool negative_level_allowed_;
};

}  // namespace Quillmark

#endif
