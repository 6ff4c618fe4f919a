// Helpers for tests that reuse one decoder under a lowered memory budget.
#ifndef QM_TEST_BUDGET_PROBE_H
#define QM_TEST_BUDGET_PROBE_H

#include <cstdint>

#include "qm_memoryBudget.h"
#include "qm_processCallbacks.h"
#include "qm_sharedPtr.h"

namespace Quillmark {
namespace test {

// Asks to stop at the n-th question; never when n is negative.
class StopAt : public QM_ProcessCallbacks {
public:
    explicit StopAt(int n) : left_(n) {}
    int32_t report_progress(float) override { return 0; }
    bool is_interrupted() override { return left_ >= 0 && left_-- == 0; }

private:
    int left_;
};

template <class Decoder>
void set_stop(Decoder& decoder, int n) {
    SharedPtr<QM_ProcessCallbacks> callbacks;
    callbacks.reset(new StopAt(n));
    decoder.set_callbacks(callbacks);
}

// The least limit (above what the budget holds at rest) under which
// succeeds() answers true; the limit goes back to the default afterwards.
template <class Succeeds>
uint64_t least_limit(MemoryBudget& budget, Succeeds succeeds) {
    uint64_t lo = budget.used(), hi = MEMORY_BUDGET;
    while (lo + 1 < hi) {
        const uint64_t mid = lo + (hi - lo) / 2;
        budget.set_limit(mid);
        (succeeds() ? hi : lo) = mid;
    }
    budget.set_limit(MEMORY_BUDGET);
    return hi;
}

}  // namespace test
}  // namespace Quillmark

#endif
