#include "vg2_huffmanTable.h"

#include <cstring>

#include "qm_exception.h"
#include "qm_messageIds.h"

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

[[noreturn]] void corrupt() { throw DataFormatException(message_text(kMsgDecompressionError)); }
[[noreturn]] void unexpected_end() { throw DataFormatException(message_text(kMsgUnexpectedEof)); }
[[noreturn]] void bad_marker() { throw DataFormatException(message_text(kMsgUnexpectedMarker)); }

// The bits ran past a part of the segment that is not its end: a larger
// part is needed, nothing is wrong with the data.
struct PartEnd {};

// Out of bytes: the end of the segment, or of a part of it.
template <bool Partial>
[[noreturn]] void out_of_bytes() {
    if (Partial) throw PartEnd();
    unexpected_end();
}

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

// Lookup entries: bits 0-7 the value (signed) of a coefficient symbol or
// the symbol itself, 8-15 the advance (1 for a coefficient, the length of a
// short run, 0 for symbol 0), 16-20 the code length, bit 24 set when value
// and advance say everything (no extra bits follow).
constexpr uint32_t kSimple = 1u << 24;
constexpr uint32_t kLengthShift = 16;

constexpr uint32_t lookup_entry(int length, int symbol) {
    return symbol >= kFirstShortCoefficient
               ? kSimple | (uint32_t(length) << kLengthShift) | (1u << 8) |
                     (uint32_t(symbol - kShortCoefficientBias) & 0xFF)
           : symbol <= kLastShortRun ? kSimple | (uint32_t(length) << kLengthShift) | (uint32_t(symbol) << 8)
                                     : (uint32_t(length) << kLengthShift) | uint32_t(symbol);
}

// A symbol's effect once its code is read: a coefficient (true, value set)
// or a run of zeros (false, run set; 0 for symbol 0). Extra bits come from
// the reader.
template <class Reader>
inline bool symbol_effect(Reader& reader, int s, int32_t& value, int32_t& run) {
    if (s >= kFirstShortCoefficient) {
        value = s - kShortCoefficientBias;
        return true;
    }
    if (s <= kLastShortRun) {
        run = s;
        return false;
    }
    switch (s) {
    case kPlus8: value = int32_t(reader.bits(8)); return true;
    case kMinus8: value = -int32_t(reader.bits(8)); return true;
    case kPlus16: value = int16_t(uint16_t(reader.bits(16))); return true;
    case kMinus16: value = -int32_t(int16_t(uint16_t(reader.bits(16)))); return true;
    case kRun8: run = int32_t(reader.bits(8)); return false;
    default: run = int32_t(reader.bits(16)); return false;  // kRun16
    }
}

// Bit by bit, as the segment stores them: after an FF the stuffed byte is
// skipped. Every load is checked against the bytes the container read.
// Partial: the bytes are a part of the segment that is not its end.
template <bool Partial>
class PlainReader {
public:
    PlainReader(const uint8_t* data, uint32_t size, const int16_t* zero, const int16_t* one, const uint32_t*)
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

