/*
 * Fills the metadata database while it is being constructed. The packet's payload goes through a
 * temporary I/O stream into a memory stream, which is parsed into a tag table and imported. The
 * memory stream passes from load_packet to the constructor, which closes it on every path.
 */
#include "vg3_metadataDatabase.h"

#include <algorithm>
#include <new>

#include "qm_FileMemoryStream.h"
#include "qm_MemoryIoStream.h"
#include "qm_StreamIoAdapter.h"
#include "qm_classicalMetadata.h"
#include "qm_exception.h"
#include "qm_ioStreamUtils.h"
#include "qm_memoryBudget.h"
#include "qm_messageIds.h"
#include "vg3_container.h"
#include "vg3_containerPacketLookup.h"
#include "vg3_imageInfo.h"

namespace Quillmark {

namespace {

[[noreturn]] void raise_metadata_error() { throw Exception(message_text(kMsgClassicalMetadataPacketError)); }

// Closes the memory IoStream however load_packet leaves.
struct IoStreamHolder {
    IoStream* stream;
    ~IoStreamHolder() { close_and_delete_io_stream(stream); }
};

}  // namespace

Stream* open_memory_stream() {
    FileMemoryStream* stream = new FileMemoryStream;
    if (!stream->open("", "r+b", nullptr)) {
        delete stream;
        return nullptr;
    }
    return stream;
}

// The stream is deleted even when its close fails, and the cleared holder makes a second call
// harmless.
int32_t close_memory_stream(Stream*& holder) {
    if (!holder) return 0;
    const bool closed = holder->close();
    delete holder;
    holder = nullptr;
    return closed ? 0 : 1;
}

int32_t copy_into_memory_stream(Stream& memory, IoStream& source) {
    StreamIoAdapter adapter(&memory, false);
    return copy_io_stream(adapter, source);
}

VG3MetadataDatabase::VG3MetadataDatabase(VG3ImageInfo* info) : info_(info) {
    Stream* stream = nullptr;
    int32_t parsed = -1;
    try {
        const VG3Status loaded = load_packet(stream);
        if (loaded == VG3_OUT_OF_MEMORY) raise_out_of_memory();
        if (loaded != VG3_OK) raise_metadata_error();
        // VG3_OK with a null stream means that the file has no such packet, so the database stays
        // empty.
        if (!stream) return;
        // The parse is transient: it may take what the open file's budget
        // has left, no more.
        MemoryBudget budget(std::min(MEMORY_BUDGET, info_->container()->memory_available()));
        VG3ClassicalMetadata classical(&budget);
        parsed = classical.read(*stream);
        if (parsed == CLASSICAL_OUT_OF_MEMORY) raise_out_of_memory();
        // Imported inside the try block, so that an exception from the import still closes the
        // stream.
        if (parsed >= 0) import_tag_table(classical.table());
    } catch (const std::bad_alloc&) {
        close_memory_stream(stream);
        raise_metadata_error();
    } catch (...) {
        close_memory_stream(stream);
        throw;
    }
    // Closed outside the try block, so the error raised below cannot enter the handlers. A failed
    // close counts as a failure even when the parse succeeded.
    const int32_t closed = close_memory_stream(stream);
    if (parsed < 0 || closed != 0) raise_metadata_error();
}

VG3MetadataDatabase::~VG3MetadataDatabase() = default;

VG3Status VG3MetadataDatabase::load_packet(Stream*& out) {
    // Assigned a stream only at the very end. Each earlier return leaves null, so the failure
    // paths below must close the memory stream themselves.
    out = nullptr;
    if (!info_ || !info_->container()) return VG3_INVALID_STATE;
    VG3PacketLookup lookup(info_->container());
    lookup.count_on_open_file();
    VG3Status status = lookup.initialize();
    if (status != VG3_OK) return status;
    const PacketId id(DATA_KIND_CLASSICAL_METADATA, 0, 0);
    if (!lookup.contains(id)) return VG3_OK;

    IoStreamHolder payload{new_memory_io_stream()};
    if (!payload.stream) return 1;
    status = lookup.open_packet(id, *payload.stream);
    if (status != VG3_OK) return status;
    // The copy starts at the payload's current position, which must therefore be moved back from
    // wherever open_packet left it.
    if (payload.stream->seek(0, kSeekFromStart) != 0) return VG3_IO_ERROR;

    Stream* memory = open_memory_stream();
    if (!memory) return VG3_OUT_OF_MEMORY;
    if (copy_into_memory_stream(*memory, *payload.stream) != 0) {
        close_memory_stream(memory);
        return VG3_WRITE_FAILED;
    }
    // Closed explicitly, because the holder's destructor would drop the result of the close.
    if (close_and_delete_io_stream(payload.stream) != 0) {
        close_memory_stream(memory);
        return 1;
    }
    // The copy leaves the memory stream behind the written bytes, while the parser reads from the
    // current position.
    if (!memory->seek(0, kSeekFromStart)) {
        close_memory_stream(memory);
        return 1;
    }
    out = memory;
    return VG3_OK;
}

}  // namespace Quillmark
