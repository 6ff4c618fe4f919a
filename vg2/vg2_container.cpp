/*
 * Parses a stream of coded subbands and loads their blocks one at a time. Construction takes the
 * stream size, the header fields and then the entries, since each stage relies on values checked
 * before it. Later, load_block has read_block fill current_block_ from a header whose place is
 * computed, and compute_subblock_lengths derives segment lengths from neighbouring offsets. With
 * the cache flag a loaded block moves to its entry; without it the next load overwrites it. Reads
 * go through read_exact, which tests the range against stream_size_.
 */
#include "vg2_container.h"

#include <cstring>
#include <vector>

#include "qm_exception.h"
#include "qm_messageIds.h"
#include "vg2_block.h"
#include "vg2_blockIterator.h"
#include "vg2_codedBand.h"
#include "vg2_subbandEntry.h"

namespace Quillmark {

namespace {

// Reason of IOException for a stream the container cannot work with.
constexpr int32_t kStreamNotUsable = 9;
// Covers a range outside the stream as well as a failed seek, tell or read.
constexpr int32_t kReadFailed = 1;
constexpr int32_t kCloseFailed = 4;

// Following block headers are scanned this many bytes at a time.
constexpr uint32_t kHeaderScanBytes = 65536;

// What a block object and its coded bands cost, arrays aside.
uint64_t block_object_bytes(int32_t bands) {
    return sizeof(VG2Block) +
           uint64_t(bands) * (sizeof(VG2FileCodedBand) + sizeof(std::unique_ptr<VG2CodedBand>));
}

// Compares high byte first whatever the stream's byte order, unlike decode_int32: 0xFFA3 matches
// the bytes FF A3. Needs two readable bytes at p.
bool marker_at(const uint8_t* p, uint16_t marker) {
    return p[0] == uint8_t(marker >> 8) && p[1] == uint8_t(marker & 0xFF);
}

}  // namespace

void raise_vg2_corrupt() { throw DataFormatException(message_text(kMsgDecompressionError)); }

void raise_vg2_marker_problem() { throw Exception(message_text(kMsgMarkerProblem)); }

// ---------------------------------------------------------------------------
// VG2ContainerBase

VG2ContainerBase::VG2ContainerBase(bool dither)
    : dither_(dither), shared_(false), width_(0), height_(0), level_count_(0), band_count_(0), version_{0, 0, 0} {}

VG2ContainerBase::~VG2ContainerBase() = default;

bool VG2ContainerBase::is_shared() const { return shared_; }

// Locks only while the container is shared. end_access asks is_shared again, so the answer must
// not change between a begin and its end.
void VG2ContainerBase::begin_access() {
    if (is_shared()) mutex_.lock();
}

void VG2ContainerBase::end_access() {
    if (is_shared()) mutex_.unlock();
}

// Takes the mutex whether or not the container is shared.
void VG2ContainerBase::lock() { mutex_.lock(); }

void VG2ContainerBase::unlock() { mutex_.unlock(); }

bool VG2ContainerBase::dither_enabled() const { return dither_; }

VG2SubbandEntry& VG2ContainerBase::entry(int32_t i) const {
    // The table is null until read_entries allocates it, so a lookup before then throws as a bad
    // index does.
    if (!entries_ || i < 0 || i >= entry_count()) throw InvalidArgumentException("VG2ContainerBase::entry");
    return *entries_[i];
}

// Accepts major 0 with any minor, and 1.0; the third byte is not examined. So 1, 0, 7 passes,
// while 1, 1, 0 and 2, 0, 0 throw.
void VG2ContainerBase::check_version(const uint8_t version[3]) {
    if (version[0] > 1 || (version[0] == 1 && version[1] > 0))
        throw UnsupportedVersionException(message_text(kMsgNewerVersion));
}

// ---------------------------------------------------------------------------
// VG2Container

VG2Container::VG2Container(Stream* stream, bool dither, bool keep_open, bool cache)
    : VG2ContainerBase(dither),
      read_held_(&budget_),
      block_held_(&budget_),
      read_capacity_(0),
      keep_open_(keep_open),
      cache_(cache),
      stream_size_(0),
      has_metadata_offset_(false),
      metadata_offset_(0) {
    // Ownership is taken before the first call that can throw. The header has to precede the
    // entries, which need its band and level counts, and create_block comes last because it makes
    // one coded band for each of band_count_.
    stream_.reset(stream);
    check_stream();
    stream_->reopen_if_open(nullptr, nullptr);
    read_header();
    read_entries();
    release_stream();
    current_block_.reset(create_block());
}

// The read buffer goes, then the share of the stream: its last holder
// deletes (and so closes) it.
VG2Container::~VG2Container() = default;

// Seeking serves read_exact, reopening serves begin_access and duplication serves clone, so a
// stream lacking one of them is refused at construction instead of failing later.
void VG2Container::check_stream() const {
    Stream* s = stream_.get();
    if (!s) throw NullPointerException();
    if (!s->was_opened() || !s->is_seekable() || !s->can_duplicate() || !s->can_reopen())
        throw IOException(kStreamNotUsable);
}

SharedPtr<Stream> VG2Container::stream() const { return stream_; }
const char* VG2Container::stream_name() const { return stream_->name(); }
const char* VG2Container::stream_kind() const { return stream_->protocol(); }
bool VG2Container::keep_open() const { return keep_open_; }
bool VG2Container::cache_blocks() const { return cache_; }

// The lock comes first, so a shared stream is reopened under it; end_access goes the other way and
// closes the stream before it unlocks.
void VG2Container::begin_access() {
    VG2ContainerBase::begin_access();
    reopen_stream();
}

void VG2Container::end_access() {
    release_stream();
    VG2ContainerBase::end_access();
}

void VG2Container::reopen_stream() {
    if (!stream_->is_open()) stream_->reopen_if_open(nullptr, nullptr);
}

// Does nothing for a stream that is absent, already closed or to be kept open. Otherwise the
// stream is rewound to its start before it is closed.
void VG2Container::release_stream() {
    Stream* s = stream_.get();
    if (!s || !s->is_open() || keep_open_) return;
    s->seek(0, kSeekFromStart);
    if (!s->close()) throw IOException(kCloseFailed);
}

SharedPtr<VG2BlockIterator> VG2Container::create_block_iterator(int32_t entry_index, const Region& region) {
    entry(entry_index);  // range check
    SharedPtr<VG2BlockIterator> it(new VG2EntryBlockIterator(this));
    it->start(entry_index, region);
    return it;
}

// The copy gets a duplicate of the stream and parses header and directory again in its
// constructor. It shares no cached blocks, read buffer or budget with this container, and the
// caller owns it.
VG2ContainerBase* VG2Container::clone() {
    return new VG2Container(stream_->duplicate_stream(nullptr, nullptr), dither_enabled(), keep_open(),
                            cache_blocks());
}

int32_t VG2Container::decode_int32(const uint8_t* p) const {
    // The stream's flag decides, as it does for read_stream_int32.
    uint32_t v;
    // The bytes 00 00 01 00 give 256 from a big-endian stream and 65536 from a little-endian one.
    if (stream_->is_big_endian())
        v = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    else
        v = (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[0]);
    // Copying the bits keeps negative values: FF FF FF FF becomes -1, which the callers' range
    // checks then see.
    int32_t out;
    std::memcpy(&out, &v, 4);
    return out;
}

// Needs stream_size_ to be set. In a stream of 100 bytes, offset 96 with n 4 passes and n 5
// throws. A stream without 64-bit positions refuses offsets above INT32_MAX, which the cast would
// otherwise change.
void VG2Container::read_exact(int64_t offset, void* out, uint32_t n) {
    Stream* s = stream_.get();
    if (offset < 0 || offset + int64_t(n) > stream_size_) throw IOException(kReadFailed);
    bool placed;
    if (s->has_64bit_positions())
        placed = s->seek64(offset, kSeekFromStart);
    else
        placed = offset <= INT32_MAX && s->seek(int32_t(offset), kSeekFromStart);
    if (!placed) throw IOException(kReadFailed);
    if (n > 0 && !s->read(out, n)) throw IOException(kReadFailed);
}

const uint8_t* VG2Container::read_at(int64_t offset, uint32_t n) {
    // Refused before the buffer grows: a length the stream cannot hold
    // must not size an allocation.
    if (offset < 0 || offset + int64_t(n) > stream_size_) throw IOException(kReadFailed);
    // The buffer only grows, and a later read_at overwrites or frees what an earlier one returned.
    // The old buffer goes before the new one is counted and allocated, so the two never exist
    // together, and the zero capacity stays true if either step throws.
    if (read_capacity_ < n || !read_buffer_) {
        read_buffer_.reset();
        read_capacity_ = 0;
        read_held_.hold(n);
        read_buffer_.reset(new uint8_t[n > 0 ? n : 1]);
        read_capacity_ = n;
    }
    read_exact(offset, read_buffer_.get(), n);
    return read_buffer_.get();
}

// The size is measured first because read_exact tests each range against it.
void VG2Container::read_header() {
    Stream* s = stream_.get();
    int64_t size = -1;
    if (s->has_64bit_positions()) {
        if (!s->seek64(0, kSeekFromEnd) || !s->tell64(size)) throw IOException(kReadFailed);
    } else {
        int32_t size32 = -1;
        if (!s->seek(0, kSeekFromEnd) || !s->tell(size32)) throw IOException(kReadFailed);
        size = size32;
    }
    if (size < 0) throw IOException(kReadFailed);
    stream_size_ = size;

    uint8_t magic[4];
    read_exact(0, magic, 4);
    if (std::memcmp(magic, "vors", 4) != 0) throw Exception(message_text(kMsgNotVorselImage));
    read_exact(4, version_, 3);
    check_version(version_);

    uint8_t fields[16];
    // Offset 7 follows the 4 magic and 3 version bytes. The fields are band count, level count,
    // width and height, four bytes each.
    read_exact(7, fields, 16);
    band_count_ = decode_int32(fields);
    level_count_ = decode_int32(fields + 4);
    width_ = decode_int32(fields + 8);
    height_ = decode_int32(fields + 12);
    // Bounded before anything is sized by them.
    if (band_count_ < 1 || band_count_ > VG2_MAX_BANDS) raise_vg2_corrupt();
    if (level_count_ < 0 || level_count_ > VG2_MAX_LEVELS) raise_vg2_corrupt();
    if (width_ < 1 || height_ < 1) raise_vg2_corrupt();
    // Uses the level count, so it follows that count's own check. A stream ending exactly at this
    // offset passes; read_entries then finds no room for the marker.
    if (metadata_marker_offset(level_count_) > stream_size_) raise_vg2_corrupt();
}

void VG2Container::read_entries() {
    const int32_t count = entry_count();
    std::vector<uint8_t> directory(size_t(count) * 4);
    read_exact(VG2_DIRECTORY_OFFSET, directory.data(), uint32_t(directory.size()));

    entries_.reset(new std::unique_ptr<VG2SubbandEntry>[count]);
    const int64_t header_size = block_header_size(band_count_);
    for (int32_t i = 0; i < count; ++i) {
        // A negative offset needs no test of its own: read_exact refuses it.
        const int32_t offset = decode_int32(&directory[size_t(i) * 4]);
        uint8_t head[VG2_ENTRY_HEADER_SIZE];
        // The marker is read and tested on its own, so a wrong offset near the end of the stream
        // is reported as a marker problem and not as a failed read.
        read_exact(offset, head, 2);
        if (!marker_at(head, VG2_MARKER_ENTRY)) raise_vg2_marker_problem();
        read_exact(int64_t(offset) + 2, head + 2, VG2_ENTRY_HEADER_SIZE - 2);
        // The phases are signed bytes: 0xFF is -1.
        const int32_t x_phase = int8_t(head[2]);
        const int32_t y_phase = int8_t(head[3]);
        const int32_t blocks = decode_int32(head + 4);
        // The block headers must fit in the stream before anything counts on
        // them.
        if (blocks < 0) raise_vg2_corrupt();
        // Computed in 64 bits so that a huge block count cannot wrap. Once this holds,
        // block_header_offset stays inside the stream for every valid block index.
        if (int64_t(offset) + VG2_ENTRY_HEADER_SIZE + int64_t(blocks) * header_size > stream_size_)
            raise_vg2_corrupt();
        entries_[i].reset(new VG2SubbandEntry(x_phase, y_phase, blocks, offset));
    }

    const int64_t marker = metadata_marker_offset(level_count_);
    // The marker is optional. If it does not fit or does not match, has_metadata_offset_ stays
    // false and next_data_offset falls back on the stream's end.
    if (marker + 6 <= stream_size_) {
        uint8_t tail[6];
        read_exact(marker, tail, 6);
        if (marker_at(tail, VG2_MARKER_METADATA_OFFSET)) {
            has_metadata_offset_ = true;
            metadata_offset_ = decode_int32(tail + 2);
        }
    }
}

VG2Block* VG2Container::create_block() const {
    VG2Container* self = const_cast<VG2Container*>(this);
    std::unique_ptr<VG2Block> block(new VG2Block(self, band_count_));
    for (int32_t i = 0; i < band_count_; ++i) {
        VG2FileCodedBand* band = new VG2FileCodedBand(self);
        block->set_band(i, band);
        // Without the cache one block is reused, so each band gets a symbol buffer of the largest
        // size once. With it, read_block allocates just the symbols a band has.
        if (!cache_) band->set_code_symbols(new uint8_t[VG2_MAX_SYMBOLS]);
    }
    return block.release();
}

// Block headers of an entry lie back to back and have one size, so a block is found without
// reading those before it.
int64_t VG2Container::block_header_offset(int32_t entry_index, int32_t block) const {
    return int64_t(entry(entry_index).file_offset()) + VG2_ENTRY_HEADER_SIZE +
           int64_t(block) * block_header_size(band_count_);
}

// Without the cache the result is the container's own block, valid until the next load_block
// changes it. With the cache the entry owns the result, and later loads return the same object.
VG2Block* VG2Container::load_block(int32_t entry_index, int32_t block) {
    VG2SubbandEntry& e = entry(entry_index);
    if (block < 0 || block >= e.block_count()) throw InvalidArgumentException("VG2Container::load_block");
    if (!cache_) {
        read_block(entry_index, block);
        return current_block_.get();
    }
    if (VG2Block* cached = e.cached_block(block)) return cached;
    read_block(entry_index, block);
    // Counted once the block has read, so that a failed read counts
    // nothing: the block kept for good (its arrays were counted as they
    // were read, its objects are counted here) and, with the entry's first,
    // the entry's table of cached blocks.
    const uint64_t table = e.has_cache() ? 0 : uint64_t(e.block_count()) * sizeof(std::unique_ptr<VG2Block>);
    budget_.reserve(table + block_object_bytes(band_count_));
    // The entry keeps the arrays from here on, so their bytes must stay counted; the release in
    // the next read_block would otherwise give them back.
    block_held_.detach();
    VG2Block* loaded = current_block_.release();
    e.cache_block(loaded);
    // read_block writes into current_block_ without a null test, so a fresh one must replace the
    // block handed to the entry.
    current_block_.reset(create_block());
    return loaded;
}

namespace {

// A rectangle that a sub-block grid can cover: corners inside the
// coordinates, not inverted, and no wider or higher than the 16-bit
// sub-block fields hold. x1 + 1 and y1 + 1 stay representable.
void check_block_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (x0 < 0 || y0 < 0 || x1 < x0 || y1 < y0) raise_vg2_corrupt();
    if (x1 == INT32_MAX || y1 == INT32_MAX) raise_vg2_corrupt();
    // Corners are inclusive, hence the + 1: x0 = x1 = 10 is one column wide.
    if (int64_t(x1) - x0 + 1 > VG2_MAX_BLOCK_SIZE || int64_t(y1) - y0 + 1 > VG2_MAX_BLOCK_SIZE)
        raise_vg2_corrupt();
}

}  // namespace

