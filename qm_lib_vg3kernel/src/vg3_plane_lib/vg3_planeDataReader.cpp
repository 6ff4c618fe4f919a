/*
 * Reads a tile's run of plane records, where each bit-packed header either announces a body or
 * skips a number of keys. Reads work from a logical position, pos_, and the stream is touched only
 * when the wanted bytes lie outside the buffered block. build_index walks the run once, passing
 * over the bodies, and hands packet-relative offsets to the store; read_position later starts from
 * such an entry and loads the bodies into slots. Bodies lie either behind their own headers or
 * together after the packet, and in the second case their offset is summed up along the way.
 * Position and block are shared state, so calls on one reader must not overlap.
 */
#include "vg3_planeDataReader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qm_ioStream.h"
#include "vg3_filePlaneStore.h"
#include "vg3_imageInfoRecord.h"
#include "vg3_memoryBudget.h"
#include "vg3_planesetPacket.h"
#include "vg3_subblockIter.h"

namespace Quillmark {

PlaneStore::~PlaneStore() = default;

// The record and the packet are held by reference and must outlive the reader. The layout values
// are copied once here, so later changes to either object do not reach them. Only version 0.0 uses
// the bounded header form; every other version uses the variable-length one.
VG3PlaneDataReader::VG3PlaneDataReader(const VG3ImageInfoRecord& record, const VG3PlanesetPacket& packet,
                                       IoStream* stream)
    : record_(record), packet_(packet), stream_(stream), has_tag_(record.has_record_tag()),
      value_width_(record.reserved_value_width()),
      varint_headers_(!(packet.major_version() == 0 && packet.minor_version() == 0)),
      storage_(packet.storage_kind()), packet_position_(packet.packet_position()),
      header_size_(packet.header().encoded_size()), body_size_(packet.body_size()) {}

VG3PlaneDataReader::~VG3PlaneDataReader() {
    if (stream_ != nullptr) {
        stream_->close();
        delete stream_;
    }
}

// With a tag and a two-byte value, a payload of 100 bytes takes 100 + 2 + 2 = 104 bytes. The walk
// over the run and the end-of-stream check both rely on this sum matching what read_record
// consumes.
uint64_t VG3PlaneDataReader::fixed_body_size(uint64_t length) const {
    return length + value_width_ + (has_tag_ ? 2u : 0u);
}

// Until the first read or seek, pos_ is -1 and the stream's own position is adopted. From then on
// pos_ alone counts, because block reads leave the stream somewhere else.
VG3Status VG3PlaneDataReader::position(int64_t& at) {
    if (pos_ < 0) {
        pos_ = stream_->tell();
        if (pos_ < 0) return VG3_READ_FAILED;
    }
    at = pos_;
    return VG3_OK;
}

// Fetches the block that starts at the read position, cut at the stream's
// end (a stream may answer a read that crosses its end with nothing).
VG3Status VG3PlaneDataReader::refill() {
    int64_t at = 0, end = 0;
    if (position(at) != VG3_OK) return VG3_READ_FAILED;
    VG3Status status = stream_end(end);
    if (status != VG3_OK) return status;
    try {
        if (block_.size() < block_limit_) block_.resize(block_limit_);
    } catch (const std::bad_alloc&) {
        return VG3_OUT_OF_MEMORY;
    }
    // Marked empty before the read, so a failed fetch cannot leave old bytes that pass for the new
    // range.
    block_size_ = 0;
    block_start_ = at;
    // At or past the end this succeeds with an empty block. Callers must check block_size_
    // themselves to turn that into a read failure.
    if (at >= end) return VG3_OK;
    const uint32_t want = uint32_t(std::min<int64_t>(block_limit_, end - at));
    if (stream_->seek(at, kSeekFromStart) != 0 || stream_->read(block_.data(), want) != want) return VG3_READ_FAILED;
    block_size_ = want;
    return VG3_OK;
}

VG3Status VG3PlaneDataReader::read_byte(uint8_t& byte) {
    int64_t at = 0;
    if (position(at) != VG3_OK) return VG3_READ_FAILED;
    if (at < block_start_ || at - block_start_ >= int64_t(block_size_)) {
        const VG3Status status = refill();
        if (status != VG3_OK) return status;
        if (block_size_ == 0) return VG3_READ_FAILED;
    }
    byte = block_[size_t(at - block_start_)];
    ++pos_;
    return VG3_OK;
}

// Example: with 10 bytes left in the block and 50 wanted, 10 are copied and pos_ moves on by 10,
// then the other 40 are fetched. On failure the output may be partly filled and pos_ may already
// have moved.
VG3Status VG3PlaneDataReader::read_bytes(uint8_t* out, uint32_t count) {
    int64_t at = 0;
    if (position(at) != VG3_OK) return VG3_READ_FAILED;
    // The part inside the block is copied; the rest comes straight from the
    // stream (bodies away from the headers, or longer than a block).
    if (at >= block_start_ && at - block_start_ < int64_t(block_size_)) {
        const uint32_t in_block = uint32_t(std::min<int64_t>(count, int64_t(block_size_) - (at - block_start_)));
        std::memcpy(out, block_.data() + (at - block_start_), in_block);
        out += in_block;
        count -= in_block;
        at += in_block;
        pos_ = at;
    }
    if (count == 0) return VG3_OK;
    // A small remainder loads a new block, since the headers that follow are likely to be in it.
    // With the default block the border is 16384 bytes; from there on the bytes go straight to the
    // caller and the block stays as it was.
    if (count < block_limit_ / 4) {
        const VG3Status status = refill();
        if (status != VG3_OK) return status;
        if (block_size_ < count) return VG3_READ_FAILED;
        std::memcpy(out, block_.data(), count);
    } else {
        if (stream_->seek(at, kSeekFromStart) != 0 || stream_->read(out, count) != count) return VG3_READ_FAILED;
    }
    pos_ = at + count;
    return VG3_OK;
}

// Moves only the logical position, without a stream call. A position beyond the end is accepted
// here and fails at the next read, so callers that skip bodies compare with the stream's end
// themselves.
VG3Status VG3PlaneDataReader::seek(int64_t position) {
    if (position < 0) return VG3_READ_FAILED;
    pos_ = position;
    return VG3_OK;
}

VG3Status VG3PlaneDataReader::stream_end(int64_t& end) {
    // The size is measured once and kept, so later growth of the stream goes unnoticed. The old
    // stream position is restored because position() may still have to adopt it.
    if (end_ < 0) {
        const int64_t here = stream_->tell();
        if (here < 0 || stream_->seek(0, kSeekFromEnd) != 0) return VG3_READ_FAILED;
        const int64_t size = stream_->tell();
        if (size < 0 || stream_->seek(here, kSeekFromStart) != 0) return VG3_READ_FAILED;
        end_ = size;
    }
    end = end_;
    return VG3_OK;
}

namespace {

// A header parsed from memory that holds at least its longest form (8
// bytes): the fields, status and byte count of the byte-wise read below.
VG3Status parse_record_header(const uint8_t* p, bool varint, bool& data, bool& raw, uint64_t& number,
                              uint32_t& header_bytes) {
    uint8_t b = p[0];
    data = (b & 0x80) != 0;
    raw = (b & 0x40) != 0;
    bool more = (b & 0x20) != 0;
    number = b & 0x1F;
    header_bytes = 1;
    if (varint) {
        int shift = 5;
        while (more) {
            // The limit of 8 bytes gives at most 5 + 7 * 7 = 54 number bits, so the shift stays
            // within 64 bits. It also keeps the parser inside the 8 bytes the caller has checked.
            // Example: 0xA5 0x03 is a data record with number 5 + (3 << 5) = 101.
            if (header_bytes == 8) return VG3_INVALID_STATE;
            b = p[header_bytes++];
            number |= uint64_t(b & 0x7F) << shift;
            shift += 7;
            more = (b & 0x80) != 0;
        }
    } else {
        // The third continuation byte has no continuation bit and gives all 8 bits, so a header
        // ends after 4 bytes and holds at most 5 + 7 + 7 + 8 = 27 number bits.
        static const int shifts[] = {5, 12, 19};
        for (int i = 0; more && i < 3; ++i) {
            b = p[header_bytes++];
            if (i < 2) {
                number |= uint64_t(b & 0x7F) << shifts[i];
                more = (b & 0x80) != 0;
            } else {
                number |= uint64_t(b) << shifts[i];
            }
        }
    }
    return VG3_OK;
}

}  // namespace

// Flags in bits 7 and 6 of the first byte, its continuation in bit 5 and
// five number bits below; then 7, 7 and 8 number bits.
VG3Status VG3PlaneDataReader::read_record_header(bool& data, bool& raw, uint64_t& number, uint32_t& header_bytes) {
    VG3Status status;
    // An unset pos_ of -1 fails this test, as block_start_ is never negative, and the byte-wise
    // path then resolves it.
    if (pos_ >= block_start_ && pos_ - block_start_ + 8 <= int64_t(block_size_)) {
        // The whole header lies in the block: parsed in place. Headers near
        // the block's end take the byte-wise path.
        status = parse_record_header(block_.data() + (pos_ - block_start_), varint_headers_, data, raw, number,
                                     header_bytes);
        pos_ += header_bytes;
    } else if (varint_headers_) {
        status = read_varint(data, raw, number, header_bytes);
    } else {
        uint8_t b = 0;
        if ((status = read_byte(b)) != VG3_OK) return status;
        data = (b & 0x80) != 0;
        raw = (b & 0x40) != 0;
        bool more = (b & 0x20) != 0;
        number = b & 0x1F;
        header_bytes = 1;
        static const int shifts[] = {5, 12, 19};
        for (int i = 0; more && i < 3; ++i) {
            if ((status = read_byte(b)) != VG3_OK) return status;
            ++header_bytes;
            if (i < 2) {
                number |= uint64_t(b & 0x7F) << shifts[i];
                more = (b & 0x80) != 0;
            } else {
                number |= uint64_t(b) << shifts[i];
            }
        }
    }
    if (status != VG3_OK) return status;
    // A data record may have length 0, but a skip must cover at least one key and must not carry
    // the raw flag. Refusing an empty skip, such as a zero byte, guarantees that each accepted
    // header moves the walk forward.
    if (data || (number != 0 && !raw)) return VG3_OK;
    return VG3_READ_FAILED;
}

// Must accept the same bytes and give the same results as the varint branch of
// parse_record_header, because the distance to the block's end decides which of the two runs.
VG3Status VG3PlaneDataReader::read_varint(bool& data, bool& raw, uint64_t& number, uint32_t& header_bytes) {
    uint8_t b = 0;
    VG3Status status = read_byte(b);
    if (status != VG3_OK) return status;
    data = (b & 0x80) != 0;
    raw = (b & 0x40) != 0;
    bool more = (b & 0x20) != 0;
    number = b & 0x1F;
    header_bytes = 1;
    int shift = 5;
    while (more) {
        if (header_bytes == 8) return VG3_INVALID_STATE;
        if ((status = read_byte(b)) != VG3_OK) return status;
        ++header_bytes;
        number |= uint64_t(b & 0x7F) << shift;
        shift += 7;
        more = (b & 0x80) != 0;
    }
    return VG3_OK;
}

// Whatever the record held before is released first, even if the read then fails. The flags are
// set only at the end, so after a failure the record is not present and owns nothing, though tag
// and value may be filled in.
VG3Status VG3PlaneDataReader::read_record(uint64_t length, PlaneRecord& record) {
    record.release();
    record = PlaneRecord();
    if (value_width_ != 0 && value_width_ != 1 && value_width_ != 2 && value_width_ != 4) return VG3_NOT_SUPPORTED;
    // This cap also keeps the later casts to 32 bits and the signed size comparison exact.
    if (length > VG3_MAX_PLANE_RECORD_LENGTH) return VG3_FORMAT_ERROR;
    int64_t here = 0, end = 0;
    if (position(here) != VG3_OK) return VG3_READ_FAILED;
    VG3Status status = stream_end(end);
    if (status != VG3_OK) return status;
    // Checked before the allocation, so a false length in a short file cannot request a large
    // buffer. A position past the end makes the difference negative and fails here too.
    if (end - here < int64_t(fixed_body_size(length))) return VG3_READ_FAILED;

    // Room for the longest head, a 2-byte tag and a 4-byte value.
    uint8_t head[6];
    const uint32_t head_size = (has_tag_ ? 2u : 0u) + value_width_;
    if (head_size != 0 && read_bytes(head, head_size) != VG3_OK) return VG3_READ_FAILED;
    const uint8_t* p = head;
    if (has_tag_) {
        record.tag = uint16_t((p[0] << 8) | p[1]);
        p += 2;
    }
    // Most significant byte first, like the tag: 0x01 0x02 gives 258. With width 0 the value stays
    // 0.
    for (uint32_t i = 0; i < value_width_; ++i) record.value = (record.value << 8) | p[i];

    uint8_t* payload = nullptr;
    // An empty payload gets no buffer: the record is then present with null data and length 0.
    if (length != 0) {
        payload = new (std::nothrow) uint8_t[size_t(length)];
        if (payload == nullptr) return VG3_OUT_OF_MEMORY;
        if (read_bytes(payload, uint32_t(length)) != VG3_OK) {
            delete[] payload;
            return VG3_READ_FAILED;
        }
    }
    record.data = payload;
    record.length = uint32_t(length);
    record.flags = PlaneRecord::PRESENT | PlaneRecord::OWNS_DATA;
    return VG3_OK;
}

// Finds the first record header. Inline storage starts right behind the packet; storage at an
// offset counts from the packet's start for minor version 0 and from the end of its header
// otherwise.
VG3Status VG3PlaneDataReader::run_start(int64_t& position) const {
    switch (storage_) {
    case PLANE_STORAGE_INLINE: position = packet_position_ + header_size_ + body_size_; return VG3_OK;
    case PLANE_STORAGE_AT_OFFSET: {
        // The offset comes from the file as it stands (8 bytes, or a signed 4): the sum must not overflow.
        const int64_t base = packet_position_ + (packet_.minor_version() == 0 ? 0 : int64_t(header_size_));
        if (__builtin_add_overflow(base, int64_t(packet_.data_offset()), &position)) return VG3_FORMAT_ERROR;
        return VG3_OK;
    }
    default: return VG3_NOT_SUPPORTED;
    }
}

// The walker turns the plain sequence of records into keys: a data record uses one key, a skip
// uses as many as its number says. The local position runs in step with pos_ so that offsets can
// be taken without asking the stream.
VG3Status VG3PlaneDataReader::build_index(VG3FilePlaneStore& store) {
    SubblockWalker walker;
    if (!walker.attach(record_, packet_.flags())) return VG3_INVALID_ARGUMENT;
    walker.reset();
    int64_t position = 0;
    VG3Status status = run_start(position);
    if (status != VG3_OK) return status;
    // Positions are checked against the stream's end where a seek would have
    // failed: the run's start, and the end of each inline body.
    int64_t end = 0;
    if ((status = stream_end(end)) != VG3_OK) return status;
    if (position > end || (status = seek(position)) != VG3_OK) return VG3_READ_FAILED;
    // Bodies of storage at an offset follow the packet, in header order.
    int64_t body_offset = header_size_ + body_size_;
    while (!walker.at_end()) {
        bool data = false, raw = false;
        uint64_t number = 0;
        uint32_t header_bytes = 0;
        const int64_t header_start = position;
        if ((status = read_record_header(data, raw, number, header_bytes)) != VG3_OK) return status;
        position += header_bytes;
        if (!data) {
            walker.advance(number);
            continue;
        }
        if (number > VG3_MAX_PLANE_RECORD_LENGTH) return VG3_FORMAT_ERROR;
        const int64_t body = int64_t(fixed_body_size(number));
        // Offsets are stored relative to the packet, and read_position adds packet_position_ back.
        // Component and plane stay 0 here; the key passed to insert carries them.
        PlaneStoreEntry entry{0, header_start - packet_position_, 0, 0};
        if (storage_ == PLANE_STORAGE_INLINE) {
            entry.body_offset = position - packet_position_;
            // Example: a 2-byte header at 1000 with a 104-byte body puts the next header at 1106.
            // If that lies inside the block, the body is skipped without a stream call.
            position += body;
            if (position > end || (status = seek(position)) != VG3_OK) return VG3_READ_FAILED;
        } else {
            entry.body_offset = body_offset;
            body_offset += body;
        }
        if ((status = store.insert(walker.key(), entry)) != VG3_OK) return status;
        walker.advance(1);
    }
    return VG3_OK;
}

// On success the reserved bytes stay counted and belong to whoever keeps the record; on failure
// they are given back here.
VG3Status VG3PlaneDataReader::read_into_slot(uint64_t length, bool raw, size_t slot, std::vector<uint8_t>& present,
                                             std::vector<PlaneRecord>& records) {
    // Counted before read_record allocates; a length beyond the record cap
    // is refused there, so only what could be allocated is asked for.
    const uint64_t counted = length <= VG3_MAX_PLANE_RECORD_LENGTH ? length : 0;
    if (budget_ != nullptr && !budget_->try_reserve(counted)) return VG3_OUT_OF_MEMORY;
    const VG3Status status = read_record(length, records[slot]);
    if (status != VG3_OK) {
        if (budget_ != nullptr) budget_->release(counted);
        return status;
    }
    if (raw) records[slot].flags |= PlaneRecord::RAW;
    present[slot] = 1;
    return VG3_OK;
}

// The starting component and plane must be those of the entry's first data record, as slots are
// counted on from there. When a later read fails, the slots already filled stay present and keep
// their budget bytes, so the caller has to clean them up.
VG3Status VG3PlaneDataReader::read_position(const PlaneStoreEntry& entry, uint16_t component, uint8_t plane,
                                            std::vector<uint8_t>& present, std::vector<PlaneRecord>& records) {
    const uint64_t planes = record_.plane_count();
    const uint64_t slots = uint64_t(record_.band_count()) * planes;
    if (records.size() != slots || present.size() != slots) return VG3_INVALID_ARGUMENT;
    VG3Status status = seek(packet_position_ + entry.header_offset);
    if (status != VG3_OK) return status;
    int64_t body_offset = entry.body_offset;
    // Slots run through all planes of a component and then on to the next one. With 16 planes,
    // component 1 and plane 3 give slot 19; after that record, a skip of 5 leads from slot 20 to
    // 25, which is component 1, plane 9.
    uint64_t slot = uint64_t(component) * planes + plane;
    bool first = true;
    while (slot < slots) {
        bool data = false, raw = false;
        uint64_t number = 0;
        uint32_t header_bytes = 0;
        if ((status = read_record_header(data, raw, number, header_bytes)) != VG3_OK) return status;
        if (!data) {
            // The indexed record must be a data record.
            if (first) return VG3_READ_FAILED;
            // A skip may run past the last slot, since it can reach into later positions; the loop
            // then simply ends.
            slot += number;
            continue;
        }
        first = false;
        if (storage_ == PLANE_STORAGE_INLINE) {
            if ((status = read_into_slot(number, raw, size_t(slot), present, records)) != VG3_OK) return status;
        } else {
            // Headers and bodies form two separate sequences here, so the position jumps to the
            // body and back. Without the saved header end, the next header would be parsed from
            // body bytes.
            int64_t header_end = 0;
            if (position(header_end) != VG3_OK) return VG3_READ_FAILED;
            if ((status = seek(packet_position_ + body_offset)) != VG3_OK) return status;
            if ((status = read_into_slot(number, raw, size_t(slot), present, records)) != VG3_OK) return status;
            if ((status = seek(header_end)) != VG3_OK) return status;
            body_offset += int64_t(fixed_body_size(number));
        }
        ++slot;
    }
    return VG3_OK;
}

} // namespace Quillmark
