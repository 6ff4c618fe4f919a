/*
 * Builds the metadata database from the image information and hands it to the base handle.
 */
#include "vg3_metadataHandle.h"

#include "vg3_metadataDatabase.h"

namespace Quillmark {

VG3MetadataHandle::VG3MetadataHandle(VG3ImageInfo* info) {
    set_database(new VG3MetadataDatabase(info));
}

VG3MetadataHandle::~VG3MetadataHandle() = default;

}  // namespace Quillmark
