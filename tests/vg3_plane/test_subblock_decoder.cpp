#include "vg3_pass_encoder.h"
#include "vg3_passList.h"
#include "vg3_subblockDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace Quillmark {
namespace {

// Records that borrow the encoder's bytes.
void fill_pass_list(PassList& list, const std::vector<EncodedPlane>& planes) {
    PlaneRecord none;
    const uint8_t first = planes.empty() ? 0 : planes.front().plane;
    for (uint8_t p = 0; p < first; ++p) ASSERT_TRUE(list.put(p, none, true));
    for (const EncodedPlane& e : planes) {
        PlaneRecord r;
        r.data = e.bytes.empty() ? nullptr : e.bytes.data();
        r.length = uint32_t(e.bytes.size());
        r.flags = uint8_t(PlaneRecord::PRESENT | (e.raw ? PlaneRecord::RAW : 0));
        ASSERT_TRUE(list.put(e.plane, r, true));
    }
}

// What the decoder must give for a band coded down to last_plane: the
// magnitude bits of the coded planes, then the mid-point of the cut
// interval (odd positions the upper half, even ones the lower).
int32_t expected_value(int32_t v, uint8_t last_plane, uint32_t position) {
    if (v == 0) return 0;
    uint32_t m = uint32_t(std::abs(int64_t(v)));
    if (last_plane < 31) {
        m &= ~((1u << (31 - last_plane)) - 1u);
        if (m == 0) return 0;
        const uint32_t h = 1u << (30 - last_plane);
        m += (position & 1u) ? h : h - 1;
    }
    return v < 0 ? -int32_t(m) : int32_t(m);
}

// Magnitudes shaped like wavelet detail: mostly small, some large, many 0.
std::vector<int32_t> random_coefficients(std::mt19937& rng, int count, int max_bits) {
    std::vector<int32_t> out(count);
    std::geometric_distribution<int> zeros(0.3);
    for (int i = 0; i < count; ++i) {
        if (rng() % 3 == 0) continue;
        const int bits = 1 + int(rng() % max_bits);
        int32_t m = int32_t(rng() & ((1u << bits) - 1u));
        if (zeros(rng) > 2) m = 0;
        out[i] = (rng() & 1) ? -m : m;
    }
    return out;
}

// Mostly zeros with a few values apart: long runs of cells without a
// significant neighbour, rows with a single significant cell, and whole
// subblocks of zeros.
std::vector<int32_t> sparse_coefficients(std::mt19937& rng, int count, int max_bits) {
    std::vector<int32_t> out(count);
    const int values = rng() % 4 == 0 ? 0 : 1 + int(rng() % (1 + count / 50));
    for (int i = 0; i < values; ++i) {
        const int bits = 1 + int(rng() % max_bits);
        const int32_t m = int32_t(1 + (rng() & ((1u << bits) - 1u)) / 2);
        out[rng() % count] = (rng() & 1) ? -m : m;
    }
    return out;
}

struct Trial {
    uint8_t subband;
    uint16_t width, height, bands;
    int32_t x0, x1, y0, y1;
    int32_t column_step, row_stride;
};

// sparse: sparse coefficients, and coding starts some planes above the
// first one they need, so the first planes are all zero.
void run_trial(std::mt19937& rng, const Trial& t, bool cut, int raw_mode, bool trim_raw, bool sparse = false) {
    SCOPED_TRACE(::testing::Message() << "subband " << int(t.subband) << " " << t.width << "x" << t.height
                                      << " window " << t.x0 << ".." << t.x1 << "," << t.y0 << ".." << t.y1);
    std::vector<std::vector<int32_t>> coefficients(t.bands);
    std::vector<std::vector<EncodedPlane>> planes(t.bands);
    std::vector<uint8_t> last(t.bands, 31);
    PassListSet set(t.bands);
    for (uint16_t b = 0; b < t.bands; ++b) {
        const int max_bits = 1 + int(rng() % 30);
        coefficients[b] = sparse ? sparse_coefficients(rng, t.width * t.height, max_bits)
                                 : random_coefficients(rng, t.width * t.height, max_bits);
        const uint8_t needed = first_plane_needed(coefficients[b]);
        const uint8_t first = sparse ? uint8_t(1 + rng() % needed) : needed;
        last[b] = cut ? uint8_t(first + rng() % (32 - first)) : 31;
        uint32_t raw = 0;
        if (raw_mode == 1) raw = 0xFFFFFFFFu;
        if (raw_mode == 2) raw = uint32_t(rng());
        PassEncoder enc(t.subband, t.width, t.height, t.x0, t.x1, t.y0, t.y1);
        planes[b] = enc.encode(coefficients[b], first, last[b], raw, trim_raw);
        fill_pass_list(set.replace(b), planes[b]);
    }
    // The fast path and the plain one, each band in its own buffer, with the
    // caller's step and stride.
    for (bool plain : {false, true}) {
        std::vector<std::vector<int32_t>> storage(t.bands);
        std::vector<int32_t*> buffers(t.bands);
        for (uint16_t b = 0; b < t.bands; ++b) {
            storage[b].assign(size_t(t.row_stride) * t.height, 0x5A5A5A5A);
            buffers[b] = storage[b].data();
        }
        SubblockDecoder dec(SubblockWindow{t.subband, 0, t.width, t.height, t.x0, t.x1, t.y0, t.y1}, t.bands);
        dec.set_reference_path(plain);
        ASSERT_EQ(dec.run(set, buffers.data(), t.column_step, t.row_stride), VG3_OK);
        for (uint16_t b = 0; b < t.bands; ++b)
            for (int y = 0; y < t.height; ++y)
                for (int x = 0; x < t.width; ++x) {
                    const bool inside = x >= t.x0 && x <= t.x1 && y >= t.y0 && y <= t.y1;
                    const uint32_t pos = uint32_t(y) * t.width + x;
                    const int32_t want = inside ? expected_value(coefficients[b][pos], last[b], pos) : 0;
                    ASSERT_EQ(storage[b][size_t(y) * t.row_stride + size_t(x) * t.column_step], want)
                        << (plain ? "plain" : "fast") << " path, band " << b << " at " << x << "," << y;
                }
    }
}

Trial random_trial(std::mt19937& rng, bool whole) {
    Trial t;
    t.subband = uint8_t(rng() % 13);
    t.width = uint16_t(1 + rng() % 40);
    t.height = uint16_t(1 + rng() % 40);
    t.bands = uint16_t(1 + rng() % 3);
    t.x0 = whole ? 0 : int32_t(rng() % t.width);
    t.x1 = whole ? t.width - 1 : t.x0 + int32_t(rng() % (t.width - t.x0));
    t.y0 = whole ? 0 : int32_t(rng() % t.height);
    t.y1 = whole ? t.height - 1 : t.y0 + int32_t(rng() % (t.height - t.y0));
    t.column_step = 1 + int32_t(rng() % 2);
    t.row_stride = t.width * t.column_step + int32_t(rng() % 3);
    return t;
}

TEST(SubblockDecoder, RoundTripLosslessToLastPlane) {
    std::mt19937 rng(7);
    for (int i = 0; i < 150; ++i) {
        const Trial t = random_trial(rng, i % 2 == 0);
        run_trial(rng, t, false, i % 3, false);
        if (HasFatalFailure()) return;
    }
}

TEST(SubblockDecoder, RoundTripWithCutPlanesUsesMidPoint) {
    std::mt19937 rng(11);
    for (int i = 0; i < 150; ++i) {
        const Trial t = random_trial(rng, i % 2 == 0);
        run_trial(rng, t, true, i % 3, false);
        if (HasFatalFailure()) return;
    }
}

// Wide rows of sparse data: zero runs of every length, cut short by a
// significant cell, by the window's edge or wherever the decoder's room
// for decisions without renormalisation runs out, in contexts made skewed
// by planes of zeros; windows narrower than the subblock, raw planes mixed in.
TEST(SubblockDecoder, RoundTripOfSparseWideRows) {
    std::mt19937 rng(17);
    for (int i = 0; i < 120; ++i) {
        Trial t = random_trial(rng, i % 2 == 0);
        t.width = uint16_t(1 + rng() % 300);
        t.height = uint16_t(1 + rng() % 12);
        t.x0 = i % 2 == 0 ? 0 : int32_t(rng() % t.width);
        t.x1 = i % 2 == 0 ? t.width - 1 : t.x0 + int32_t(rng() % (t.width - t.x0));
        t.y0 = i % 2 == 0 ? 0 : int32_t(rng() % t.height);
        t.y1 = i % 2 == 0 ? t.height - 1 : t.y0 + int32_t(rng() % (t.height - t.y0));
        t.row_stride = t.width * t.column_step + int32_t(rng() % 3);
        run_trial(rng, t, i % 3 == 0, i % 4 == 0 ? 2 : 0, false, true);
        if (HasFatalFailure()) return;
    }
}

TEST(SubblockDecoder, ShortRawRecordsReadZeroBits) {
    std::mt19937 rng(13);
    for (int i = 0; i < 60; ++i) {
        const Trial t = random_trial(rng, true);
        run_trial(rng, t, i % 2 == 1, 1, true);
        if (HasFatalFailure()) return;
    }
}

// Handmade raw records on a 4 x 1 subblock, to pin down how many bits a raw
// plane takes: one per coefficient and one more per new sign.
TEST(SubblockDecoder, RawPlaneBitBudget) {
    // Plane 1: c0 significant +, c1 no, c2 significant -, c3 no: 1 0 | 0 | 1 1 | 0.
    // Plane 2: refinements c0 1 and c2 0, c1 and c3 stay insignificant: 1 0 0 0.
    const uint8_t plane1[] = {0x98};
    const uint8_t plane2[] = {0x80};
    PassListSet set(1);
    PassList& list = set.replace(0);
    PlaneRecord none, r1, r2;
    r1.data = plane1;
    r1.length = 1;
    r1.flags = PlaneRecord::PRESENT | PlaneRecord::RAW;
    r2.data = plane2;
    r2.length = 1;
    r2.flags = PlaneRecord::PRESENT | PlaneRecord::RAW;
    ASSERT_TRUE(list.put(0, none, true));
    ASSERT_TRUE(list.put(1, r1, true));
    ASSERT_TRUE(list.put(2, r2, true));
    int32_t out[4];
    int32_t* buffers[] = {out};
    SubblockDecoder dec(SubblockWindow::whole(1, 0, 4, 1), 1);
    ASSERT_EQ(dec.run(set, buffers, 1, 4), VG3_OK);
    const int32_t h = 1 << 28;  // half of the cut interval below plane 2
    EXPECT_EQ(out[0], (1 << 30) + (1 << 29) + h - 1);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], -((1 << 30) + h - 1));
    EXPECT_EQ(out[3], 0);
}

