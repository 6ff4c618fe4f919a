// The second-generation file container: header, subband directory and the
// blocks of every subband, read on demand from the container's own stream.
// VG2Container visits an entry's blocks in file order; VG2TiledContainer
// (vg2_tiledContainer.h) finds them through a grid.
#ifndef VG2_CONTAINER_H
#define VG2_CONTAINER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "qm_geometry.h"
#include "qm_locks.h"
#include "qm_memoryBudget.h"
#include "qm_sharedPtr.h"
#include "qm_stream.h"

namespace Quillmark {

class VG2Block;
class VG2BlockIterator;
class VG2SubbandEntry;

// Two-byte markers of the file, first byte first.
constexpr uint16_t VG2_MARKER_METADATA_OFFSET = 0xFFD0;
constexpr uint16_t VG2_MARKER_METADATA = 0xFFD1;
constexpr uint16_t VG2_MARKER_ENTRY = 0xFFAC;
constexpr uint16_t VG2_MARKER_BAND = 0xFFAA;
constexpr uint16_t VG2_MARKER_SUBBLOCK = 0xFFA3;

// Grid cell without a block whose corner lies there.
constexpr int32_t NO_BLOCK = 2147483647;
// Symbol buffer of a band: the 16 code-length counts may sum to no more.
constexpr int32_t VG2_MAX_SYMBOLS = 256;
// Sub-block rectangles keep 16-bit offsets and sizes.
constexpr int32_t VG2_MAX_BLOCK_SIZE = 65535;
// A width of 2^31 - 1 halves to one sample after 31 levels; more levels
// cannot be synthesised.
constexpr int32_t VG2_MAX_LEVELS = 31;
// Every band costs a coded band with its own symbol buffer in each block
// object, whether or not the file has blocks.
constexpr int32_t VG2_MAX_BANDS = 1024;

// Offsets of the file header.
constexpr int32_t VG2_HEADER_SIZE = 23;  // magic, version, four counts
constexpr int32_t VG2_DIRECTORY_OFFSET = 23;
constexpr int32_t VG2_ENTRY_HEADER_SIZE = 8;  // marker, phases, block count
constexpr int32_t VG2_BAND_HEADER_SIZE = 18;  // marker and 16 counts

// Directory entries of a file with the given level count.
inline int32_t subband_count(int32_t levels) { return 3 * levels + 1; }
// File position of the optional FF D0 metadata marker (directory end).
inline int64_t metadata_marker_offset(int32_t levels) { return 12 * int64_t(levels) + 27; }
// Bytes of one block header.
inline int64_t block_header_size(int32_t bands) { return 4 * int64_t(bands) + 16; }

// The bounded corrupt-file cases: DataFormatException with
// "[4][2013]Error decompressing Vorsel file. Possible file corruption.".
[[noreturn]] void raise_vg2_corrupt();
// Exception "[4][2010]Marker problem encountered.  Possible file corruption.".
[[noreturn]] void raise_vg2_marker_problem();

class VG2ContainerBase {
public:
    // Keep the virtual operations in this order: it fixes the table layout.
    virtual ~VG2ContainerBase();
    virtual bool is_shared() const;
    // Lock and unlock the mutex only while the container is shared.
    virtual void begin_access();
    virtual void end_access();
    virtual void lock();
    virtual void unlock();
    // A new iterator over the blocks of an entry that a region may need,
    // already started: loop while current() is not null, calling next().
    virtual SharedPtr<VG2BlockIterator> create_block_iterator(int32_t entry, const Region& region) = 0;
    // A new container of the same class on a duplicate of the stream, with
    // the same flags; owned by the caller.
    virtual VG2ContainerBase* clone() = 0;
    virtual bool dither_enabled() const;

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t level_count() const { return level_count_; }
    int32_t band_count() const { return band_count_; }
    // The three version bytes, the first one first.
    const uint8_t* version() const { return version_; }
    int32_t entry_count() const { return subband_count(level_count_); }
    // Entry i; InvalidArgumentException outside 0 .. entry_count() - 1.
    VG2SubbandEntry& entry(int32_t i) const;