// The rectangle follows one 4-byte offset per band, so with 3 bands it starts at byte 12 of the
// header.
Region VG2Container::block_region(const uint8_t* header) const {
    const uint8_t* rect = header + 4 * int64_t(band_count_);
    const int32_t x0 = decode_int32(rect), y0 = decode_int32(rect + 4);
    const int32_t x1 = decode_int32(rect + 8), y1 = decode_int32(rect + 12);
    check_block_rect(x0, y0, x1, y1);
    return Region::make(x0, y0, 0, x1, y1, 0);
}

// Calls visit with each block index and its header from first_block on, until visit returns false.
// The header pointer holds only during the call, because the next chunk reuses the storage. A
// first_block past the last block visits nothing.
template <typename Visit>
void VG2Container::scan_block_headers(int32_t entry_index, int32_t first_block, Visit visit) {
    const int32_t blocks = entry(entry_index).block_count();
    const int64_t header = block_header_size(band_count_);
    // With headers of 28 bytes a chunk holds 65536 / 28 = 2340 of them; a header larger than a
    // chunk is read alone.
    const int32_t per_chunk = int32_t(kHeaderScanBytes / header > 0 ? kHeaderScanBytes / header : 1);
    std::vector<uint8_t> chunk;
    for (int32_t first = first_block; first < blocks; first += per_chunk) {
        const int32_t n = blocks - first < per_chunk ? blocks - first : per_chunk;
        chunk.resize(size_t(n * header));
        read_exact(block_header_offset(entry_index, first), chunk.data(), uint32_t(chunk.size()));
        for (int32_t k = 0; k < n; ++k)
            if (!visit(first + k, &chunk[size_t(k * header)])) return;
    }
}

