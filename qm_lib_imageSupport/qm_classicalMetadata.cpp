#include "qm_classicalMetadata.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qm_exception.h"
#include "qm_stream.h"

namespace Quillmark {

namespace {

// Values are read in pieces, so memory follows the bytes that really
// arrive rather than a count from the file.
constexpr uint32_t kReadChunk = 1 << 16;

bool read_u16(Stream& s, uint16_t& v) {
    uint8_t b[2];
    if (!s.read(b, 2)) return false;
    v = static_cast<uint16_t>((b[0] << 8) | b[1]);
    return true;
}

bool read_u32(Stream& s, uint32_t& v) {
    uint8_t b[4];
    if (!s.read(b, 4)) return false;
    v = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    return true;
}

bool read_bytes(Stream& s, std::vector<uint8_t>& out, size_t count) {
    out.clear();
    while (out.size() < count) {
        const size_t n = count - out.size() < kReadChunk ? count - out.size() : kReadChunk;
        const size_t at = out.size();
        out.resize(at + n);
        if (!s.read(out.data() + at, static_cast<uint32_t>(n))) return false;
    }
    return true;
}

// Big-endian values to memory order, in place.
void to_memory_order(std::vector<uint8_t>& bytes, int32_t width) {
    if (width <= 1) return;
    for (size_t at = 0; at + static_cast<size_t>(width) <= bytes.size(); at += static_cast<size_t>(width)) {
        for (int32_t i = 0, j = width - 1; i < j; ++i, --j) std::swap(bytes[at + i], bytes[at + j]);
    }
}

// One zero-terminated text; false on a read failure or when the record's
// text budget runs out.
int32_t read_text(Stream& s, std::string& text, size_t& budget) {
    text.clear();
    for (;;) {
        char c;
        if (!s.read(&c, 1)) return CLASSICAL_READ_FAILED;
        if (c == '\0') return CLASSICAL_OK;
        if (budget == 0) return CLASSICAL_BAD_RECORD;
        --budget;
        text.push_back(c);
    }
}

}  // namespace

VG3ClassicalMetadata::VG3ClassicalMetadata() {
    tag_table_create(&table_);
    check_ready();
}

VG3ClassicalMetadata::~VG3ClassicalMetadata() { tag_table_destroy(&table_); }

void VG3ClassicalMetadata::check_ready() const {
    if (tag_table_check(&table_) != TAG_TABLE_OK) {
        const char* reason = message_text(message_id(1, 66));
        const std::string text = std::string("VG3ClassicalMetadata:  ") + (reason ? reason : "");
        throw Exception(text.c_str());
    }
}

int32_t VG3ClassicalMetadata::read(Stream& stream) {
    check_ready();
    stream.set_big_endian(true);

    uint16_t version = 0;
    uint16_t record_count = 0;
    if (!read_u16(stream, version) || !read_u16(stream, record_count)) return CLASSICAL_READ_FAILED;
    if (static_cast<int16_t>(version) > kClassicalMetadataVersion) return CLASSICAL_BAD_VERSION;

    std::vector<uint8_t> values;
    std::vector<std::string> texts;
    std::vector<const char*> text_pointers;
    for (;;) {
        uint32_t reserved = 0;
        if (!read_u32(stream, reserved)) return CLASSICAL_READ_FAILED;

        // The key holds at most kClassicalKeyMax bytes with its zero.
        char key[kClassicalKeyMax];
        int32_t length = 0;
        for (;;) {
            if (length == kClassicalKeyMax) return CLASSICAL_BAD_RECORD;
            if (!stream.read(&key[length], 1)) return CLASSICAL_READ_FAILED;
            if (key[length] == '\0') break;
            ++length;
        }

        uint32_t type = 0;
        uint32_t count = 0;
        uint32_t dimension_count = 0;
        if (!read_u32(stream, type) || !read_u32(stream, count) || !read_u32(stream, dimension_count))
            return CLASSICAL_READ_FAILED;
        if (static_cast<int32_t>(dimension_count) < 0 || static_cast<int32_t>(dimension_count) > kTagMaxDimensions)
            return CLASSICAL_BAD_RECORD;
        int32_t sizes[kTagMaxDimensions] = {};
        // The table keeps a record only when its values fill its shape
        // exactly; the product saturates just above the value limit.
        uint64_t product = 1;
        bool sizes_fit = true;
        for (uint32_t i = 0; i < dimension_count; ++i) {
            uint32_t size = 0;
            if (!read_u32(stream, size)) return CLASSICAL_READ_FAILED;
            sizes_fit = sizes_fit && size <= static_cast<uint32_t>(INT32_MAX);
            sizes[i] = static_cast<int32_t>(size);
            product *= size;
            if (product > static_cast<uint64_t>(kTagMaxValues)) product = static_cast<uint64_t>(kTagMaxValues) + 1;
        }
        const bool keep = sizes_fit && product == count;

        const int32_t width = metadata_type_width(static_cast<int32_t>(type));
        const void* handed = nullptr;
        if (width > 0) {
            if (count > static_cast<uint32_t>(kTagMaxValues)) return CLASSICAL_BAD_RECORD;
            if (!read_bytes(stream, values, size_t{count} * static_cast<size_t>(width))) return CLASSICAL_READ_FAILED;
            to_memory_order(values, width);
            static const uint8_t none = 0;
            handed = values.empty() ? &none : values.data();
        } else if (type == METADATA_STRING) {
            if (count > static_cast<uint32_t>(kTagMaxValues)) return CLASSICAL_BAD_RECORD;
            texts.clear();
            size_t budget = kClassicalMaxTextBytes;
            for (uint32_t i = 0; i < count; ++i) {
                texts.emplace_back();
                const int32_t status = read_text(stream, texts.back(), budget);
                if (status != CLASSICAL_OK) return status;
            }
            text_pointers.clear();
            for (const std::string& t : texts) text_pointers.push_back(t.c_str());
            static const char* const no_texts[1] = {""};
            handed = text_pointers.empty() ? no_texts : text_pointers.data();
        }
        // "none" and unknown types hand over no values, so the table leaves
        // them out; so it does for more than two dimensions.
        if (keep && handed)
            tag_table_add(&table_, key, static_cast<int32_t>(type), static_cast<int32_t>(dimension_count), sizes,
                          handed);

        if (std::strcmp(key, kEndTagName) == 0) return CLASSICAL_OK;
    }
}

}  // namespace Quillmark
