// Writing planeset packets is not provided: the kernel only reads them.
#ifndef VG3_PLANESET_PACKET_WRITER_H
#define VG3_PLANESET_PACKET_WRITER_H

#include "vg3_packet.h"

namespace Quillmark {

class VG3PlanesetPacket;

class VG3PlanesetPacketWriter : public PacketWriter {
public:
    explicit VG3PlanesetPacketWriter(VG3PlanesetPacket&) {}
    // Raises UnimplementedException.
    VG3Status write(IoStream& stream) override;
};

}  // namespace Quillmark

#endif
