// The metadata database of a VG3 image, filled from its classical metadata
// packet (data packet 1, 0, 0).
#ifndef VG3_METADATA_DATABASE_H
#define VG3_METADATA_DATABASE_H

#include <cstdint>

#include "qm_ioStream.h"
#include "qm_metadata.h"
#include "vg3_status.h"

namespace Quillmark {

class Stream;
class VG3ImageInfo;

class VG3MetadataDatabase : public MetadataDatabase {
public:
    // Raises Exception "[4][2423]..." when the packet cannot be read or
    // parsed; a file without the packet gives an empty database.
    explicit VG3MetadataDatabase(VG3ImageInfo* info);
    ~VG3MetadataDatabase() override;

    // The packet's payload in a memory stream at its start, or null when the
    // file has no such packet. A memory stream that cannot be opened is a
    // failure, never an image without metadata.
    VG3Status load_packet(Stream*& stream);

private:
    VG3ImageInfo* info_;
};

// A memory-only FileMemoryStream open for reading and writing; null on failure.
Stream* open_memory_stream();
// Closes and deletes the stream and clears the holder; 1 when the close
// failed, else 0 (also for an empty holder).
int32_t close_memory_stream(Stream*& holder);
// Copies the source from its position to its end into the memory stream.
int32_t copy_into_memory_stream(Stream& memory, IoStream& source);

}  // namespace Quillmark

#endif
