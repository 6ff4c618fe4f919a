/*
 * Sets up access to one tile's plane records: it looks up the tile's planeset packet in the
 * container, indexes its records once and then hands out clients that read by key. initialize must
 * come first, and a shared memory budget must be set before it. Clients share the context's store,
 * record and packet, while each gets a stream, reader and cache of its own. The context must
 * therefore outlive its clients.
 */
#include "vg3_planesetContext.h"

#include <new>

#include "qm_ioStream.h"
#include "vg3_container.h"
#include "vg3_filePlaneStore.h"
#include "vg3_filePlaneStoreClient.h"
#include "vg3_imageInfo.h"
#include "vg3_imageInfoRecord.h"
#include "vg3_packetHeader.h"
#include "vg3_planeDataReader.h"
#include "vg3_planesetPacket.h"
#include "vg3_subblockCache.h"

namespace Quillmark {

VG3PlanesetContextBase::VG3PlanesetContextBase(VG3ImageInfo* info) : info_(info) {}
VG3PlanesetContextBase::~VG3PlanesetContextBase() = default;

VG3Status VG3PlanesetContextBase::initialize() {
    if (info_ == nullptr || info_->container() == nullptr || info_->record() == nullptr) return VG3_INVALID_STATE;
    VG3ContainerBase& container = *info_->container();
    VG3Status status = container.register_packet_type(new VG3PlanesetPacketFactory);
    if (status != VG3_OK) return status;
    // Only the packet type and the tile index have to match; the other fields are wildcards.
    const VG3PacketHeader templ = VG3PacketHeader::make_template(
        PACKET_TYPE_PLANESET, VG3_ANY, VG3_ANY, info_->tile_index(), VG3_ANY_VERSION, VG3_ANY_VERSION,
        VG3_MATCH_ANY_KIND | VG3_MATCH_ANY_SUB);
    Packet* found = nullptr;
    status = container.find_packet(templ, found);
    if (status != VG3_OK) return status;
    // The lookup yields a general packet, so a packet of another class ends as an invalid state.
    packet_ = dynamic_cast<VG3PlanesetPacket*>(found);
    if (packet_ == nullptr) return VG3_INVALID_STATE;
    // A private copy, so that the planeset settings applied next do not change the record held by
    // the image info.
    record_.reset(new VG3ImageInfoRecord(*info_->record()));
    record_->set_planeset(packet_->flags(), packet_->storage_kind());
    return VG3_OK;
}

VG3PlanesetContext::VG3PlanesetContext(VG3ImageInfo* info) : VG3PlanesetContextBase(info) {}

// plane_reader_ and plane_store_ point to these same objects and must not be deleted as well.
VG3PlanesetContext::~VG3PlanesetContext() {
    delete reader_;
    delete store_;
}

VG3Status VG3PlanesetContext::initialize() {
    if (initialized_) return VG3_INVALID_STATE;
    // Set before any work, so a failed initialization cannot be repeated on the same context.
    initialized_ = true;
    VG3Status status = VG3PlanesetContextBase::initialize();
    if (status != VG3_OK) return status;
    // Every client holds band count x plane count record slots.
    if (uint32_t(record_->band_count()) * record_->plane_count() > VG3_MAX_POSITION_SLOTS) return VG3_NOT_SUPPORTED;
    IoStream* stream = info_->container()->duplicate_stream();
    if (stream == nullptr) return VG3_IO_ERROR;
    // The reader takes over the duplicated stream. It keeps references to the record and packet,
    // which is why both are set up first.
    reader_ = new VG3PlaneDataReader(*record_, *packet_, stream);
    store_ = new VG3FilePlaneStore(*record_, budget_);
    plane_reader_ = reader_;
    plane_store_ = store_;
    // The index reader is done once the index is built: its block would
    // stay for as long as the context, in a mosaic once per active tile.
    status = store_->build(*reader_);
    reader_->release_block();
    return status;
}

// Refused after initialize because the store receives the pointer when it is constructed, and a
// later change would not reach it.
VG3Status VG3PlanesetContext::share_memory_budget(MemoryBudget* budget) {
    if (initialized_ || budget == nullptr) return VG3_INVALID_STATE;
    budget_ = budget;
    return VG3_OK;
}

PlaneStoreClient* VG3PlanesetContext::create_plane_store_client() {
    if (store_ == nullptr) return nullptr;
    // A separate stream per client keeps its reads from moving the stream position of another.
    IoStream* stream = info_->container()->duplicate_stream();
    if (stream == nullptr) return nullptr;
    std::unique_ptr<VG3PlaneDataReader> reader(new VG3PlaneDataReader(*record_, *packet_, stream));
    std::unique_ptr<VG3SubblockCache> cache(new VG3SubblockCache(record_->band_count(), record_->plane_count()));
    PlaneStoreClient* client = new VG3FilePlaneStoreClient(store_, reader.get(), cache.get());
    client->set_memory_budget(budget_);
    // Given up only once the client exists, so an exception while it is being constructed still
    // frees both objects.
    reader.release();
    cache.release();
    return client;
}

} // namespace Quillmark
