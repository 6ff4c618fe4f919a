// The image of a third-generation file: opens the container, the image
// information and the metadata, and fills the image's fields from them.
#ifndef VG3_READER_H
#define VG3_READER_H

#include <cstdint>
#include <memory>

#include "qm_image.h"
#include "qm_memoryBudget.h"

namespace Quillmark {

class Stream;
class StreamIoAdapter;
class VG3Container;
class VG3ImageInfo;
class VG3MetadataHandle;

class VG3Reader : public Image {
public:
    // The stream is borrowed and never closed; the file starts at its
    // position 0. Every failure leaves by a kit exception. What the open
    // file holds counts on a budget of the limit.
    explicit VG3Reader(Stream* stream, uint64_t memory_limit = MEMORY_BUDGET);
    ~VG3Reader() override;

    int32_t width() const override;
    int32_t height() const override;
    int32_t band_count() const override;
    int32_t level_count() const override;
    void format_version(uint8_t version[3]) const override;
    const MetadataHandle& metadata() const override;
    // A new, opened VG3Decoder owned by the caller; it borrows the image
    // information and the stream, so it must go before the reader.
    ImageDecoder* create_decoder() override;
    // The constructor fills the fields itself.
    void init_from_metadata() override;

    VG3ImageInfo* image_info() const { return info_.get(); }
    VG3Container* vg3_container() const { return container_.get(); }

private:
    void read_window();
    void read_georeferencing();
    void read_input_lut();
    void read_no_data();

    std::unique_ptr<VG3Container> container_;
    std::unique_ptr<VG3ImageInfo> info_;
    std::unique_ptr<StreamIoAdapter> adapter_;
    Stream* stream_;
    int32_t width_;
    int32_t height_;
    ColorSpace color_space_;
    std::unique_ptr<VG3MetadataHandle> metadata_;
};

}  // namespace Quillmark

#endif
