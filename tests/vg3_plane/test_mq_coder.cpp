#include "vg3_mqDecoder.h"
#include "vg3_mq_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace Quillmark {
namespace {

// Published test vector: 256 decisions (the input bytes, MSB first) in one
// context starting at state 0, MPS 0.
const std::vector<uint8_t> kVectorInput = {
    0x00, 0x02, 0x00, 0x51, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x52, 0x87, 0x2A, 0xAA, 0xAA, 0xAA, 0xAA,
    0x82, 0xC0, 0x20, 0x00, 0xFC, 0xD7, 0x9E, 0xF6, 0xBF, 0x7F, 0xED, 0x90, 0x4F, 0x46, 0xA3, 0xBF};
// The coded bytes end with a two-byte marker that the encoder does not write.
const std::vector<uint8_t> kVectorOutput = {
    0x84, 0xC7, 0x3B, 0xFC, 0xE1, 0xA1, 0x43, 0x04, 0x02, 0x20, 0x00, 0x00, 0x41, 0x0D, 0xBB,
    0x86, 0xF4, 0x31, 0x7F, 0xFF, 0x88, 0xFF, 0x37, 0x47, 0x1A, 0xDB, 0x6A, 0xDF, 0xFF, 0xAC};

std::vector<int> bits_of(const std::vector<uint8_t>& bytes) {
    std::vector<int> bits;
    for (uint8_t b : bytes)
        for (int k = 7; k >= 0; --k) bits.push_back((b >> k) & 1);
    return bits;
}

std::vector<int> decode_uniform(const std::vector<uint8_t>& data, size_t count, uint8_t state, uint8_t mps) {
    // Exact-size heap copy so that the sanitizer sees any read past the end.
    std::vector<uint8_t> copy(data);
    MqDecoder dec;
    dec.init(copy.empty() ? nullptr : copy.data(), uint32_t(copy.size()));
    MqContext cx{state, mps};
    std::vector<int> out;
    for (size_t i = 0; i < count; ++i) out.push_back(int(dec.decode(cx)));
    return out;
}

TEST(MqCoder, TablesOfEncoderAndDecoderAgree) {
    for (int i = 0; i < MQ_STATE_COUNT; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(MQ_STATE_TABLE[i].qe, MqEncoder::TABLE[i].qe);
        EXPECT_EQ(MQ_STATE_TABLE[i].next_mps, MqEncoder::TABLE[i].nmps);
        EXPECT_EQ(MQ_STATE_TABLE[i].next_lps, MqEncoder::TABLE[i].nlps);
        EXPECT_EQ(MQ_STATE_TABLE[i].switch_mps, MqEncoder::TABLE[i].switch_mps);
    }
}

TEST(MqCoder, EncoderReproducesPublishedVector) {
    MqEncoder enc;
    MqEncoderContext cx;
    for (int d : bits_of(kVectorInput)) enc.encode(cx, d);
    const std::vector<uint8_t> expected(kVectorOutput.begin(), kVectorOutput.end() - 2);
    EXPECT_EQ(enc.flush(), expected);
}

TEST(MqCoder, DecoderReproducesPublishedVector) {
    const std::vector<int> want = bits_of(kVectorInput);
    // With the marker as data and with the marker cut off (the fill takes over).
    EXPECT_EQ(decode_uniform(kVectorOutput, want.size(), 0, 0), want);
    const std::vector<uint8_t> body(kVectorOutput.begin(), kVectorOutput.end() - 2);
    EXPECT_EQ(decode_uniform(body, want.size(), 0, 0), want);
}

TEST(MqCoder, EndOfRecordFeedsOneBits) {
    // The fill is 0xFF, or 0x7F after 0xFF: the same as those bytes written out.
    const std::vector<std::vector<uint8_t>> records = {{}, {0x12, 0x34}, {0x56, 0xFF}, {0xFF}, {0x80, 0xFF, 0x7F}};
    for (const auto& rec : records) {
        std::vector<uint8_t> padded(rec);
        uint8_t prev = rec.empty() ? 0 : rec.back();
        for (int i = 0; i < 64; ++i) {
            prev = prev == 0xFF ? 0x7F : 0xFF;
            padded.push_back(prev);
        }
        // State 46 keeps Qe fixed, so every decision shows code bits.
        EXPECT_EQ(decode_uniform(rec, 300, 46, 0), decode_uniform(padded, 300, 46, 0)) << rec.size();
    }
}

TEST(MqCoder, ByteAfterFFIsAlwaysData) {
    // No marker detection inside a record: what follows 0xFF 0x90 still counts.
    const std::vector<uint8_t> a = {0x12, 0xFF, 0x90, 0x00, 0x00, 0x00};
    const std::vector<uint8_t> b = {0x12, 0xFF, 0x90, 0xAA, 0x55, 0xAA};
    EXPECT_NE(decode_uniform(a, 64, 46, 0), decode_uniform(b, 64, 46, 0));
}

TEST(MqCoder, RandomRoundTripsOverAllStates) {
    std::mt19937 rng(20240601);
    const double probs[] = {0.5, 0.1, 0.9, 0.01, 0.99, 0.001, 0.999};
    std::vector<bool> states_seen(MQ_STATE_COUNT);
    for (int trial = 0; trial < 600; ++trial) {
        const int nctx = 1 + int(rng() % 19);
        const int length = trial % 50 == 0 ? 0 : int(rng() % 4000);
        std::vector<MqEncoderContext> ectx(nctx);
        std::vector<MqContext> dctx(nctx);
        std::vector<double> p1(nctx);
        for (int k = 0; k < nctx; ++k) {
            ectx[k].index = int(rng() % MQ_STATE_COUNT);
            ectx[k].mps = int(rng() % 2);
            dctx[k] = MqContext{uint8_t(ectx[k].index), uint8_t(ectx[k].mps)};
            p1[k] = probs[rng() % 7];
        }
        std::uniform_real_distribution<double> u(0, 1);
        std::vector<std::pair<int, int>> seq;
        MqEncoder enc;
        for (int i = 0; i < length; ++i) {
            const int k = int(rng() % nctx);
            const int d = u(rng) < p1[k] ? 1 : 0;
            states_seen[ectx[k].index] = true;
            enc.encode(ectx[k], d);
            seq.emplace_back(k, d);
        }
        std::vector<uint8_t> seg = enc.flush();
        MqDecoder dec;
        dec.init(seg.empty() ? nullptr : seg.data(), uint32_t(seg.size()));
        for (size_t i = 0; i < seq.size(); ++i) {
            ASSERT_EQ(int(dec.decode(dctx[seq[i].first])), seq[i].second) << "trial " << trial << " decision " << i;
            ASSERT_GE(dec.interval(), 0x8000u);
            ASSERT_LE(dec.interval(), 0xFFFFu);
        }
        for (int k = 0; k < nctx; ++k) {
            EXPECT_EQ(dctx[k].state, ectx[k].index);
            EXPECT_EQ(dctx[k].mps, ectx[k].mps);
        }
    }
    for (int i = 0; i < MQ_STATE_COUNT; ++i) EXPECT_TRUE(states_seen[i]) << i;
}

// The pass's padded decoder against the plain one on any bytes, in both
// forms and mixing them decision by decision, with steps of a few
// decisions between the moves back inside the fill (the copy holds only a
// step's worth of it).
TEST(MqCoder, PaddedDecoderDecidesAsThePlainOne) {
    std::mt19937 rng(616);
    // The published vector with and without its marker, then arbitrary
    // records (many 0xFF, empty ones, ones that run into the fill).
    std::vector<std::vector<uint8_t>> inputs = {kVectorOutput,
                                                std::vector<uint8_t>(kVectorOutput.begin(), kVectorOutput.end() - 2),
                                                {},
                                                {0xFF},
                                                {0xFF, 0xFF, 0x7F}};
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<uint8_t> bytes(trial % 40 == 0 ? 0 : rng() % 300);
        const unsigned ff_share = rng() % 4;
        for (uint8_t& b : bytes) b = uint8_t(ff_share != 0 && rng() % (5 - ff_share) == 0 ? 0xFF : rng());
        inputs.push_back(bytes);
    }
    uint32_t table[MQ_FOLDED_STATE_COUNT];
    std::memcpy(table, MQ_PACKED_STATES.rows, sizeof table);
    for (size_t t = 0; t < inputs.size(); ++t) {
        const std::vector<uint8_t> data(inputs[t]);
        const uint8_t* ptr = data.empty() ? nullptr : data.data();
        const uint32_t step = 1 + rng() % 64;
        std::vector<uint8_t> copies[3];  // exact sizes: the sanitizer sees any over-read
        MqDecoder plain;
        MqPaddedDecoder padded[3];  // branches, masks, either by the decision
        plain.init(ptr, uint32_t(data.size()));
        for (int v = 0; v < 3; ++v) ASSERT_TRUE(padded[v].init(ptr, uint32_t(data.size()), copies[v], step));
        MqContext pc[MQ_CONTEXT_COUNT];
        uint32_t fc[3][MQ_CONTEXT_COUNT];
        for (int k = 0; k < MQ_CONTEXT_COUNT; ++k) {
            pc[k] = t < 2 ? MqContext{0, 0} : MqContext{uint8_t(rng() % MQ_STATE_COUNT), uint8_t(rng() % 2)};
            for (int v = 0; v < 3; ++v) fc[v][k] = fold_mq_context(pc[k]);
        }
        // Well past the record's end, so the fill is walked many times over.
        const int decisions = t < 2 ? 256 : int(data.size() * 12 + 400);
        for (int i = 0; i < decisions; ++i) {
            if (i % step == 0)
                for (MqPaddedDecoder& d : padded) d.keep_in_bounds();
            const int k = t < 2 ? 0 : int(rng() % MQ_CONTEXT_COUNT);
            const uint32_t d = plain.decode(pc[k]);
            ASSERT_EQ(padded[0].decode<false>(fc[0][k], table), d) << "input " << t << " decision " << i;
            ASSERT_EQ(padded[1].decode<true>(fc[1][k], table), d) << "input " << t << " decision " << i;
            const uint32_t mixed = rng() % 2 ? padded[2].decode<true>(fc[2][k], table)
                                             : padded[2].decode<false>(fc[2][k], table);
            ASSERT_EQ(mixed, d) << "input " << t << " decision " << i;
            for (int v = 0; v < 3; ++v) ASSERT_EQ(fc[v][k], fold_mq_context(pc[k])) << "input " << t;
        }
    }
}

