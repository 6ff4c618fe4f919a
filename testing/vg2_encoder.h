// Test-side VG2 encoder: colour transform into YIQ or YIQK, forward 9/7
// over the levels, quantisation with the subtractive dither on band 0,
// run-length symbols, canonical Huffman tables per band and block, and the
// file through the VG2 file writer. It keeps what it quantised and the
// coefficients a decoder must reconstruct, so tests can check the decoder
// against numbers the encoder made on its own.
#ifndef VG2_ENCODER_H
#define VG2_ENCODER_H

#include <cstdint>
#include <string>
#include <vector>

namespace Quillmark {
namespace vg2enc {

// Planar samples: band b, row y, column x at [(b * height + y) * width + x].
struct SourceImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bands = 0;  // 1 grey, 3 RGB, 4 CMYK
    std::vector<float> samples;

    float at(int32_t b, int32_t x, int32_t y) const {
        return samples[(size_t(b) * size_t(height) + size_t(y)) * size_t(width) + size_t(x)];
    }
};

struct EncoderOptions {
    int32_t levels = 2;
    // Quantiser step stored for every band of every block; the effective
    // step of a leaf divides it by the leaf's gain.
    float step = 1.0f;
    // Step of entry 0 (the coarsest low band) when positive, else step.
    float low_band_step = 0.0f;
    // With dither off the metadata carries "IMAGE::NO_DITHER".
    bool dither = true;
    // Phases of entry e are (e * 37 + x_phase_seed) and (e * 11 + y_phase_seed)
    // as signed bytes.
    int32_t x_phase_seed = 3;
    int32_t y_phase_seed = -5;
    // Block columns and rows of every subband cycle through these sizes: one
    // value gives a regular grid, several an irregular one.
    std::vector<int32_t> block_widths{64};
    std::vector<int32_t> block_heights{64};
    int32_t subblock_width = 16;
    int32_t subblock_height = 16;
    uint8_t version[3] = {1, 0, 0};
    // Without a metadata block the file has no FF D0 after its directory.
    bool metadata = true;
    // Extra metadata: "IMAGE::BITS_PER_SAMPLE" when positive.
    int32_t bits_per_sample = 0;
    // "IMAGE::DATA_TYPE" when positive (2: 16-bit samples).
    int32_t data_type = 0;
    // With geo set the metadata places the image: "IMAGE::XY_ORIGIN" holds
    // the upper-left corner, "IMAGE::X_RESOLUTION" and "IMAGE::Y_RESOLUTION"
    // the pixel sizes.
    bool geo = false;
    double upper_left_x = 0.0, upper_left_y = 0.0;
    double x_resolution = 1.0, y_resolution = 1.0;
    // Blocks whose band data is left out (offset 0) for band b when
    // (entry + block + b) % empty_band_period == 0 and the period is > 0;
    // their coefficients decode as 0.
    int32_t empty_band_period = 0;
};

// One subband (directory entry) of the encoded image.
struct EncodedEntry {
    int32_t level = 0;       // level of the subband (1 .. L; 0 only when L = 0)
    int32_t x_high = 0, y_high = 0;
    int32_t width = 0, height = 0;
    float gain = 1.0f;       // leaf gain under a level-0 root
    float file_step = 1.0f;  // the step stored in the file
    int8_t x_phase = 0, y_phase = 0;
    // Per band, width x height row-major: the forward coefficients, the
    // quantised integers the file holds (0 where a band was left out).
    std::vector<std::vector<float>> coefficients;
    std::vector<std::vector<int32_t>> quantized;
    // 1 where the band's block carries data; the decoder gives 0 elsewhere.
    std::vector<std::vector<uint8_t>> present;
    int32_t block_count = 0;
};

struct EncodedImage {
    std::vector<uint8_t> file;
    int32_t width = 0, height = 0, bands = 0, levels = 0;
    bool dither = true;
    std::vector<EncodedEntry> entries;  // directory order
    // The transformed source (YIQ, YIQK or grey), planar like SourceImage.
    std::vector<float> transformed;
};

EncodedImage encode(const SourceImage& image, const EncoderOptions& options);

// Gain of a leaf under a level-0 root, built in single precision the way
// the subband tree builds it (root 1, then per level the y and x factors).
float leaf_gain(int32_t level, int32_t x_high, int32_t y_high);
// The effective step a decoder uses at decode level l for a file step.
float effective_step(float file_step, float gain, int32_t level);
// The dequantisation of one integer with effective step s (no dither).
float dequantize_value(int32_t q, float s);

// Dequantised coefficients of entry e, band b, as a decoder at level l
// holds them, dither removed on band 0 when the image dithers.
std::vector<float> dequantized(const EncodedImage& image, int32_t entry, int32_t band, int32_t level);

// The decoder's output planes at level l (0 <= l <= levels), computed by
// whole-line inverse 9/7 over the dequantised coefficients: band b, row y,
// column x at [(b * h + y) * w + x] with w, h the level's size.
std::vector<float> plain_inverse(const EncodedImage& image, int32_t level, int32_t& w, int32_t& h);

// Forward colour transforms (double arithmetic, the inverse of the
// transformers' YIQ and YIQK conversions).
void rgb_to_yiq(double r, double g, double b, float out[3]);
void cmyk_to_yiqk(double c, double m, double y, double k, float out[4]);

// A smooth test picture with edges and texture, values 0 .. 255.
SourceImage make_test_image(int32_t width, int32_t height, int32_t bands, uint32_t seed);

// Writes bytes to a file; false on failure.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace vg2enc
}  // namespace Quillmark

#endif
