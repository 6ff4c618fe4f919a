// Test-side reversible 5/3 analysis: the exact counterpart of the decoder's
// synthesis (horizontal lifting first, then vertical; the floored variant
// the other way round), a plain whole-array synthesis to compare the
// streaming one against, and an in-memory subband source.
#ifndef WAVELET53_FORWARD_H
#define WAVELET53_FORWARD_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "SubbandRowSource.h"

namespace Quillmark {
namespace fixture {

struct CoefficientPlane {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<int32_t> data;

    CoefficientPlane() {}
    CoefficientPlane(uint32_t w, uint32_t h) : width(w), height(h), data(size_t(w) * h, 0) {}
    int32_t& at(uint32_t x, uint32_t y) { return data[size_t(y) * width + x]; }
    int32_t at(uint32_t x, uint32_t y) const { return data[size_t(y) * width + x]; }
};

// One line: n samples in, ceil(n/2) low and floor(n/2) high coefficients out.
void forward53_line(const int32_t* x, int32_t n, int32_t* low, int32_t* high, bool floor_flag);
void inverse53_line(const int32_t* low, const int32_t* high, int32_t n, int32_t* x,
                    bool floor_flag);

// One level in the codec's subband naming: ll low in x and y, hl high in x,
// lh high in y, hh high in both.
void forward53_level(const CoefficientPlane& in, bool floor_flag, CoefficientPlane& ll,
                     CoefficientPlane& hl, CoefficientPlane& lh, CoefficientPlane& hh);
CoefficientPlane inverse53_level(const CoefficientPlane& ll, const CoefficientPlane& hl,
                                 const CoefficientPlane& lh, const CoefficientPlane& hh,
                                 bool floor_flag);

// The subbands of a multi-band tile in the record's numbering: 0 the final
// low band, 4i-3 .. 4i the group of level i (1 coarsest). The residual
// low-low subbands 4i-3 are zero except that subband 1 may take a share of
// the coarsest low band (split), which the decoder adds back.
struct SubbandPyramid {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t levels = 0;
    // subbands[band][subband]
    std::vector<std::vector<CoefficientPlane>> subbands;
    // low[band][depth]: the low band after depth levels (depth 0 the image).
    std::vector<std::vector<CoefficientPlane>> low;
};

SubbandPyramid analyse_pyramid(const std::vector<CoefficientPlane>& image, uint8_t levels,
                               bool floor_flag);
// Moves a third of the coarsest low band (per sample) into subband 1.
void split_coarsest_low_band(SubbandPyramid& pyramid);

// Whole-array synthesis of the view at a coded level, the plain path.
std::vector<CoefficientPlane> synthesize_plain(const SubbandPyramid& pyramid,
                                               uint8_t coded_level, bool floor_flag);

// Serves a pyramid's rows with the bounds checks DecodeBase applies.
class MemorySubbandSource : public SubbandRowSource {
public:
    explicit MemorySubbandSource(const SubbandPyramid& pyramid);
    VG3Status get_subband_rows(int32_t** rows, uint8_t subband, int32_t row, int32_t x0,
                               int32_t x1) override;
    // Row requests per subband, to check that each row is fetched once.
    const std::vector<uint32_t>& requests() const { return requests_; }

private:
    const SubbandPyramid& pyramid_;
    std::vector<uint32_t> requests_;
};

}  // namespace fixture
}  // namespace Quillmark

#endif
