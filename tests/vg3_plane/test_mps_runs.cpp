// The pass takes runs of MPS decisions that need no renormalisation at once.
// Here an arithmetic decoder and a bit-plane pass written out plainly from
// the coding rules, with their registers in view, hold it to account: the
// padded decoder's skip_mps, take_mps and mps_room at exact ties of its
// room, and whole subblocks through both paths of SubblockDecoder, with
// counters that show the inputs reach the cases that matter.
#include "vg3_mqDecoder.h"
#include "vg3_mq_encoder.h"
#include "vg3_pass_encoder.h"
#include "vg3_passList.h"
#include "vg3_subblockDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace Quillmark {
namespace {

// The state table as the test-side encoder transcribed it.
const MqEncoder::Row* const kStates = MqEncoder::TABLE;

struct PlainContext {
    int state = 0;
    int mps = 0;
};

// INITDEC, DECODE, RENORMD and BYTEIN, one step at a time; Chigh is C's
// upper half. Past the record the source gives 0xFF, or 0x7F after 0xFF;
// an empty record starts as if its first byte were 0xFF.
class PlainMq {
public:
    void init(const uint8_t* data, size_t length) {
        data_ = data;
        length_ = length;
        pos_ = 0;
        fill_bytes_ = 0;
        b_ = length > 0 ? data[pos_++] : 0xFFu;
        c_ = b_ << 16;
        byte_in();
        c_ <<= 7;
        ct_ -= 7;
        a_ = 0x8000;
    }

    int decode(PlainContext& cx) {
        const MqEncoder::Row& s = kStates[cx.state];
        const uint32_t qe = s.qe;
        int d;
        a_ -= qe;
        quiet_ = false;
        if ((c_ >> 16) < qe) {
            if (a_ < qe) {
                d = cx.mps;
                cx.state = s.nmps;
            } else {
                d = 1 - cx.mps;
                if (s.switch_mps) cx.mps = 1 - cx.mps;
                cx.state = s.nlps;
            }
            a_ = qe;
            renormalise();
        } else {
            c_ -= qe << 16;
            if ((a_ & 0x8000u) == 0) {
                if (a_ < qe) {
                    d = 1 - cx.mps;
                    if (s.switch_mps) cx.mps = 1 - cx.mps;
                    cx.state = s.nlps;
                } else {
                    d = cx.mps;
                    cx.state = s.nmps;
                }
                renormalise();
            } else {
                d = cx.mps;
                quiet_ = true;
            }
        }
        return d;
    }

    // The last decision was an MPS without renormalisation.
    bool quiet() const { return quiet_; }
    uint32_t a() const { return a_; }
    uint32_t chigh() const { return c_ >> 16; }
    uint32_t room() const { return std::min(chigh(), a_ - 0x8000u); }
    bool in_fill() const { return fill_bytes_ > 0; }

private:
    void byte_in() {
        uint32_t next;
        if (pos_ < length_) {
            next = data_[pos_++];
        } else {
            next = b_ == 0xFFu ? 0x7Fu : 0xFFu;
            ++fill_bytes_;
        }
        if (b_ == 0xFFu) {
            c_ += next << 9;
            ct_ = 7;
        } else {
            c_ += next << 8;
            ct_ = 8;
        }
        b_ = next;
    }
    void renormalise() {
        do {
            if (ct_ == 0) byte_in();
            a_ <<= 1;
            c_ <<= 1;
            --ct_;
        } while ((a_ & 0x8000u) == 0);
    }

    const uint8_t* data_ = nullptr;
    size_t length_ = 0, pos_ = 0, fill_bytes_ = 0;
    uint32_t a_ = 0, c_ = 0, b_ = 0;
    int ct_ = 0;
    bool quiet_ = false;
};

// Both decoders on the same record, decision by decision.
struct Pair {
    PlainMq plain;
    MqPaddedDecoder padded;
    uint32_t table[MQ_FOLDED_STATE_COUNT];

