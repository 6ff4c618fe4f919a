/*
 * Gives database entries access to their packets, which may still lie in a stream or already be in
 * memory. While an entry has a stream implementation, get() has it create and read the packet,
 * then swaps in an object implementation that owns it; later calls return the same packet. Writing
 * goes through write_entry, which frames whatever write_body produces: a raw copy of the source
 * bytes for an unloaded packet, or the packet writer's output followed by any sub-entries for a
 * loaded one. Source streams are not owned and must outlive the entries that point to them.
 */
#include "vg3_dbObjectProxy.h"

#include <memory>
#include <new>

#include "qm_ioStreamUtils.h"
#include "vg3_byteIo.h"
#include "vg3_packetDatabase.h"

namespace Quillmark {

namespace {

// Puts the stream back where a failed load found it.
class PositionRestorer {
public:
    PositionRestorer(IoStream& stream, int64_t position) : stream_(stream), position_(position) {}
    ~PositionRestorer() {
        // Covers the early returns; a failed seek cannot be reported from here, which is why the
        // success paths call restore() instead.
        if (armed_) stream_.seek(position_, kSeekFromStart);
    }
    VG3Status restore() {
        armed_ = false;
        return stream_.seek(position_, kSeekFromStart) == 0 ? VG3_OK : VG3_IO_ERROR;
    }

private:
    IoStream& stream_;
    int64_t position_;
    bool armed_ = true;
};

}  // namespace

DBObjectProxyImp::~DBObjectProxyImp() = default;

VG3Status DBObjectProxyImp::write_entry(IoStream& stream) {
    if (stream.tell() < 0) return VG3_WRITE_FAILED;
    int64_t length_position = -1;
    VG3Status status = owner_->header().write(stream, length_position);
    if (status != VG3_OK) return status;
    const int64_t body_start = stream.tell();
    if (body_start < 0) return VG3_WRITE_FAILED;
    status = write_body(stream);
    if (status != VG3_OK) return status;
    const int64_t body_end = stream.tell();
    if (body_end < 0) return VG3_WRITE_FAILED;
    // The length is known only now: a body running from position 120 to 200 gives 80, written over
    // the placeholder at length_position.
    return owner_->header().patch_length(stream, length_position,
                                         static_cast<uint64_t>(body_end - body_start));
}

DBObjectProxyImpStream::DBObjectProxyImpStream(DBObjectProxy* owner, IoStream* stream,
                                               int64_t body_position, uint64_t body_length)
    : DBObjectProxyImp(owner), stream_(stream), body_position_(body_position),
      body_length_(body_length) {}

DBObjectProxyImpStream::~DBObjectProxyImpStream() = default;

DBObjectProxyImp* DBObjectProxyImpStream::clone(DBObjectProxy* new_owner) const {
    return new DBObjectProxyImpStream(new_owner, stream_, body_position_, body_length_);
}

VG3Status DBObjectProxyImpStream::load(Packet*& packet) {
    packet = nullptr;
    PacketDatabase* database = owner()->database();
    std::unique_ptr<Packet> created(database->create_packet(owner()->header()));
    if (!created) return VG3_INVALID_STATE;
    std::unique_ptr<PacketReader> reader(database->create_reader(*created));
    if (!reader) return VG3_INVALID_STATE;

    const int64_t here = stream_->tell();
    if (here < 0) return VG3_IO_ERROR;
    PositionRestorer restorer(*stream_, here);
    const int32_t sought = stream_->seek(body_position_, kSeekFromStart);
    if (sought != 0) return sought;
    VG3Status status = reader->read(*stream_, body_length_);
    if (status != VG3_OK) return status;
    const int64_t after = stream_->tell();
    if (after < 0) return VG3_IO_ERROR;
    const uint64_t consumed = static_cast<uint64_t>(after - body_position_);
    // A reader never takes more than its body.
    if (body_length_ != VG3_OPEN_LENGTH && consumed > body_length_) return VG3_FORMAT_ERROR;
    if (created->has_sub_packets()) {
        // Sub-packets get what the reader left: a body of 100 with 30 consumed leaves 70, and the
        // check above keeps the subtraction from wrapping. An open body sets no limit.
        const int64_t budget = body_length_ == VG3_OPEN_LENGTH
                                   ? VG3_NO_BUDGET
                                   : static_cast<int64_t>(body_length_ - consumed);
        status = database->read_packets(owner(), *stream_, budget);
        if (status != VG3_OK) return status;
    }
    // Restored before the packet is released, so a failed seek still frees it and leaves the
    // result null.
    status = restorer.restore();
    if (status != VG3_OK) return status;
    packet = created.release();
    return VG3_OK;
}

VG3Status DBObjectProxyImpStream::write_body(IoStream& stream) {
    const int64_t here = stream_->tell();
    if (here < 0) return VG3_IO_ERROR;
    PositionRestorer restorer(*stream_, here);
    const int32_t sought = stream_->seek(body_position_, kSeekFromStart);
    if (sought != 0) return sought;
    uint64_t count = body_length_;
    // An open length is a marker, not a count, so the count is taken from the stream, after the
    // seek to the body's start.
    if (count == VG3_OPEN_LENGTH && !vg3_remaining_bytes(*stream_, count)) return VG3_IO_ERROR;
    if (copy_io_stream_bytes(stream, *stream_, count) != 0) return VG3_WRITE_FAILED;
    return restorer.restore();
}

DBObjectProxyImpObject::DBObjectProxyImpObject(DBObjectProxy* owner, Packet* packet)
    : DBObjectProxyImp(owner), packet_(packet) {}

DBObjectProxyImpObject::~DBObjectProxyImpObject() { delete packet_; }

DBObjectProxyImp* DBObjectProxyImpObject::clone(DBObjectProxy* new_owner) const {
    // Held by a unique_ptr so the copy is freed if allocating the implementation throws.
    std::unique_ptr<Packet> copy(packet_->clone());
    DBObjectProxyImp* imp = new DBObjectProxyImpObject(new_owner, copy.get());
    copy.release();
    return imp;
}

VG3Status DBObjectProxyImpObject::load(Packet*& packet) {
    packet = packet_;
    return VG3_OK;
}

VG3Status DBObjectProxyImpObject::write_body(IoStream& stream) {
    std::unique_ptr<PacketWriter> writer(owner()->database()->create_writer(*packet_));
    if (!writer) return VG3_INVALID_STATE;
    VG3Status status = writer->write(stream);
    if (status != VG3_OK) return status;
    // Sub-entries follow inside the parent's body, so write_entry counts them in the parent's
    // length.
    if (packet_->has_sub_packets()) {
        for (DBObject* child : owner()->children()) {
            status = static_cast<DBObjectProxy*>(child)->write(stream);
            if (status != VG3_OK) return status;
        }
    }
    return VG3_OK;
}

DBObjectProxy::DBObjectProxy(PacketDatabase* database, const VG3PacketHeader& header)
    : DBObject(true), database_(database), header_(header), imp_(nullptr) {}

DBObjectProxy::DBObjectProxy(PacketDatabase* database, const DBObjectProxy& other)
    : DBObject(true), database_(database), header_(other.header_), imp_(nullptr) {
    try {
        if (other.imp_) imp_ = other.imp_->clone(this);
        for (DBObject* child : other.children())
            add_child(new DBObjectProxy(database, *static_cast<DBObjectProxy*>(child)));
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the implementation is
        // freed here; the base destructor deletes the children added so far.
        delete imp_;
        throw;
    }
}

DBObjectProxy::~DBObjectProxy() { delete imp_; }

void DBObjectProxy::set_imp(DBObjectProxyImp* imp) {
    delete imp_;
    imp_ = imp;
}

bool DBObjectProxy::equals(const DBObjectProxy& other) const {
    // object() is null for a stream implementation, so an entry not loaded yet equals nothing, not
    // even itself; no load is started to compare.
    const Packet* a = imp_ ? imp_->object() : nullptr;
    const Packet* b = other.imp_ ? other.imp_->object() : nullptr;
    return a && b && a->compare_header(*b);
}

VG3Status DBObjectProxy::get(Packet*& packet, bool load_children) {
    packet = nullptr;
    if (!imp_) return VG3_INVALID_STATE;
    try {
        Packet* loaded = imp_->object();
        if (!loaded) {
            VG3Status status = imp_->load(loaded);
            if (status != VG3_OK) return status;
            // Guards the packet until the new implementation owns it; set_imp then deletes the
            // stream implementation, whose load() has already returned.
            std::unique_ptr<Packet> guard(loaded);
            DBObjectProxyImp* object_imp = new DBObjectProxyImpObject(this, loaded);
            guard.release();
            set_imp(object_imp);
        }
        if (load_children) {
            for (DBObject* child : children()) {
                Packet* child_packet = nullptr;
                VG3Status status =
                    static_cast<DBObjectProxy*>(child)->get(child_packet, true);
                // A child's failure ends the call with a null result, but this entry's packet and
                // the children loaded so far stay loaded.
                if (status != VG3_OK) return status;
                // The entries keep owning the packets.
                if (child_packet->parent() != loaded) loaded->add_child(child_packet);
                // Without this the packet would delete child packets that belong to the child
                // entries' implementations, which delete them too.
                loaded->set_owns_children(false);
            }
        }
        packet = loaded;
        return VG3_OK;
    } catch (const std::bad_alloc&) {
        return VG3_OUT_OF_MEMORY;
    }
}

VG3Status DBObjectProxy::write(IoStream& stream) {
    return imp_ ? imp_->write_entry(stream) : VG3_INVALID_STATE;
}

}  // namespace Quillmark
