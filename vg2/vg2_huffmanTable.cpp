#include "vg2_huffmanTable.h"

#include <cstring>

#include "qm_exception.h"

namespace Quillmark {

namespace {

struct BitTables {
    uint8_t t[8][256];
};

constexpr BitTables make_bit_tables() {
    BitTables b{};
    for (int i = 0; i < 8; ++i)
        for (int v = 0; v < 256; ++v) b.t[i][v] = uint8_t((v >> (7 - i)) & 1);
    return b;
}

constexpr BitTables kBitTables = make_bit_tables();

[[noreturn]] void corrupt() { throw DataFormatException(message_text(message_id(1, 12))); }
[[noreturn]] void unexpected_end() { throw DataFormatException(message_text(message_id(1, 11))); }
[[noreturn]] void bad_marker() { throw DataFormatException(message_text(message_id(1, 10))); }

// Symbols of a segment.
constexpr int kLastShortRun = 100;
constexpr int kPlus8 = 101;
constexpr int kMinus8 = 102;
constexpr int kPlus16 = 103;
constexpr int kMinus16 = 104;
constexpr int kRun8 = 105;
constexpr int kRun16 = 106;
constexpr int kFirstShortCoefficient = 107;
constexpr int kShortCoefficientBias = 180;

// Bit by bit, as the segment stores them: after an FF the stuffed byte is
// skipped. Every load is checked against the bytes the container read.
class PlainReader {
public:
    PlainReader(const uint8_t* data, uint32_t size, const int16_t* zero, const int16_t* one)
        : data_(data), size_(size), zero_(zero), one_(one) {}

    void start(const HuffmanState& s) {
        offset_ = s.offset;
        current_ = s.current_byte & 0xFF;
        bit_ = s.bit_index;
    }
    void store(HuffmanState& s) const {
        s.offset = offset_;
        s.current_byte = current_;
        s.bit_index = bit_;
    }

    struct Mark {
        uint32_t offset, current, bit;
    };
    Mark mark() const { return Mark{offset_, current_, bit_}; }
    void rewind(const Mark& m) {
        offset_ = m.offset;
        current_ = m.current;
        bit_ = m.bit;
    }

    int symbol() {
        int node = 0;
        for (;;) {
            const int link = read_bit() ? one_[node] : zero_[node];
            if (link >= 256) {
                if (link >= 512) corrupt();
                return link - 256;
            }
            node = link;
        }
    }

    uint32_t bits(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 1) | read_bit();
        return v;
    }

private:
    uint32_t read_bit() {
        if (bit_ == 8) {
            if (offset_ >= size_) unexpected_end();
            current_ = data_[offset_++];
            if (current_ == 0xFF && offset_ < size_) ++offset_;
            bit_ = 0;
        }
        return kBitTables.t[bit_++][current_];
    }

    const uint8_t* data_;
    uint32_t size_;
    const int16_t* zero_;
    const int16_t* one_;
    uint32_t offset_ = 0;
    uint32_t current_ = 0;
    uint32_t bit_ = 8;
};

// Unstuffed bits in a 64-bit window, most significant first. Codes up to
// LOOKUP_BITS long are found by one lookup, longer ones by the tree. The
// window refills without a bound check while 16 bytes remain (the most a
// refill takes, every byte being FF plus its stuffed byte), with one after.
// Past the last byte the window holds zeros that are never consumed: every
// take checks the count of real bits first.
class FastReader {
public:
    FastReader(const uint8_t* data, uint32_t size, const int16_t* zero, const int16_t* one,
               const uint16_t* lookup)
        : data_(data), size_(size), zero_(zero), one_(one), lookup_(lookup) {}

    void start(const HuffmanState& s) {
        offset_ = s.offset;
        start_offset_ = s.offset;
        initial_byte_ = s.current_byte & 0xFF;
        window_ = 0;
        count_ = 0;
        fetched_ = 0;
        if (s.bit_index < 8) {
            // The rest of the current byte comes first; it is fetched byte 0.
            count_ = int(8 - s.bit_index);
            window_ = uint64_t(initial_byte_ & (0xFFu >> s.bit_index)) << (56 + s.bit_index);
            after_[0] = s.offset;
            byte_[0] = uint8_t(initial_byte_);
            fetched_ = 1;
        }
    }

    // Back to the plain reader's terms: the byte holding the next unread bit,
    // the bits of it read, and the offset after it; at a byte boundary, the
    // byte before with all 8 bits read, as the plain reader loads no byte
    // before it needs one.
    void store(HuffmanState& s) const {
        const int partial = count_ & 7;
        if (partial == 0) {
            const uint32_t first_unread = fetched_ - uint32_t(count_ / 8);
            if (first_unread == 0) {
                s.offset = start_offset_;
                s.current_byte = initial_byte_;
            } else {
                s.offset = after_[(first_unread - 1) & kRing];
                s.current_byte = byte_[(first_unread - 1) & kRing];
            }
            s.bit_index = 8;
            return;
        }
        const uint32_t whole_after = uint32_t(count_ - partial) / 8;
        const uint32_t index = (fetched_ - 1 - whole_after) & kRing;
        s.offset = after_[index];
        s.current_byte = byte_[index];
        s.bit_index = uint32_t(8 - partial);
    }