    // One symbol inside the clip: a coefficient written at out[at]; answers
    // how far the position moves.
    int32_t write_step(int32_t* out, int32_t at) {
        int32_t value = 0, run = 0;
        if (!symbol_effect(*this, symbol(), value, run)) return run;
        out[at] = value;
        return 1;
    }
    // One symbol outside the clip: only the advance.
    int32_t skip_step() {
        int32_t value = 0, run = 0;
        return symbol_effect(*this, symbol(), value, run) ? 1 : run;
    }

private:
    uint32_t read_bit() {
        if (bit_ == 8) {
            if (offset_ >= size_) out_of_bytes<Partial>();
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

// Unstuffed bits in a window of the machine's word, most significant first.
// Codes up to LOOKUP_BITS long are found by one lookup, longer ones by the
// tree. The window refills without a bound check while the most a refill
// can take remains (every byte FF plus its stuffed byte), with one after.
// Past the last byte the window holds zeros that are never consumed: every
// take checks the count of real bits first.
template <bool Partial>
class FastReader {
public:
    typedef uintptr_t Window;
    static constexpr int kWindowBits = int(sizeof(Window) * 8);

    FastReader(const uint8_t* data, uint32_t size, const int16_t* zero, const int16_t* one, const uint32_t* lookup)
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
            window_ = Window(initial_byte_ & (0xFFu >> s.bit_index)) << (kWindowBits - 8 + int(s.bit_index));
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

    // A coefficient's value, or 0 for a run, is written at out[at] without a
    // branch on the kind: inside the clip out[at] is in the row and still 0
    // (a run starts with a zero there; after symbol 0 a later coefficient
    // overwrites it).
    int32_t write_step(int32_t* out, int32_t at) {
        const uint32_t e = peek();
        if (e & kSimple) {
            take_code(e);
            out[at] = int8_t(e & 0xFF);
            return int32_t((e >> 8) & 0xFF);
        }
        int32_t value = 0, run = 0;
        if (!symbol_effect(*this, slow_symbol(e), value, run)) return run;
        out[at] = value;
        return 1;
    }

    int32_t skip_step() {
        const uint32_t e = peek();
        if (e & kSimple) {
            take_code(e);
            return int32_t((e >> 8) & 0xFF);
        }
        int32_t value = 0, run = 0;
        return symbol_effect(*this, slow_symbol(e), value, run) ? 1 : run;
    }

    uint32_t bits(int n) {
        if (count_ < n) {
            refill();
            if (count_ < n) out_of_bytes<Partial>();
        }
        const uint32_t v = uint32_t(window_ >> (kWindowBits - n));
        take(n);
        return v;
    }

private:
    // Last bytes remembered: a refill takes at most a window's bytes, and a
    // store looks back at most that many.
    static constexpr uint32_t kRing = 31;
    static constexpr uint32_t kRefillBytes = 2 * sizeof(Window);

    void take(int n) {
        window_ <<= n;
        count_ -= n;
    }

    uint32_t peek() {
        if (count_ < HUFFMAN_MAX_CODE_LENGTH) refill();
        return lookup_[window_ >> (kWindowBits - HuffmanTable::LOOKUP_BITS)];
    }

    void take_code(uint32_t e) {
        const int length = int((e >> kLengthShift) & 31);
        if (length > count_) out_of_bytes<Partial>();
        take(length);
    }

    // A symbol with extra bits from the lookup, or any code longer than the
    // lookup through the tree.
    int slow_symbol(uint32_t e) {
        if (e) {
            take_code(e);
            return int(e & 0xFF);
        }
        int node = 0;
        for (;;) {
            if (count_ == 0) out_of_bytes<Partial>();
            const int link = (window_ >> (kWindowBits - 1)) ? one_[node] : zero_[node];
            take(1);
            if (link >= 256) {
                if (link >= 512) corrupt();
                return link - 256;
            }
            node = link;
        }
    }

    void fetch_one() {
        const uint32_t b = data_[offset_++];
        if (b == 0xFF && offset_ < size_) ++offset_;
        window_ |= Window(b) << (kWindowBits - 8 - count_);
        count_ += 8;
        const uint32_t i = fetched_++ & kRing;
        after_[i] = offset_;
        byte_[i] = uint8_t(b);
    }

    void refill() {
        if (size_ - offset_ >= kRefillBytes) {
            while (count_ <= kWindowBits - 8) fetch_one();
        } else {
            while (count_ <= kWindowBits - 8 && offset_ < size_) fetch_one();
        }
    }

    const uint8_t* data_;
    uint32_t size_;
    const int16_t* zero_;
    const int16_t* one_;
    const uint32_t* lookup_;
    uint32_t offset_ = 0;
    uint32_t start_offset_ = 0;
    uint32_t initial_byte_ = 0;
    Window window_ = 0;
    int count_ = 0;
    uint32_t fetched_ = 0;
    // Offset after, and value of, the last fetched bytes, to map the window
    // back to a byte position when the decode stops.
    uint32_t after_[kRing + 1];
    uint8_t byte_[kRing + 1];
};

// The row loop of a decode, shared by both readers. Coefficients before the
// clip's current row are decoded and dropped; inside a row they are written
// at their place; runs leave outputs at 0. The reader is the loop's own, so
// that its fields can stay in registers across the stores to out.
template <class Reader>
void decode_rows(const uint8_t* data, uint32_t count, const int16_t* zero, const int16_t* one,
                 const uint32_t* lookup, const HuffmanState& state, int32_t* out, int64_t first,
                 int64_t sub_width, int32_t clip_width, int32_t clip_height, HuffmanState& result) {
    Reader reader(data, count, zero, one, lookup);
    reader.start(state);

    // run: the last advance, or the zeros still to come before any.
    int32_t run = state.pending_zeros;
    // Up to the clip's first coefficient in 64 bits: a state may lie many
    // rows before it.
    int64_t position = state.position + state.pending_zeros;
    while (position < first) position += run = reader.skip_step();
    // From here positions count from the current row's first clip column:
    // -sub width < at < clip width + 65535.
    const int32_t width = int32_t(sub_width);
    int32_t at = int32_t(position - first);
    for (int32_t row = 0; row < clip_height; ++row, at -= width, out += clip_width) {
        while (at < 0) at += run = reader.skip_step();
        while (at < clip_width) at += run = reader.write_step(out, at);
    }
    position = first + int64_t(clip_height) * sub_width + at;
    // Past the clip's end only a run can have gone: its advance is the last.
    // A last run that ran past the clip is kept as its start and the zeros
    // still to come, so the stored position never lies beyond the rows this
    // decode covered: the next strip's clip starts at or after it.
    const int64_t end = first + int64_t(clip_height - 1) * sub_width + clip_width;
    reader.store(result);
    result.position = position;
    result.pending_zeros = 0;
    if (position > end) {
        result.position = position - run;
        result.pending_zeros = run;
    }
}

// A decode by either reader. The reader sees the part's bytes only, offsets
// from base translated on the way in and out; a reader of a part that is not
// the segment's end reports running out of it apart.
template <template <bool> class Reader>
std::unique_ptr<HuffmanState> decode_with(const int16_t* zero, const int16_t* one, const uint32_t* lookup,
                                          const uint8_t* part, uint32_t base, uint32_t count, uint32_t size,
                                          int32_t* out, const Region& sub, const Region& clip,
                                          const HuffmanState* resume, bool& more) {
    more = false;
    const int64_t sub_width = sub.width();
    const int64_t sub_height = sub.height();
    const int32_t clip_width = clip.width();
    const int32_t clip_height = clip.height();
    if (sub_width <= 0 || sub_height <= 0 || clip_width <= 0 || clip_height <= 0 || clip.x0 < sub.x0 ||
        clip.y0 < sub.y0 || clip.x1 > sub.x1 || clip.y1 > sub.y1 || sub_width > HUFFMAN_MAX_SUBBLOCK_SIDE ||
        sub_height > HUFFMAN_MAX_SUBBLOCK_SIDE || !part || !out || uint64_t(base) + count > size)
        throw InvalidArgumentException("HuffmanTable::decode");
    const bool partial = base + count < size;

    const int64_t first = (int64_t(clip.y0) - sub.y0) * sub_width + (int64_t(clip.x0) - sub.x0);

    // A state is only good for a clip that starts at or after its position
    // (later strips of one decode); anything else starts again from the
    // segment's start instead of skipping rows it can no longer see.
    HuffmanState state;
    if (HuffmanTable::resumes(resume, sub, clip, size)) {
        state = *resume;
        if (state.offset < base) throw InvalidArgumentException("HuffmanTable::decode");
        if (state.offset - base > count) {
            more = true;
            return nullptr;
        }
    } else {
        if (base != 0) throw InvalidArgumentException("HuffmanTable::decode");
        // The marker and the two bytes after it tell whether there is data.
        if (partial && count < 4) {
            more = true;
            return nullptr;
        }
        if (size < 2 || part[0] != 0xFF || part[1] != 0xA3) bad_marker();
        // No coded data: FF and a marker byte right after FF A3, or nothing
        // at all after it (a last segment that ends the stream).
        if (size == 2 || (size >= 4 && part[2] == 0xFF && part[3] != 0)) return nullptr;
        state = HuffmanState();
        state.offset = 2;
    }
    state.offset -= base;
    std::unique_ptr<HuffmanState> result(new HuffmanState);
    if (!partial) {
        decode_rows<Reader<false>>(part, count, zero, one, lookup, state, out, first, sub_width, clip_width,
                                   clip_height, *result);
    } else {
        try {
            decode_rows<Reader<true>>(part, count, zero, one, lookup, state, out, first, sub_width, clip_width,
                                      clip_height, *result);
        } catch (const PartEnd&) {
            more = true;
            return nullptr;
        }
        // A part that ends in FF cannot tell whether the byte after it is
        // stuffed: a state that reaches its last byte waits for a larger part.
        if (result->offset >= count) {
            more = true;
            return nullptr;
        }
    }
    result->offset += base;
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
            if (++size > HUFFMAN_MAX_CODE_LENGTH) return false;  // sizes not ascending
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
        const uint32_t entry = lookup_entry(length, symbols[k]);
        for (uint32_t i = 0; i < span; ++i) lookup_[first + i] = entry;
    }
}

HuffmanTable::~HuffmanTable() = default;

bool HuffmanTable::resumes(const HuffmanState* resume, const Region& sub, const Region& clip, uint32_t size) {
    if (!resume) return false;
    const int64_t first = (int64_t(clip.y0) - sub.y0) * int64_t(sub.width()) + (int64_t(clip.x0) - sub.x0);
    return resume->position <= first && resume->bit_index <= 8 && resume->offset <= size &&
           resume->pending_zeros >= 0 && resume->pending_zeros <= 65535;
}

std::unique_ptr<HuffmanState> HuffmanTable::decode(const uint8_t* segment, uint32_t size, int32_t* out,
                                                   const Region& sub, const Region& clip,
                                                   const HuffmanState* resume) const {
    bool more = false;
    return decode_part(segment, 0, size, size, out, sub, clip, resume, more);
}

std::unique_ptr<HuffmanState> HuffmanTable::decode_plain(const uint8_t* segment, uint32_t size, int32_t* out,
                                                         const Region& sub, const Region& clip,
                                                         const HuffmanState* resume) const {
    bool more = false;
    return decode_part_plain(segment, 0, size, size, out, sub, clip, resume, more);
}

std::unique_ptr<HuffmanState> HuffmanTable::decode_part(const uint8_t* part, uint32_t base, uint32_t count,
                                                        uint32_t size, int32_t* out, const Region& sub,
                                                        const Region& clip, const HuffmanState* resume,
                                                        bool& more) const {
    return decode_with<FastReader>(zero_links_, one_links_, lookup_, part, base, count, size, out, sub, clip,
                                   resume, more);
}

std::unique_ptr<HuffmanState> HuffmanTable::decode_part_plain(const uint8_t* part, uint32_t base, uint32_t count,
                                                              uint32_t size, int32_t* out, const Region& sub,
                                                              const Region& clip, const HuffmanState* resume,
                                                              bool& more) const {
    return decode_with<PlainReader>(zero_links_, one_links_, lookup_, part, base, count, size, out, sub, clip,
                                    resume, more);
}

}  // namespace Quillmark