    Pair() { std::copy(MQ_PACKED_STATES.rows, MQ_PACKED_STATES.rows + MQ_FOLDED_STATE_COUNT, table); }

    void init(const std::vector<uint8_t>& data, std::vector<uint8_t>& copy) {
        plain.init(data.empty() ? nullptr : data.data(), data.size());
        ASSERT_TRUE(padded.init(data.empty() ? nullptr : data.data(), uint32_t(data.size()), copy, 1));
    }
    // One decision in a context of this state and sense on both; false when they differ.
    bool step(int state, int mps, bool masked) {
        PlainContext pc{state, mps};
        uint32_t fc = uint32_t(2 * state + mps);
        padded.keep_in_bounds();
        const uint32_t d = masked ? padded.decode<true>(fc, table) : padded.decode<false>(fc, table);
        const int want = plain.decode(pc);
        return int(d) == want && fc == uint32_t(2 * pc.state + pc.mps) && padded.mps_room() == plain.room();
    }
};

// Quiet decisions whose Qe sum to exactly total, largest Qe first (state 45
// has Qe 1, so any total is reached).
void lower_room(Pair& p, uint32_t total, std::mt19937& rng) {
    while (total > 0) {
        int best = 45;
        for (int s = 0; s < MQ_STATE_COUNT; ++s)
            if (kStates[s].qe <= total && kStates[s].qe > kStates[best].qe) best = s;
        total -= kStates[best].qe;
        ASSERT_TRUE(p.step(best, int(rng() % 2), rng() % 2 == 0));
        ASSERT_TRUE(p.plain.quiet());
    }
}

// From the pair's registers: skip_mps in a context with Qe of state s, asked
// for n, takes as many decisions as the plain decoder makes quietly in a row
// (expected, when known), and the decoders agree afterwards.
void check_skip(const Pair& at, int s, uint32_t n, int64_t expected, std::mt19937& rng) {
    const uint32_t qe = kStates[s].qe;
    Pair p = at;
    const uint32_t taken = p.padded.skip_mps(qe, n);
    uint32_t quiet = 0;
    PlainMq probe = p.plain;
    for (PlainContext cx{s, int(rng() % 2)}; quiet < n; ++quiet) {
        const PlainContext before = cx;
        PlainMq next = probe;
        const int d = next.decode(cx);
        if (!next.quiet()) break;
        ASSERT_EQ(d, before.mps);
        ASSERT_EQ(cx.state, before.state);
        probe = next;
    }
    ASSERT_EQ(taken, quiet) << "state " << s << " asked " << n;
    if (expected >= 0) {
        ASSERT_EQ(int64_t(taken), std::min<int64_t>(n, expected)) << "state " << s << " asked " << n;
    }
    p.plain = probe;
    ASSERT_EQ(p.padded.mps_room(), p.plain.room());
    for (int i = 0; i < 48; ++i)
        ASSERT_TRUE(p.step(int(rng() % MQ_STATE_COUNT), int(rng() % 2), rng() % 2 == 0)) << "after skip, " << i;
}

// take_mps with the refined run's total: as many Qe of state s as the room holds.
void check_take(const Pair& at, int s, std::mt19937& rng) {
    const uint32_t qe = kStates[s].qe;
    Pair p = at;
    const uint32_t room = p.padded.mps_room();
    ASSERT_EQ(room, p.plain.room());
    const uint32_t count = room / qe;
    p.padded.take_mps(count * qe);
    PlainContext cx{s, int(rng() % 2)};
    for (uint32_t i = 0; i < count; ++i) {
        const int mps = cx.mps;
        ASSERT_EQ(p.plain.decode(cx), mps);
        ASSERT_TRUE(p.plain.quiet()) << "state " << s << " decision " << i << " of " << count;
    }
    PlainMq next = p.plain;
    next.decode(cx);
    ASSERT_FALSE(next.quiet()) << "state " << s << ": room left for one more";
    for (int i = 0; i < 48; ++i)
        ASSERT_TRUE(p.step(int(rng() % MQ_STATE_COUNT), int(rng() % 2), rng() % 2 == 0)) << "after take, " << i;
}

std::vector<uint8_t> random_record(std::mt19937& rng, size_t length) {
    std::vector<uint8_t> data(length);
    const unsigned ff = rng() % 3;  // none, some or many 0xFF (stuffed bits)
    for (uint8_t& b : data) b = uint8_t(ff != 0 && rng() % (ff == 1 ? 8 : 2) == 0 ? 0xFF : rng());
    return data;
}

// For every state: the room bound by the code register or by the interval,
// exactly k Qe or one short of it, for k = 1, 2 and the most the room
// allows; reached by a walk of random decisions on random records (some
// short, so the walk runs on the fill) and brought to the tie by quiet
// decisions of other contexts.
TEST(MpsRuns, SkipAndTakeMatchThePlainDecoderAtEveryTie) {
    std::mt19937 rng(4111);
    int reached = 0, wanted = 0;
    std::vector<uint8_t> copy;
    for (int s = 0; s < MQ_STATE_COUNT; ++s) {
        const uint32_t qe = kStates[s].qe;
        for (int bound_by_code = 0; bound_by_code < 2; ++bound_by_code)
            for (int short_by = 0; short_by < 2; ++short_by)
                for (int kind = 0; kind < 3; ++kind) {
                    if (kind == 1 && 2 * qe > 0x7FFE) continue;  // two never fit the interval
                    ++wanted;
                    bool done = false;
                    for (int attempt = 0; attempt < 40 && !done; ++attempt) {
                        const std::vector<uint8_t> data =
                            random_record(rng, attempt % 4 == 0 ? rng() % 6 : 16 + rng() % 400);
                        Pair p;
                        p.init(data, copy);
                        if (HasFatalFailure()) return;
                        for (int i = 0; i < 3000 && !done; ++i) {
                            ASSERT_TRUE(p.step(int(rng() % MQ_STATE_COUNT), int(rng() % 2), rng() % 2 == 0));
                            const uint32_t code = p.plain.chigh(), spare = p.plain.a() - 0x8000u;
                            // The bound strictly the smaller, so that it alone ends the run.
                            const uint32_t bound = bound_by_code ? code : spare, other = bound_by_code ? spare : code;
                            if (bound >= other) continue;
                            const uint32_t k = kind == 0 ? 1 : kind == 1 ? 2 : bound / qe;
                            if (k == 0 || k * qe - uint32_t(short_by) > bound) continue;
                            lower_room(p, bound - (k * qe - uint32_t(short_by)), rng);
                            if (HasFatalFailure()) return;
                            ASSERT_EQ(bound_by_code ? p.plain.chigh() : p.plain.a() - 0x8000u,
                                      k * qe - uint32_t(short_by));
                            const int64_t expected = int64_t(k) - short_by;
                            for (uint32_t n : {1u, k - 1, k, k + 1, 0xFFFFu, uint32_t(1 + rng() % (k + 2))}) {
                                if (n == 0) continue;
                                check_skip(p, s, n, expected, rng);
                                if (HasFatalFailure()) return;
                            }
                            check_take(p, s, rng);
                            if (HasFatalFailure()) return;
                            done = true;
                        }
                    }
                    reached += done ? 1 : 0;
                    EXPECT_TRUE(done) << "state " << s << " bound by " << (bound_by_code ? "code" : "interval")
                                      << " short by " << short_by << " kind " << kind;
                }
    }
    EXPECT_EQ(reached, wanted);
}

// The interval at both ends: 0x8000 right after the start (no room at all)
// and 0xFFFE, its largest value after a renormalisation, after one MPS of
// Qe 1. Records: empty, all 0xFF, 0xFF at the end, stuffed bytes.
TEST(MpsRuns, SkipAtBothEndsOfTheInterval) {
    std::mt19937 rng(4112);
    const std::vector<std::vector<uint8_t>> records = {
        {}, {0xFF}, {0xFF, 0xFF, 0xFF}, {0x80, 0x00, 0x00, 0xFF}, {0xC3, 0xFF, 0x90, 0x12}, {0x7F, 0xFF}, {0x01, 0x02}};
    std::vector<uint8_t> copy;
    for (const auto& data : records) {
        Pair start;
        start.init(data, copy);
        if (HasFatalFailure()) return;
        ASSERT_EQ(start.plain.a(), 0x8000u);
        for (int s = 0; s < MQ_STATE_COUNT; ++s) {
            EXPECT_EQ(start.padded.mps_room(), 0u);
            check_skip(start, s, 5, 0, rng);
            if (HasFatalFailure()) return;
        }
        if (start.plain.chigh() < 1) continue;
        Pair top = start;
        ASSERT_TRUE(top.step(45, 0, false));
        ASSERT_EQ(top.plain.a(), 0xFFFEu) << data.size();
        for (int s = 0; s < MQ_STATE_COUNT; ++s) {
            check_skip(top, s, 0xFFFFu, -1, rng);
            check_take(top, s, rng);
            if (HasFatalFailure()) return;
        }
    }
}

// ---- The pass, written out from the coding rules ----

struct Coverage {
    uint64_t zero_cells = 0;          // decisions at cells without any significant neighbour, context 0 MPS 0
    uint64_t zero_cells_mps1 = 0;     // the same while context 0's MPS is 1
    uint64_t run_ties[4] = {};        // inside a run: code exactly Qe, one short; interval exactly, one short
    uint64_t run_in_fill = 0;         // inside a run, with the record used up
    uint64_t refined_ties[4] = {};    // the same for refined cells after refined cells
    uint64_t fresh_neighbours = 0;    // cells whose flags come only from this pass, in rows that had none
    uint64_t raw_planes = 0;
};

// Significance contexts of the coding standard for the three subband kinds.
int zero_context(uint8_t subband, int h, int v, int d) {
    const int kind = subband == 0 ? 0 : (subband - 1) % 4;
    if (kind == 3) {
        const int hv = h + v;
        if (d >= 3) return 8;
        if (d == 2) return hv >= 1 ? 7 : 6;
        if (d == 1) return hv >= 2 ? 5 : hv == 1 ? 4 : 3;
        return hv >= 2 ? 2 : hv;
    }
    if (kind == 1) std::swap(h, v);
    if (h == 2) return 8;
    if (h == 1) return v >= 1 ? 7 : d >= 1 ? 6 : 5;
    if (v == 2) return 4;
    if (v == 1) return 3;
    return d >= 2 ? 2 : d;
}

void count_ties(uint64_t* ties, const PlainMq& mq, uint32_t qe) {
    const uint32_t code = mq.chigh(), spare = mq.a() - 0x8000u;
    if (code == qe && spare >= qe) ++ties[0];
    if (code + 1 == qe && spare >= qe) ++ties[1];
    if (spare == qe && code >= qe) ++ties[2];
    if (spare + 1 == qe && code >= qe) ++ties[3];
}

// The subblock's coefficients in every band (width x height each, finished),
// from the records alone.
std::vector<int32_t> model_decode(const SubblockWindow& w, uint16_t bands, const PassListSet& set, Coverage& cov) {
    const int width = w.width, height = w.height;
    const int x0 = std::max(w.x0, 0), x1 = std::min(w.x1, width - 1);
    const int y0 = std::max(w.y0, 0), y1 = std::min(w.y1, height - 1);
    std::vector<int32_t> out(size_t(width) * height * bands, 0);
    for (uint16_t b = 0; b < bands; ++b) {
        const PassList* list = set.get(b);
        if (list == nullptr || list->first_present() == NO_PLANE || x1 < x0 || y1 < y0) continue;
        const uint8_t first = list->first_present(), last = list->last_stored();
        const size_t n = size_t(width) * height;
        std::vector<uint32_t> magnitude(n, 0);
        std::vector<int> significant_at(n, -1);  // plane it became significant in
        std::vector<bool> negative(n, false), refined(n, false), seen_diagonally(n, false);
        auto sig = [&](int x, int y) { return x >= 0 && y >= 0 && x < width && y < height && significant_at[size_t(y) * width + x] >= 0; };
        auto diag = [&](int x, int y) { return sig(x, y) && seen_diagonally[size_t(y) * width + x]; };
        // +1 positive, -1 negative, 0 not significant.
        auto rating = [&](int x, int y) { return sig(x, y) ? (negative[size_t(y) * width + x] ? -1 : 1) : 0; };
        PlainContext cx[17];
        cx[0].state = 4;
        std::vector<uint32_t> row_had(size_t(height), 0);  // significant cells per row before the plane
        for (int plane = first; plane <= last; ++plane) {
            const PlaneRecord& r = *list->get(uint8_t(plane));
            const bool raw = r.raw();
            cov.raw_planes += raw ? 1 : 0;
            const uint32_t bit = 1u << (31 - plane);
            PlainMq mq;
            size_t raw_pos = 0;
            if (!raw) mq.init(r.data, r.length);
            // The pass takes refined cells in runs only while context 16 is skewed.
            const bool skewed_refinement = kStates[cx[16].state].qe <= 0x0AC1;
            auto decide = [&](int context) {
                if (!raw) return mq.decode(cx[context]);
                const size_t i = raw_pos++;
                return i / 8 < r.length ? (r.data[i / 8] >> (7 - i % 8)) & 1 : 0;
            };
            std::fill(row_had.begin(), row_had.end(), 0u);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) row_had[y] += sig(x, y) ? 1 : 0;
            for (int y = y0; y <= y1; ++y) {
                const bool quiet_rows = row_had[y] == 0 && (y == 0 || row_had[y - 1] == 0) &&
                                        (y + 1 == height || row_had[y + 1] == 0);
                int previous = 0;  // 1: the cell before was one without neighbours, 2: a refined one
                for (int x = x0; x <= x1; ++x) {
                    const size_t c = size_t(y) * width + x;
                    const int h = (sig(x - 1, y) ? 1 : 0) + (sig(x + 1, y) ? 1 : 0);
                    const int v = (sig(x, y - 1) ? 1 : 0) + (sig(x, y + 1) ? 1 : 0);
                    const int d = (diag(x - 1, y - 1) ? 1 : 0) + (diag(x + 1, y - 1) ? 1 : 0) +
                                  (diag(x - 1, y + 1) ? 1 : 0) + (diag(x + 1, y + 1) ? 1 : 0);
                    const int kind = previous;
                    previous = 0;
                    if (significant_at[c] >= 0) {
                        const int context = refined[c] ? 16 : (h + v + d == 0 ? 14 : 15);
                        if (!raw && context == 16) {
                            if (kind == 2 && skewed_refinement)
                                count_ties(cov.refined_ties, mq, kStates[cx[16].state].qe);
                            previous = 2;
                        }
                        const int bitv = decide(context);
                        refined[c] = true;
                        if (bitv) magnitude[c] |= bit;
                        continue;
                    }
                    if (h + v + d == 0 && !raw) {
                        if (cx[0].mps == 1) {
                            ++cov.zero_cells_mps1;
                        } else {
                            ++cov.zero_cells;
                            if (kind == 1) {
                                count_ties(cov.run_ties, mq, kStates[cx[0].state].qe);
                                cov.run_in_fill += mq.in_fill() ? 1 : 0;
                            }
                            previous = 1;
                        }
                    }
                    if (h + v + d != 0 && quiet_rows) ++cov.fresh_neighbours;
                    if (!decide(zero_context(w.subband, h, v, d))) continue;
                    // The sign contributions, their context and the sign they predict.
                    const int hc = std::max(-1, std::min(1, rating(x - 1, y) + rating(x + 1, y)));
                    const int vc = std::max(-1, std::min(1, rating(x, y - 1) + rating(x, y + 1)));
                    static const int kContext[3][3] = {{13, 12, 11}, {10, 9, 10}, {11, 12, 13}};  // [1 - hc][1 - vc]
                    const int flip = (hc < 0 || (hc == 0 && vc < 0)) ? 1 : 0;
                    negative[c] = (decide(kContext[1 - hc][1 - vc]) ^ flip) != 0;
                    magnitude[c] |= bit;
                    significant_at[c] = plane;
                    seen_diagonally[c] = !raw;
                }
            }
        }
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const size_t c = size_t(y) * width + x;
                int64_t m = magnitude[c];
                if (m != 0 && last != 31) {
                    const int64_t half = int64_t(1) << (30 - last);
                    m += (c & 1u) ? half : half - 1;
                }
                out[size_t(b) * n + c] = int32_t(negative[c] && magnitude[c] != 0 ? -m : m);
            }
    }
    return out;
}