TEST(SubblockDecoder, MidPointAtPlaneThirty) {
    // Values 2 and -2 have their bit in plane 30; h = 1 then.
    const std::vector<int32_t> values = {2, 2, 0, -2};
    PassEncoder enc(0, 4, 1, 0, 3, 0, 0);
    PassListSet set(1);
    const auto planes = enc.encode(values, 29, 30);
    fill_pass_list(set.replace(0), planes);
    int32_t out[4];
    int32_t* buffers[] = {out};
    SubblockDecoder dec(SubblockWindow::whole(0, 0, 4, 1), 1);
    ASSERT_EQ(dec.run(set, buffers, 1, 4), VG3_OK);
    EXPECT_EQ(out[0], 2);   // even position
    EXPECT_EQ(out[1], 3);   // odd position
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], -3);  // odd position
}

TEST(SubblockDecoder, BandsWithoutRecordsStayZero) {
    std::mt19937 rng(3);
    const std::vector<int32_t> values = random_coefficients(rng, 64, 12);
    PassEncoder enc(5, 8, 8, 0, 7, 0, 7);
    PassListSet set(3);
    const auto planes = enc.encode(values, first_plane_needed(values), 25);
    fill_pass_list(set.replace(1), planes);
    set.replace(2);  // a list with nothing in it
    std::vector<int32_t> out(3 * 64, 77);
    int32_t* buffers[] = {&out[0], &out[64], &out[128]};
    SubblockDecoder dec(SubblockWindow::whole(5, 0, 8, 8), 3);
    ASSERT_EQ(dec.run(set, buffers, 1, 8), VG3_OK);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(out[i], 0);
        EXPECT_EQ(out[128 + i], 0);
        EXPECT_EQ(out[64 + i], expected_value(values[i], 25, uint32_t(i)));
    }
    EXPECT_GT(dec.first_plane(0), dec.last_plane(0));
    EXPECT_EQ(dec.last_plane(1), 25);
}

