// The metadata of a VG2 image: the classical metadata block that the header
// points to (FF D0 and an offset after the directory, FF D1 at the offset).
// A file without a readable block has no metadata; that is not an error.
#ifndef VG2_METADATA_DATABASE_H
#define VG2_METADATA_DATABASE_H

#include "qm_metadata.h"

namespace Quillmark {

class Stream;

// Opened before, seekable, and able to duplicate and reopen itself: what a
// VG2 reader and its container need of a stream.
bool stream_is_usable(const Stream& stream);

class VG2MetadataDatabase : public MetadataDatabase {
public:
    // IOException 9 for an unusable stream, 8 when it cannot be opened;
    // marks the stream big-endian and loads the block.
    explicit VG2MetadataDatabase(Stream& stream);
    ~VG2MetadataDatabase() override;

    // False (database left empty) when the block is missing or damaged;
    // never raises. Closes the stream after a block was read.
    bool load(Stream& stream);
    // Positions the stream just after FF D1; false on any failure.
    static bool seek_metadata_block(Stream& stream);
};

class VG2MetadataHandle : public MetadataHandle {
public:
    // The database is read from the stream here.
    explicit VG2MetadataHandle(Stream& stream);
    ~VG2MetadataHandle() override;
};

}  // namespace Quillmark

#endif