    struct Mark {
        uint64_t window;
        int count;
        uint32_t offset, fetched;
    };
    Mark mark() const { return Mark{window_, count_, offset_, fetched_}; }
    void rewind(const Mark& m) {
        window_ = m.window;
        count_ = m.count;
        offset_ = m.offset;
        fetched_ = m.fetched;
    }

    int symbol() {
        if (count_ < 32) refill();
        const uint32_t entry = lookup_[window_ >> (64 - HuffmanTable::LOOKUP_BITS)];
        if (entry) {
            const int length = int(entry >> 8);
            if (length > count_) unexpected_end();
            take(length);
            return int(entry & 0xFF);
        }
        int node = 0;
        for (;;) {
            if (count_ == 0) unexpected_end();
            const int link = (window_ >> 63) ? one_[node] : zero_[node];
            take(1);
            if (link >= 256) {
                if (link >= 512) corrupt();
                return link - 256;
            }
            node = link;
        }
    }

    uint32_t bits(int n) {
        if (count_ < n) {
            refill();
            if (count_ < n) unexpected_end();
        }
        const uint32_t v = uint32_t(window_ >> (64 - n));
        take(n);
        return v;
    }

private:
    static constexpr uint32_t kRing = 31;

    void take(int n) {
        window_ <<= n;
        count_ -= n;
    }

    void fetch_one() {
        const uint32_t b = data_[offset_++];
        if (b == 0xFF && offset_ < size_) ++offset_;
        window_ |= uint64_t(b) << (56 - count_);
        count_ += 8;
        const uint32_t i = fetched_++ & kRing;
        after_[i] = offset_;
        byte_[i] = uint8_t(b);
    }

    void refill() {
        if (offset_ <= size_ && size_ - offset_ >= 16) {
            while (count_ <= 56) fetch_one();
        } else {
            while (count_ <= 56 && offset_ < size_) fetch_one();
        }
    }

    const uint8_t* data_;
    uint32_t size_;
    const int16_t* zero_;
    const int16_t* one_;
    const uint16_t* lookup_;
    uint32_t offset_ = 0;
    uint32_t start_offset_ = 0;
    uint32_t initial_byte_ = 0;
    uint64_t window_ = 0;
    int count_ = 0;
    uint32_t fetched_ = 0;
    // Offset after, and value of, the last fetched bytes, to map the window
    // back to a byte position when the decode stops.
    uint32_t after_[kRing + 1];
    uint8_t byte_[kRing + 1];
};

// The row loop of a decode, shared by both readers. Coefficients before the
// clip's current row are decoded and dropped; inside a row they are written
// at their place; runs leave outputs at 0.
template <class Reader>
std::unique_ptr<HuffmanState> decode_with(Reader& reader, const uint8_t* segment, uint32_t size, int32_t* out,
                                          const Region& sub, const Region& clip, const HuffmanState* resume) {
    const int64_t sub_width = sub.width();
    const int64_t sub_height = sub.height();
    const int64_t clip_width = clip.width();
    const int64_t clip_height = clip.height();
    if (sub_width <= 0 || sub_height <= 0 || clip_width <= 0 || clip_height <= 0 || clip.x0 < sub.x0 ||
        clip.y0 < sub.y0 || clip.x1 > sub.x1 || clip.y1 > sub.y1 || !segment || !out)
        throw InvalidArgumentException("HuffmanTable::decode");

    int64_t first = (int64_t(clip.y0) - sub.y0) * sub_width + (int64_t(clip.x0) - sub.x0);

    // A state is only good for a clip that starts at or after it (later
    // strips of one decode); anything else starts again from the segment's
    // start instead of skipping rows it can no longer see.
    HuffmanState state;
    if (resume && resume->position <= first && resume->bit_index <= 8 && resume->offset <= size) {
        state = *resume;
    } else {
        if (size < 2 || segment[0] != 0xFF || segment[1] != 0xA3) bad_marker();
        // No coded data: FF and a marker byte right after FF A3, or nothing
        // at all after it (a last segment that ends the stream).
        if (size == 2 || (size >= 4 && segment[2] == 0xFF && segment[3] != 0)) return nullptr;
        state = HuffmanState();
        state.offset = 2;
    }
    reader.start(state);

    int64_t position = state.position;
    typename Reader::Mark before = reader.mark();
    int64_t position_before = position;
    int64_t end = first + clip_width;
    for (int64_t row = 0; row < clip_height; ++row, first += sub_width, end += sub_width, out += clip_width) {
        while (position < end) {
            before = reader.mark();
            position_before = position;
            const int s = reader.symbol();
            int32_t value;
            if (s >= kFirstShortCoefficient) {
                value = s - kShortCoefficientBias;
            } else if (s <= kLastShortRun) {
                position += s;
                continue;
            } else {
                switch (s) {
                case kPlus8: value = int32_t(reader.bits(8)); break;
                case kMinus8: value = -int32_t(reader.bits(8)); break;
                case kPlus16: value = int16_t(uint16_t(reader.bits(16))); break;
                case kMinus16: value = -int32_t(int16_t(uint16_t(reader.bits(16)))); break;
                case kRun8: position += reader.bits(8); continue;
                default: position += reader.bits(16); continue;  // kRun16
                }
            }
            if (position >= first) out[position - first] = value;
            ++position;
        }
    }
    // A last run that ran past the clip is read again by the next clip, so
    // the stored position never lies beyond the rows this decode covered.
    if (position > end - sub_width) {
        reader.rewind(before);
        position = position_before;
    }
    std::unique_ptr<HuffmanState> result(new HuffmanState);
    reader.store(*result);
    result->position = position;
    return result;
}

}  // namespace

