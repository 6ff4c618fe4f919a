// Packets of the database and the roots of their readers and writers.
#ifndef VG3_PACKET_H
#define VG3_PACKET_H

#include <cstdint>

#include "qm_ioStream.h"
#include "vg3_dbObject.h"
#include "vg3_packetHeader.h"
#include "vg3_status.h"

namespace Quillmark {

enum : int32_t {
    PACKET_TYPE_RAW = 0,
    PACKET_TYPE_IMAGE_HEADER = 1,
    PACKET_TYPE_DATA = 2,
    PACKET_TYPE_PLANESET = 4,
    PACKET_TYPE_CLASSICAL_IMAGE = 7,
};

// Largest body a packet reader copies into memory; longer bodies are
// refused before anything is allocated.
constexpr uint64_t VG3_MAX_LOADED_BODY = 256u * 1024u * 1024u;

class Packet : public DBObject {
public:
    // Keeps a clone of the header.
    explicit Packet(const VG3PacketHeader& header);
    ~Packet() override;
    virtual bool compare_header(const Packet& other) const;
    virtual Packet* clone() const = 0;
    virtual bool has_sub_packets() const = 0;

    const VG3PacketHeader& header() const { return *header_; }

private:
    VG3PacketHeader* header_;
};

class TypedPacket : public Packet {
public:
    explicit TypedPacket(const VG3PacketHeader& header);
    ~TypedPacket() override;
    bool has_sub_packets() const override;
    virtual bool equals(const Packet& other) const = 0;

    int32_t type() const { return header().type(); }
    uint8_t major_version() const { return header().major_version(); }
    uint8_t minor_version() const { return header().minor_version(); }
};

class DBObjectReader {
public:
    virtual ~DBObjectReader();
    // The stream stands at the body; body_length may be VG3_OPEN_LENGTH.
    virtual VG3Status read(IoStream& stream, uint64_t body_length) = 0;
};

class DBObjectWriter {
public:
    virtual ~DBObjectWriter();
    virtual VG3Status write(IoStream& stream) = 0;
};

class PacketReader : public DBObjectReader {
public:
    ~PacketReader() override;
};

class PacketWriter : public DBObjectWriter {
public:
    ~PacketWriter() override;
};

// The body length a reader may consume: the header's length, or what remains
// of the stream for the open length. False when the stream cannot say.
bool vg3_body_extent(IoStream& stream, uint64_t body_length, uint64_t& extent);

}  // namespace Quillmark

#endif
