/*
 * Checks the five-byte header of a borrowed stream, creates the reader for that file generation
 * and passes the image operations on to it. read_header has to succeed first, since the forwarding
 * methods raise NullPointerException while there is no delegate. Descriptive values are also
 * copied into the inherited Image fields, where a derived reader can replace them, as
 * VorselFileReader does from a world file, without changing the delegate. The delegate keeps using
 * the same stream, so it must be released before the stream goes.
 */
#include "qm_vorselReader.h"

#include <cstring>

#include "qm_exception.h"
#include "qm_messageIds.h"
#include "qm_stream.h"
#include "vg2_reader.h"
#include "vg3_reader.h"

namespace Quillmark {

namespace {

const uint8_t kMagic[4] = {'v', 'o', 'r', 's'};
const int8_t kVersionVG3 = 3;

[[noreturn]] void raise_cannot_open() { throw Exception(message_text(kMsgCannotOpenFile)); }

}  // namespace

VorselReader::VorselReader(int32_t option, Stream* stream)
    : option_(option), stream_(stream), is_vg3_(false), delegate_(nullptr) {}

// Runs after a derived class's members are gone, so a derived reader that owns the stream must
// call release_delegate in its own destructor.
VorselReader::~VorselReader() { release_delegate(); }

// The plain pointer is cleared first so that it never points at a deleted reader. Calling this
// again does no harm.
void VorselReader::release_delegate() {
    delegate_ = nullptr;
    vg3_.reset();
    vg2_.reset();
}

Image& VorselReader::generation() const {
    if (!delegate_) throw NullPointerException();
    return *delegate_;
}

void VorselReader::read_header() {
    if (!stream_ || !stream_->is_open()) raise_cannot_open();
    stream_->set_big_endian(true);
    if (!stream_->seek(0, kSeekFromStart)) raise_cannot_open();

    // Fewer than five bytes is no file of either generation: a short read
    // must not leave a zero that passes for version 0.
    uint8_t header[5] = {0, 0, 0, 0, 0};
    const bool complete = stream_->read(header, sizeof header);
    if (!complete || std::memcmp(header, kMagic, sizeof kMagic) != 0)
        throw Exception(message_text(kMsgNotVorselImage));

    // The byte is signed: 4 to 127 are refused as newer, while 0xFF becomes -1 and takes the VG2
    // branch together with 0, 1 and 2.
    const int8_t version = static_cast<int8_t>(header[4]);
    if (version > kVersionVG3) throw UnsupportedVersionException(message_text(kMsgNewerVersion));
    // Reached only once the header is accepted, so a wrong magic or a newer version leaves an
    // earlier delegate in place.
    release_delegate();
    if (version == kVersionVG3) {
        if (!stream_->seek(0, kSeekFromStart)) raise_cannot_open();
        is_vg3_ = true;
        vg3_.reset(new VG3Reader(stream_));
        // Set after construction has finished; if the reader's constructor raises, the delegate
        // stays null.
        delegate_ = vg3_.get();
    } else {
        // The stream stays after the fifth byte; the VG2 reader reads by
        // offsets from its start.
        is_vg3_ = false;
        vg2_.reset(new VG2Reader(stream_, option_));
        delegate_ = vg2_.get();
    }
    copy_fields_from_delegate();
}

void VorselReader::copy_fields_from_delegate() {
    Image& g = generation();
    geo_ = g.has_geo();
    g.x_resolution(x_resolution_);
    g.y_resolution(y_resolution_);
    g.upper_left_x(upper_left_x_);
    g.upper_left_y(upper_left_y_);
    g.x_rotation(x_rotation_);
    g.y_rotation(y_rotation_);
    dither_ = g.dither();
    lookup_table_ = g.lookup_table();
    const PixelValue pixel = g.no_data_pixel();
    // Allocated even when the pixel's window is unset: they then hold the
    // unset values.
    window_width_.reset(new double(pixel.window_width()));
    window_center_.reset(new double(pixel.window_center()));
    pixel_properties_ = pixel.pixel_properties();
    no_data_.clear();
}

int32_t VorselReader::width() const { return generation().width(); }
int32_t VorselReader::height() const { return generation().height(); }
int32_t VorselReader::band_count() const { return generation().band_count(); }
int32_t VorselReader::level_count() const { return generation().level_count(); }
PixelValue VorselReader::no_data_pixel() const { return generation().no_data_pixel(); }
void VorselReader::format_version(uint8_t version[3]) const { generation().format_version(version); }
const MetadataHandle& VorselReader::metadata() const { return generation().metadata(); }
void* VorselReader::container() const { return generation().container(); }
ImageDecoder* VorselReader::create_decoder() { return generation().create_decoder(); }

}  // namespace Quillmark
