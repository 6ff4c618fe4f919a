/*
 * Reports format version 3.0.0 and makes fake decoders that write to the image's own log, so the
 * image must outlive them.
 */
#include "fake_image.h"

namespace Quillmark {
namespace testing_fakes {

FakeImage::FakeImage(int width, int height, int levels)
    : width_(width), height_(height), levels_(levels)
{
}

FakeImage::~FakeImage() {}

void FakeImage::format_version(uint8_t version[3]) const
{
    version[0] = 3;
    version[1] = 0;
    version[2] = 0;
}

ImageDecoder* FakeImage::create_decoder()
{
    ++create_decoder_calls;
    log.calls.push_back("create_decoder");
    // The call is already counted and logged here, so a null answer leaves a trace too.
    if (no_decoder)
        return nullptr;
    return new FakeDecoder(log, script);
}

}  // namespace testing_fakes
}  // namespace Quillmark