// skip_mps takes exactly the MPS decisions that leave the context alone:
// the plain decoder gives the MPS for each of them without a state change,
// and when fewer than asked were taken, its next decision in that context
// renormalises or is an LPS. Runs are asked for at, below and above the
// number available, and the decoders must still agree afterwards.
// (States 45 and 46 stay put after a renormalising MPS, so the interval
// tells the two kinds apart.)
TEST(MqCoder, SkippedMpsDecisionsAreThoseThatNeedNoRenormalisation) {
    std::mt19937 rng(1117);
    uint32_t table[MQ_FOLDED_STATE_COUNT];
    std::memcpy(table, MQ_PACKED_STATES.rows, sizeof table);
    uint64_t skipped = 0, cut_short = 0;
    for (int trial = 0; trial < 100; ++trial) {
        // Some records end at once, so their decisions run on the 1-bit fill.
        std::vector<uint8_t> data(trial % 3 == 0 ? rng() % 3 : rng() % 200);
        for (uint8_t& b : data) b = uint8_t(rng() % 5 == 0 ? 0xFF : rng());
        const uint8_t* ptr = data.empty() ? nullptr : data.data();
        std::vector<uint8_t> copy;
        MqDecoder plain;
        MqPaddedDecoder padded;
        plain.init(ptr, uint32_t(data.size()));
        ASSERT_TRUE(padded.init(ptr, uint32_t(data.size()), copy, 1));
        MqContext pc[MQ_CONTEXT_COUNT];
        uint32_t fc[MQ_CONTEXT_COUNT];
        for (int k = 0; k < MQ_CONTEXT_COUNT; ++k) {
            // Skewed states (small Qe) give long runs.
            const uint8_t state = uint8_t(rng() % 2 ? 30 + rng() % 17 : rng() % MQ_STATE_COUNT);
            pc[k] = MqContext{state, uint8_t(rng() % 2)};
            fc[k] = fold_mq_context(pc[k]);
        }
        for (int i = 0; i < 500; ++i) {
            padded.keep_in_bounds();
            const int k = int(rng() % MQ_CONTEXT_COUNT);
            if (rng() % 4 == 0) {
                const uint32_t qe = table[fc[k]] & 0xFFFFu;
                MqPaddedDecoder probe = padded;
                const uint32_t available = probe.skip_mps(qe, 0xFFFFu);
                const uint32_t asked[] = {0, 1, available, available + 1, available ? available - 1 : 0,
                                          uint32_t(rng() % 40)};
                const uint32_t n = asked[rng() % 6];
                const uint32_t taken = padded.skip_mps(qe, n);
                ASSERT_EQ(taken, n < available ? n : available) << "trial " << trial;
                const MqContext before = pc[k];
                for (uint32_t j = 0; j < taken; ++j) {
                    ASSERT_EQ(plain.decode(pc[k]), before.mps) << "trial " << trial << " skip " << j;
                    ASSERT_EQ(pc[k].state, before.state);
                    ASSERT_EQ(pc[k].mps, before.mps);
                }
                skipped += taken;
                if (taken < n) {
                    // The decoder the skip left behind makes the next one.
                    ++cut_short;
                    const uint32_t a = plain.interval();
                    const uint32_t d = plain.decode(pc[k]);
                    ASSERT_TRUE(d != before.mps || plain.interval() != a - qe) << "trial " << trial;
                    ASSERT_EQ(padded.decode<false>(fc[k], table), d) << "trial " << trial;
                }
                continue;
            }
            ASSERT_EQ(padded.decode<false>(fc[k], table), plain.decode(pc[k])) << "trial " << trial << " at " << i;
            ASSERT_EQ(fc[k], fold_mq_context(pc[k]));
        }
    }
    EXPECT_GT(skipped, 10000u);
    EXPECT_GT(cut_short, 500u);
}

TEST(MqCoder, ContextsStartPerBand) {
    MqContext cx[MQ_CONTEXT_COUNT];
    for (auto& c : cx) c = MqContext{9, 1};
    reset_mq_contexts(cx);
    EXPECT_EQ(cx[0].state, 4);
    for (int i = 0; i < MQ_CONTEXT_COUNT; ++i) {
        EXPECT_EQ(cx[i].mps, 0);
        if (i > 0) {
            EXPECT_EQ(cx[i].state, 0);
        }
    }
}

} // namespace
} // namespace Quillmark