TEST(SubblockDecoder, PlaneZeroRecordIsRefused) {
    // Plane 0 is the sign bit's place; a record for it is not decoded.
    const uint8_t bytes[] = {0x12, 0x34};
    for (uint16_t band : {0, 1}) {
        PassListSet set(2);
        PlaneRecord r;
        r.data = bytes;
        r.length = 2;
        r.flags = PlaneRecord::PRESENT;
        ASSERT_TRUE(set.replace(band).put(0, r, false));
        int32_t out[2 * 4];
        int32_t* buffers[] = {out, out + 4};
        SubblockDecoder dec(SubblockWindow::whole(1, 0, 2, 2), 2);
        EXPECT_EQ(dec.run(set, buffers, 1, 2), VG3_FORMAT_ERROR) << band;
    }
}

TEST(SubblockDecoder, EmptyRecordsAndEmptyWindowAreSafe) {
    // Zero-length records of both kinds: the arithmetic decoder runs on its
    // fill, the raw reader on 0-bits; nothing outside the record is read.
    for (uint8_t flags : {uint8_t(PlaneRecord::PRESENT), uint8_t(PlaneRecord::PRESENT | PlaneRecord::RAW)}) {
        PassListSet set(1);
        PassList& list = set.replace(0);
        PlaneRecord none, r;
        r.flags = flags;
        ASSERT_TRUE(list.put(0, none, true));
        for (uint8_t p = 1; p < 32; ++p) {
            PlaneRecord copy = r;
            ASSERT_TRUE(list.put(p, copy, true));
        }
        std::vector<int32_t> out(16 * 16);
        int32_t* buffers[] = {out.data()};
        SubblockDecoder dec(SubblockWindow::whole(4, 0, 16, 16), 1);
        ASSERT_EQ(dec.run(set, buffers, 1, 16), VG3_OK);
        if (flags & PlaneRecord::RAW) {
            for (int32_t v : out) ASSERT_EQ(v, 0);
        }
    }
    PassListSet set(1);
    const uint8_t bytes[] = {0x00};
    PlaneRecord none, r;
    r.data = bytes;
    r.length = 1;
    r.flags = PlaneRecord::PRESENT;
    ASSERT_TRUE(set.replace(0).put(0, none, true));
    ASSERT_TRUE(set.replace(0).put(0, none, true));
    ASSERT_TRUE(const_cast<PassList*>(set.get(0))->put(1, r, false));
    int32_t out[4] = {9, 9, 9, 9};
    int32_t* buffers[] = {out};
    SubblockDecoder dec(SubblockWindow{1, 0, 2, 2, 1, 0, 0, 1}, 1);  // empty x range
    ASSERT_EQ(dec.run(set, buffers, 1, 2), VG3_OK);
    for (int32_t v : out) EXPECT_EQ(v, 0);
}