std::vector<int32_t> kit_decode(const SubblockWindow& w, uint16_t bands, const PassListSet& set, bool plain) {
    const size_t n = size_t(w.width) * w.height;
    std::vector<int32_t> out(n * bands, 0x5A5A5A5A);
    std::vector<int32_t*> buffers(bands);
    for (uint16_t b = 0; b < bands; ++b) buffers[b] = out.data() + n * b;
    SubblockDecoder dec(w, bands);
    dec.set_reference_path(plain);
    EXPECT_EQ(dec.run(set, buffers.data(), 1, w.width), VG3_OK);
    return out;
}

// Records in blocks of their own size: the sanitizer sees any over-read.
struct Records {
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    void put(PassList& list, uint8_t plane, const std::vector<uint8_t>& bytes, bool raw) {
        PlaneRecord r;
        if (!bytes.empty()) {
            blocks.emplace_back(new uint8_t[bytes.size()]);
            std::copy(bytes.begin(), bytes.end(), blocks.back().get());
            r.data = blocks.back().get();
        }
        r.length = uint32_t(bytes.size());
        r.flags = uint8_t(PlaneRecord::PRESENT | (raw ? PlaneRecord::RAW : 0));
        list.put(plane, r, false);
    }
};

void compare(const SubblockWindow& w, uint16_t bands, const PassListSet& set, Coverage& cov, int trial) {
    const std::vector<int32_t> model = model_decode(w, bands, set, cov);
    ASSERT_EQ(kit_decode(w, bands, set, false), model) << "fast path, trial " << trial;
    ASSERT_EQ(kit_decode(w, bands, set, true), model) << "plain path, trial " << trial;
}

