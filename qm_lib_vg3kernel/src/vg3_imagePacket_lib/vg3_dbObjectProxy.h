// One entry of the packet database: a copy of the packet's header and the way
// to its packet, loaded from the stream on first use.
#ifndef VG3_DB_OBJECT_PROXY_H
#define VG3_DB_OBJECT_PROXY_H

#include <cstdint>

#include "qm_ioStream.h"
#include "vg3_dbObject.h"
#include "vg3_packet.h"
#include "vg3_packetHeader.h"

namespace Quillmark {

class PacketDatabase;
class DBObjectProxy;

class DBObjectProxyImp {
public:
    explicit DBObjectProxyImp(DBObjectProxy* owner) : owner_(owner) {}
    virtual ~DBObjectProxyImp();
    virtual DBObjectProxyImp* clone(DBObjectProxy* new_owner) const = 0;
    virtual VG3Status load(Packet*& packet) = 0;
    virtual Packet* object() const = 0;
    virtual const char* name() const = 0;
    virtual VG3Status write_body(IoStream& stream) = 0;

    // Header, body and the patched body length. A failed body keeps the
    // failure: the placeholder length is never patched over it.
    VG3Status write_entry(IoStream& stream);

    DBObjectProxy* owner() const { return owner_; }

    DBObjectProxyImp(const DBObjectProxyImp&) = delete;
    DBObjectProxyImp& operator=(const DBObjectProxyImp&) = delete;

private:
    DBObjectProxy* owner_;
};

// A packet not loaded yet: where its body lies in the stream.
class DBObjectProxyImpStream : public DBObjectProxyImp {
public:
    DBObjectProxyImpStream(DBObjectProxy* owner, IoStream* stream, int64_t body_position,
                           uint64_t body_length);
    ~DBObjectProxyImpStream() override;
    DBObjectProxyImp* clone(DBObjectProxy* new_owner) const override;
    // Creates and reads the packet; on failure nothing is kept and the
    // stream is back where it was.
    VG3Status load(Packet*& packet) override;
    Packet* object() const override { return nullptr; }
    const char* name() const override { return "DBObjectProxyImpStream"; }
    // Copies the body from the source stream.
    VG3Status write_body(IoStream& stream) override;

    int64_t body_position() const { return body_position_; }
    uint64_t body_length() const { return body_length_; }

private:
    IoStream* stream_;
    int64_t body_position_;
    uint64_t body_length_;
};

// A loaded packet, owned.
class DBObjectProxyImpObject : public DBObjectProxyImp {
public:
    DBObjectProxyImpObject(DBObjectProxy* owner, Packet* packet);
    ~DBObjectProxyImpObject() override;
    DBObjectProxyImp* clone(DBObjectProxy* new_owner) const override;
    VG3Status load(Packet*& packet) override;
    Packet* object() const override { return packet_; }
    const char* name() const override { return "DBObjectProxyImpObject"; }
    VG3Status write_body(IoStream& stream) override;

private:
    Packet* packet_;
};

class DBObjectProxy : public DBObject {
public:
    // Keeps a clone of the header; the implementation is set afterwards.
    DBObjectProxy(PacketDatabase* database, const VG3PacketHeader& header);
    // A copy of another entry (and its sub-entries) for another database.
    DBObjectProxy(PacketDatabase* database, const DBObjectProxy& other);
    ~DBObjectProxy() override;

    virtual bool equals(const DBObjectProxy& other) const;
    // The entry's packet, loaded on first use; it stays owned by the entry.
    virtual VG3Status get(Packet*& packet, bool load_children);

    VG3Status write(IoStream& stream);

    // Takes ownership, replacing the current implementation.
    void set_imp(DBObjectProxyImp* imp);
    DBObjectProxyImp* imp() const { return imp_; }
    PacketDatabase* database() const { return database_; }
    const VG3PacketHeader& header() const { return header_; }

private:
    PacketDatabase* database_;
    // Held in place: a file of many small packets has one entry for each.
    VG3PacketHeader header_;
    DBObjectProxyImp* imp_;
};

}  // namespace Quillmark

#endif