// Both paths on the same records, each into buffers of the trial's step
// and stride: equal coefficients, and nothing written outside the subblock.
void compare_paths(const Trial& t, const PassListSet& set, int trial) {
    std::vector<int32_t> fast(size_t(t.bands) * t.row_stride * t.height, 1);
    std::vector<int32_t> plain(fast.size(), 2);
    std::vector<int32_t*> fb(t.bands), pb(t.bands);
    for (uint16_t b = 0; b < t.bands; ++b) {
        fb[b] = fast.data() + size_t(b) * t.row_stride * t.height;
        pb[b] = plain.data() + size_t(b) * t.row_stride * t.height;
    }
    const SubblockWindow w{t.subband, 0, t.width, t.height, t.x0, t.x1, t.y0, t.y1};
    SubblockDecoder a(w, t.bands), b(w, t.bands);
    b.set_reference_path(true);
    ASSERT_EQ(a.run(set, fb.data(), t.column_step, t.row_stride), VG3_OK);
    ASSERT_EQ(b.run(set, pb.data(), t.column_step, t.row_stride), VG3_OK);
    for (size_t i = 0; i < fast.size(); ++i) {
        const size_t in_band = i % (size_t(t.row_stride) * t.height);
        const size_t x = in_band % t.row_stride, y = in_band / t.row_stride;
        const bool written = x % t.column_step == 0 && x / t.column_step < t.width && y < t.height;
        if (written)
            ASSERT_EQ(fast[i], plain[i]) << "trial " << trial << " at " << i;
        else
            ASSERT_TRUE(fast[i] == 1 && plain[i] == 2) << "trial " << trial << " at " << i;
    }
}

