// The plane index and record reads on arbitrary files: the planeset context
// indexes the tile's plane records, then every subblock position (up to a
// budget) is read through a plane store client into pass lists, as the
// decoding engine asks for them, and a few keys outside the tile are tried.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz_tile.h"
#include "qm_exception.h"
#include "vg3_passList.h"
#include "vg3_planeStoreClient.h"

namespace {

using namespace Quillmark;

// Subblock positions read per input.
constexpr uint32_t kMaxPositions = 512;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void read_positions(PlaneStoreClient& client, const VG3ImageInfoRecord& record) {
    uint32_t budget = kMaxPositions;
    for (uint32_t s = 0; s < record.subband_count() && budget > 0; ++s) {
        const VG3SubbandInfo& band = record.subband(s);
        const uint32_t count = uint32_t(band.subblock_rows) * band.subblock_columns;
        for (uint32_t b = 0; b < count && budget > 0; ++b, --budget) {
            PassListSet passes(record.band_count());
            if (collect_pass_records(client, uint8_t(s), b, passes) != VG3_OK) return;
            for (uint16_t c = 0; c < record.band_count(); ++c) {
                const PassList* list = passes.get(c);
                if (!list) continue;
                for (uint8_t p = 0; p < PASS_LIST_PLANES; ++p) {
                    const PlaneRecord* r = list->get(p);
                    check((r != nullptr) == (list->last_stored() != NO_PLANE && p <= list->last_stored()));
                    if (!r) break;
                    // A present record's bytes must all be readable.
                    volatile uint8_t sink = 0;
                    if (r->present() && r->data)
                        for (uint32_t i = 0; i < r->length; ++i) sink = uint8_t(sink + r->data[i]);
                    (void)sink;
                }
            }
        }
    }
    // Keys outside the tile are refused, never read.
    PlaneRecord out;
    const SubblockKey outside[] = {
        {0, record.band_count(), 0, 0},
        {0, 0, record.subband_count(), 0},
        {0, 0, 0, record.plane_count()},
        {0xFFFFFFFFu, 0, 0, 0},
    };
    for (const SubblockKey& key : outside) {
        check(client.read_record(key, out) == VG3_INVALID_ARGUMENT);
        out.release();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        fuzz::Tile tile;
        if (!tile.open(data, size)) return 0;
        std::unique_ptr<PlaneStoreClient> client(tile.context->create_plane_store_client());
        if (client) read_positions(*client, *tile.context->record());
    } catch (const Exception&) {
    }
    return 0;
}