SubblockWindow random_window(std::mt19937& rng, uint16_t max_width, uint16_t max_height) {
    SubblockWindow w;
    w.subband = uint8_t(rng() % 13);
    w.subblock = 0;
    w.width = uint16_t(1 + rng() % max_width);
    w.height = uint16_t(1 + rng() % max_height);
    const bool whole = rng() % 2 == 0;
    w.x0 = whole ? 0 : int32_t(rng() % w.width);
    w.x1 = whole ? w.width - 1 : w.x0 + int32_t(rng() % (w.width - w.x0));
    w.y0 = whole ? 0 : int32_t(rng() % w.height);
    w.y1 = whole ? w.height - 1 : w.y0 + int32_t(rng() % (w.height - w.y0));
    return w;
}

// Coefficients for the encoder: sparse values apart, or a dense left part
// (context 0 sees many 1s and can turn its MPS to 1) and zeros after it.
std::vector<int32_t> shaped_values(std::mt19937& rng, const SubblockWindow& w, int shape) {
    std::vector<int32_t> v(size_t(w.width) * w.height, 0);
    const int bits = 1 + int(rng() % 20);
    for (int y = 0; y < w.height; ++y)
        for (int x = 0; x < w.width; ++x) {
            const bool on = shape == 0 ? rng() % 60 == 0 : (x < w.width / 3 && (x + y) % 2 == 0 && rng() % 4 != 0);
            if (on) {
                const int32_t m = int32_t(1 + (rng() & ((1u << bits) - 1u)) / 2);
                v[size_t(y) * w.width + x] = rng() % 2 ? -m : m;
            }
        }
    return v;
}

