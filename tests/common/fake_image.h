// An image of a given size and level count whose decoders are fakes that
// record what they are asked.
#ifndef FAKE_IMAGE_H
#define FAKE_IMAGE_H

#include "fake_decoder.h"
#include "qm_image.h"
#include "qm_metadata.h"

namespace Quillmark {
namespace testing_fakes {

class FakeImage : public Image {
public:
    FakeImage(int width, int height, int levels);
    ~FakeImage() override;

    int32_t width() const override { return width_; }
    int32_t height() const override { return height_; }
    int32_t band_count() const override { return 3; }
    int32_t level_count() const override { return levels_; }
    void format_version(uint8_t version[3]) const override;
    const MetadataHandle& metadata() const override { return metadata_; }
    ImageDecoder* create_decoder() override;

    FakeDecoderScript script;
    FakeDecoderLog log;
    int create_decoder_calls = 0;
    // create_decoder answers null, as a broken image might.
    bool no_decoder = false;

private:
    int width_;
    int height_;
    int levels_;
    MetadataHandle metadata_;
};

}  // namespace testing_fakes
}  // namespace Quillmark

#endif
