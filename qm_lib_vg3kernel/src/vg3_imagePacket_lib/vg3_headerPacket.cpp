/*
 * Manages the image header packet: an info record that may be owned or borrowed, an option byte,
 * and a set of flags. set_record and set_option_byte update the flags as they store their values,
 * and the factory pairs the packet with its reader and writer or returns null for another packet
 * class.
 */
#include "vg3_headerPacket.h"

#include <memory>

#include "vg3_headerPacketReader.h"
#include "vg3_headerPacketWriter.h"

namespace Quillmark {

VG3HeaderPacket::VG3HeaderPacket(const VG3PacketHeader& header)
    : TypedPacket(header), record_(nullptr), owns_record_(false), option_(0),
      flags_(VG3_HEADER_FLAGS_DEFAULT) {}

VG3HeaderPacket::~VG3HeaderPacket() {
    if (owns_record_) delete record_;
}

Packet* VG3HeaderPacket::clone() const {
    std::unique_ptr<VG3HeaderPacket> copy(new VG3HeaderPacket(header()));
    if (record_) copy->set_record(new VG3ImageInfoRecord(*record_), true);
    copy->option_ = option_;
    // Copied last, since set_record may raise the region flag; the copy thus ends with exactly the
    // source's flags.
    copy->flags_ = flags_;
    return copy.release();
}

bool VG3HeaderPacket::has_sub_packets() const { return false; }

bool VG3HeaderPacket::equals(const Packet& other) const {
    const VG3HeaderPacket* o = dynamic_cast<const VG3HeaderPacket*>(&other);
    if (!o || o->type() != PACKET_TYPE_IMAGE_HEADER || o->option_ != option_ || o->flags_ != flags_)
        return false;
    // With a record missing on either side, the packets are equal only when both are missing.
    if (!record_ || !o->record_) return record_ == o->record_;
    return record_->equals(*o->record_);
}

void VG3HeaderPacket::set_record(VG3ImageInfoRecord* record, bool owns) {
    // Passing the current record again keeps it alive and just updates the ownership.
    if (owns_record_ && record_ != record) delete record_;
    record_ = record;
    owns_record_ = owns;
    if (record_ && record_->has_region()) flags_ |= VG3_HEADER_FLAG_REGION;
}

void VG3HeaderPacket::set_option_byte(uint8_t option) {
    option_ = option;
    if (option != 0)
        flags_ |= VG3_HEADER_FLAG_OPTION;
    else
        flags_ &= ~VG3_HEADER_FLAG_OPTION;
}

Packet* VG3HeaderPacketFactory::create_packet(const VG3PacketHeader& header) const {
    return new VG3HeaderPacket(header);
}

PacketReader* VG3HeaderPacketFactory::create_reader(Packet& packet) const {
    VG3HeaderPacket* p = dynamic_cast<VG3HeaderPacket*>(&packet);
    return p ? new VG3HeaderPacketReader(*p) : nullptr;
}

PacketWriter* VG3HeaderPacketFactory::create_writer(Packet& packet) const {
    VG3HeaderPacket* p = dynamic_cast<VG3HeaderPacket*>(&packet);
    return p ? new VG3HeaderPacketWriter(*p) : nullptr;
}

}  // namespace Quillmark
