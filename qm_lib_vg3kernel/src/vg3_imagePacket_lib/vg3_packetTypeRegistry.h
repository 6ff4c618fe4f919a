// Factories of packet types and the registry that holds them.
#ifndef VG3_PACKET_TYPE_REGISTRY_H
#define VG3_PACKET_TYPE_REGISTRY_H

#include <cstdint>
#include <vector>

#include "vg3_packet.h"
#include "vg3_packetHeader.h"

namespace Quillmark {

class PacketTypeFactory {
public:
    explicit PacketTypeFactory(int32_t type);
    virtual ~PacketTypeFactory();
    // In effect: the header is of the factory's type.
    virtual bool matches(const VG3PacketHeader& header) const;
    // A new empty packet holding a clone of the header.
    virtual Packet* create_packet(const VG3PacketHeader& header) const = 0;
    virtual PacketReader* create_reader(Packet& packet) const = 0;
    virtual PacketWriter* create_writer(Packet& packet) const = 0;

    const VG3PacketHeader& template_header() const { return template_; }

    PacketTypeFactory(const PacketTypeFactory&) = delete;
    PacketTypeFactory& operator=(const PacketTypeFactory&) = delete;

private:
    VG3PacketHeader template_;
};

class PacketTypeRegistry {
public:
    PacketTypeRegistry();
    ~PacketTypeRegistry();
    // Takes ownership. A later factory for a registered type never answers.
    void add(PacketTypeFactory* factory);
    const PacketTypeFactory* find(const VG3PacketHeader& header) const;
    // Null without a factory for the header's type.
    Packet* create_packet(const VG3PacketHeader& header) const;
    PacketReader* create_reader(Packet& packet) const;
    PacketWriter* create_writer(Packet& packet) const;

    size_t size() const { return factories_.size(); }

    PacketTypeRegistry(const PacketTypeRegistry&) = delete;
    PacketTypeRegistry& operator=(const PacketTypeRegistry&) = delete;

private:
    std::vector<PacketTypeFactory*> factories_;
};

}  // namespace Quillmark

#endif