// Planes first .. last of every band from make_record (bytes, raw flag).
template <typename MakeRecord>
void fill_arbitrary(std::mt19937& rng, PassListSet& set, uint16_t bands, std::vector<std::vector<uint8_t>>& bytes,
                    MakeRecord make_record) {
    bytes.reserve(size_t(bands) * 32);
    for (uint16_t b = 0; b < bands; ++b) {
        PassList& list = set.replace(b);
        const uint8_t first = uint8_t(1 + rng() % 31);
        const uint8_t last = uint8_t(first + rng() % (32 - first));
        PlaneRecord none;
        for (uint8_t p = 0; p < first; ++p) ASSERT_TRUE(list.put(p, none, false));
        for (uint8_t p = first; p <= last; ++p) {
            bytes.emplace_back();
            const bool raw = make_record(bytes.back());
            PlaneRecord r;
            r.data = bytes.back().empty() ? nullptr : bytes.back().data();
            r.length = uint32_t(bytes.back().size());
            r.flags = uint8_t(PlaneRecord::PRESENT | (raw ? PlaneRecord::RAW : 0));
            ASSERT_TRUE(list.put(p, r, false));
        }
    }
}

// The fast path against the plain one on arbitrary bytes: any record,
// coded by our encoder or not, must give the same coefficients.
TEST(SubblockDecoder, FastPathMatchesReferencePath) {
    std::mt19937 rng(21);
    for (int trial = 0; trial < 300; ++trial) {
        const Trial t = random_trial(rng, trial % 3 == 0);
        std::vector<std::vector<uint8_t>> bytes;
        PassListSet set(t.bands);
        fill_arbitrary(rng, set, t.bands, bytes, [&rng](std::vector<uint8_t>& r) {
            r.resize(rng() % 64);
            for (auto& x : r) x = uint8_t(rng() % 4 == 0 ? 0xFF : rng());
            return rng() % 3 == 0;
        });
        compare_paths(t, set, trial);
        if (HasFatalFailure()) return;
    }
}

// Records of a few bytes or none, mostly 0x00 and 0xFF, on wide rows: the
// decisions run on the 1-bit fill, nearly all MPS in very skewed states,
// in long runs of one context.
TEST(SubblockDecoder, FastPathMatchesReferencePathOnTinyRecords) {
    std::mt19937 rng(23);
    for (int trial = 0; trial < 120; ++trial) {
        Trial t = random_trial(rng, trial % 2 == 0);
        if (trial % 3 != 2) {
            t.width = uint16_t(1 + rng() % 400);
            t.height = uint16_t(1 + rng() % 8);
            t.x0 = trial % 2 == 0 ? 0 : int32_t(rng() % t.width);
            t.x1 = trial % 2 == 0 ? t.width - 1 : t.x0 + int32_t(rng() % (t.width - t.x0));
            t.y0 = 0;
            t.y1 = t.height - 1;
            t.row_stride = t.width * t.column_step;
        }
        std::vector<std::vector<uint8_t>> bytes;
        PassListSet set(t.bands);
        fill_arbitrary(rng, set, t.bands, bytes, [&rng](std::vector<uint8_t>& r) {
            r.resize(rng() % 4);
            const uint32_t kind = rng() % 3;
            for (auto& x : r) x = uint8_t(kind == 0 ? 0x00 : kind == 1 ? 0xFF : rng());
            return rng() % 8 == 0;
        });
        compare_paths(t, set, trial);
        if (HasFatalFailure()) return;
    }
}

TEST(SubblockDecoder, OversizedSubblockIsRefusedBeforeAllocating) {
    // 4096 x 4096 coefficients would take 128 MiB of flag cells.
    PassListSet set(1);
    int32_t dummy = 0;
    int32_t* buffers[] = {&dummy};
    SubblockDecoder dec(SubblockWindow::whole(1, 0, 4096, 4096), 1);
    EXPECT_EQ(dec.run(set, buffers, 1, 4096), VG3_NOT_SUPPORTED);
}

