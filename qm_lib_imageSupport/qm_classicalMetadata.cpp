#include "qm_classicalMetadata.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "qm_exception.h"
#include "qm_messageIds.h"
#include "qm_stream.h"

namespace Quillmark {

namespace {

// Values are read in chunks, so that memory follows the bytes that really
// arrive even when the stream cannot tell how many remain.
constexpr uint32_t kReadChunk = 1 << 16;
constexpr uint64_t kUnknownRemaining = UINT64_MAX;

// Bytes from the stream's position to its end, or kUnknownRemaining.
uint64_t remaining_bytes(Stream& s) {
    try {
        if (s.has_64bit_positions()) {
            int64_t here = 0, end = 0;
            if (s.tell64(here) && s.seek64(0, kSeekFromEnd) && s.tell64(end) && s.seek64(here, kSeekFromStart) && end >= here)
                return static_cast<uint64_t>(end - here);
        } else if (s.is_seekable()) {
            int32_t here = 0, end = 0;
            if (s.tell(here) && s.seek(0, kSeekFromEnd) && s.tell(end) && s.seek(here, kSeekFromStart) && end >= here)
                return static_cast<uint64_t>(end) - static_cast<uint64_t>(here);
        }
    } catch (const Exception&) {
        // A stream that claims seeking without having it: read unbounded.
    }
    return kUnknownRemaining;
}

// The reader's holding on its budget: what it builds is taken before the
// allocation and given back when a record is dropped or replaced.
class Counter {
public:
    Counter(MemoryBudget& budget, uint64_t& held) : budget_(budget), held_(held) {}

    bool take(uint64_t bytes) {
        if (!budget_.try_reserve(bytes)) return false;
        held_ += bytes;
        return true;
    }
    void give(uint64_t bytes) {
        if (bytes > held_) bytes = held_;
        budget_.release(bytes);
        held_ -= bytes;
    }

private:
    MemoryBudget& budget_;
    uint64_t& held_;
};

// Big-endian reader over the block, bounded by the bytes that remain when
// those are known. Once a read fails every later one fails too.
class BlockReader {
public:
    explicit BlockReader(Stream& s) : stream_(s), remaining_(remaining_bytes(s)) {}

    bool fits(uint64_t n) const { return !failed_ && (remaining_ == kUnknownRemaining || n <= remaining_); }

    bool bytes(void* out, uint32_t n) {
        if (!fits(n) || !stream_.read(out, n)) {
            failed_ = true;
            return false;
        }
        if (remaining_ != kUnknownRemaining) remaining_ -= n;
        return true;
    }

    bool u16(uint16_t& v) {
        uint8_t b[2];
        if (!bytes(b, 2)) return false;
        v = static_cast<uint16_t>((b[0] << 8) | b[1]);
        return true;
    }

    bool u32(uint32_t& v) {
        uint8_t b[4];
        if (!bytes(b, 4)) return false;
        v = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
        return true;
    }

    // count bytes into out; nothing is allocated for bytes the stream is
    // known not to hold.
    bool block(std::vector<uint8_t>& out, size_t count) {
        out.clear();
        if (!fits(count)) {
            failed_ = true;
            return false;
        }
        while (out.size() < count) {
            const size_t n = count - out.size() < kReadChunk ? count - out.size() : kReadChunk;
            const size_t at = out.size();
            out.resize(at + n);
            if (!bytes(out.data() + at, static_cast<uint32_t>(n))) return false;
        }
        return true;
    }

