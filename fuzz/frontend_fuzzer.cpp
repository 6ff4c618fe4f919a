// The whole front end over an arbitrary file of either generation (single
// VG3 tiles, mosaics, VG2 files): the header, the generation reader, the
// description, then one level decoded as 8-bit RGB through the navigator.
// For VG3 files a window of that level must equal the same crop of it.
// Input: level (byte), window flag (byte), window x, y, width, height
// (little-endian 16-bit), then the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "qm_exception.h"
#include "qm_imageBuffer.h"
#include "qm_navigator.h"
#include "qm_transformerRegistry.h"
#include "qm_vorselReader.h"

namespace {

using namespace Quillmark;

// What the target decodes; the module's own limits are its named constants.
// Small levels keep the rate up; the coarse levels of large images still
// run the decoders over their whole pyramids.
const int32_t kMaxSide = 1024;
const int64_t kMaxPixels = 16384;
const int64_t kMaxFullPixels = int64_t(1) << 24;
const int32_t kMaxBands = 8;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// A read-only stream over the input that can be closed, reopened and
// duplicated, as the second-generation reader needs of its stream.
class BytesStream : public Stream {
public:
    BytesStream(const uint8_t* data, size_t size) : data_(data), size_(size) { set_opened(); }

    bool can_reopen() const override { return true; }
    bool can_duplicate() const override { return true; }
    const char* name() const override { return "fuzz input"; }
    const char* mode() const override { return "rb"; }
    bool close() override {
        open_ = false;
        return true;
    }
    bool is_open() const override { return open_; }
    bool is_seekable() const override { return true; }
    bool seek(int32_t offset, int32_t whence) override { return seek64(offset, whence); }
    bool tell(int32_t& position) override {
        if (!open_) return false;
        position = int32_t(position_);
        return true;
    }
    bool has_64bit_positions() const override { return true; }
    bool seek64(int64_t offset, int32_t whence) override {
        if (!open_) return false;
        const int64_t base = whence == 1 ? 0 : whence == 2 ? int64_t(position_) : whence == 3 ? int64_t(size_) : -1;
        if (base < 0 || offset > int64_t(size_) || offset < -int64_t(size_)) return false;
        const int64_t target = base + offset;
        if (target < 0 || uint64_t(target) > size_) return false;
        position_ = size_t(target);
        return true;
    }
    bool tell64(int64_t& position) override {
        if (!open_) return false;
        position = int64_t(position_);
        return true;
    }
    bool read(void* buffer, uint32_t count) override {
        if (!open_) return false;
        const size_t n = count <= size_ - position_ ? count : size_ - position_;
        if (n) std::memcpy(buffer, data_ + position_, n);
        position_ += n;
        return n == count;
    }
    bool write(const void*, uint32_t) override { return false; }
    bool open(const char*, const char*, void*) override {
        open_ = true;
        position_ = 0;
        return true;
    }
    Stream* duplicate(const char*, void*) override {
        BytesStream* copy = new BytesStream(data_, size_);
        copy->set_big_endian(is_big_endian());
        return copy;
    }
    bool reopen(const char*, void*) override { return open(nullptr, nullptr, nullptr); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    bool open_ = true;
};

PixelProperties rgb8() {
    PixelProperties p;
    p.set_color_space(ColorSpace(COLOR_SPACE_RGB, 3));
    p.set_row_alignment(1);
    return p;
}

// The level's region from (x, y) of size (w, h), decoded as RGB rows.
std::vector<uint8_t> decode(VorselNavigator& navigator, int32_t level, int32_t x, int32_t y, int32_t w, int32_t h) {
    navigator.zoom_to(level);
    navigator.move_to(x, y, ANCHOR_TOP_LEFT);
    navigator.resize(w, h, ANCHOR_TOP_LEFT);
    ImageBuffer buffer(rgb8());
    navigator.decode(buffer);
    check(buffer.row_stride() == w * 3);
    const uint8_t* data = buffer.data();
    check(data != nullptr || w * h == 0);
    return std::vector<uint8_t>(data, data + size_t(w) * size_t(h) * 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (register_transformers(), true);
    (void)registered;
    fuzz::ParamReader params(data, size);
    const uint8_t level_byte = params.u8();
    const uint8_t window = params.u8();
    const uint16_t wx = params.u16(), wy = params.u16(), ww = params.u16(), wh = params.u16();
    BytesStream stream(params.rest(), params.rest_size());
    try {
        VorselReader reader(0, &stream);
        reader.read_header();
        check(reader.delegate() != nullptr);

        const int32_t width = reader.width(), height = reader.height();
        const int32_t levels = reader.level_count();
        uint8_t version[3];
        reader.format_version(version);
        const PixelValue no_data = reader.no_data_pixel();
        (void)no_data.data_size();
        (void)reader.metadata().has("IMAGE::X_RESOLUTION");
        if (width < 1 || height < 1 || levels < 0 || reader.band_count() < 1 || reader.band_count() > kMaxBands)
            return 0;
        if (int64_t(width) * height > kMaxFullPixels) return 0;

        const int32_t level = levels > 0 ? int32_t(level_byte % (uint32_t(levels) + 1)) : 0;
        const Dimension size = reader.dimensions_at_level(level);
        check(size.width >= 1 && size.height >= 1);
        if (size.width > kMaxSide || size.height > kMaxSide || int64_t(size.width) * size.height > kMaxPixels)
            return 0;

        VorselNavigator navigator(reader);
        const std::vector<uint8_t> whole = decode(navigator, level, 0, 0, size.width, size.height);
        if (!(window & 1) || !reader.is_vg3()) return 0;

        const int32_t x = wx % size.width, y = wy % size.height;
        const int32_t w = 1 + ww % (size.width - x), h = 1 + wh % (size.height - y);
        const std::vector<uint8_t> part = decode(navigator, level, x, y, w, h);
        for (int32_t r = 0; r < h; ++r)
            check(std::memcmp(&part[size_t(r) * w * 3], &whole[(size_t(y + r) * size.width + x) * 3], size_t(w) * 3) == 0);
    } catch (const Exception&) {
    }
    return 0;
}
