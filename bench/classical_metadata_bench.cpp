// Reading a classical metadata block into its tag table and importing it:
// cost per record for blocks of distinct keys and for blocks that repeat a
// few keys, which a hostile file can make as long as it likes. Both must
// grow linearly with the record count.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "metadata_block_builder.h"
#include "qm_FileMemoryStream.h"
#include "qm_classicalMetadata.h"
#include "qm_metadata.h"

namespace {

using namespace Quillmark;

std::vector<uint8_t> block_of(int64_t records, bool repeating)
{
    MetadataBlockBuilder builder;
    for (int64_t i = 0; i < records; ++i) {
        const int64_t key = repeating && i >= records / 2 ? i % 3 : i;
        builder.add_uint16("IMAGE::KEY_" + std::to_string(key), {static_cast<uint16_t>(i)});
    }
    builder.add_end();
    return builder.bytes();
}

void read_block(benchmark::State& state, bool repeating)
{
    const std::vector<uint8_t> bytes = block_of(state.range(0), repeating);
    for (auto _ : state) {
        FileMemoryStream stream;
        stream.open("", "r+b", nullptr);
        stream.write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        stream.seek(0, kSeekFromStart);
        VG3ClassicalMetadata reader;
        const int32_t status = reader.read(stream);
        MetadataDatabase database;
        database.import_tag_table(reader.table());
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(database.size());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DistinctKeys(benchmark::State& state) { read_block(state, false); }
void BM_RepeatedKeys(benchmark::State& state) { read_block(state, true); }

BENCHMARK(BM_DistinctKeys)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity(benchmark::oN);
BENCHMARK(BM_RepeatedKeys)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity(benchmark::oN);

}  // namespace