    // One zero-terminated text, its bytes counted against the record's
    // limit and, with their copies, on the memory counter.
    int32_t text(std::string& out, size_t& budget, Counter& memory, uint64_t& counted) {
        out.clear();
        for (;;) {
            char c;
            if (!bytes(&c, 1)) return CLASSICAL_READ_FAILED;
            if (c == '\0') return CLASSICAL_OK;
            if (budget == 0) return CLASSICAL_BAD_RECORD;
            if (!memory.take(kClassicalValueCopies)) return CLASSICAL_OUT_OF_MEMORY;
            counted += kClassicalValueCopies;
            --budget;
            out.push_back(c);
        }
    }

private:
    Stream& stream_;
    uint64_t remaining_;
    bool failed_ = false;
};

// Big-endian values to memory order, in place.
void to_memory_order(std::vector<uint8_t>& bytes, int32_t width) {
    if (width <= 1) return;
    for (size_t at = 0; at + static_cast<size_t>(width) <= bytes.size(); at += static_cast<size_t>(width)) {
        for (int32_t i = 0, j = width - 1; i < j; ++i, --j) std::swap(bytes[at + i], bytes[at + j]);
    }
}

// A record that the table will accept, held back until the block is read:
// a key repeated within the block then replaces its earlier record here,
// instead of in the table, where each replacement moves every later row.
struct PendingRecord {
    std::string key;
    int32_t type = 0;
    int32_t dimension_count = 0;
    int32_t sizes[kTagMaxDimensions] = {};
    std::vector<uint8_t> values;
    std::vector<std::string> texts;
    bool replaced = false;
    // Counted for the values and texts, given back when they are dropped.
    uint64_t counted = 0;
};

// The record's own objects stay counted while the record waits.
static_assert(2 * sizeof(PendingRecord) + sizeof(MetadataTagRow) + 2 * kClassicalRecordSlotBytes <=
                  kClassicalRecordBytes,
              "record bytes undercount");

class PendingRecords {
public:
    explicit PendingRecords(Counter& memory) : memory_(memory) {}

    void keep(PendingRecord&& record) {
        const auto found = latest_.find(record.key);
        if (found != latest_.end()) {
            PendingRecord& earlier = records_[found->second];
            earlier.replaced = true;
            std::vector<uint8_t>().swap(earlier.values);
            std::vector<std::string>().swap(earlier.texts);
            memory_.give(earlier.counted);
            earlier.counted = 0;
            found->second = records_.size();
        } else {
            latest_.emplace(record.key, records_.size());
        }
        records_.push_back(std::move(record));
    }

