// The classical metadata block reader on arbitrary bytes, then the import of
// its table into a metadata database and a listing of that database. Kit
// exceptions are answers; anything else escaping is a fault.
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "fuzz_input.h"
#include "qm_classicalMetadata.h"
#include "qm_exception.h"
#include "qm_metadata.h"

namespace {

struct ListedDatabase : Quillmark::MetadataDatabase {
    using Quillmark::MetadataDatabase::dump_to;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Quillmark;
    fuzz::InputStream stream(data, size);
    VG3ClassicalMetadata metadata;
    if (metadata.read(stream) < 0) return 0;

    // Every row must hold exactly what its count and type promise.
    const MetadataTagTable& table = metadata.table();
    size_t touched = 0;
    for (int32_t i = 0; i < table.row_count; ++i) {
        const MetadataTagRow& row = table.rows[size_t(i)];
        const size_t width = size_t(metadata_type_width(row.type));
        if (row.type != METADATA_STRING && row.values.size() != width * size_t(row.value_count)) __builtin_trap();
        for (uint8_t b : row.values) touched += b;
        for (const std::string& s : row.strings) touched += s.size();
    }

    // A shape that no element can take is refused with a kit exception,
    // which is an answer, not a fault.
    try {
        ListedDatabase database;
        database.import_tag_table(table);
        std::ostringstream listing;
        database.dump_to(listing);
    } catch (const Exception&) {
    }
    return int(touched & 0);
}
