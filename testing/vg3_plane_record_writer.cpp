/*
 * Serialises plane records in the order a SubblockWalker visits a tile's keys, whatever order they
 * were set in. Keys without a record are counted, and the count goes out as skip headers before
 * the next data header or at the end. Inline and split storage share that one walk and differ only
 * in where the bodies land: behind each header, or in a buffer of their own.
 */
#include "vg3_plane_record_writer.h"

#include <stdexcept>

#include "vg3_imageInfoRecord.h"
#include "vg3_subblockIter.h"

namespace Quillmark {

// Keeps a reference to the record, which must outlive the writer.
PlaneRecordWriter::PlaneRecordWriter(const VG3ImageInfoRecord& record, uint8_t order_type,
                                     RecordHeaderFormat format)
    : record_(record), order_type_(order_type), format_(format) {}

// A second call with the same key replaces the first content.
void PlaneRecordWriter::set_record(const SubblockKey& key, const PlaneRecordContent& content) {
    records_[std::make_tuple(key.subband, key.subblock, key.component, key.plane)] = content;
}

std::vector<uint8_t> PlaneRecordWriter::encode_header(RecordHeaderFormat format, bool data, bool raw,
                                                      uint64_t number) {
    std::vector<uint8_t> out;
    const uint8_t flags = uint8_t((data ? 0x80 : 0) | (raw ? 0x40 : 0));
    // The first byte holds the low 5 bits, the next two 7 each, and a fourth has no continuation
    // flag and so holds 8: 27 in all. A coded payload of 1000 bytes gives 0xA8 0x1F: flags 0x80
    // and 0x20 with 1000 & 31 = 8, then 1000 >> 5 = 31.
    if (format == RecordHeaderFormat::short_form) {
        if (number >= (uint64_t(1) << 27)) throw std::invalid_argument("number too large for the short form");
        uint64_t rest = number >> 5;
        out.push_back(uint8_t(flags | (rest ? 0x20 : 0) | (number & 0x1F)));
        for (int i = 0; rest != 0 && i < 2; ++i) {
            const uint64_t after = rest >> 7;
            out.push_back(uint8_t((after != 0 ? 0x80 : 0) | (rest & 0x7F)));
            rest = after;
        }
        if (rest != 0) out.push_back(uint8_t(rest));
        return out;
    }
    // Five bits and seven groups of 7 make 54, which keeps the varint within 8 bytes.
    if (number >= (uint64_t(1) << 54)) throw std::invalid_argument("number too large");
    uint64_t rest = number >> 5;
    out.push_back(uint8_t(flags | (rest ? 0x20 : 0) | (number & 0x1F)));
    while (rest != 0) {
        const uint64_t after = rest >> 7;
        out.push_back(uint8_t((after ? 0x80 : 0) | (rest & 0x7F)));
        rest = after;
    }
    return out;
}

std::vector<uint8_t> PlaneRecordWriter::encode_body(const PlaneRecordContent& content) const {
    std::vector<uint8_t> out;
    if (record_.has_record_tag()) {
        out.push_back(uint8_t(content.tag >> 8));
        out.push_back(uint8_t(content.tag));
    }
    for (int i = record_.reserved_value_width() - 1; i >= 0; --i) out.push_back(uint8_t(content.value >> (8 * i)));
    out.insert(out.end(), content.payload.begin(), content.payload.end());
    return out;
}

void PlaneRecordWriter::write(std::vector<uint8_t>& headers, std::vector<uint8_t>* bodies) const {
    SubblockWalker walker;
    if (!walker.attach(record_, order_type_)) throw std::invalid_argument("order type");
    // Largest count one header accepts. In the short form a run of 200000000 missing keys becomes
    // two headers, 134217727 and 65782273.
    const uint64_t max_skip = format_ == RecordHeaderFormat::short_form ? (uint64_t(1) << 27) - 1 : (uint64_t(1) << 54) - 1;
    uint64_t skip = 0;
    auto flush_skip = [&] {
        while (skip != 0) {
            const uint64_t n = skip < max_skip ? skip : max_skip;
            const std::vector<uint8_t> h = encode_header(format_, false, false, n);
            headers.insert(headers.end(), h.begin(), h.end());
            skip -= n;
        }
    };
    for (walker.reset(); !walker.at_end(); walker.advance(1)) {
        const SubblockKey k = walker.key();
        auto it = records_.find(std::make_tuple(k.subband, k.subblock, k.component, k.plane));
        if (it == records_.end()) {
            ++skip;
            continue;
        }
        flush_skip();
        // The length counts the payload alone; the tag and value bytes ahead of it are not
        // included.
        const std::vector<uint8_t> h = encode_header(format_, true, it->second.raw, it->second.payload.size());
        headers.insert(headers.end(), h.begin(), h.end());
        const std::vector<uint8_t> body = encode_body(it->second);
        std::vector<uint8_t>& target = bodies ? *bodies : headers;
        target.insert(target.end(), body.begin(), body.end());
    }
    // Keys after the last data record need their skip too, so that the headers account for the
    // whole walk.
    flush_skip();
}

std::vector<uint8_t> PlaneRecordWriter::write_inline() const {
    std::vector<uint8_t> out;
    write(out, nullptr);
    return out;
}

void PlaneRecordWriter::write_split(std::vector<uint8_t>& headers, std::vector<uint8_t>& bodies) const {
    write(headers, &bodies);
}

} // namespace Quillmark
