/*
 * Hands out malloc blocks and keeps the address of each live one in a set, so that a release is
 * checked against the set before free is called. The set, the counters and the failure setting sit
 * in one State, which the exported calls use under its mutex. The failure setting is read from the
 * environment at the first allocation or a reset, and not again until the next reset.
 */
#include "qm_plcore.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

namespace {

struct State {
    std::mutex lock;
    std::set<void*> live;
    int32_t allocations = 0;
    int32_t bad_frees = 0;
    long fail_nth = -1;
    bool fail_read = false;
};

State& state() {
    // Destroyed after the module's statics, which may still free blocks.
    static State s;
    return s;
}

// Answers -1 for "no failure", also for text such as "0", "-2" or "3x"; the allocation count goes
// up from 0 and does not match it.
long fail_nth_from_environment() {
    const char* text = std::getenv("PLCORE_FAIL_NTH");
    if (!text || !*text) return -1;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return (*end == '\0' && n > 0) ? n : -1;
}

}  // namespace

void* PLCORE_ordinal_282(uint32_t size) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.fail_read) {
        s.fail_nth = fail_nth_from_environment();
        s.fail_read = true;
    }
    ++s.allocations;
    // The refused request stays counted: with 3 set, the third allocation fails and the fourth
    // goes through.
    if (s.allocations == s.fail_nth) return nullptr;
    // malloc(0) may answer null, which a caller would take for a failure.
    void* block = std::malloc(size ? size : 1);
    if (!block) return nullptr;
    try {
        // A block the set could not record must not get out, since its later release would be
        // refused as foreign.
        s.live.insert(block);
    } catch (...) {
        std::free(block);
        return nullptr;
    }
    return block;
}

void PLCORE_ordinal_283(void* block) {
    if (!block) return;
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.live.erase(block) == 0) {
        ++s.bad_frees;
        std::fprintf(stderr, "PLCORE: free of a block it does not hold (%p): foreign or already freed\n", block);
        return;
    }
    std::free(block);
}

int32_t PLCORE_live_blocks(void) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return static_cast<int32_t>(s.live.size());
}

int32_t PLCORE_bad_frees(void) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.bad_frees;
}

int32_t PLCORE_allocations(void) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.allocations;
}

void PLCORE_reset_counts(void) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.allocations = 0;
    s.bad_frees = 0;
    s.fail_nth = fail_nth_from_environment();
    s.fail_read = true;
}
