// 9/7 synthesis of second-generation strips: a subband tree over a strip of
// a wide image (6 levels, 3 bands) merged from leaves holding the analysis
// of a smooth test image, and the line inverse alone: one line at a time,
// the column pass and the row pass.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "qm_processCallbacks.h"
#include "vg2_inverse97.h"
#include "vg2_subband.h"

namespace Quillmark {
namespace {

class Quiet : public QM_ProcessCallbacks {
public:
    int32_t report_progress(float) override { return 1; }
    bool is_interrupted() override { return false; }
};

void fill_leaves(Subband& root) {
    for (Subband* leaf = root.first_leaf(); leaf; leaf = leaf->next_leaf()) {
        leaf->allocate_bands();
        for (int32_t b = 0; b < leaf->band_count(); ++b)
            for (int32_t k = 0; k < leaf->height() * leaf->row_stride(); ++k)
                leaf->band(b)[k] = float(std::sin(0.01 * k + b)) * (leaf->leaf_number() ? 4.0f : 120.0f);
    }
}

// A strip of 128 rows across an image of the given width, at level 0.
void BM_SynthesizeStrip(benchmark::State& state) {
    const int32_t width = int32_t(state.range(0));
    SubbandRange r;
    r.x0 = 0;
    r.x1 = width - 1;
    r.y0 = 1024;
    r.y1 = 1024 + 127;
    Quiet callbacks;
    for (auto _ : state) {
        state.PauseTiming();
        Subband root(width, 4096, 3, 6, 0, r, false, nullptr, 0, 0);
        fill_leaves(root);
        state.ResumeTiming();
        root.synthesize(&callbacks);
        benchmark::DoNotOptimize(root.band(0));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(width) * 128 * 3);
}
BENCHMARK(BM_SynthesizeStrip)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

// 64 lines of n samples: one at a time with samples stride floats apart
// as in a band of that width (mode 0), side by side all at once as the
// columns of a band (1), or one after another a group at a time as the
// rows the column pass leaves (2).
void BM_InverseLine(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0)), mode = int32_t(state.range(1));
    constexpr int32_t kLines = 64;
    const int32_t stride = mode == 2 ? (n + 1) / 2 : kLines;
    const int32_t nl = (n + 1) / 2, nh = n / 2;
    const size_t halves = size_t(nl) * size_t(kLines) + size_t(stride);
    std::vector<float> low(halves), high(halves);
    for (size_t k = 0; k < low.size(); ++k) low[k] = float(k % 97);
    for (size_t k = 0; k < high.size(); ++k) high[k] = float(k % 13) - 6.0f;
    std::vector<float> out(size_t(n) * kLines);
    std::vector<float> scratch(std::max(inverse_97_columns_scratch_size(0, n - 1, kLines),
                                        inverse_97_rows_scratch_size(0, n - 1)));
    for (auto _ : state) {
        if (mode == 0) {
            for (int32_t k = 0; k < kLines; ++k)
                inverse_97_line(out.data() + size_t(k) * size_t(n), 0, n - 1, low.data() + k,
                                high.data() + k, kLines, nl, nh, scratch.data());
        } else if (mode == 1) {
            benchmark::DoNotOptimize(inverse_97_columns(0, n - 1, low.data(), high.data(), kLines, nl,
                                                        nh, kLines, scratch.data()));
        } else {
            inverse_97_rows(out.data(), n, 0, n - 1, low.data(), stride, high.data(), stride, nl, nh,
                            kLines, scratch.data());
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n) * kLines);
}
// A column of a strip's child, a row of a strip.
BENCHMARK(BM_InverseLine)
    ->Args({137, 0})
    ->Args({137, 1})
    ->Args({4105, 0})
    ->Args({4105, 2});

}  // namespace
}  // namespace Quillmark
