// Seconds per counted cell visit of the bit-plane passes, for subblocks
// shaped to make the passes walk many cells per visit they count: the
// work budget refuses a decode by its visits, so the worst ratio here is
// how long a file can keep a decode busy before refusal.
//   pass_work [SIZE]      (default 2048: one SIZE x SIZE subblock)
// Prints, per pattern, the record bytes, the visits counted, visits per
// byte and nanoseconds per visit.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "vg3_pass_encoder.h"
#include "vg3_passList.h"
#include "vg3_subblockDecoder.h"
#include "vg3_workBudget.h"

using namespace Quillmark;

namespace {

struct Pattern {
    const char* name;
    std::function<int32_t(uint32_t x, uint32_t y)> value;
    uint8_t planes;
    // A record of these bytes for every plane instead of coding the values.
    const std::vector<uint8_t>* same_record;
};

void run(const Pattern& pat, uint16_t size) {
    std::vector<EncodedPlane> planes;
    if (pat.same_record != nullptr) {
        for (uint8_t p = 1; p <= pat.planes; ++p) planes.push_back(EncodedPlane{p, false, *pat.same_record});
    } else {
        std::vector<int32_t> coefficients(size_t(size) * size);
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x) coefficients[size_t(y) * size + x] = pat.value(x, y);
        PassEncoder enc(1, size, size, 0, size - 1, 0, size - 1);
        planes = enc.encode(coefficients, 1, pat.planes);
    }
    PassListSet set(1);
    PassList& list = set.replace(0);
    PlaneRecord none;
    list.put(0, none, true);
    uint64_t bytes = 0;
    for (const EncodedPlane& e : planes) {
        PlaneRecord r;
        r.data = e.bytes.empty() ? nullptr : e.bytes.data();
        r.length = uint32_t(e.bytes.size());
        r.flags = PlaneRecord::PRESENT;
        list.put(e.plane, r, true);
        bytes += e.bytes.size();
    }
    std::vector<int32_t> out(size_t(size) * size);
    int32_t* buffers[] = {out.data()};
    double best = 1e30;
    uint64_t spent = 0;
    for (int i = 0; i < 3; ++i) {
        VG3WorkBudget budget(UINT64_MAX / 2);
        SubblockDecoder dec(SubblockWindow::whole(1, 0, size, size), 1);
        dec.set_work_budget(&budget);
        const auto start = std::chrono::steady_clock::now();
        dec.run(set, buffers, 1, size);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (s < best) best = s;
        spent = budget.spent();
    }
    const uint64_t cells = uint64_t(size) * size * pat.planes;
    std::printf("%-28s %9llu bytes %12llu visits (%5.1f%% of cells) %9.1f visits/byte %7.2f ns/visit %.3f s\n",
                pat.name, (unsigned long long)bytes, (unsigned long long)spent, 100.0 * double(spent) / double(cells),
                bytes ? double(spent) / double(bytes) : 0.0, 1e9 * best / double(spent ? spent : 1), best);
}

}  // namespace

int main(int argc, char** argv) {
    const uint16_t size = uint16_t(argc > 1 ? std::atoi(argv[1]) : 2048);
    const std::vector<uint8_t> zero{0x00}, empty{};
    std::mt19937 rng(7);
    std::vector<int32_t> noise(size_t(size) * size);
    for (int32_t& v : noise) v = int32_t(rng() & 0xFFFF) - 0x8000;
    const Pattern patterns[] = {
        {"random 16-bit values", [&](uint32_t x, uint32_t y) { return noise[size_t(y) * size + x]; }, 18, nullptr},
        {"1-byte records 00", nullptr, 31, &zero},
        {"empty records", nullptr, 31, &empty},
        // Every row walked (a significant cell in it or beside it), the
        // rest of each row one zero run.
        {"one cell every 3rd row",
         [](uint32_t x, uint32_t y) { return x == 0 && y % 3 == 1 ? 0x7FFFFFFF : 0; }, 31, nullptr},
        {"cell every 3rd row, middle",
         [size](uint32_t x, uint32_t y) { return x == size / 2u && y % 3 == 1 ? 0x7FFFFFFF : 0; }, 31, nullptr},
        {"two cells every 3rd row",
         [size](uint32_t x, uint32_t y) { return (x == 0 || x == size - 1u) && y % 3 == 1 ? 0x7FFFFFFF : 0; }, 31,
         nullptr},
        // Every cell significant on the first plane, then refined with 0s.
        {"all significant, refined 0",
         [](uint32_t, uint32_t) { return int32_t(1) << 30; }, 31, nullptr},
        {"all significant, refined 1",
         [](uint32_t, uint32_t) { return 0x7FFFFFFF; }, 31, nullptr},
    };
    for (const Pattern& p : patterns) run(p, size);
    return 0;
}
