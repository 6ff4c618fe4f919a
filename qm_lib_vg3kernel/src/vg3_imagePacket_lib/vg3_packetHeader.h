// Packet headers of a VG3 file: variable-width reading, canonical writing,
// length patching and template matching.
#ifndef VG3_PACKET_HEADER_H
#define VG3_PACKET_HEADER_H

#include <cstdint>

#include "qm_ioStream.h"
#include "vg3_status.h"

namespace Quillmark {

// Body length that runs to the end of the stream.
constexpr uint64_t VG3_OPEN_LENGTH = ~static_cast<uint64_t>(0);
// Written in place of the length until the body is known.
constexpr uint64_t VG3_LENGTH_PLACEHOLDER = 0x00000000FFFFFFFFull;
// Wildcard of a template's identifiers and of its version bytes.
constexpr int32_t VG3_ANY = -1;
constexpr uint8_t VG3_ANY_VERSION = 255;

// The longest header: flag and width bytes, kind, sub, extra, tile, the two
// version bytes and an 8-byte length.
constexpr uint32_t VG3_MAX_PACKET_HEADER_SIZE = 28;

// Fields of a header that act as wildcards in matching.
constexpr uint8_t VG3_MATCH_ANY_TYPE = 1;
constexpr uint8_t VG3_MATCH_ANY_KIND = 2;
constexpr uint8_t VG3_MATCH_ANY_SUB = 4;
constexpr uint8_t VG3_MATCH_ANY_TILE = 8;

class PacketHeader {
public:
    virtual ~PacketHeader();
    virtual PacketHeader* clone() const = 0;
    virtual bool matches(const PacketHeader& other) const = 0;
    virtual VG3Status read(IoStream& stream, uint64_t& length) = 0;
    virtual VG3Status patch_length(IoStream& stream, int64_t length_position,
                                   uint64_t length) const = 0;
    virtual VG3Status write(IoStream& stream, int64_t& length_position) const = 0;

protected:
    PacketHeader() = default;
    PacketHeader(const PacketHeader&) = default;
    PacketHeader& operator=(const PacketHeader&) = default;
};

class VG3PacketHeader : public PacketHeader {
public:
    VG3PacketHeader();
    // A field given as -1 is a wildcard.
    VG3PacketHeader(int32_t type, int32_t kind, int32_t sub, int32_t tile, uint8_t major,
                    uint8_t minor);
    // Only the fields named in any_mask are wildcards, so that identifiers
    // taken from a file match exactly even when they are -1.
    static VG3PacketHeader make_template(int32_t type, int32_t kind, int32_t sub, int32_t tile,
                                         uint8_t major, uint8_t minor, uint8_t any_mask);
    VG3PacketHeader(const VG3PacketHeader& other);
    VG3PacketHeader& operator=(const VG3PacketHeader& other);
    ~VG3PacketHeader() override;

    VG3PacketHeader* clone() const override;
    // Type, kind, sub and tile each equal, or a wildcard on either side.
    // Values read from a file are never wildcards: a kind of FFFFFFFF in a
    // file is the kind 0xFFFFFFFF, not "any".
    bool matches(const PacketHeader& other) const override;
    // Fills the header from the stream and hands back the body length. The
    // header is read whole even when reserved flag bits refuse it.
    VG3Status read(IoStream& stream, uint64_t& length) override;
    // The same from memory: the header's bytes (vg3_packet_header_size of
    // the first two; VG3_READ_FAILED when fewer are given), found at start.
    VG3Status parse(const uint8_t* bytes, uint32_t size, int64_t start, uint64_t& length);
    VG3Status patch_length(IoStream& stream, int64_t length_position,
                           uint64_t length) const override;
    // Writes the canonical form with an 8-byte length placeholder.
    VG3Status write(IoStream& stream, int64_t& length_position) const override;

    // Bytes that write produces (the length always counted as 8).
    uint32_t encoded_size() const;

    int32_t type() const { return type_; }
    uint8_t major_version() const { return major_; }
    uint8_t minor_version() const { return minor_; }
    int32_t kind() const { return kind_; }
    int32_t sub() const { return sub_; }
    int32_t tile() const { return tile_; }
    uint32_t extra() const { return extra_; }
    bool position_valid() const { return position_valid_; }
    uint8_t wildcards() const { return wildcards_; }
    int64_t start() const { return start_; }
    int64_t header_size() const { return header_size_; }

    void set_extra(uint32_t extra) { extra_ = extra; }

private:
    // Ordered small to keep each database entry's copy compact.
    int32_t type_;
    uint8_t major_;
    uint8_t minor_;
    bool position_valid_;
    uint8_t wildcards_;
    int32_t kind_;
    int32_t sub_;
    int32_t tile_;
    uint32_t extra_;
    uint8_t header_size_;  // at most VG3_MAX_PACKET_HEADER_SIZE
    int64_t start_;
};

// Bytes of the header whose flag and width bytes are given.
uint32_t vg3_packet_header_size(uint8_t flag, uint8_t widths);

// Byte width of a header value taken as unsigned 32-bit: 0, 1, 2 or 4.
uint32_t vg3_field_width(uint32_t value);

}  // namespace Quillmark

#endif
