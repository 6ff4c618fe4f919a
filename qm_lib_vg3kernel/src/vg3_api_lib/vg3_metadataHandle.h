// The metadata of a VG3 image: owns the database filled from the image's
// classical metadata packet.
#ifndef VG3_METADATA_HANDLE_H
#define VG3_METADATA_HANDLE_H

#include "qm_metadata.h"

namespace Quillmark {

class VG3ImageInfo;

class VG3MetadataHandle : public MetadataHandle {
public:
    // Raises Exception "[4][2423]..." on a bad classical metadata packet.
    explicit VG3MetadataHandle(VG3ImageInfo* info);
    ~VG3MetadataHandle() override;
};

}  // namespace Quillmark

#endif
