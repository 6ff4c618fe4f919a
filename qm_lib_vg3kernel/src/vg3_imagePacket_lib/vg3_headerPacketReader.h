// Reads the body of an image header packet into its record.
#ifndef VG3_HEADER_PACKET_READER_H
#define VG3_HEADER_PACKET_READER_H

#include <cstdint>

#include "vg3_headerPacket.h"
#include "vg3_imageInfoRecord.h"
#include "vg3_packet.h"

namespace Quillmark {

// Reads the record fields (after the flag word) into fields; the packet
// header's version bytes must both be 0. Fields that cannot describe a tile
// are refused (VG3_FORMAT_ERROR).
VG3Status read_image_info_record(IoStream& stream, const VG3PacketHeader& header,
                                 VG3ImageInfoFields& fields);

class VG3HeaderPacketReader : public PacketReader {
public:
    explicit VG3HeaderPacketReader(VG3HeaderPacket& packet) : packet_(packet) {}
    // Never reads past the body: a body too short for its fields is a short
    // read (VG3_READ_FAILED).
    VG3Status read(IoStream& stream, uint64_t body_length) override;

private:
    VG3HeaderPacket& packet_;
};

}  // namespace Quillmark

#endif
