// The file header, the packet header reader and the packet database scan on
// arbitrary bytes; then every entry is loaded (bodies of types 0, 1, 2, 4
// and 7), the database is copied, and written back to memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "qm_exception.h"
#include "vg3_classicalImagePacket.h"
#include "vg3_dbObjectProxy.h"
#include "vg3_headerPacket.h"
#include "vg3_packetDatabase.h"
#include "vg3_planesetPacket.h"

namespace {

using namespace Quillmark;

void load_all(VG3PacketDatabase& db) {
    std::vector<DBObjectProxy*> entries;
    db.visit([&](DBObjectProxy& entry) {
        entries.push_back(&entry);
        return VG3_OK;
    });
    for (DBObjectProxy* entry : entries) {
        Packet* packet = nullptr;
        // Sub-packets are scanned from inside the body: load them too.
        if (entry->get(packet, true) == VG3_OK && packet == nullptr) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<MemoryIoStream> stream = fuzz::memory_io(data, size);
    VG3PacketDatabase db;
    if (db.initialize() != VG3_OK) __builtin_trap();
    db.register_packet_type(new VG3HeaderPacketFactory);
    db.register_packet_type(new VG3PlanesetPacketFactory);
    db.register_packet_type(new VG3ClassicalImagePacketFactory);
    // Entries read before a failure stay and must be usable.
    db.read(*stream);

    // A kit exception is an answer (writing a planeset raises one).
    try {
        load_all(db);

        VG3PacketDatabase copy;
        copy.initialize();
        copy.copy_from(db);

        std::vector<Packet*> packets;
        db.find_packets(VG3PacketHeader(VG3_ANY, VG3_ANY, VG3_ANY, VG3_ANY, VG3_ANY_VERSION, VG3_ANY_VERSION),
                        packets);

        MemoryIoStream out;
        out.initialize(uint32_t(size + 64));
        out.open();
        copy.write(out);
    } catch (const Exception&) {
    }
    return 0;
}
