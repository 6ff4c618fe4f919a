// The format front end: an Image over a stream of either file generation.
// It reads the file header, creates the generation reader as its delegate
// and forwards the image operations to it.
#ifndef QM_VORSELREADER_H
#define QM_VORSELREADER_H

#include <cstdint>
#include <memory>

#include "qm_image.h"

namespace Quillmark {

class Stream;

class VorselReader : public Image {
public:
    // Borrows the stream, which must outlive the reader; the option value
    // becomes a second-generation reader's memory model.
    VorselReader(int32_t option, Stream* stream);
    ~VorselReader() override;

    // Reads magic and version byte and creates the generation reader.
    // Exception [4][2368] when the stream is not open or cannot seek to 0,
    // [4][2009] without the magic (or with fewer than five bytes),
    // UnsupportedVersionException [4][2008] for a version above 3.
    void read_header();

    int32_t width() const override;
    int32_t height() const override;
    int32_t band_count() const override;
    int32_t level_count() const override;
    PixelValue no_data_pixel() const override;
    void format_version(uint8_t version[3]) const override;
    const MetadataHandle& metadata() const override;
    void* container() const override;
    ImageDecoder* create_decoder() override;

    bool is_vg3() const { return is_vg3_; }
    // The generation reader, or null before read_header.
    Image* delegate() const { return delegate_; }
    Stream* stream() const { return stream_; }
    int32_t option() const { return option_; }

protected:
    // Deletes the generation reader; for a derived reader that must release
    // it before the stream it reads from.
    void release_delegate();

private:
    // The delegate; NullPointerException before read_header.
    Image& generation() const;
    void copy_fields_from_delegate();

    int32_t option_;
    Stream* stream_;
    bool is_vg3_;
    std::unique_ptr<Image> vg2_;  // the VG2Reader, or null
    std::unique_ptr<Image> vg3_;  // the VG3Reader, or null
    Image* delegate_;
};

}  // namespace Quillmark

#endif
