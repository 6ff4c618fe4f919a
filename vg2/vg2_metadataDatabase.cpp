/*
 * Finds and loads the metadata block of an image stream. A chain of seeks leads to it: the level
 * count near the start gives the place of a first marker, the number after that marker gives the
 * place of a second one, and the block follows there. The constructor checks the stream, opens it
 * if needed and marks it big-endian before loading. An unusable stream raises an exception, while
 * a block that is missing or damaged only makes load answer false.
 */
#include "vg2_metadataDatabase.h"

#include <exception>
#include <limits>

#include "qm_byteOrder.h"
#include "qm_classicalMetadata.h"
#include "qm_exception.h"
#include "qm_stream.h"
#include "vg2_container.h"

namespace Quillmark {

namespace {

constexpr int32_t kLevelCountOffset = 11;
constexpr int32_t kReasonUnusable = 9;
constexpr int32_t kReasonNotOpen = 8;

// Where FF D0 stands after a directory of 3L + 1 offsets, in 64 bits so
// that a hostile level count cannot wrap it onto another offset.
bool marker_position(int32_t level_count, int32_t& offset) {
    if (level_count < 0) return false;
    const int64_t at = metadata_marker_offset(level_count);
    if (at > std::numeric_limits<int32_t>::max()) return false;
    offset = static_cast<int32_t>(at);
    return true;
}

bool read_marker(Stream& stream, uint16_t marker) {
    uint8_t bytes[2];
    // A short read counts as a mismatch. The bytes are compared one by one, high byte first, so
    // the result does not depend on the byte order the stream is marked with.
    return stream.read(bytes, 2) && bytes[0] == uint8_t(marker >> 8) && bytes[1] == uint8_t(marker & 0xFF);
}

}  // namespace

bool stream_is_usable(const Stream& stream) {
    return stream.was_opened() && stream.is_seekable() && stream.can_duplicate() && stream.can_reopen();
}

VG2MetadataDatabase::VG2MetadataDatabase(Stream& stream) {
    if (!stream_is_usable(stream)) throw IOException(kReasonUnusable);
    if (!stream.is_open() && !stream.reopen_if_open(nullptr, nullptr)) throw IOException(kReasonNotOpen);
    stream.set_big_endian(true);
    // The result is not checked, so an image without a metadata block still gets its database.
    load(stream);
}

VG2MetadataDatabase::~VG2MetadataDatabase() = default;

bool VG2MetadataDatabase::seek_metadata_block(Stream& stream) {
    try {
        int32_t levels = 0;
        if (!stream.seek(kLevelCountOffset, kSeekFromStart)) return false;
        read_stream_int32(stream, levels);
        int32_t marker_at = 0;
        if (!marker_position(levels, marker_at)) return false;
        if (!stream.seek(marker_at, kSeekFromStart)) return false;
        if (!read_marker(stream, VG2_MARKER_METADATA_OFFSET)) return false;
        int32_t metadata_at = 0;
        read_stream_int32(stream, metadata_at);
        // The offset is signed: a stored 80 00 00 00 or above reads as negative and is refused
        // before the seek.
        if (metadata_at < 0) return false;
        if (!stream.seek(metadata_at, kSeekFromStart)) return false;
        return read_marker(stream, VG2_MARKER_METADATA);
    } catch (const Exception&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

bool VG2MetadataDatabase::load(Stream& stream) {
    try {
        if (!seek_metadata_block(stream)) return false;
        int32_t result = 0;
        {
            VG3ClassicalMetadata classical;
            result = classical.read(stream);
            // Closed before the result is looked at, so a block that read rejects with a negative
            // result closes the stream as well.
            stream.close();
            if (result < 0) return false;
            import_tag_table(classical.table());
        }
        return true;
    } catch (const Exception&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

VG2MetadataHandle::VG2MetadataHandle(Stream& stream) { set_database(new VG2MetadataDatabase(stream)); }

VG2MetadataHandle::~VG2MetadataHandle() = default;

}  // namespace Quillmark