const uint8_t (*const HUFFMAN_BIT_TABLES)[256] = kBitTables.t;

int32_t huffman_code_sizes(const uint8_t counts[16], uint8_t* sizes) {
    int32_t n = 0;
    for (int j = 1; j <= HUFFMAN_MAX_CODE_LENGTH; ++j) {
        const int32_t c = counts[j - 1];
        if (n + c > HUFFMAN_MAX_CODES) return -1;
        for (int32_t i = 0; i < c; ++i) sizes[n++] = uint8_t(j);
    }
    sizes[n] = 0;
    return n;
}

bool huffman_codes(const uint8_t* sizes, uint32_t* codes) {
    uint32_t code = 0;
    int k = 0;
    int size = sizes[0];
    while (sizes[k] != 0) {
        while (sizes[k] == size) {
            if (code >= (uint32_t(1) << size)) return false;
            codes[k++] = code++;
        }
        if (sizes[k] == 0) break;
        while (sizes[k] != size) {
            code <<= 1;
            ++size;
        }
    }
    return true;
}

bool build_huffman_tree(const uint8_t* sizes, const uint32_t* codes, const uint8_t* symbols, int32_t n,
                        int16_t* zero_links, int16_t* one_links) {
    for (int i = 0; i < HUFFMAN_MAX_NODES; ++i) zero_links[i] = one_links[i] = HUFFMAN_NO_NODE;
    int next_node = 1;
    for (int32_t k = 0; k < n; ++k) {
        const int length = sizes[k];
        const uint32_t code = codes[k];
        int node = 0;
        for (int bit = length - 1; bit >= 1; --bit) {
            int16_t& link = ((code >> bit) & 1) ? one_links[node] : zero_links[node];
            if (link == HUFFMAN_NO_NODE) {
                if (next_node >= HUFFMAN_MAX_NODES) return false;
                link = int16_t(next_node++);
            } else if (link >= 256) {
                return false;  // through a symbol
            }
            node = link;
        }
        int16_t& leaf = (code & 1) ? one_links[node] : zero_links[node];
        if (leaf != HUFFMAN_NO_NODE) return false;
        leaf = int16_t(256 + symbols[k]);
    }
    return true;
}

HuffmanTable::HuffmanTable(const uint8_t* counts, const uint8_t* symbols) : counts_(counts), symbols_(symbols) {
    if (!counts || !symbols) throw NullPointerException();
    uint8_t sizes[HUFFMAN_MAX_CODES + 1];
    uint32_t codes[HUFFMAN_MAX_CODES];
    code_count_ = huffman_code_sizes(counts, sizes);
    if (code_count_ < 0 || !huffman_codes(sizes, codes) ||
        !build_huffman_tree(sizes, codes, symbols, code_count_, zero_links_, one_links_))
        corrupt();
    std::memset(lookup_, 0, sizeof lookup_);
    for (int32_t k = 0; k < code_count_; ++k) {
        const int length = sizes[k];
        if (length > LOOKUP_BITS) break;  // sizes ascend
        const uint32_t first = codes[k] << (LOOKUP_BITS - length);
        const uint32_t span = uint32_t(1) << (LOOKUP_BITS - length);
        const uint16_t entry = uint16_t((length << 8) | symbols[k]);
        for (uint32_t i = 0; i < span; ++i) lookup_[first + i] = entry;
    }
}

HuffmanTable::~HuffmanTable() = default;

std::unique_ptr<HuffmanState> HuffmanTable::decode(const uint8_t* segment, uint32_t size, int32_t* out,
                                                   const Region& sub, const Region& clip,
                                                   const HuffmanState* resume) const {
    FastReader reader(segment, size, zero_links_, one_links_, lookup_);
    return decode_with(reader, segment, size, out, sub, clip, resume);
}

std::unique_ptr<HuffmanState> HuffmanTable::decode_plain(const uint8_t* segment, uint32_t size, int32_t* out,
                                                         const Region& sub, const Region& clip,
                                                         const HuffmanState* resume) const {
    PlainReader reader(segment, size, zero_links_, one_links_);
    return decode_with(reader, segment, size, out, sub, clip, resume);
}

}  // namespace Quillmark
