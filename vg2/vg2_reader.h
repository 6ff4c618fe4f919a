// The Image of a second-generation file: its container on a duplicate of
// the stream, its metadata block, and the decoders made on request.
#ifndef VG2_READER_H
#define VG2_READER_H

#include <cstdint>

#include "qm_image.h"

namespace Quillmark {

class Stream;
class VG2ContainerBase;
class VG2MetadataHandle;

// 0 .. 7: odd models keep the container's stream open between decodes, 6
// and 7 cache every block read, 2 and 3 visit blocks in file order, the
// others find them through the block grid.
typedef int32_t MemoryModel;
constexpr MemoryModel kMaxMemoryModel = 7;

class VG2Reader : public Image {
public:
    // The stream is borrowed (its creator deletes it); it must be usable
    // (stream_is_usable) and big-endian positions count from its start.
    // Exception [4][2422] for a model above 7; the container's and the
    // metadata's errors propagate.
    VG2Reader(Stream* stream, MemoryModel model);
    ~VG2Reader() override;

    int32_t width() const override;
    int32_t height() const override;
    int32_t band_count() const override;
    int32_t level_count() const override;
    void format_version(uint8_t version[3]) const override;
    const MetadataHandle& metadata() const override;
    // The VG2ContainerBase.
    void* container() const override;
    ImageDecoder* create_decoder() override;

    VG2ContainerBase& vg2_container() const { return *container_; }
    Stream* stream() const { return stream_; }

private:
    Stream* stream_;
    VG2ContainerBase* container_;
    VG2MetadataHandle* metadata_;
};

}  // namespace Quillmark

#endif
