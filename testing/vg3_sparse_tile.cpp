/*
 * Builds a one-tile grey file in memory: the plane records come first, then go behind a header
 * packet and a planeset body. The image record that steers the key walk and the header body that
 * is written are filled separately from the same options, so the fields they share must be kept
 * equal.
 */
#include "vg3_sparse_tile.h"

#include "vg3_file_builder.h"
#include "vg3_imageInfoRecord.h"
#include "vg3_plane_record_writer.h"

namespace Quillmark {
namespace fixture {

namespace {

VG3ImageInfoRecord record_of(const SparseTileOptions& o) {
    VG3ImageInfoFields f;
    f.width = o.width;
    f.height = o.height;
    f.level_count = o.levels;
    f.band_count = o.bands;
    f.plane_count = o.planes;
    f.subblock_size = o.subblock;
    f.data_type = 5;
    f.range_max = 255;
    f.color_space = 1;
    f.color_transform = o.color_transform;
    f.reserved2 = 1;
    f.has_record_tag = true;
    f.planeset_flags = 1;
    f.plane_storage = 0;
    return VG3ImageInfoRecord(f);
}

}  // namespace

std::vector<uint8_t> sparse_plane_bytes(const SparseTileOptions& o) {
    // Given bytes go out as they are and win over the records; an empty vector counts as not
    // given.
    if (!o.plane_bytes.empty()) return o.plane_bytes;
    const VG3ImageInfoRecord record = record_of(o);
    if (o.records.empty()) {
        // One skip over every key: no walk over the keys of a huge tile.
        return PlaneRecordWriter::encode_header(RecordHeaderFormat::varint, false, false,
                                                uint64_t(record.subblock_total()) * o.bands * o.planes);
    }
    // Order type 1 also stands in record_of's planeset_flags and in the planeset body; the three
    // have to agree.
    PlaneRecordWriter writer(record, 1, RecordHeaderFormat::varint);
    for (const SparseRecord& r : o.records) {
        PlaneRecordContent content;
        content.payload = r.payload;
        content.raw = r.raw;
        writer.set_record(r.key, content);
    }
    return writer.write_inline();
}

std::vector<uint8_t> sparse_tile_file(const SparseTileOptions& o) {
    vg3build::HeaderBody body;
    body.flags = 6;  // plane records carry a 16-bit tag
    body.width = o.width;
    body.height = o.height;
    body.levels = o.levels;
    body.bands = o.bands;
    body.planes = o.planes;
    body.subblock = o.subblock;
    body.precision = 8;
    body.color_space = 1;
    body.color_transform = o.color_transform;

    // Built before the planeset body, which states their length.
    const std::vector<uint8_t> records = sparse_plane_bytes(o);
    vg3build::Bytes planeset = vg3build::planeset_body(1, 0, records.size());
    vg3build::put_bytes(planeset, records);
    vg3build::FileBuilder file;
    file.add_header(0, body);
    // Minor version 1 goes with the varint record headers that sparse_plane_bytes writes; 0 would
    // announce the short form.
    file.add(vg3build::packet(vg3build::planeset_form(0, 1), planeset));
    return file.bytes();
}

}  // namespace fixture
}  // namespace Quillmark