// Both paths against the model: encoded sparse and half-dense subblocks
// (some planes raw), tiny records that run on the fill and make the
// contexts skewed, and arbitrary bytes; rows up to 400 wide, windows
// narrower than the subblock, up to three bands with one flag array.
TEST(MpsRuns, BothPathsDecodeAsThePlainPass) {
    std::mt19937 rng(4113);
    Coverage cov;
    for (int trial = 0; trial < 240; ++trial) {
        const int family = trial % 4;
        const SubblockWindow w = random_window(rng, family == 3 ? 40 : 400, family == 3 ? 40 : 10);
        const uint16_t bands = uint16_t(1 + rng() % 3);
        PassListSet set(bands);
        Records keep;
        for (uint16_t b = 0; b < bands; ++b) {
            PassList& list = set.replace(b);
            PlaneRecord none;
            if (family < 2) {
                const std::vector<int32_t> values = shaped_values(rng, w, family);
                const uint8_t needed = first_plane_needed(values);
                const uint8_t first = uint8_t(1 + rng() % needed);
                const uint8_t last = uint8_t(first + rng() % (32 - first));
                const uint32_t raw = rng() % 4 == 0 ? uint32_t(rng()) : 0u;
                PassEncoder enc(w.subband, w.width, w.height, w.x0, w.x1, w.y0, w.y1);
                const std::vector<EncodedPlane> planes = enc.encode(values, first, last, raw);
                for (uint8_t p = 0; p < first; ++p) list.put(p, none, false);
                for (const EncodedPlane& e : planes) keep.put(list, e.plane, e.bytes, e.raw);
                continue;
            }
            const uint8_t first = uint8_t(1 + rng() % 31);
            const uint8_t last = uint8_t(first + rng() % (32 - first));
            for (uint8_t p = 0; p < first; ++p) list.put(p, none, false);
            for (int p = first; p <= last; ++p) {
                // Tiny arithmetic-coded records after raw planes of random
                // bits: many significant cells refined in long runs.
                const bool raw = rng() % 10 == 0;
                std::vector<uint8_t> bytes;
                if (family == 2 && !raw) {
                    bytes.resize(rng() % 4);
                    const uint32_t fill = rng() % 3;
                    for (auto& x : bytes) x = uint8_t(fill == 0 ? 0x00 : fill == 1 ? 0xFF : rng());
                } else {
                    bytes = random_record(rng, rng() % 64);
                }
                keep.put(list, uint8_t(p), bytes, raw);
            }
        }
        compare(w, bands, set, cov, trial);
        if (HasFatalFailure()) return;
    }
    // The inputs reach what the fast forwards must get right.
    EXPECT_GT(cov.zero_cells, 100000u);
    EXPECT_GT(cov.zero_cells_mps1, 100u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_GT(cov.run_ties[i], 0u) << "run tie " << i;
        EXPECT_GT(cov.refined_ties[i], 0u) << "refined tie " << i;
    }
    EXPECT_GT(cov.run_in_fill, 1000u);
    EXPECT_GT(cov.fresh_neighbours, 100u);
    EXPECT_GT(cov.raw_planes, 100u);
}

} // namespace
} // namespace Quillmark
