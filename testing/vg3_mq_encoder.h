#ifndef VG3_MQ_ENCODER_H
#define VG3_MQ_ENCODER_H

#include <cstdint>
#include <vector>

namespace Quillmark {

// Context of the test-side encoder; kept apart from the decoder's type so
// that the two sides share no table or layout.
struct MqEncoderContext {
    int index = 0;
    int mps = 0;
};

// The arithmetic encoder as the coding standard gives it (INITENC, ENCODE,
// RENORME, BYTEOUT with carry and bit stuffing, FLUSH). Its state table is
// its own transcription, rows in the order (Qe, NMPS, NLPS, SWITCH).
class MqEncoder {
public:
    struct Row {
        uint16_t qe;
        uint8_t nmps;
        uint8_t nlps;
        uint8_t switch_mps;
    };
    static const Row TABLE[47];

    MqEncoder();

    void encode(MqEncoderContext& cx, int decision);
    // Ends the segment; a final 0xFF is dropped (the decoder's fill stands
    // in for it). The encoder cannot be used afterwards.
    std::vector<uint8_t> flush();

private:
    void renormalize();
    void byte_out();
    void set_bits();

    std::vector<uint8_t> out_;  // out_[0] is the byte before the segment
    uint32_t a_ = 0x8000;
    uint32_t c_ = 0;
    int ct_ = 12;
};

// Contexts as the decoder starts them at each band.
void reset_encoder_contexts(MqEncoderContext* contexts, int count);

} // namespace Quillmark

#endif
