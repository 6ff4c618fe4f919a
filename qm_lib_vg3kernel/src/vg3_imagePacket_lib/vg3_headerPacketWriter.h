// Writes the body of an image header packet from its record.
#ifndef VG3_HEADER_PACKET_WRITER_H
#define VG3_HEADER_PACKET_WRITER_H

#include "vg3_headerPacket.h"
#include "vg3_imageInfoRecord.h"
#include "vg3_packet.h"

namespace Quillmark {

// The record fields in body order; the precision byte from the data type.
VG3Status write_image_info_record(IoStream& stream, const VG3ImageInfoRecord& record);

class VG3HeaderPacketWriter : public PacketWriter {
public:
    explicit VG3HeaderPacketWriter(VG3HeaderPacket& packet) : packet_(packet) {}
    // The flag bits that describe the record (record tag, reserved value
    // width, region) are written from the record, so that reading the body
    // back gives the same record. Flag bit 17 raises UnimplementedException
    // after the body.
    VG3Status write(IoStream& stream) override;

private:
    VG3HeaderPacket& packet_;
};

}  // namespace Quillmark

#endif
