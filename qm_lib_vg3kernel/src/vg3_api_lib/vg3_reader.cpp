/*
 * Opens a VG3 image from a stream and turns its header and metadata into the properties a reader
 * exposes. The constructor builds a chain of adapter, container, image information and metadata,
 * each resting on the one before, then derives sample type, colour space, window, georeferencing,
 * lookup table and no-data sample from them. A failing step throws, so a constructed reader is
 * fully open. create_decoder later starts decoders on the same image information and stream.
 */
#include "vg3_reader.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "qm_StreamIoAdapter.h"
#include "qm_exception.h"
#include "qm_stream.h"
#include "vg3_colorSpace.h"
#include "vg3_container.h"
#include "vg3_decoder.h"
#include "vg3_imageInfo.h"
#include "vg3_imageInfoRecord.h"
#include "vg3_metadataHandle.h"
#include "vg3_status.h"
#include "vg3_tileRecords.h"

namespace Quillmark {

namespace {


[[noreturn]] void raise_bad_key(const char* key) { throw DataFormatException(key); }

// Sample types other than SAMPLE_UINT8 are written as two bytes in the machine's byte order. The
// copy goes through memcpy because the address inside a byte buffer need not be aligned for 16
// bits.
void put_sample(uint8_t* at, int32_t sample_type, uint32_t value) {
    if (sample_type == SAMPLE_UINT8) {
        *at = static_cast<uint8_t>(value);
    } else {
        const uint16_t s = static_cast<uint16_t>(value);
        std::memcpy(at, &s, sizeof s);
    }
}

}  // namespace

VG3Reader::VG3Reader(Stream* stream, uint64_t memory_limit) : stream_(stream), width_(0), height_(0) {
    if (stream == nullptr) throw NullPointerException();
    adapter_.reset(new StreamIoAdapter(stream, false));
    // The container reads from the stream's position; the front end has
    // already read the magic.
    if (adapter_->seek(0, kSeekFromStart) != 0) raise_vg3_status(VG3_READ_FAILED);

    container_.reset(new VG3Container(adapter_.get()));
    // Set before open, so that the limit is already in force while the container reads the file.
    container_->set_memory_limit(memory_limit);
    VG3Status status = container_->open();
    if (status != VG3_OK) raise_vg3_status(status);

    // Tile 0 also stands for a mosaic: its record gives the format, while the size comes from all
    // tiles.
    info_.reset(new VG3ImageInfo(container_.get(), 0, container_->is_mosaic()));
    status = info_->open();
    if (status != VG3_OK) raise_vg3_status(status);

    metadata_.reset(new VG3MetadataHandle(info_.get()));

    width_ = static_cast<int32_t>(info_->width());
    height_ = static_cast<int32_t>(info_->height());
    dither_ = false;

    const VG3ImageInfoRecord& record = *info_->record();
    int32_t sample_type = SAMPLE_UINT8;
    // A precision of 15 bits is delivered in 16-bit samples; precisions other than 8, 15 and 16
    // are refused.
    switch (record.precision()) {
        case 8: sample_type = SAMPLE_UINT8; break;
        case 15:
        case 16: sample_type = SAMPLE_UINT16; break;
        default: raise_vg3_status(VG3_FORMAT_ERROR);
    }

    // Multispectral takes the record's band count; every other colour space
    // has its own, which the record must agree with.
    const int32_t kind = color_space_from_vg3(record.color_space());
    if (kind == COLOR_SPACE_MULTISPECTRAL)
        color_space_ = ColorSpace(kind, record.band_count());
    else
        color_space_.set_kind(kind);
    // A colour space of three bands with a record of four is refused here. The code below sizes
    // its tables and samples by the colour space's band count, so the two must agree.
    if (color_space_.band_count() < 1 || color_space_.band_count() != record.band_count())
        raise_vg3_status(VG3_FORMAT_ERROR);
    pixel_properties_ = PixelProperties(0, color_space_, sample_type);

    no_data_.clear();
    // These steps need what was set above: the georeferencing falls back on height_, and the
    // lookup table and no-data sample use color_space_ and pixel_properties_.
    read_window();
    read_georeferencing();
    read_input_lut();
    read_no_data();
}

// Released in reverse order of construction, because each object holds a pointer to one built
// before it.
VG3Reader::~VG3Reader() {
    metadata_.reset();
    info_.reset();
    container_.reset();
    adapter_.reset();
}

void VG3Reader::read_window() {
    const VG3ImageInfoRecord& record = *info_->record();
    const uint32_t lo = static_cast<uint32_t>(record.range_min());
    const uint32_t hi = static_cast<uint32_t>(record.range_max());
    // The range is inclusive: 0 to 4095 gives a width of 4096 and a centre of 2047.5.
    window_width_.reset(new double(static_cast<double>(static_cast<uint32_t>(hi - lo + 1u))));
    window_center_.reset(new double((static_cast<double>(lo) + static_cast<double>(hi)) * 0.5));
}

// The image's own geo record takes precedence over the metadata tags, and without either the
// defaults set first remain, with geo_ false. Rotation comes from the metadata alone.
void VG3Reader::read_georeferencing() {
    x_resolution_ = 1.0;
    y_resolution_ = 1.0;
    upper_left_x_ = 0.0;
    upper_left_y_ = 0.0;
    x_rotation_ = 0.0;
    y_rotation_ = 0.0;
    geo_ = false;

    const MetadataHandle& md = *metadata_;
    bool from_metadata = false;
    if (info_->has_geo()) {
        upper_left_x_ = info_->upper_left_x();
        upper_left_y_ = info_->upper_left_y();
        // The sign of the record's resolutions is dropped here, while resolutions from the
        // metadata are taken as they stand.
        x_resolution_ = std::fabs(info_->x_resolution());
        y_resolution_ = std::fabs(info_->y_resolution());
        geo_ = true;
    } else if (md.has("IMAGE::XY_ORIGIN") && md.has("IMAGE::X_RESOLUTION") &&
               md.has("IMAGE::Y_RESOLUTION")) {
        // The tag must hold x and y in its first row; a shorter one is a format error and not a
        // missing georeference.
        const MetadataElement& origin = md.get("IMAGE::XY_ORIGIN");
        if (origin.row_count() < 1 || origin.row(0).size() < 2) raise_bad_key("IMAGE::XY_ORIGIN");
        from_metadata = true;
        geo_ = true;
        upper_left_x_ = origin.row(0)[0].get_double();
        upper_left_y_ = origin.row(0)[1].get_double();
        x_resolution_ = md.get("IMAGE::X_RESOLUTION").first_value().get_double();
        y_resolution_ = md.get("IMAGE::Y_RESOLUTION").first_value().get_double();
        // Rotation is taken as a pair: with one of the two tags missing both stay 0.
        if (md.has("IMAGE::X_ROTATION") && md.has("IMAGE::Y_ROTATION")) {
            x_rotation_ = md.get("IMAGE::X_ROTATION").first_value().get_double();
            y_rotation_ = md.get("IMAGE::Y_ROTATION").first_value().get_double();
        }
    }
    // An upper left y of 0 or NaN is replaced by the last row's number, so an image of 100 rows
    // without georeferencing gets 99. An origin read from the metadata is kept even when it is 0.
    if (!from_metadata && (upper_left_y_ == 0.0 || std::isnan(upper_left_y_)))
        upper_left_y_ = height_ - 1.0;
}

// Rearranges the metadata table, which stores all entries of one band before those of the next,
// into entries with their bands side by side. Without the tag the lookup table is left as it was.
void VG3Reader::read_input_lut() {
    const MetadataHandle& md = *metadata_;
    if (!md.has("IMAGE::INPUT_LUT")) return;
    const MetadataElement& lut = md.get("IMAGE::INPUT_LUT");
    const int32_t n = lut.width();
    const int32_t g = lut.height();
    const int32_t bands = color_space_.band_count();
    const int32_t sample_type = pixel_properties_.sample_type();
    const size_t sample_bytes = size_t(PixelProperties::bytes_per_sample_of(sample_type));
    // Entry i, band j is value i + j * g, so every band needs its own run
    // of g values; the table's own limit bounds the allocation.
    if (bands > n || g < 1 || g > LookupTable::kMaxEntries || lut.row_count() != g)
        raise_bad_key("IMAGE::INPUT_LUT");
    std::vector<uint8_t> data(size_t(g) * size_t(bands) * sample_bytes);
    for (int32_t i = 0; i < g; ++i) {
        for (int32_t j = 0; j < bands; ++j) {
            // With 256 rows of 3 values, entry 10 of band 1 is value 10 + 256 = 266, found in row
            // 88, column 2. It is written as sample 10 * 3 + 1 = 31 of the output. The 64-bit type
            // keeps the product from overflowing.
            const int64_t number = int64_t(i) + int64_t(j) * g;
            const MetadataElement::Row& row = lut.row(int32_t(number / n));
            const size_t column = size_t(number % n);
            // A single row may be shorter than the table's width, so the column is checked against
            // the row itself.
            if (column >= row.size()) raise_bad_key("IMAGE::INPUT_LUT");
            const MetadataValue& v = row[column];
            uint8_t* at = data.data() + (size_t(i) * size_t(bands) + size_t(j)) * sample_bytes;
            put_sample(at, sample_type, sample_type == SAMPLE_UINT8 ? v.get_uint8() : v.get_uint16());
        }
    }
    lookup_table_ = LookupTable(color_space_, g, sample_type, data.data());
}

void VG3Reader::read_no_data() {
    no_data_.clear();
    const int32_t bands = color_space_.band_count();
    const int32_t sample_type = pixel_properties_.sample_type();
    const size_t sample_bytes = size_t(PixelProperties::bytes_per_sample_of(sample_type));
    // Filled apart and swapped in when complete: an early return or an exception from a value
    // conversion leaves no_data_ empty and not half written.
    std::vector<uint8_t> samples(size_t(bands) * sample_bytes);

    // A background pixel settles the matter: even when it has too few values, the metadata tags
    // below are not consulted.
    if (info_->has_background_pixel()) {
        // Each value becomes one sample of the image's type; a record of
        // another type, or with too few values, gives none.
        const VG3PixelValueRecord* pixel = info_->background_pixel();
        if (pixel == nullptr || pixel->value_count() < uint32_t(bands)) return;
        for (int32_t j = 0; j < bands; ++j) {
            const uint32_t v = pixel->type() == VG3_PIXEL_BYTES ? pixel->byte_value(uint32_t(j))
                                                               : pixel->word_value(uint32_t(j));
            put_sample(samples.data() + size_t(j) * sample_bytes, sample_type, v);
        }
        no_data_.swap(samples);
        return;
    }

    const MetadataHandle& md = *metadata_;
    const char* key = nullptr;
    // DEFAULT_DATA_VALUE wins when both tags exist; NO_DATA_VALUE is considered for 8-bit images
    // alone.
    if (md.has("IMAGE::DEFAULT_DATA_VALUE"))
        key = "IMAGE::DEFAULT_DATA_VALUE";
    else if (sample_type == SAMPLE_UINT8 && md.has("IMAGE::NO_DATA_VALUE"))
        key = "IMAGE::NO_DATA_VALUE";
    if (key == nullptr) return;
    const MetadataElement& element = md.get(key);
    // Too few values mean no no-data sample, without an error, unlike a malformed lookup table.
    // Surplus values are ignored.
    if (element.row_count() < 1 || element.row(0).size() < size_t(bands)) return;
    const MetadataElement::Row& row = element.row(0);
    for (int32_t j = 0; j < bands; ++j) {
        const MetadataValue& v = row[size_t(j)];
        put_sample(samples.data() + size_t(j) * sample_bytes, sample_type,
                   sample_type == SAMPLE_UINT8 ? v.get_uint8() : v.get_uint16());
    }
    no_data_.swap(samples);
}

int32_t VG3Reader::width() const { return width_; }
int32_t VG3Reader::height() const { return height_; }
int32_t VG3Reader::band_count() const { return color_space_.band_count(); }
int32_t VG3Reader::level_count() const { return info_->level_count(); }

void VG3Reader::format_version(uint8_t version[3]) const {
    const VG3FileVersion v = info_->file_version();
    for (int i = 0; i < 3; ++i) version[i] = v.byte(i);
}

const MetadataHandle& VG3Reader::metadata() const { return *metadata_; }

// The caller owns the returned decoder. Until release the unique_ptr holds it, so an exception
// from open does not leak it.
ImageDecoder* VG3Reader::create_decoder() {
    std::unique_ptr<VG3Decoder> decoder(new VG3Decoder(info_.get(), stream_));
    const VG3Status status = decoder->open();
    if (status != VG3_OK) {
        decoder.reset();
        raise_vg3_status(status);
    }
    return decoder.release();
}

// Nothing is left to do here, because the constructor has already read the metadata.
void VG3Reader::init_from_metadata() {}

}  // namespace Quillmark
