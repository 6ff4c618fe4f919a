// Test-side writer of small files that declare large tiles: a header packet
// and a planeset packet whose plane records skip every key but the few
// given, so a tile of any size the header accepts costs a few hundred bytes.
#ifndef VG3_SPARSE_TILE_H
#define VG3_SPARSE_TILE_H

#include <cstdint>
#include <vector>

#include "vg3_planeRecord.h"

namespace Quillmark {
namespace fixture {

struct SparseRecord {
    SubblockKey key;
    std::vector<uint8_t> payload;
    bool raw = false;
};

struct SparseTileOptions {
    uint32_t width = 64;
    uint32_t height = 64;
    uint8_t levels = 1;
    uint16_t subblock = 64;
    uint16_t bands = 1;
    uint8_t planes = 8;
    // Stored colour transform 19 shifts the DC by 128: a tile without data
    // decodes as 128 everywhere.
    uint8_t color_transform = 19;
    std::vector<SparseRecord> records;
    // When not empty: written as the plane records instead of the above.
    std::vector<uint8_t> plane_bytes;
};

// Grey 8-bit samples (range 0 .. 255), records inline, varint headers.
std::vector<uint8_t> sparse_tile_file(const SparseTileOptions& options);
// The plane records alone, as the file holds them.
std::vector<uint8_t> sparse_plane_bytes(const SparseTileOptions& options);

}  // namespace fixture
}  // namespace Quillmark

#endif
