/*
 * Splits integer planes into reversible 5/3 subbands and joins them again, in one of two rounding
 * modes chosen by floor_flag. A line is lifted in two steps, rows go line by line, and columns
 * reuse the row code through a transpose. analyse_pyramid repeats the one-level split on the low
 * band and files the results by slot; synthesize_plain walks the same slots from coarse to fine.
 * Both directions must get the same floor_flag, since the rounding and the order of rows and
 * columns depend on it. MemorySubbandSource hands out row pointers into such a pyramid and counts
 * the requests.
 */
#include "wavelet53_forward.h"

#include <cmath>

namespace Quillmark {
namespace fixture {

namespace {

// Written apart from the decoder's integer forms on purpose: nearest with
// ties to even, as the floating-point default rounding does.
int32_t round_div(int64_t sum, int32_t d) {
    // Ties go to the even neighbour: 2 / 4 gives 0, while 6 / 4 gives 2.
    return static_cast<int32_t>(std::nearbyint(static_cast<double>(sum) / d));
}
int32_t floor_div(int64_t sum, int32_t d) {
    // Rounds towards minus infinity, where integer division would truncate: -3 / 2 gives -2, not
    // -1.
    return static_cast<int32_t>(std::floor(static_cast<double>(sum) / d));
}
int32_t update(int64_t sum, bool floor_flag) {
    // Adding 2 before the floored division by 4 rounds halves upwards, so a sum of 2 gives 1 here
    // but 0 through round_div.
    return floor_flag ? floor_div(sum + 2, 4) : round_div(sum, 4);
}
int32_t predict(int64_t sum, bool floor_flag) {
    return floor_flag ? floor_div(sum, 2) : round_div(sum, 2);
}
// Mirrors p about the end samples without repeating them: with n = 5, -1 becomes 1 and 5 becomes
// 3. With n = 1 an outside p would bounce between -1 and 1 forever, so the line functions handle
// that length first.
int32_t reflect(int32_t p, int32_t n) {
    while (p < 0 || p >= n) p = p < 0 ? -p : 2 * (n - 1) - p;
    return p;
}

}  // namespace

void forward53_line(const int32_t* x, int32_t n, int32_t* low, int32_t* high, bool floor_flag) {
    // A lone sample has no neighbours to lift with; it passes through as the low coefficient and
    // high is not touched.
    if (n == 1) {
        low[0] = x[0];
        return;
    }
    std::vector<int32_t> y(x, x + n);
    // Odd samples become differences from their even neighbours, read unmodified from x. For 10,
    // 14, 10 the middle value becomes 14 - 20 / 2 = 4.
    for (int32_t p = 1; p < n; p += 2)
        y[p] = x[p] - predict(int64_t(x[p - 1]) + x[reflect(p + 1, n)], floor_flag);
    // The even samples need the finished odd differences, so this loop has to come second. In the
    // same example both ends mirror onto the 4 and become 10 + 8 / 4 = 12, giving low 12, 12 and
    // high 4.
    for (int32_t p = 0; p < n; p += 2)
        y[p] = x[p] + update(int64_t(y[reflect(p - 1, n)]) + y[reflect(p + 1, n)], floor_flag);
    for (int32_t p = 0; p < n; ++p) (p & 1 ? high[p / 2] : low[p / 2]) = y[p];
}

void inverse53_line(const int32_t* low, const int32_t* high, int32_t n, int32_t* x,
                    bool floor_flag) {
    if (n == 1) {
        x[0] = low[0];
        return;
    }
    std::vector<int32_t> y(n);
    for (int32_t p = 0; p < n; ++p) y[p] = p & 1 ? high[p / 2] : low[p / 2];
    // Undoes the update first, because it depends only on the high coefficients, which are still
    // as the forward pass left them. The same rounded integer is recomputed and subtracted, so
    // nothing is lost to rounding.
    for (int32_t p = 0; p < n; p += 2)
        x[p] = y[p] - update(int64_t(y[reflect(p - 1, n)]) + y[reflect(p + 1, n)], floor_flag);
    // Reads the even samples just restored in x, not the low coefficients in y.
    for (int32_t p = 1; p < n; p += 2)
        x[p] = y[p] + predict(int64_t(x[p - 1]) + x[reflect(p + 1, n)], floor_flag);
}

namespace {

// Splits every row (horizontal) or column into its low and high halves.
void split_rows(const CoefficientPlane& in, bool floor_flag, CoefficientPlane& lo,
                CoefficientPlane& hi) {
    const uint32_t w = in.width, h = in.height;
    lo = CoefficientPlane((w + 1) / 2, h);
    hi = CoefficientPlane(w / 2, h);
    // The spare entry keeps hh non-empty when w is 1 and the high half has no columns.
    std::vector<int32_t> l(lo.width), hh(hi.width + 1);
    for (uint32_t y = 0; y < h; ++y) {
        forward53_line(&in.data[size_t(y) * w], int32_t(w), l.data(), hh.data(), floor_flag);
        for (uint32_t x = 0; x < lo.width; ++x) lo.at(x, y) = l[x];
        for (uint32_t x = 0; x < hi.width; ++x) hi.at(x, y) = hh[x];
    }
}

CoefficientPlane transpose(const CoefficientPlane& in) {
    CoefficientPlane out(in.height, in.width);
    for (uint32_t y = 0; y < in.height; ++y)
        for (uint32_t x = 0; x < in.width; ++x) out.at(y, x) = in.at(x, y);
    return out;
}

void split_columns(const CoefficientPlane& in, bool floor_flag, CoefficientPlane& lo,
                   CoefficientPlane& hi) {
    // In the transposed plane each column is a contiguous row, so split_rows can do the work; both
    // halves are turned back afterwards.
    CoefficientPlane tl, th;
    split_rows(transpose(in), floor_flag, tl, th);
    lo = transpose(tl);
    hi = transpose(th);
}

CoefficientPlane merge_rows(const CoefficientPlane& lo, const CoefficientPlane& hi,
                            bool floor_flag) {
    const uint32_t w = lo.width + hi.width, h = lo.height;
    CoefficientPlane out(w, h);
    // A plane one sample wide has an empty high half, whose data must not be indexed. Null is
    // enough there, as inverse53_line returns for n = 1 before reading high.
    for (uint32_t y = 0; y < h; ++y)
        inverse53_line(&lo.data[size_t(y) * lo.width],
                       hi.width ? &hi.data[size_t(y) * hi.width] : nullptr, int32_t(w),
                       &out.data[size_t(y) * w], floor_flag);
    return out;
}

CoefficientPlane merge_columns(const CoefficientPlane& lo, const CoefficientPlane& hi,
                               bool floor_flag) {
    return transpose(merge_rows(transpose(lo), transpose(hi), floor_flag));
}

}  // namespace

void forward53_level(const CoefficientPlane& in, bool floor_flag, CoefficientPlane& ll,
                     CoefficientPlane& hl, CoefficientPlane& lh, CoefficientPlane& hh) {
    CoefficientPlane a, b;
    if (!floor_flag) {
        // The synthesis lifts vertically first, so the analysis ends with it.
        split_rows(in, floor_flag, a, b);
        split_columns(a, floor_flag, ll, lh);
        split_columns(b, floor_flag, hl, hh);
    } else {
        // Rounding makes the two directions non-interchangeable, so this mode splits columns first
        // and inverse53_level merges them last.
        split_columns(in, floor_flag, a, b);
        split_rows(a, floor_flag, ll, hl);
        split_rows(b, floor_flag, lh, hh);
    }
}

CoefficientPlane inverse53_level(const CoefficientPlane& ll, const CoefficientPlane& hl,
                                 const CoefficientPlane& lh, const CoefficientPlane& hh,
                                 bool floor_flag) {
    // Each branch undoes the steps of the matching branch in forward53_level in reverse order.
    if (!floor_flag) {
        CoefficientPlane a = merge_columns(ll, lh, floor_flag);
        CoefficientPlane b = merge_columns(hl, hh, floor_flag);
        return merge_rows(a, b, floor_flag);
    }
    CoefficientPlane a = merge_rows(ll, hl, floor_flag);
    CoefficientPlane b = merge_rows(lh, hh, floor_flag);
    return merge_columns(a, b, floor_flag);
}

SubbandPyramid analyse_pyramid(const std::vector<CoefficientPlane>& image, uint8_t levels,
                               bool floor_flag) {
    SubbandPyramid p;
    p.width = image.empty() ? 0 : image[0].width;
    p.height = image.empty() ? 0 : image[0].height;
    p.levels = levels;
    for (const CoefficientPlane& band : image) {
        std::vector<CoefficientPlane> sub(4u * levels + 1);
        std::vector<CoefficientPlane> low{band};
        for (uint8_t d = 1; d <= levels; ++d) {
            // Depth counts from the finest level but groups count from the coarsest: with 3
            // levels, d = 1 fills group 3 in slots 9 to 12, and d = 3 fills group 1 in slots 1 to
            // 4.
            const uint32_t group = levels - d + 1u;
            CoefficientPlane ll;
            forward53_level(low.back(), floor_flag, ll, sub[4 * group - 2], sub[4 * group - 1],
                            sub[4 * group]);
            // The residual has the size of this level's low band, so that synthesis can add the
            // two sample by sample.
            sub[4 * group - 3] = CoefficientPlane(ll.width, ll.height);
            low.push_back(ll);
        }
        sub[0] = low.back();
        p.subbands.push_back(sub);
        p.low.push_back(low);
    }
    return p;
}

void split_coarsest_low_band(SubbandPyramid& pyramid) {
    // Without levels there is only subband 0, and no subband 1 to take the share.
    if (pyramid.levels == 0) return;
    for (auto& sub : pyramid.subbands) {
        for (size_t i = 0; i < sub[0].data.size(); ++i) {
            // Division truncates, but the remainder stays in subband 0, so the sum is exact: 10
            // splits into 7 and 3, -10 into -7 and -3. The copies in pyramid.low keep the unsplit
            // values.
            const int32_t share = sub[0].data[i] / 3;
            sub[0].data[i] -= share;
            sub[1].data[i] += share;
        }
    }
}

std::vector<CoefficientPlane> synthesize_plain(const SubbandPyramid& pyramid,
                                               uint8_t coded_level, bool floor_flag) {
    // Number of groups to merge; coded_level must not exceed pyramid.levels, or the unsigned
    // result wraps.
    const uint32_t levels = pyramid.levels - coded_level;
    std::vector<CoefficientPlane> out;
    for (const auto& sub : pyramid.subbands) {
        CoefficientPlane cur = sub[0];
        for (uint32_t i = 1; i <= levels; ++i) {
            const CoefficientPlane& res = sub[4 * i - 3];
            for (size_t k = 0; k < cur.data.size(); ++k) cur.data[k] += res.data[k];
            cur = inverse53_level(cur, sub[4 * i - 2], sub[4 * i - 1], sub[4 * i], floor_flag);
        }
        // The view's own low band also has a residual, stored with the next finer group that is
        // not merged. With 3 levels and coded_level 1, two groups are merged and slot 9 is added.
        if (coded_level > 0) {
            const CoefficientPlane& res = sub[4 * levels + 1];
            for (size_t k = 0; k < cur.data.size(); ++k) cur.data[k] += res.data[k];
        }
        out.push_back(cur);
    }
    return out;
}

// Keeps a reference to the pyramid, which must outlive the source. The counters are sized from the
// first band.
MemorySubbandSource::MemorySubbandSource(const SubbandPyramid& pyramid)
    : pyramid_(pyramid), requests_(pyramid.subbands.empty() ? 0 : pyramid.subbands[0].size()) {}

VG3Status MemorySubbandSource::get_subband_rows(int32_t** rows, uint8_t subband, int32_t row,
                                                int32_t x0, int32_t x1) {
    // A subband number beyond the pyramid is answered with VG3_OK, leaving rows unset and the
    // request uncounted.
    if (pyramid_.subbands.empty() || subband >= pyramid_.subbands[0].size()) return VG3_OK;
    const CoefficientPlane& s0 = pyramid_.subbands[0][subband];
    // x1 is inclusive, so it must be below the width. The signs are tested before the casts to
    // unsigned, and band 0 stands for the size of all bands.
    if (row < 0 || x0 < 0 || x1 < x0 || uint32_t(row) >= s0.height || uint32_t(x1) >= s0.width)
        return VG3_INVALID_ARGUMENT;
    ++requests_[subband];
    for (size_t b = 0; b < pyramid_.subbands.size(); ++b) {
        const CoefficientPlane& s = pyramid_.subbands[b][subband];
        // The pointers lead straight into the pyramid's storage at column x0; nothing is copied,
        // so a write through them would change the pyramid.
        rows[b] = const_cast<int32_t*>(&s.data[size_t(row) * s.width + x0]);
    }
    return VG3_OK;
}

}  // namespace fixture
}  // namespace Quillmark