    // 0.x.y and 1.0.y are read; anything newer raises
    // UnsupportedVersionException with [4][2008].
    static void check_version(const uint8_t version[3]);

protected:
    explicit VG2ContainerBase(bool dither);
    VG2ContainerBase(const VG2ContainerBase&) = delete;
    VG2ContainerBase& operator=(const VG2ContainerBase&) = delete;

    bool dither_;
    bool shared_;
    int32_t width_;
    int32_t height_;
    int32_t level_count_;
    int32_t band_count_;
    uint8_t version_[3];
    std::unique_ptr<VG2Block> current_block_;
    // entry_count() entries once the directory is read.
    std::unique_ptr<std::unique_ptr<VG2SubbandEntry>[]> entries_;
    Mutex mutex_;
};

class VG2Container : public VG2ContainerBase {
public:
    // Takes ownership of the stream (shared with clones' holders only
    // through stream()), which must be opened, seekable, duplicable and
    // reopenable, and marked big-endian. Reads and checks the header and the
    // whole directory; leaves the stream closed unless keep_open is set.
    VG2Container(Stream* stream, bool dither, bool keep_open, bool cache);
    ~VG2Container() override;

    void begin_access() override;
    void end_access() override;
    SharedPtr<VG2BlockIterator> create_block_iterator(int32_t entry, const Region& region) override;
    VG2ContainerBase* clone() override;

    virtual SharedPtr<Stream> stream() const;
    virtual const char* stream_name() const;
    virtual const char* stream_kind() const;
    virtual bool keep_open() const;
    virtual bool cache_blocks() const;

    // Reopens the stream unless it is open.
    void reopen_stream();
    // Closes the stream unless keep-open is set; IOException 4 when the
    // close fails.
    void release_stream();

    // n bytes from the offset in the container's read buffer, valid until
    // the next read_at; IOException 1 when they cannot be read.
    const uint8_t* read_at(int64_t offset, uint32_t n);

    // Block b of entry e. Without the cache flag the one current block is
    // overwritten by every load; with it, every block read stays with its
    // entry and a second load reads nothing.
    VG2Block* load_block(int32_t entry, int32_t block);

    int64_t block_header_offset(int32_t entry, int32_t block) const;
    // Size of the stream, learnt once at construction.
    int64_t stream_size() const { return stream_size_; }
    // FF D0 at the directory's end, and the offset that follows it.
    bool has_metadata_offset() const { return has_metadata_offset_; }
    int32_t metadata_offset() const { return metadata_offset_; }

    // What the container keeps for its file, each container on its own: the
    // read buffer, the arrays of the blocks it holds (every block read, with
    // the cache flag), the block grids. Past it "[4][2095]".
    MemoryBudget& memory_budget() { return budget_; }

protected:
    // Every block rectangle of an entry in file order, checked, read a chunk
    // of headers at a time.
    void for_each_block_region(int32_t entry, const std::function<void(int32_t, const Region&)>& visit);

private:
    void check_stream() const;
    void read_header();
    void read_entries();
    void read_block(int32_t entry, int32_t block);
    void compute_subblock_lengths(int32_t entry, int32_t block, const int32_t* band_offsets);
    int64_t next_data_offset(int32_t entry, int32_t block);
    // Hands visit(block, header) the block headers of an entry from
    // first_block on, read a chunk at a time, until it answers false.
    template <typename Visit>
    void scan_block_headers(int32_t entry, int32_t first_block, Visit visit);
    // The checked rectangle of a block header (after its band offsets).
    Region block_region(const uint8_t* header) const;
    VG2Block* create_block() const;
    // Seeks and reads exactly n bytes into out; IOException 1 otherwise.
    void read_exact(int64_t offset, void* out, uint32_t n);
    int32_t decode_int32(const uint8_t* p) const;

    MemoryBudget budget_;
    // The read buffer's capacity, and the arrays of the current block
    // without the cache flag (with it they stay counted for good).
    MemoryHold read_held_;
    MemoryHold block_held_;
    SharedPtr<Stream> stream_;
    std::unique_ptr<uint8_t[]> read_buffer_;
    uint32_t read_capacity_;
    bool keep_open_;
    bool cache_;
    int64_t stream_size_;
    std::vector<uint8_t> header_scratch_;
    std::vector<int32_t> band_offsets_scratch_;
    bool has_metadata_offset_;
    int32_t metadata_offset_;
};

}  // namespace Quillmark

#endif
