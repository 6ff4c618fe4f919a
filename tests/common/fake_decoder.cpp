/*
 * Plays a decoder whose pixels are computed from their position and whose begin, decode and end
 * are written to a shared log. Decoding fills the buffer strip by strip, with 8- or 16-bit samples
 * as the script's format asks. The script can make one of the three stages throw, and the log's
 * atomic counters show how many decodes overlapped. The log is held by reference and must outlive
 * the decoder, while the script is copied.
 */
#include "fake_decoder.h"

#include <chrono>
#include <thread>

#include "qm_exception.h"
#include "qm_imageBuffer.h"

namespace Quillmark {
namespace testing_fakes {

uint32_t fake_sample(int x, int y, int band, int bits)
{
    const uint32_t v = uint32_t(x) * 7u + uint32_t(y) * 13u + uint32_t(band) * 101u;
    // Keeps the low bits: x 10, y 20, band 1 gives 431, which is 175 in 8 bits. Shifting by 32
    // would be undefined, hence the separate case.
    return bits >= 32 ? v : v & ((1u << bits) - 1u);
}

namespace {

template <typename T>
void import_strips(ImageBuffer& buffer, const PixelProperties& format, int hold_microseconds,
                   int& strips)
{
    const int samples = format.samples_per_pixel();
    const int bits = format.bits_per_sample();
    bool first = true;
    while (buffer.has_strip()) {
        const Region& strip = buffer.strip_region();
        // Strip corners are inclusive, so a strip from 0 to 9 is 10 wide.
        const int w = strip.x1 - strip.x0 + 1;
        const int h = strip.y1 - strip.y0 + 1;
        // Pixels are interleaved, with band_order choosing each band's place; samples that no band
        // maps to stay zero.
        std::vector<T> block(size_t(w) * size_t(h) * size_t(samples));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int b = 0; b < format.band_count(); ++b)
                    block[(size_t(y) * w + x) * samples + format.band_order(b)] =
                        static_cast<T>(fake_sample(strip.x0 + x, strip.y0 + y, b, bits));
        // Waits before the first import, while the decode still counts as active, which gives an
        // overlapping decode time to show up.
        if (first && hold_microseconds > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(hold_microseconds));
        first = false;
        buffer.import_pixels(block.data(), Dimension(w, h), w * samples * int(sizeof(T)), format,
                             Point(0, 0, 0));
        ++strips;
        buffer.next_strip();
    }
}

}  // namespace

FakeDecoder::FakeDecoder(FakeDecoderLog& log, const FakeDecoderScript& script)
    : log_(log), script_(script)
{
    set_capabilities(script.level_settable, script.negative_level_allowed);
    ++log_.decoders_created;
}

FakeDecoder::~FakeDecoder()
{
    ++log_.decoders_destroyed;
}

void FakeDecoder::begin()
{
    const int now = ++log_.active;
    // Raises the recorded maximum without a lock. A failed exchange reloads seen, and the loop
    // ends once another thread has stored a value at least as high.
    int seen = log_.most_active.load();
    while (now > seen && !log_.most_active.compare_exchange_weak(seen, now)) {
    }
    log_.calls.push_back("begin");
    log_.last_level = level();
    log_.last_region = region();
    log_.last_callbacks = callbacks_object();
    // Takes the decode out of the active count before throwing, so a failed begin does not remain
    // counted.
    if (script_.fail_at == FakeDecoderScript::kBegin) {
        --log_.active;
        throw DataFormatException("fake begin");
    }
}

void FakeDecoder::decode(ImageBuffer& buffer)
{
    log_.calls.push_back("decode");
    // Leaves the active count raised; it is end that lowers it.
    if (script_.fail_at == FakeDecoderScript::kDecode)
        throw DataFormatException("fake decode");
    if (script_.source_format.bytes_per_sample() == 2)
        import_strips<uint16_t>(buffer, script_.source_format, script_.hold_microseconds,
                                log_.strips_imported);
    else
        import_strips<uint8_t>(buffer, script_.source_format, script_.hold_microseconds,
                               log_.strips_imported);
}

void FakeDecoder::end()
{
    log_.calls.push_back("end");
    // Lowered before the scripted failure, so an end that throws still closes the decode.
    --log_.active;
    if (script_.fail_at == FakeDecoderScript::kEnd)
        throw DataFormatException("fake end");
}

}  // namespace testing_fakes
}  // namespace Quillmark
