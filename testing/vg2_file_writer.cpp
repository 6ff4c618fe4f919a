/*
 * Turns a File description into big-endian bytes and builds ready-made descriptions to feed it.
 * write_file makes one forward pass: where an offset is not yet known it writes four zero bytes,
 * remembers their position and patches them once the target has been placed. Override fields
 * change the numbers stored in the file, while the Layout keeps reporting true positions.
 * regular_file and sparse_file only fill in structs, taking subband sizes from subband_size and
 * segment counts from subblock_count.
 */
#include "vg2_file_writer.h"

#include <cstring>

namespace Quillmark {
namespace vg2write {

namespace {

void put32(Bytes& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void put16(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// Overwrites four bytes reserved earlier by put32; it does not grow the buffer, so at + 3 must
// already lie inside out.
void patch32(Bytes& out, size_t at, uint32_t v) {
    out[at] = uint8_t(v >> 24);
    out[at + 1] = uint8_t(v >> 16);
    out[at + 2] = uint8_t(v >> 8);
    out[at + 3] = uint8_t(v);
}

uint32_t float_bits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

}  // namespace

Bytes segment_bytes(const Bytes& payload, bool stuff) {
    Bytes out{0xFF, 0xA3};
    for (uint8_t b : payload) {
        out.push_back(b);
        // A 00 after FF keeps payload data from reading as a marker: payload 12 FF becomes FF A3
        // 12 FF 00. The leading FF A3 is itself a marker and gets none.
        if (stuff && b == 0xFF) out.push_back(0x00);
    }
    return out;
}

int64_t subblock_count(const Block& block, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return 0;
    // The corners are inclusive, hence the + 1, and widening comes first so that extreme corners
    // cannot overflow. Columns 0 to 64 make 65, which at w = 16 need (65 + 15) / 16 = 5
    // sub-blocks, the last a single column wide.
    const int64_t cols = int64_t(block.x1) - block.x0 + 1;
    const int64_t rows = int64_t(block.y1) - block.y0 + 1;
    if (cols <= 0 || rows <= 0) return 0;
    return ((cols + w - 1) / w) * ((rows + h - 1) / h);
}

Bytes write_file(const File& file, Layout* layout) {
    Layout place;
    Bytes out;
    Bytes magic(4, 0);
    for (size_t i = 0; i < 4 && i < file.magic.size(); ++i) magic[i] = uint8_t(file.magic[i]);
    out.insert(out.end(), magic.begin(), magic.end());
    out.insert(out.end(), file.version.begin(), file.version.end());
    put32(out, uint32_t(file.bands));
    put32(out, uint32_t(file.levels));
    put32(out, uint32_t(file.width));
    put32(out, uint32_t(file.height));

    // 23: the directory, one offset per entry written.
    const size_t directory_at = out.size();
    for (size_t e = 0; e < file.entries.size(); ++e) put32(out, 0);
    // 12 L + 27 when the entries are 3 L + 1.
    size_t metadata_offset_at = 0;
    if (file.with_metadata) {
        put16(out, 0xFFD0);
        metadata_offset_at = out.size();
        put32(out, 0);
    }

    for (size_t e = 0; e < file.entries.size(); ++e) {
        const Entry& entry = file.entries[e];
        EntryPlace ep;
        ep.offset = int32_t(out.size());
        patch32(out, directory_at + 4 * e, uint32_t(ep.offset));
        put16(out, entry.marker);
        out.push_back(uint8_t(entry.dither_x_phase));
        out.push_back(uint8_t(entry.dither_y_phase));
        put32(out, uint32_t(entry.override_block_count ? entry.block_count : int32_t(entry.blocks.size())));

        // Block headers: band offsets patched once the data stand.
        std::vector<size_t> header_at;
        // All headers of the entry come before its band data, so the data needs a second loop, and
        // header_at carries each header's position over to it.
        for (const Block& block : entry.blocks) {
            header_at.push_back(out.size());
            BlockPlace bp;
            bp.header_offset = int32_t(out.size());
            ep.blocks.push_back(bp);
            for (size_t b = 0; b < block.bands.size(); ++b) put32(out, 0);
            put32(out, uint32_t(block.x0));
            put32(out, uint32_t(block.y0));
            put32(out, uint32_t(block.x1));
            put32(out, uint32_t(block.y1));
        }

        for (size_t n = 0; n < entry.blocks.size(); ++n) {
            const Block& block = entry.blocks[n];
            BlockPlace& bp = ep.blocks[n];
            for (size_t b = 0; b < block.bands.size(); ++b) {
                const Band& band = block.bands[b];
                BandPlace pl;
                if (band.present) {
                    pl.offset = int32_t(out.size());
                    put16(out, band.marker);
                    out.insert(out.end(), band.counts.begin(), band.counts.end());
                    out.insert(out.end(), band.symbols.begin(), band.symbols.end());
                    pl.step_offset = int32_t(out.size());
                    put32(out, float_bits(band.step));
                    put32(out, uint32_t(band.subblock_width));
                    put32(out, uint32_t(band.subblock_height));
                    pl.table_offset = int32_t(out.size());
                    // An overriding list also sets the length of the table, which may then hold
                    // more or fewer slots than there are segments.
                    const size_t table_count = band.override_offsets ? band.offsets.size() : band.segments.size();
                    for (size_t k = 0; k < table_count; ++k) put32(out, 0);
                    for (size_t k = 0; k < band.segments.size(); ++k) {
                        const Bytes seg = segment_bytes(band.segments[k], band.stuff);
                        SegmentPlace sp;
                        sp.offset = int32_t(out.size());
                        sp.size = int32_t(seg.size());
                        pl.segments.push_back(sp);
                        out.insert(out.end(), seg.begin(), seg.end());
                    }
                    for (size_t k = 0; k < table_count; ++k) {
                        const int32_t v = band.override_offsets ? band.offsets[k] : pl.segments[k].offset;
                        patch32(out, size_t(pl.table_offset) + 4 * k, uint32_t(v));
                    }
                }
                // pl.offset is still 0 for a band that is not present, the value that marks it as
                // left out. Bands past the end of a short override list keep their real offset.
                const int32_t written =
                    block.override_band_offsets && b < block.band_offsets.size() ? block.band_offsets[b] : pl.offset;
                patch32(out, header_at[n] + 4 * b, uint32_t(written));
                bp.bands.push_back(pl);
            }
        }
        place.entries.push_back(ep);
    }

    // Must follow the entry loop, which patches in the real offsets; a list shorter than the
    // entries leaves the remaining slots real.
    if (file.override_directory)
        for (size_t e = 0; e < file.directory.size() && e < file.entries.size(); ++e)
            patch32(out, directory_at + 4 * e, uint32_t(file.directory[e]));

    if (file.with_metadata) {
        place.metadata_offset = int32_t(out.size());
        put16(out, 0xFFD1);
        out.insert(out.end(), file.metadata.begin(), file.metadata.end());
        patch32(out, metadata_offset_at,
                uint32_t(file.override_metadata_offset ? file.metadata_offset : place.metadata_offset));
    }
    out.insert(out.end(), file.trailer.begin(), file.trailer.end());
    place.size = int32_t(out.size());
    if (layout) *layout = place;
    return out;
}

// Width 5 with 2 levels shrinks as 5, 3, 2, so entry 0 is 2 wide. Entry 1 lies on level 2 and
// splits the 3 of level 1, giving 3 / 2 = 1; entry 4 lies on level 1 and gets 5 / 2 = 2. Low and
// high halves add up to the size they split, and a size of 1 leaves a high half of 0.
void subband_size(int32_t width, int32_t height, int32_t levels, int32_t entry, int32_t& w, int32_t& h) {
    // Level l has (v + 1) / 2 of level l - 1; a high-pass half has v / 2.
    auto at_level = [](int32_t v, int32_t l) {
        for (int32_t i = 0; i < l; ++i) v = int32_t((int64_t(v) + 1) / 2);
        return v;
    };
    if (entry == 0) {
        w = at_level(width, levels);
        h = at_level(height, levels);
        return;
    }
    const int32_t level = levels - (entry - 1) / 3;  // the level of the three entries
    const int32_t kind = (entry - 1) % 3;            // 0 x high, 1 y high, 2 both
    const int32_t pw = at_level(width, level - 1);
    const int32_t ph = at_level(height, level - 1);
    w = kind == 1 ? int32_t((int64_t(pw) + 1) / 2) : pw / 2;
    h = kind == 0 ? int32_t((int64_t(ph) + 1) / 2) : ph / 2;
}

Bytes sample_payload(int32_t e, int32_t n, int32_t b, int32_t k) {
    // Lengths 0 .. 12, FF bytes in some, nothing that repeats across
    // sub-blocks, so a misplaced segment shows.
    const int32_t len = (e * 7 + n * 5 + b * 3 + k) % 13;
    Bytes p;
    for (int32_t i = 0; i < len; ++i) p.push_back(uint8_t((e * 31 + n * 17 + b * 11 + k * 5 + i * 3) & 0xFF));
    // Gives the stuffing something to act on: for e = n = b = 0 and k = 1 the length is 1 and the
    // sum leaves remainder 1, so the payload is the single byte FF.
    if ((e + n + b + k) % 4 == 1 && len > 0) p[size_t(len / 2)] = 0xFF;
    return p;
}

File regular_file(int32_t bands, int32_t levels, int32_t width, int32_t height, int32_t block_size,
                  int32_t subblock_size) {
    File f;
    f.bands = bands;
    f.levels = levels;
    f.width = width;
    f.height = height;
    for (int32_t e = 0; e < 3 * levels + 1; ++e) {
        Entry entry;
        entry.dither_x_phase = int8_t(e * 37 - 60);
        entry.dither_y_phase = int8_t(100 - e * 23);
        int32_t w = 0, h = 0;
        subband_size(width, height, levels, e, w, h);
        int32_t n = 0;
        // block_size must be positive or the loops do not advance. A subband with no width or
        // height gets an entry without blocks.
        for (int32_t y = 0; y < h; y += block_size)
            for (int32_t x = 0; x < w; x += block_size) {
                Block block;
                block.x0 = x;
                block.y0 = y;
                // Cut to the subband, then less 1 for the inclusive corner: w = 100 with blocks of
                // 64 gives 0 to 63 and 64 to 99.
                block.x1 = (x + block_size < w ? x + block_size : w) - 1;
                block.y1 = (y + block_size < h ? y + block_size : h) - 1;
                for (int32_t b = 0; b < bands; ++b) {
                    Band band;
                    // The index is the code length minus 1: two codes of 2 bits, then one to three
                    // of 3 bits. The 2-bit codes leave room for four 3-bit ones, so the table
                    // cannot overfill. The symbol loop below must run to the same total.
                    band.counts[1] = 2;
                    band.counts[2] = uint8_t(1 + (e + b) % 3);
                    for (int32_t s = 0; s < 2 + 1 + (e + b) % 3; ++s) band.symbols.push_back(uint8_t(101 + s + b));
                    band.step = 0.5f * float(1 + e) + float(b);
                    band.subblock_width = subblock_size;
                    band.subblock_height = subblock_size;
                    const int64_t count = subblock_count(block, subblock_size, subblock_size);
                    for (int64_t k = 0; k < count; ++k) band.segments.push_back(sample_payload(e, n, b, int32_t(k)));
                    block.bands.push_back(band);
                }
                entry.blocks.push_back(block);
                ++n;
            }
        f.entries.push_back(entry);
    }
    return f;
}

File sparse_file(int32_t bands, int32_t levels, int32_t width, int32_t height, int32_t block_size,
                 int32_t subblock_size, bool far) {
    // A 1 x 1 image without levels yields exactly one block, whose bands supply the tables and
    // steps for every entry below.
    File f = regular_file(bands, 0, 1, 1, 1, subblock_size);
    f.levels = levels;
    f.width = width;
    f.height = height;
    const Block model = f.entries[0].blocks[0];
    f.entries.clear();
    for (int32_t e = 0; e < 3 * levels + 1; ++e) {
        int32_t w = 0, h = 0;
        subband_size(width, height, levels, e, w, h);
        Entry entry;
        entry.dither_x_phase = int8_t(e * 37 - 60);
        entry.dither_y_phase = int8_t(100 - e * 23);
        // The entry stays, with no blocks, so that the directory keeps its 3 * levels + 1 slots.
        if (w < 1 || h < 1) {
            f.entries.push_back(entry);
            continue;
        }
        Block block = model;
        const int32_t bw = block_size < w ? block_size : w, bh = block_size < h ? block_size : h;
        // With far set, w = 1000 and a block 64 wide give x0 = 936 and x1 = 999, the last column.
        block.x0 = far ? w - bw : 0;
        block.y0 = far ? h - bh : 0;
        block.x1 = block.x0 + bw - 1;
        block.y1 = block.y0 + bh - 1;
        for (int32_t b = 0; b < bands; ++b) {
            Band& band = block.bands[size_t(b)];
            // Empty segments (FF A3 FF D0): whatever the declared size, the
            // decode meets no code that runs past its sub-block.
            band.segments.assign(size_t(subblock_count(block, subblock_size, subblock_size)), Bytes{0xFF, 0xD0});
            // Stuffing would turn FF D0 into FF 00 D0, plain data instead of a marker.
            band.stuff = false;
        }
        entry.blocks.push_back(block);
        f.entries.push_back(entry);
    }
    return f;
}

}  // namespace vg2write
}  // namespace Quillmark
