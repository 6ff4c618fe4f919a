// A decoder that records what the navigator asks of it and fills a buffer
// through the strip protocol with samples computed from their position,
// so buffer and navigator are tested without a real decoder.
#ifndef FAKE_DECODER_H
#define FAKE_DECODER_H

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "qm_geometry.h"
#include "qm_imageDecoder.h"
#include "qm_pixelProperties.h"

namespace Quillmark {
namespace testing_fakes {

// Sample of band b at buffer pixel (x, y) as the fake hands it over; the
// value is reduced to the bits per sample of the source format.
uint32_t fake_sample(int x, int y, int band, int bits);

struct FakeDecoderScript {
    enum FailAt { kNone, kBegin, kDecode, kEnd };
    FailAt fail_at = kNone;
    bool level_settable = true;
    bool negative_level_allowed = true;
    // Format of the strips the decoder imports (8- or 16-bit samples).
    PixelProperties source_format;
    // Microseconds the decode waits inside the buffer's first strip.
    int hold_microseconds = 0;
};

// Shared between the fake image, its decoders and the test.
struct FakeDecoderLog {
    std::vector<std::string> calls;
    int decoders_created = 0;
    int decoders_destroyed = 0;
    int last_level = 0;
    Region last_region;
    QM_ProcessCallbacks* last_callbacks = nullptr;
    int strips_imported = 0;
    // Decodes between begin and end at the same moment; the navigator's
    // lock keeps this at 1.
    std::atomic<int> active{0};
    std::atomic<int> most_active{0};
};

class FakeDecoder : public ImageDecoder {
public:
    FakeDecoder(FakeDecoderLog& log, const FakeDecoderScript& script);
    ~FakeDecoder() override;

    void begin() override;
    void decode(ImageBuffer& buffer) override;
    void end() override;

private:
    FakeDecoderLog& log_;
    FakeDecoderScript script_;
};

}  // namespace testing_fakes
}  // namespace Quillmark

#endif
