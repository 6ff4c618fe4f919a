// 9/7 synthesis of second-generation strips: a subband tree over a strip of
// a wide image (6 levels, 3 bands) merged from leaves holding the analysis
// of a smooth test image, and the line inverse alone, one line or a group
// of side-by-side lines at a time.
#include <benchmark/benchmark.h>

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

// 64 lines of n samples, one at a time (group 1) or in groups, samples
// stride floats apart as in a band of that width.
void BM_InverseLine(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0)), group = int32_t(state.range(1));
    const int32_t stride = int32_t(state.range(2));
    constexpr int32_t kLines = 64;
    const int32_t nl = (n + 1) / 2, nh = n / 2;
    std::vector<float> low(size_t(nl) * size_t(stride)), high(size_t(nh) * size_t(stride));
    for (size_t k = 0; k < low.size(); ++k) low[k] = float(k % 97);
    for (size_t k = 0; k < high.size(); ++k) high[k] = float(k % 13) - 6.0f;
    std::vector<float> out(size_t(n) * kLines);
    std::vector<float> scratch(inverse_97_lines_scratch_size(0, n - 1, INVERSE97_MAX_LINES));
    for (auto _ : state) {
        for (int32_t k = 0; k < kLines; k += group) {
            if (group == 1)
                inverse_97_line(out.data() + size_t(k) * size_t(n), 0, n - 1, low.data() + k,
                                high.data() + k, stride, nl, nh, scratch.data());
            else
                inverse_97_lines(out.data() + size_t(k) * size_t(n), n, 0, n - 1, low.data() + k,
                                 high.data() + k, stride, nl, nh, group, scratch.data());
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n) * kLines);
}
// A column of a strip's child, a row of a transposed pass.
BENCHMARK(BM_InverseLine)
    ->Args({137, 1, 2051})
    ->Args({137, 16, 2051})
    ->Args({137, 64, 2051})
    ->Args({4105, 1, 137})
    ->Args({4105, 16, 137});

}  // namespace
}  // namespace Quillmark
