/*
 * Encodes a float image into a VG2 file and keeps the intermediate stages, so that results can be
 * compared with them. encode() takes the samples through colour transform, forward wavelet,
 * dithered quantisation, blocks and Huffman coding to the file writer. dequantized() and
 * plain_inverse() go back from the stored quantised values, not from the file bytes. Both
 * directions share effective_step() and dither_at(), so a change to either function moves both
 * sides together.
 */
#include "vg2_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "metadata_block_builder.h"
#include "vg2_ditherTable.h"
#include "vg2_file_writer.h"
#include "vg2_huffman_encoder.h"
#include "wavelet97_forward.h"

namespace Quillmark {
namespace vg2enc {

namespace {

// The first two factors are reciprocals of each other, and kLevelScale is twice the square of
// kHighFactor, so they have to change together.
constexpr double kHighFactor = 0.8698644206960049;
constexpr double kLowFactor = 1.1496044397354126;
constexpr double kLevelScale = 1.5133282207855925;
// Being below one half, this widens the zero bin: a magnitude of 0.55 quantises to 0 and 0.57 to
// 1. dequantize_value() relies on the same constant.
constexpr float kRounding = 0.44f;

// The phases are read as unsigned bytes so that the sums never go negative before the remainder: a
// phase of -1 reads as 255 and starts at index 127 of the 128 by 128 tile.
float dither_at(const EncodedEntry& e, int32_t x, int32_t y) {
    const uint32_t px = uint8_t(e.x_phase), py = uint8_t(e.y_phase);
    return DITHER_TABLE[(uint32_t(y) + py) % 128u][(uint32_t(x) + px) % 128u];
}

// Works on the magnitude and restores the sign afterwards, so the result is symmetric about zero.
// The clamp comes before the cast, which keeps large values within int32_t.
int32_t quantize(float u) {
    // Magnitudes beyond 16 bits do not fit the long symbols.
    const float m = std::min(std::floor(std::fabs(u) + kRounding), 32767.0f);
    const int32_t q = int32_t(m);
    return u < 0 ? -q : q;
}

// Entry e of a file with L levels: level, x high, y high.
void entry_kind(int32_t e, int32_t levels, int32_t& level, int32_t& kx, int32_t& ky) {
    if (e == 0) {
        level = levels;
        kx = ky = 0;
        return;
    }
    // Levels run from coarse to fine: with two levels, entries 1 to 3 are level 2 and entries 4 to
    // 6 are level 1. Within a level the order is x high, y high, then both. encode() uses the same
    // index for the pyramid's subbands, so the two orders must agree.
    level = levels - (e - 1) / 3;
    const int32_t kind = (e - 1) % 3;
    kx = kind == 0 || kind == 2;
    ky = kind == 1 || kind == 2;
}

// Cut positions of an extent: sizes cycle through the list.
std::vector<int32_t> cuts(int32_t extent, const std::vector<int32_t>& sizes) {
    // An extent of 29 with sizes {7, 12} gives 0, 7, 19, 26, 29, the last piece being trimmed. An
    // extent of 0 gives a single edge and therefore no blocks.
    std::vector<int32_t> edges{0};
    size_t i = 0;
    while (edges.back() < extent) {
        // The minimum of 1 lets the loop finish even if a listed size is zero or negative. An
        // empty list makes one piece of the whole extent.
        const int32_t step = std::max(1, sizes.empty() ? extent : sizes[i++ % sizes.size()]);
        edges.push_back(std::min(extent, edges.back() + step));
    }
    return edges;
}

}  // namespace

// Expects the samples as whole planes one after another, bands times W times H values in all, and
// positive subblock sizes, because the subblock loops advance by them.
EncodedImage encode(const SourceImage& image, const EncoderOptions& o) {
    const int32_t L = o.levels, W = image.width, H = image.height, bands = image.bands;
    if (L < 0 || W < 1 || H < 1 || bands < 1) throw std::invalid_argument("vg2 encoder: image or levels");
    // Halves with rounding up and needs at least 2 in both directions before each split. A side of
    // 5 goes 5, 3, 2, 1, so three levels pass and a fourth throws.
    for (int32_t d = 0, w = W, h = H; d < L; ++d, w = (w + 1) / 2, h = (h + 1) / 2)
        if (w < 2 || h < 2) throw std::invalid_argument("vg2 encoder: too many levels for the size");

    EncodedImage out;
    out.width = W;
    out.height = H;
    out.bands = bands;
    out.levels = L;
    out.dither = o.dither;

    // Colour transform into the coded space.
    const size_t plane = size_t(W) * size_t(H);
    out.transformed.assign(size_t(bands) * plane, 0.0f);
    for (size_t i = 0; i < plane; ++i) {
        float* t = out.transformed.data();
        const float* s = image.samples.data();
        // The band count alone decides the colour handling; counts other than 3 and 4 are copied
        // unchanged.
        if (bands == 3) {
            float yiq[3];
            rgb_to_yiq(s[i], s[plane + i], s[2 * plane + i], yiq);
            for (int b = 0; b < 3; ++b) t[size_t(b) * plane + i] = yiq[b];
        } else if (bands == 4) {
            float yiqk[4];
            cmyk_to_yiqk(s[i], s[plane + i], s[2 * plane + i], s[3 * plane + i], yiqk);
            for (int b = 0; b < 4; ++b) t[size_t(b) * plane + i] = yiqk[b];
        } else {
            for (int32_t b = 0; b < bands; ++b) t[size_t(b) * plane + i] = s[size_t(b) * plane + i];
        }
    }

    // Entries and their coefficients.
    const int32_t entry_count = 3 * L + 1;
    out.entries.resize(size_t(entry_count));
    for (int32_t e = 0; e < entry_count; ++e) {
        EncodedEntry& en = out.entries[size_t(e)];
        entry_kind(e, L, en.level, en.x_high, en.y_high);
        en.gain = leaf_gain(en.level, en.x_high, en.y_high);
        // The separate low-band step applies to entry 0 and only when positive; otherwise that
        // entry uses the common step too.
        en.file_step = (e == 0 && o.low_band_step > 0.0f) ? o.low_band_step : o.step;
        // The phase wraps modulo 256 and is stored signed: entry 4 with seed 0 gives 148, stored
        // as -108, which dither_at() turns back into 148.
        en.x_phase = int8_t(uint8_t(e * 37 + o.x_phase_seed));
        en.y_phase = int8_t(uint8_t(e * 11 + o.y_phase_seed));
        en.coefficients.resize(size_t(bands));
        en.quantized.resize(size_t(bands));
        en.present.resize(size_t(bands));
    }
    for (int32_t b = 0; b < bands; ++b) {
        fixture::FloatPlane plane_b(W, H);
        std::copy(out.transformed.begin() + ptrdiff_t(size_t(b) * plane),
                  out.transformed.begin() + ptrdiff_t(size_t(b + 1) * plane), plane_b.data.begin());
        // Each band is transformed on its own, but all have the same size, so the entry dimensions
        // set below come out equal for every band.
        fixture::Wavelet97Pyramid pyramid = fixture::forward97_pyramid(plane_b, L);
        for (int32_t e = 0; e < entry_count; ++e) {
            EncodedEntry& en = out.entries[size_t(e)];
            fixture::FloatPlane& p = pyramid.subbands[size_t(e)];
            en.width = p.width;
            en.height = p.height;
            en.coefficients[size_t(b)] = std::move(p.data);
        }
    }

    // Quantisation, with the dither added on band 0 before it.
    for (EncodedEntry& en : out.entries) {
        // Level 0 leaves the scale at 1, so this is the file step divided by the gain: a step of 2
        // with a gain of 1.3216 gives about 1.513.
        const float s = effective_step(en.file_step, en.gain, 0);
        for (int32_t b = 0; b < bands; ++b) {
            const std::vector<float>& c = en.coefficients[size_t(b)];
            std::vector<int32_t>& q = en.quantized[size_t(b)];
            q.assign(c.size(), 0);
            // Every coefficient starts as present; the block loop clears the flags of the bands it
            // drops.
            en.present[size_t(b)].assign(c.size(), 1);
            for (int32_t y = 0; y < en.height; ++y)
                for (int32_t x = 0; x < en.width; ++x) {
                    const size_t i = size_t(y) * size_t(en.width) + size_t(x);
                    float u = s > 0.0f ? c[i] / s : 0.0f;
                    // The value is already in units of the step here, so dequantized() has to take
                    // off the dither multiplied by s.
                    if (b == 0 && o.dither) u += dither_at(en, x, y);
                    q[i] = quantize(u);
                }
        }
    }

    // Blocks, tables and segments.
    vg2write::File file;
    file.version = {{o.version[0], o.version[1], o.version[2]}};
    file.bands = bands;
    file.levels = L;
    file.width = W;
    file.height = H;
    file.entries.resize(size_t(entry_count));
    for (int32_t e = 0; e < entry_count; ++e) {
        EncodedEntry& en = out.entries[size_t(e)];
        vg2write::Entry& fe = file.entries[size_t(e)];
        fe.dither_x_phase = en.x_phase;
        fe.dither_y_phase = en.y_phase;
        const std::vector<int32_t> xs = cuts(en.width, o.block_widths), ys = cuts(en.height, o.block_heights);
        for (size_t by = 0; by + 1 < ys.size(); ++by)
            for (size_t bx = 0; bx + 1 < xs.size(); ++bx) {
                vg2write::Block block;
                block.x0 = xs[bx];
                // Block corners are inclusive, hence the minus one: cuts 0, 7, 19 give the columns
                // 0 to 6 and 7 to 18.
                block.x1 = xs[bx + 1] - 1;
                block.y0 = ys[by];
                block.y1 = ys[by + 1] - 1;
                const int32_t index = int32_t(fe.blocks.size());
                for (int32_t b = 0; b < bands; ++b) {
                    vg2write::Band band;
                    band.step = en.file_step;
                    band.subblock_width = o.subblock_width;
                    band.subblock_height = o.subblock_height;
                    band.stuff = false;
                    std::vector<int32_t>& q = en.quantized[size_t(b)];
                    // The sum of entry, block and band numbers spreads the gaps: with period 2,
                    // the first block of entry 0 loses bands 0 and 2. Values and flags are cleared
                    // as well, so that the kept record agrees with what the file holds.
                    if (o.empty_band_period > 0 && (e + index + b) % o.empty_band_period == 0) {
                        band.present = false;
                        for (int32_t y = block.y0; y <= block.y1; ++y)
                            for (int32_t x = block.x0; x <= block.x1; ++x) {
                                const size_t i = size_t(y) * size_t(en.width) + size_t(x);
                                q[i] = 0;
                                en.present[size_t(b)][i] = 0;
                            }
                        block.bands.push_back(band);
                        continue;
                    }
                    // The symbols of all subblocks are collected first, because the Huffman code
                    // is built from their joint counts and serves every segment of this band in
                    // this block.
                    std::vector<std::vector<Vg2Symbol>> symbols;
                    std::array<uint32_t, 256> counts{};
                    for (int32_t sy = block.y0; sy <= block.y1; sy += o.subblock_height)
                        for (int32_t sx = block.x0; sx <= block.x1; sx += o.subblock_width) {
                            // Subblocks at the right and lower edges are trimmed to the block:
                            // columns 0 to 6 with a subblock width of 4 give widths 4 and 3.
                            const int32_t w = std::min(o.subblock_width, block.x1 - sx + 1);
                            const int32_t h = std::min(o.subblock_height, block.y1 - sy + 1);
                            symbols.push_back(vg2_subblock_symbols(
                                q.data() + size_t(sy) * size_t(en.width) + size_t(sx), w, h, en.width));
                            vg2_count_symbols(symbols.back(), counts);
                        }
                    const Vg2HuffmanCode code = vg2_huffman_code(counts);
                    band.counts = code.counts;
                    band.symbols = code.symbols;
                    for (const std::vector<Vg2Symbol>& s : symbols) {
                        const std::vector<uint8_t> segment = vg2_encode_segment(s, code);
                        band.segments.emplace_back(segment.begin() + 2, segment.end());
                    }
                    block.bands.push_back(band);
                }
                fe.blocks.push_back(block);
            }
        en.block_count = int32_t(fe.blocks.size());
    }
    if (o.metadata) {
        MetadataBlockBuilder md;
        if (!o.dither) md.add_uint8("IMAGE::NO_DITHER", {1});
        if (o.bits_per_sample > 0) md.add_uint16("IMAGE::BITS_PER_SAMPLE", {uint16_t(o.bits_per_sample)});
        if (o.geo) {
            md.add_double("IMAGE::XY_ORIGIN", {o.upper_left_x, o.upper_left_y});
            md.add_double("IMAGE::X_RESOLUTION", {o.x_resolution});
            md.add_double("IMAGE::Y_RESOLUTION", {o.y_resolution});
        }
        if (o.data_type > 0) md.add_uint32("IMAGE::DATA_TYPE", {uint32_t(o.data_type)});
        // Records are written in the order they were added, so the closing one must come after all
        // the others.
        md.add_end();
        file.with_metadata = true;
        file.metadata = md.bytes();
    } else {
        // The last segment runs to the end of the file less two bytes: a
        // marker there ends an empty one.
        file.trailer = {0xFF, 0xD9};
    }
    out.file = vg2write::write_file(file);
    return out;
}

// An entry at level n has passed through n - 1 low-pass splits in both directions before its own,
// so each of those multiplies the gain by kLowFactor squared. Level 2 with one high direction
// gives about 1.3216, as the last two factors cancel.
float leaf_gain(int32_t level, int32_t x_high, int32_t y_high) {
    float g = 1.0f;
    if (level == 0) return g;
    // The product is rounded to float on each pass; keeping it in double until the end could
    // change the last bits of the gain.
    for (int32_t d = 1; d < level; ++d) g = float(double(g) * kLowFactor * kLowFactor);
    return float(double(g) * (y_high ? kHighFactor : kLowFactor) * (x_high ? kHighFactor : kLowFactor));
}

// The level is that of the requested output, not of the entry. Each level divides the step by
// kLevelScale, so level 1 uses about 0.661 of the level 0 step.
float effective_step(float file_step, float gain, int32_t level) {
    const float scale = float(1.0 / std::pow(kLevelScale, double(level)));
    const float per_gain = scale / gain;
    return per_gain * file_step;
}

// Returns the middle of the interval that quantize() maps to q. For q = 1 that interval is 0.56 to
// 1.56, so with s = 2 the result is 1.06 * 2 = 2.12, and q = -1 gives -2.12.
float dequantize_value(int32_t q, float s) {
    if (q == 0 || s == 0.0f) return 0.0f;
    // Rounded to single precision: the half step and the result.
    const double h = float(s / 2.0f);
    if (q < 0) return float(double(s) * (double(q) + double(kRounding)) - h);
    return float(h + double(s) * (double(q) - double(kRounding)));
}

void rgb_to_yiq(double r, double g, double b, float out[3]) {
    // The first row sums to 1 and the other two to 0, so a grey pixel keeps its value in the first
    // output and gives zero, up to rounding, in the others.
    out[0] = float(0.3 * r + 0.6 * g + 0.1 * b);
    out[1] = float(0.6 * r - 0.28 * g - 0.32 * b);
    out[2] = float(0.21 * r - 0.53 * g + 0.32 * b);
}

// Equal amounts of c, m and y cancel in the second and third outputs. The black ink enters the
// first output alone; the fourth is the smallest of the other three inks.
void cmyk_to_yiqk(double c, double m, double y, double k, float out[4]) {
    out[0] = float(255.0 - 0.5 * k - 0.15 * c - 0.3 * m - 0.05 * y);
    out[1] = float(0.14 * m + 0.16 * y - 0.3 * c);
    out[2] = float(0.265 * m - 0.105 * c - 0.16 * y);
    out[3] = float(std::min(c, std::min(m, y)));
}

SourceImage make_test_image(int32_t width, int32_t height, int32_t bands, uint32_t seed) {
    SourceImage s;
    s.width = width;
    s.height = height;
    s.bands = bands;
    s.samples.resize(size_t(bands) * size_t(width) * size_t(height));
    // The generator relies on unsigned wraparound, and equal seeds repeat the same noise. Drawing
    // one value per sample ties the result to the loop order below.
    uint32_t state = seed * 2654435761u + 12345u;
    auto noise = [&]() {
        // The lowest nine bits are dropped because the low bits of such a generator repeat with
        // short periods.
        state = state * 1664525u + 1013904223u;
        return float((state >> 9) & 0xFFFF) / 65535.0f - 0.5f;
    };
    for (int32_t b = 0; b < bands; ++b)
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const double fx = double(x) / std::max(width, 1), fy = double(y) / std::max(height, 1);
                double v = 128.0 + 70.0 * std::sin(6.0 * fx + 2.0 * b + seed) * std::cos(4.0 * fy - b);
                // Integer division makes cells of 23 by 17 pixels, and every fifth cell along a
                // row or column is raised, giving sharp steps that shift with the band.
                if (((x / 23) + (y / 17) + b) % 5 == 0) v += 40.0;  // edges
                v += 12.0 * noise();                                 // texture
                s.samples[(size_t(b) * size_t(height) + size_t(y)) * size_t(width) + size_t(x)] =
                    float(std::min(255.0, std::max(0.0, v)));
            }
    return s;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose() comes first so that the file is closed even after a short write, and its result
    // counts because buffered bytes may fail only then.
    return std::fclose(f) == 0 && ok;
}

std::vector<float> dequantized(const EncodedImage& image, int32_t entry, int32_t band, int32_t level) {
    const EncodedEntry& e = image.entries[size_t(entry)];
    const float s = effective_step(e.file_step, e.gain, level);
    std::vector<float> out(size_t(e.width) * size_t(e.height));
    const std::vector<int32_t>& q = e.quantized[size_t(band)];
    for (int32_t y = 0; y < e.height; ++y)
        for (int32_t x = 0; x < e.width; ++x) {
            const size_t i = size_t(y) * size_t(e.width) + size_t(x);
            // Dropped bands yield plain zero, without the dither correction that a present zero
            // still receives below.
            if (!e.present[size_t(band)][i]) {
                out[i] = 0.0f;
                continue;
            }
            float v = dequantize_value(q[i], s);
            // Undoes the dither added before quantisation: with s = 2 and a dither of 0.25, a
            // present q = 0 gives -0.5.
            if (band == 0 && image.dither) v = v + (-s) * dither_at(e, x, y);
            out[i] = v;
        }
    return out;
}

// Rebuilds the image at the given level, one plane after another, and leaves it in the coded
// colour space. The level goes to both the step and the inverse transform, which have to agree. w
// and h are set once per band, to the same size.
std::vector<float> plain_inverse(const EncodedImage& image, int32_t level, int32_t& w, int32_t& h) {
    std::vector<float> result;
    for (int32_t b = 0; b < image.bands; ++b) {
        fixture::Wavelet97Pyramid pyramid;
        pyramid.width = image.width;
        pyramid.height = image.height;
        pyramid.levels = image.levels;
        for (size_t e = 0; e < image.entries.size(); ++e) {
            fixture::FloatPlane p(image.entries[e].width, image.entries[e].height);
            p.data = dequantized(image, int32_t(e), b, level);
            pyramid.subbands.push_back(std::move(p));
        }
        const fixture::FloatPlane out = fixture::inverse97_pyramid(pyramid, level);
        w = out.width;
        h = out.height;
        result.insert(result.end(), out.data.begin(), out.data.end());
    }
    return result;
}

}  // namespace vg2enc
}  // namespace Quillmark