// Planes 1 .. planes of one band, each the same record.
void same_records(PassListSet& set, const std::vector<uint8_t>& bytes, uint8_t planes) {
    PassList& list = set.replace(0);
    PlaneRecord none, r;
    r.data = bytes.empty() ? nullptr : bytes.data();
    r.length = uint32_t(bytes.size());
    r.flags = PlaneRecord::PRESENT;
    ASSERT_TRUE(list.put(0, none, true));
    for (uint8_t p = 1; p <= planes; ++p) ASSERT_TRUE(list.put(p, r, true));
}

TEST(SubblockDecoder, WorkBeyondTheBudgetIsRefused) {
    // 256 x 128 cells: a pass costs more than the credit of a 1-byte record.
    // A record that ends early reads as 1-bits: 00 makes most cells
    // significant within a few planes, an empty one leaves all of them
    // insignificant, taken in runs.
    struct Case {
        const char* name;
        std::vector<uint8_t> record;
        bool plain;
    };
    const Case cases[] = {{"1-byte records", {0x00}, false},
                          {"1-byte records, plain path", {0x00}, true},
                          {"empty records", {}, false}};
    const uint16_t w = 256, h = 128;
    const uint8_t planes = 12;
    const uint64_t cells = uint64_t(w) * h;
    const uint64_t band_cells = uint64_t(w + 4) * (h + 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassListSet set(1);
        same_records(set, c.record, planes);
        if (HasFatalFailure()) return;
        // Decodes planes 1 .. n; the budget's spent and credit after it.
        auto decode = [&](VG3WorkBudget* budget, uint8_t n, bool plain, std::vector<int32_t>& out) {
            PassListSet prefix(1);
            same_records(prefix, c.record, n);
            out.assign(cells, 0x5A5A5A5A);
            int32_t* buffers[] = {out.data()};
            SubblockDecoder dec(SubblockWindow::whole(1, 0, w, h), 1);
            dec.set_reference_path(plain);
            dec.set_work_budget(budget);
            return dec.run(prefix, buffers, 1, w);
        };
        std::vector<int32_t> want, got;
        ASSERT_EQ(VG3_OK, decode(nullptr, planes, true, want));
        // The most the budget must allow: spent less credit after each pass.
        uint64_t need = 0, spent = 0;
        for (uint8_t n = 1; n <= planes; ++n) {
            VG3WorkBudget unlimited(UINT64_MAX / 2);
            ASSERT_EQ(VG3_OK, decode(&unlimited, n, c.plain, got));
            EXPECT_EQ(uint64_t(c.record.size()) * n * VG3_WORK_PER_RECORD_BYTE, unlimited.credit());
            need = std::max(need, unlimited.spent() - std::min(unlimited.spent(), unlimited.credit()));
            spent = unlimited.spent();
        }
        EXPECT_EQ(want, got);
        if (c.plain) {
            // Every cell of every pass, and the band's clearing and storing
            // in cells of fresh pages.
            EXPECT_EQ(cells * planes + band_cells / VG3_WORK_BAND_CELLS + band_cells / VG3_WORK_FRESH_CELLS,
                      spent);
        } else if (c.record.empty()) {
            // Every row a run or a few on each plane.
            EXPECT_EQ(std::vector<int32_t>(cells, 0), got);
            EXPECT_LE(spent, cells * planes / 16);
            EXPECT_GE(spent, uint64_t(h) * planes);
            // Clearing and storing the band's cells, fresh pages of a
            // subblock this large, cost their share however little the
            // passes do.
            ASSERT_GE(band_cells, VG3_WORK_FRESH_FROM);
            EXPECT_GE(spent, band_cells / VG3_WORK_BAND_CELLS + band_cells / VG3_WORK_FRESH_CELLS);
        } else {
            // Most cells significant, and most of their visits one at a time.
            EXPECT_LT(std::count(got.begin(), got.end(), 0), int64_t(cells / 2));
            EXPECT_GE(spent, cells * planes / 2);
        }
        ASSERT_GT(need, 0u);

        VG3WorkBudget inside(need);
        ASSERT_EQ(VG3_OK, decode(&inside, planes, c.plain, got));
        EXPECT_EQ(want, got);
        EXPECT_EQ(spent, inside.spent());
        // One visit less: refused, and the fast path leaves the subblock
        // cleared.
        VG3WorkBudget short_one(need - 1);
        EXPECT_EQ(VG3_NOT_SUPPORTED, decode(&short_one, planes, c.plain, got));
        if (!c.plain) {
            EXPECT_EQ(std::vector<int32_t>(cells, 0), got);
        }
        EXPECT_GT(short_one.spent() - short_one.credit(), short_one.allowance());
    }
}