// Rectangles are checked as they are reached, so a corrupt one throws after the blocks before it
// have been visited.
void VG2Container::for_each_block_region(int32_t entry_index, const std::function<void(int32_t, const Region&)>& visit) {
    scan_block_headers(entry_index, 0, [&](int32_t block, const uint8_t* header) {
        visit(block, block_region(header));
        return true;
    });
}

// Refills current_block_: old arrays go, then come the header, the bands' tables and sub-block
// offsets, and last the lengths. If it throws, the block is left partly filled, and the next call
// clears it.
void VG2Container::read_block(int32_t entry_index, int32_t block_index) {
    VG2Block& block = *current_block_;
    const int32_t bands = band_count_;
    block.set_index(block_index);
    // The arrays of the block read before go first (with the cache flag,
    // those of a read that failed).
    for (int32_t i = 0; i < bands; ++i) {
        // The cast holds because create_block puts only VG2FileCodedBand objects in the block.
        VG2FileCodedBand& band = *static_cast<VG2FileCodedBand*>(block.band(i));
        band.set_subblock_offsets(nullptr);
        band.set_subblock_lengths(nullptr);
        if (cache_) band.set_code_symbols(nullptr);
    }
    // Given back only after the arrays it stands for are freed.
    block_held_.release();

    // Scratch kept between reads: a block read allocates only its sub-block
    // offset and length arrays.
    std::vector<uint8_t>& header = header_scratch_;
    header.resize(size_t(block_header_size(bands)));
    read_exact(block_header_offset(entry_index, block_index), header.data(), uint32_t(header.size()));
    std::vector<int32_t>& band_offsets = band_offsets_scratch_;
    band_offsets.resize(size_t(bands));
    // Decoded for the whole block up front, since the end of one band's data is found from the
    // offset of a later band.
    for (int32_t i = 0; i < bands; ++i) band_offsets[size_t(i)] = decode_int32(&header[size_t(i) * 4]);
    const Region region = block_region(header.data());
    block.set_region(region);
    const int64_t cols = int64_t(region.x1) - region.x0 + 1;
    const int64_t rows = int64_t(region.y1) - region.y0 + 1;

    for (int32_t i = 0; i < bands; ++i) {
        VG2FileCodedBand& band = *static_cast<VG2FileCodedBand*>(block.band(i));
        const int64_t at = band_offsets[size_t(i)];
        band.set_subblock_count(0);
        band.set_subblock_offsets(nullptr);
        band.set_subblock_lengths(nullptr);
        // Offset 0 marks a band without data. Its counts, step and sub-block size are not reset,
        // so is_empty has to be asked before they are used.
        if (at == 0) {
            band.set_empty(true);
            continue;
        }
        band.set_empty(false);

        uint8_t head[VG2_BAND_HEADER_SIZE];
        read_exact(at, head, 2);
        if (!marker_at(head, VG2_MARKER_BAND)) raise_vg2_marker_problem();
        read_exact(at + 2, head + 2, 16);
        band.set_code_counts(head + 2);
        const int32_t symbols = band.symbol_count();
        // Without the cache the symbol buffer has exactly VG2_MAX_SYMBOLS bytes, so this test must
        // come before the read into it.
        if (symbols > VG2_MAX_SYMBOLS) raise_vg2_corrupt();
        if (cache_) {
            // hold takes the new total, not an increment, so the amount already held is added in.
            block_held_.hold(block_held_.held() + uint64_t(symbols));
            band.set_code_symbols(new uint8_t[symbols > 0 ? symbols : 1]);
        }
        read_exact(at + VG2_BAND_HEADER_SIZE, band.symbol_buffer(), uint32_t(symbols));

        uint8_t fields[12];
        read_exact(at + VG2_BAND_HEADER_SIZE + symbols, fields, 12);
        // The step is a float stored as four bytes; decoding them as an integer first applies the
        // stream's byte order. The bits 3F800000 give 1.0.
        const int32_t step_bits = decode_int32(fields);
        float step;
        std::memcpy(&step, &step_bits, 4);
        band.set_step(step);
        const int32_t w = decode_int32(fields + 4);
        const int32_t h = decode_int32(fields + 8);
        if (w < 0 || h < 0) throw GeometryException(message_text(kMsgNegativeDimensions));
        // Zero has to be refused here because the grid size below divides by w and h.
        if (w == 0 || h == 0) raise_vg2_corrupt();
        band.set_subblock_size(Dimension(w, h));

        // The offset table must lie in the stream before it is allocated.
        const int64_t n = ((cols + w - 1) / w) * ((rows + h - 1) / h);
        // The grid rounds up: 100 columns by 50 rows with 32 by 32 sub-blocks gives 4 * 2 = 8. The
        // offset table follows the 12 bytes of step, width and height.
        const int64_t table = at + VG2_BAND_HEADER_SIZE + symbols + 12;
        // The first test keeps the byte count 4 * n within 32 bits. n is at least 1, as the block
        // has a row and a column, so offsets[0] exists.
        if (n > INT32_MAX / 4 || table + 4 * n > stream_size_) raise_vg2_corrupt();
        // Offsets and the lengths derived from them.
        block_held_.hold(block_held_.held() + 2 * sizeof(int32_t) * uint64_t(n));
        std::unique_ptr<int32_t[]> offsets(new int32_t[size_t(n)]);
        read_exact(table, offsets.get(), uint32_t(4 * n));
        // Decoded in place: each offset is read from the same four bytes it then overwrites.
        uint8_t* raw = reinterpret_cast<uint8_t*>(offsets.get());
        for (int64_t k = 0; k < n; ++k) {
            const int32_t v = decode_int32(raw + 4 * k);
            offsets[size_t(k)] = v;
        }
        // Segments follow their band's offset table. One that points back
        // would run over the data before it, and every block could name
        // most of the file: reading them all would cost the square of its
        // size.
        if (int64_t(offsets[0]) < table + 4 * n) raise_vg2_corrupt();
        band.set_subblock_count(int32_t(n));
        // The lengths are still null here, so check_index refuses the band until
        // compute_subblock_lengths has set them.
        band.set_subblock_offsets(offsets.release());
    }
    compute_subblock_lengths(entry_index, block_index, band_offsets.data());
}