    // In the order of each key's last record: the rows that adding every
    // record in turn would leave.
    void add_to(MetadataTagTable& table) {
        static const uint8_t no_bytes = 0;
        static const char* const no_texts[1] = {""};
        std::vector<const char*> pointers;
        for (PendingRecord& r : records_) {
            if (r.replaced) continue;
            const void* values = r.values.empty() ? static_cast<const void*>(&no_bytes) : r.values.data();
            if (r.type == METADATA_STRING) {
                pointers.clear();
                for (const std::string& t : r.texts) pointers.push_back(t.c_str());
                values = pointers.empty() ? static_cast<const void*>(no_texts) : pointers.data();
            }
            tag_table_add(&table, r.key.c_str(), r.type, r.dimension_count, r.sizes, values);
            std::vector<uint8_t>().swap(r.values);
            std::vector<std::string>().swap(r.texts);
        }
        records_.clear();
        latest_.clear();
    }

private:
    Counter& memory_;
    std::vector<PendingRecord> records_;
    std::unordered_map<std::string, size_t> latest_;
};

// Reads the records after the block header, up to and including the
// closing record.
int32_t read_records(BlockReader& in, PendingRecords& pending, Counter& memory) {
    std::vector<uint8_t> values;
    std::vector<std::string> texts;
    for (;;) {
        // What this record's values and texts hold, given back when the
        // record is not kept.
        uint64_t counted = 0;
        uint32_t reserved = 0;
        if (!in.u32(reserved)) return CLASSICAL_READ_FAILED;

        // The key holds at most kClassicalKeyMax bytes with its zero.
        char key[kClassicalKeyMax];
        int32_t length = 0;
        for (;;) {
            if (length == kClassicalKeyMax) return CLASSICAL_BAD_RECORD;
            if (!in.bytes(&key[length], 1)) return CLASSICAL_READ_FAILED;
            if (key[length] == '\0') break;
            ++length;
        }

        uint32_t type = 0;
        uint32_t count = 0;
        uint32_t dimension_count = 0;
        if (!in.u32(type) || !in.u32(count) || !in.u32(dimension_count))
            return CLASSICAL_READ_FAILED;
        if (static_cast<int32_t>(dimension_count) < 0 || static_cast<int32_t>(dimension_count) > kTagMaxDimensions)
            return CLASSICAL_BAD_RECORD;
        int32_t sizes[kTagMaxDimensions] = {};
        // The table keeps a record only when its values fill its shape
        // exactly; the product saturates just above the value limit.
        uint64_t product = 1;
        bool sizes_fit = true;
        for (uint32_t i = 0; i < dimension_count; ++i) {
            uint32_t size = 0;
            if (!in.u32(size)) return CLASSICAL_READ_FAILED;
            sizes_fit = sizes_fit && size <= static_cast<uint32_t>(INT32_MAX);
            sizes[i] = static_cast<int32_t>(size);
            product *= size;
            if (product > static_cast<uint64_t>(kTagMaxValues)) product = static_cast<uint64_t>(kTagMaxValues) + 1;
        }
        const bool keep = sizes_fit && product == count;

        const int32_t width = metadata_type_width(static_cast<int32_t>(type));
        bool handed = false;
        if (width > 0) {
            if (count > static_cast<uint32_t>(kTagMaxValues)) return CLASSICAL_BAD_RECORD;
            const uint64_t bytes = uint64_t{count} * static_cast<uint64_t>(width);
            if (!in.fits(bytes)) return CLASSICAL_READ_FAILED;
            if (!memory.take(bytes * kClassicalValueCopies)) return CLASSICAL_OUT_OF_MEMORY;
            counted = bytes * kClassicalValueCopies;
            if (!in.block(values, size_t{count} * static_cast<size_t>(width))) return CLASSICAL_READ_FAILED;
            to_memory_order(values, width);
            handed = true;
        } else if (type == METADATA_STRING) {
            if (count > static_cast<uint32_t>(kTagMaxValues)) return CLASSICAL_BAD_RECORD;
            // Every text takes at least its zero byte.
            if (!in.fits(count)) return CLASSICAL_READ_FAILED;
            texts.clear();
            size_t budget = kClassicalMaxTextBytes;
            for (uint32_t i = 0; i < count; ++i) {
                if (!memory.take(kClassicalTextBytes)) return CLASSICAL_OUT_OF_MEMORY;
                counted += kClassicalTextBytes;
                texts.emplace_back();
                const int32_t status = in.text(texts.back(), budget, memory, counted);
                if (status != CLASSICAL_OK) return status;
            }
            handed = true;
        }
        // "none" and unknown types hand over no values, so the table leaves
        // them out; so it does for more than two dimensions.
        if (keep && handed && dimension_count <= static_cast<uint32_t>(kTagTableDimensions)) {
            if (!memory.take(kClassicalRecordBytes + uint64_t(length) * kClassicalKeyCopies))
                return CLASSICAL_OUT_OF_MEMORY;
            PendingRecord record;
            record.key = key;
            record.type = static_cast<int32_t>(type);
            record.dimension_count = static_cast<int32_t>(dimension_count);
            std::copy(sizes, sizes + kTagMaxDimensions, record.sizes);
            if (type == METADATA_STRING) record.texts.swap(texts);
            else record.values.swap(values);
            record.counted = counted;
            pending.keep(std::move(record));
        } else if (counted != 0) {
            std::vector<uint8_t>().swap(values);
            std::vector<std::string>().swap(texts);
            memory.give(counted);
        }

        if (std::strcmp(key, kEndTagName) == 0) return CLASSICAL_OK;
    }
}

}  // namespace

VG3ClassicalMetadata::VG3ClassicalMetadata(MemoryBudget* budget)
    : budget_(budget ? budget : &own_budget_), held_(0) {
    tag_table_create(&table_);
    check_ready();
}

VG3ClassicalMetadata::~VG3ClassicalMetadata() {
    tag_table_destroy(&table_);
    budget_->release(held_);
}

void VG3ClassicalMetadata::check_ready() const {
    if (tag_table_check(&table_) != TAG_TABLE_OK) {
        const char* reason = message_text(kMsgMetadataInitError);
        const std::string text = std::string("VG3ClassicalMetadata:  ") + (reason ? reason : "");
        throw Exception(text.c_str());
    }
}

int32_t VG3ClassicalMetadata::read(Stream& stream) {
    check_ready();
    stream.set_big_endian(true);
    BlockReader in(stream);

    uint16_t version = 0;
    uint16_t record_count = 0;
    if (!in.u16(version) || !in.u16(record_count)) return CLASSICAL_READ_FAILED;
    if (static_cast<int16_t>(version) > kClassicalMetadataVersion) return CLASSICAL_BAD_VERSION;

    // Records read before a failure still reach the table.
    Counter memory(*budget_, held_);
    PendingRecords pending(memory);
    const int32_t status = read_records(in, pending, memory);
    pending.add_to(table_);
    return status;
}

}  // namespace Quillmark
