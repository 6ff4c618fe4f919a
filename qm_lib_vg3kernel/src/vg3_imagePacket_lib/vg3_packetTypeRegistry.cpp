/*
 * Picks the factory for a packet by its header and lets it make the packet, its reader or its
 * writer. All three requests go through find, which returns the first match in order of
 * registration, and they give null when there is none.
 */
#include "vg3_packetTypeRegistry.h"

namespace Quillmark {

// Only the type is compared; a type of VG3_ANY would make the factory match every header.
PacketTypeFactory::PacketTypeFactory(int32_t type)
    : template_(type, VG3_ANY, VG3_ANY, VG3_ANY, VG3_ANY_VERSION, VG3_ANY_VERSION) {}

PacketTypeFactory::~PacketTypeFactory() = default;

bool PacketTypeFactory::matches(const VG3PacketHeader& header) const { return template_.matches(header); }

PacketTypeRegistry::PacketTypeRegistry() = default;

PacketTypeRegistry::~PacketTypeRegistry() {
    for (PacketTypeFactory* factory : factories_) delete factory;
}

void PacketTypeRegistry::add(PacketTypeFactory* factory) {
    if (!factory) return;
    try {
        factories_.push_back(factory);
    } catch (...) {
        // Ownership passes even on failure, so a caller that catches the exception must not delete
        // the factory again.
        delete factory;
        throw;
    }
}

const PacketTypeFactory* PacketTypeRegistry::find(const VG3PacketHeader& header) const {
    for (const PacketTypeFactory* factory : factories_)
        if (factory->matches(header)) return factory;
    return nullptr;
}

Packet* PacketTypeRegistry::create_packet(const VG3PacketHeader& header) const {
    const PacketTypeFactory* factory = find(header);
    return factory ? factory->create_packet(header) : nullptr;
}

PacketReader* PacketTypeRegistry::create_reader(Packet& packet) const {
    const PacketTypeFactory* factory = find(packet.header());
    return factory ? factory->create_reader(packet) : nullptr;
}

PacketWriter* PacketTypeRegistry::create_writer(Packet& packet) const {
    const PacketTypeFactory* factory = find(packet.header());
    return factory ? factory->create_writer(packet) : nullptr;
}

}  // namespace Quillmark