// Finds where the data after a block begins, which ends the last segment of its last band with
// data. Tries the entry's later blocks, then the next entry, then the metadata offset, then the
// stream's end.
int64_t VG2Container::next_data_offset(int32_t entry_index, int32_t block) {
    // The first following block of the entry whose header names a band.
    int64_t found = 0;
    scan_block_headers(entry_index, block + 1, [&](int32_t, const uint8_t* header) {
        for (int32_t i = 0; i < band_count_ && found == 0; ++i) found = decode_int32(header + 4 * i);
        return found == 0;
    });
    if (found != 0) return found;
    if (entry_index + 1 < entry_count()) return entry(entry_index + 1).file_offset();
    if (has_metadata_offset_) return metadata_offset_;
    // Leaves the two bytes that must be readable after every segment.
    return stream_size_ - 2;
}

// A segment ends where the next one starts: offsets 500, 620 and 700 with following data at 790
// give lengths 120, 80 and 90.
void VG2Container::compute_subblock_lengths(int32_t entry_index, int32_t block_index, const int32_t* band_offsets) {
    VG2Block& block = *current_block_;
    const int32_t bands = band_count_;
    for (int32_t i = 0; i < bands; ++i) {
        if (band_offsets[i] == 0) continue;
        VG2FileCodedBand& band = *static_cast<VG2FileCodedBand*>(block.band(i));
        const int32_t n = band.subblock_count();
        const int32_t* s = band.subblock_offsets();

        int64_t next = 0;
        // Bands without data are skipped. Only the block's last band with data needs
        // next_data_offset, which may have to scan many headers.
        int32_t j = i + 1;
        while (j < bands && band_offsets[j] == 0) ++j;
        if (j < bands)
            next = band_offsets[j];
        else
            next = next_data_offset(entry_index, block_index);

        std::unique_ptr<int32_t[]> lengths(new int32_t[size_t(n)]);
        for (int32_t k = 0; k < n; ++k) {
            const int64_t start = s[k];
            const int64_t end = k + 1 < n ? int64_t(s[k + 1]) : next;
            // Equal neighbouring offsets give a segment of length 0, which is accepted.
            const int64_t len = end - start;
            // Decreasing offsets or offsets outside the stream: every
            // segment and the two bytes after it must be readable.
            if (start < 0 || len < 0 || start + len + 2 > stream_size_ || len > INT32_MAX - 2) raise_vg2_corrupt();
            lengths[size_t(k)] = int32_t(len);
        }
        // Handed over only when every length has passed, so a throw leaves the band without
        // lengths and its segments unreadable.
        band.set_subblock_lengths(lengths.release());
    }
}

}  // namespace Quillmark
