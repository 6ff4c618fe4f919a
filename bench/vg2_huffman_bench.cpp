// Symbol decoding and dequantisation of VG2 sub-blocks, table-driven against
// bit by bit, on coefficients like those of a detail band at about one bit
// per coefficient: mostly zeros in runs, small values, few large ones.
#include <benchmark/benchmark.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "qm_geometry.h"
#include "vg2_dequantizer.h"
#include "vg2_huffmanTable.h"
#include "vg2_huffman_encoder.h"

namespace {

using namespace Quillmark;

// Builds synthetic 64 x 64 blocks once, encodes them with a code made from their own symbol
// counts, and times two kernels, each in two variants on identical input. The decode pair reads
// the encoded segment; the dequantise pair skips it and reads the quantised values. Both take
// their block from one cache before the timed loop, so preparation is not measured.
constexpr int kSide = 64;

struct Coded {
    std::vector<int32_t> q;
    Vg2HuffmanCode code;
    std::vector<uint8_t> segment;
    double bits_per_coefficient = 0;
};

// Laplacian-like magnitudes; zero_share of the coefficients are zero.
const Coded& coded(double zero_share) {
    static std::array<std::unique_ptr<Coded>, 2> cache;
    // The slot is picked by threshold, not by exact share: 0.5 uses slot 0 and 0.8 slot 1. Another
    // share below 0.6 would get whatever slot 0 already holds.
    std::unique_ptr<Coded>& c = cache[zero_share < 0.6 ? 0 : 1];
    if (c) return *c;
    c.reset(new Coded);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0, 1);
    c->q.resize(kSide * kSide);
    for (int32_t& v : c->q) {
        if (u(rng) < zero_share) continue;
        // With u below 1 the logarithm stays finite. A draw of 0.5 gives 0.693 * 3 = 2.08, cut to
        // 2, so m = 3; the leading 1 rules out a zero here.
        const int32_t m = 1 + int32_t(-std::log(1 - u(rng)) * 3);
        v = u(rng) < 0.5 ? m : -m;
    }
    const std::vector<Vg2Symbol> symbols = vg2_subblock_symbols(c->q.data(), kSide, kSide, kSide);
    std::array<uint32_t, 256> counts{};
    vg2_count_symbols(symbols, counts);
    c->code = vg2_huffman_code(counts);
    c->segment = vg2_encode_segment(symbols, c->code);
    // Computed before the two bytes below are appended: a 1026-byte segment gives 1024 * 8 / 4096
    // = 2 bits.
    c->bits_per_coefficient = double(c->segment.size() - 2) * 8 / double(kSide * kSide);
    c->segment.push_back(0xFF);
    c->segment.push_back(0xA3);
    return *c;
}

void decode(benchmark::State& state, bool plain) {
    const Coded& c = coded(state.range(0) / 100.0);
    const HuffmanTable table(c.code.counts.data(), c.code.symbols.data());
    const Region sub = Region::make(0, 0, 0, kSide - 1, kSide - 1, 0);
    std::vector<int32_t> out(kSide * kSide);
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0);
        std::unique_ptr<HuffmanState> s =
            plain ? table.decode_plain(c.segment.data(), uint32_t(c.segment.size()), out.data(), sub, sub, nullptr)
                  : table.decode(c.segment.data(), uint32_t(c.segment.size()), out.data(), sub, sub, nullptr);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
    state.counters["bits/coef"] = c.bits_per_coefficient;
}

void BM_HuffmanDecodeTable(benchmark::State& state) { decode(state, false); }
void BM_HuffmanDecodePlain(benchmark::State& state) { decode(state, true); }
BENCHMARK(BM_HuffmanDecodeTable)->Arg(50)->Arg(80);
BENCHMARK(BM_HuffmanDecodePlain)->Arg(50)->Arg(80);

void dequantize(benchmark::State& state, bool plain) {
    const Coded& c = coded(0.5);
    const Dequantizer d(state.range(0) != 0, 1.7f, 12, 34);
    std::vector<float> samples(kSide * kSide), out(kSide * kSide);
    for (auto _ : state) {
        if (plain) {
            // The plain variant works in place, so the integers' bit patterns must be restored on
            // every pass, inside the timed loop. The other variant reads c.q and writes to out, so
            // it needs no copy.
            std::memcpy(samples.data(), c.q.data(), samples.size() * sizeof(float));
            d.dequantize_samples_plain(samples.data(), kSide, kSide, kSide, 100, 200);
            benchmark::DoNotOptimize(samples.data());
        } else {
            d.dequantize_into(c.q.data(), kSide, kSide, kSide, out.data(), kSide, 100, 200);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}

void BM_DequantizeTable(benchmark::State& state) { dequantize(state, false); }
void BM_DequantizePlain(benchmark::State& state) { dequantize(state, true); }
BENCHMARK(BM_DequantizeTable)->Arg(0)->Arg(1);
BENCHMARK(BM_DequantizePlain)->Arg(0)->Arg(1);

}  // namespace