TEST(SubblockDecoder, CellsThatRunsWalkCountOnTheBudget) {
    // A run counts as one visit, but these walk their cells one by one: the
    // zero runs of rows beside a significant cell look through the flag
    // words for their end, and the refined runs of cells refined with 0s
    // set every cell. From the fourth plane on (context 16 skewed) each
    // plane walks nearly every cell.
    struct Case {
        const char* name;
        int32_t (*value)(int x, int y);
    };
    const Case cases[] = {
        {"a significant cell every third row", [](int x, int y) { return x == 0 && y % 3 == 1 ? 0x7FFFFFFF : 0; }},
        {"every cell significant, refined with 0s", [](int, int) { return int32_t(1) << 30; }},
    };
    const uint16_t w = 512, h = 48;
    const uint8_t planes = 12, walked_from = 4;
    const uint64_t cells = uint64_t(w) * h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> values(cells);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) values[size_t(y) * w + x] = c.value(x, y);
        PassEncoder enc(1, w, h, 0, w - 1, 0, h - 1);
        const std::vector<EncodedPlane> encoded = enc.encode(values, 1, planes);
        // The visits of planes 1 .. n.
        auto spent = [&](uint8_t n, std::vector<int32_t>& out) {
            const std::vector<EncodedPlane> prefix(encoded.begin(), encoded.begin() + n);
            PassListSet set(1);
            fill_pass_list(set.replace(0), prefix);
            out.assign(cells, 0);
            int32_t* buffers[] = {out.data()};
            SubblockDecoder dec(SubblockWindow::whole(1, 0, w, h), 1);
            VG3WorkBudget budget(UINT64_MAX / 2);
            dec.set_work_budget(&budget);
            EXPECT_EQ(VG3_OK, dec.run(set, buffers, 1, w));
            return budget.spent();
        };
        std::vector<int32_t> got;
        const uint64_t before = spent(walked_from - 1, got);
        const uint64_t all = spent(planes, got);
        for (size_t i = 0; i < cells; ++i) ASSERT_EQ(expected_value(values[i], planes, uint32_t(i)), got[i]) << i;
        const uint64_t walked = cells * (planes - walked_from + 1);
        EXPECT_GE(all - before, walked / VG3_WORK_WALKED_CELLS - walked / (4 * VG3_WORK_WALKED_CELLS));
        EXPECT_LT(all - before, walked / 4);
    }
}

TEST(PassList, AcceptsOnlyTheNextPlane) {
    PassList list;
    PlaneRecord none, r;
    r.flags = PlaneRecord::PRESENT;
    EXPECT_EQ(list.first_present(), NO_PLANE);
    EXPECT_EQ(list.get(0), nullptr);
    EXPECT_FALSE(list.put(1, r, false));
    EXPECT_TRUE(list.put(0, none, false));
    EXPECT_TRUE(list.put(1, none, false));
    EXPECT_FALSE(list.put(1, r, false));
    EXPECT_TRUE(list.put(2, r, false));
    EXPECT_EQ(list.first_present(), 2);
    EXPECT_EQ(list.last_stored(), 2);
    ASSERT_NE(list.get(2), nullptr);
    EXPECT_TRUE(list.get(2)->present());
    EXPECT_FALSE(list.get(1)->present());
    EXPECT_EQ(list.get(3), nullptr);
}

TEST(PassList, TakesOverOwnedData) {
    PassList list;
    PlaneRecord r;
    r.data = new uint8_t[4]{1, 2, 3, 4};
    r.length = 4;
    r.flags = PlaneRecord::PRESENT | PlaneRecord::OWNS_DATA;
    ASSERT_TRUE(list.put(0, r, true));
    EXPECT_FALSE(r.owns_data());
    EXPECT_TRUE(list.get(0)->owns_data());
    EXPECT_EQ(list.get(0)->data[3], 4);
    // The list frees it; the leak checker of the 64-bit run sees a miss.
}

} // namespace
} // namespace Quillmark
