// Identifier of a data packet: kind, sub and tile, compared exactly.
#ifndef VG3_PACKET_ID_H
#define VG3_PACKET_ID_H

#include <cstdint>

namespace Quillmark {

class PacketId {
public:
    PacketId(int32_t kind, int32_t sub, int32_t tile) : kind_(kind), sub_(sub), tile_(tile) {}

    bool operator==(const PacketId& o) const {
        return kind_ == o.kind_ && sub_ == o.sub_ && tile_ == o.tile_;
    }
    bool operator!=(const PacketId& o) const { return !(*this == o); }

    int32_t kind() const { return kind_; }
    int32_t sub() const { return sub_; }
    int32_t tile() const { return tile_; }

private:
    int32_t kind_;
    int32_t sub_;
    int32_t tile_;
};

}  // namespace Quillmark

#endif
