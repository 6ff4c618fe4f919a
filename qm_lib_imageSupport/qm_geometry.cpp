#include "qm_geometry.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "qm_exception.h"
#include "qm_messageIds.h"

namespace Quillmark {

namespace {

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();

int32_t saturate(int64_t v) {
    return static_cast<int32_t>(std::min(std::max(v, kInt32Min), kInt32Max));
}

// Inclusive length: 0..9 gives 10, 5..4 gives 0, and a negative result means inverted edges.
// Widening before the subtraction keeps the full int32 range from overflowing.
int64_t extent(int32_t lo, int32_t hi) { return static_cast<int64_t>(hi) - lo + 1; }

[[noreturn]] void raise_bad_rectangle_for(uint32_t reason_id) {
    const char* format = message_text(kMsgBadRectangle);
    const char* reason = message_text(reason_id);
    char text[512];
    std::snprintf(text, sizeof text, format ? format : "%s", reason ? reason : "");
    throw GeometryException(text);
}

// |v| at level L in 64 bits; |v| <= 2^31, so no step can overflow.
int64_t scale_magnitude(int64_t v, int32_t level) {
    if (level > 0) {
        const int32_t shift = std::min(level, kMaxLevelShift);
        // Divides by 2^shift rounding up, so a nonzero size never shrinks to 0: v = 5 at level 1
        // gives (4 >> 1) + 1 = 3.
        return ((v - 1) >> shift) + 1;
    }
    if (level < 0) {
        // Saturate instead of shifting past what 32 bits hold.
        const int64_t m = -static_cast<int64_t>(level);
        if (m >= kMaxLevelShift || v > (kInt32Max >> m)) return kInt32Max;
        return v << m;
    }
    return v;
}

}  // namespace

Dimension::Dimension(int32_t w, int32_t h) : width(w), height(h) {
    if (w < 0 || h < 0) raise_negative_dimensions();
}

// Makes the point relative to the region's near corner; add_origin undoes it unless a coordinate
// was clamped.
void Point::subtract_origin(const Region& r) {
    x = saturate(static_cast<int64_t>(x) - r.x0);
    y = saturate(static_cast<int64_t>(y) - r.y0);
    z = saturate(static_cast<int64_t>(z) - r.z0);
}

void Point::add_origin(const Region& r) {
    x = saturate(static_cast<int64_t>(x) + r.x0);
    y = saturate(static_cast<int64_t>(y) + r.y0);
    z = saturate(static_cast<int64_t>(z) + r.z0);
}

Region::Region(const Dimension& size)
    : x0(0), y0(0), z0(0), x1(saturate(static_cast<int64_t>(size.width) - 1)),
      y1(saturate(static_cast<int64_t>(size.height) - 1)), z1(0) {}

Region::Region(int32_t ax0, int32_t ay0, int32_t az0, int32_t ax1, int32_t ay1, int32_t az1)
    : x0(ax0), y0(ay0), z0(az0), x1(ax1), y1(ay1), z1(az1) {
    const int64_t w = extent(x0, x1);
    const int64_t h = extent(y0, y1);
    if (w < 0 || h < 0 || w > kInt32Max || h > kInt32Max) raise_bad_rectangle();
    if (z0 != z1) raise_bad_rectangle_for(kMsgPointsNotInOnePlane);
}

Region::Region(const Dimension& size, const Point& p, int32_t anchor)
    : x0(p.x), y0(p.y), z0(p.z), x1(p.x), y1(p.y), z1(p.z) {
    const int64_t w = size.width;
    const int64_t h = size.height;
    // A single pixel stays on p for every anchor; without this, ANCHOR_RIGHT would move it to p.x
    // - 1.
    if (w == 1 && h == 1) return;
    // trunc(p - s * 0.5) for the centred axes; exact in double for 32-bit
    // operands, and truncation toward zero as the stored regions expect.
    const int64_t cx = static_cast<int64_t>(p.x - static_cast<double>(w) * 0.5);
    const int64_t cy = static_cast<int64_t>(p.y - static_cast<double>(h) * 0.5);
    const int64_t px = p.x;
    const int64_t py = p.y;
    int64_t nx0 = px;
    int64_t ny0 = py;
    switch (anchor) {
        case ANCHOR_CENTER: nx0 = cx; ny0 = cy; break;
        case ANCHOR_LEFT: nx0 = px; ny0 = cy; break;
        // The right and bottom anchors leave p just outside: p.x = 10 and w = 4 give columns 6..9.
        case ANCHOR_RIGHT: nx0 = px - w; ny0 = cy; break;
        case ANCHOR_TOP: nx0 = cx; ny0 = py; break;
        case ANCHOR_TOP_RIGHT: nx0 = px - w; ny0 = py; break;
        case ANCHOR_BOTTOM_LEFT: nx0 = px; ny0 = py - h; break;
        case ANCHOR_BOTTOM: nx0 = cx; ny0 = py - h; break;
        case ANCHOR_BOTTOM_RIGHT: nx0 = px - w; ny0 = py - h; break;
        default: break;  // top-left and unknown anchors
    }
    x0 = saturate(nx0);
    y0 = saturate(ny0);
    x1 = saturate(nx0 + w - 1);
    y1 = saturate(ny0 + h - 1);
}

// Skips the constructor's checks, so the result may have inverted edges or span several planes.
Region Region::make(int32_t ax0, int32_t ay0, int32_t az0, int32_t ax1, int32_t ay1, int32_t az1) {
    Region r;
    r.x0 = ax0; r.y0 = ay0; r.z0 = az0;
    r.x1 = ax1; r.y1 = ay1; r.z1 = az1;
    return r;
}

int32_t Region::width() const { return saturate(extent(x0, x1)); }
int32_t Region::height() const { return saturate(extent(y0, y1)); }

Dimension Region::size() const {
    const int64_t w = extent(x0, x1);
    const int64_t h = extent(y0, y1);
    if (w < 0 || h < 0 || w > kInt32Max || h > kInt32Max) raise_negative_dimensions();
    return Dimension(static_cast<int32_t>(w), static_cast<int32_t>(h));
}

void Region::intersect(const Region& o) {
    x0 = std::max(x0, o.x0);
    x1 = std::min(x1, o.x1);
    y0 = std::max(y0, o.y0);
    y1 = std::min(y1, o.y1);
    // Disjoint inputs leave inverted edges, which are reset to an extent of 0 so that size() does
    // not throw. Each axis is handled alone, and z is left untouched.
    if (extent(x0, x1) < 0) { x0 = 0; x1 = -1; }
    if (extent(y0, y1) < 0) { y0 = 1; y1 = 0; }
}

int32_t scale_to_level(int32_t value, int32_t level) {
    // Zero must leave early, because a large negative level would otherwise turn it into
    // kInt32Max.
    if (value == 0) return 0;
    if (value < 0) return saturate(-scale_magnitude(-static_cast<int64_t>(value), level));
    return saturate(scale_magnitude(value, level));
}

Dimension scale_size_to_level(const Dimension& size, int32_t level) {
    Dimension d;
    d.width = scale_to_level(size.width, level);
    d.height = scale_to_level(size.height, level);
    return d;
}

// Here levels is the number of steps to move, positive towards coarser, and level is the one the
// result lies on. With levels at 0 the rectangle comes back unclipped.
Region scale_rect_to_level(const Region& rect, int32_t levels, const Dimension& full_size, int32_t level) {
    if (levels == 0) return rect;
    const Dimension s = scale_size_to_level(full_size, level);
    Region r = rect;
    if (levels > 0) {
        const int32_t n = std::min(levels, kMaxLevelShift);
        const int64_t round = (int64_t{1} << n) - 1;
        r.x0 = saturate(std::max<int64_t>(static_cast<int64_t>(rect.x0) >> n, 0));
        r.y0 = saturate(std::max<int64_t>(static_cast<int64_t>(rect.y0) >> n, 0));
        // The near edge rounds down and the far edge up, then both are clipped to the image: 3..5
        // moved one level becomes 1..3 if the width there allows it.
        r.x1 = saturate(std::min<int64_t>((rect.x1 + round) >> n, static_cast<int64_t>(s.width) - 1));
        r.y1 = saturate(std::min<int64_t>((rect.y1 + round) >> n, static_cast<int64_t>(s.height) - 1));
        if (extent(r.x0, r.x1) < 0) { r.x0 = 0; r.x1 = -1; }
        if (extent(r.y0, r.y1) < 0) { r.y0 = 0; r.y1 = -1; }
        return r;
    }
    // Finer level: a far edge on the border of its own level stays on the
    // border of the new one.
    const int64_t m = std::min<int64_t>(-static_cast<int64_t>(levels), kMaxLevelShift);
    const int64_t own_level = static_cast<int64_t>(level) + m;
    const Dimension t = scale_size_to_level(full_size, saturate(own_level));
    auto up = [m](int32_t v) { return saturate(static_cast<int64_t>(v) * (int64_t{1} << m)); };
    r.x0 = up(rect.x0);
    r.y0 = up(rect.y0);
    // With full width 100, level 0 and levels -1, t.width is 50, so x1 = 49 maps to 99; plain
    // doubling would give 98 and lose the last column. An inner edge such as 20 just becomes 40.
    r.x1 = static_cast<int64_t>(rect.x1) + 1 == t.width ? s.width - 1 : up(rect.x1);
    r.y1 = static_cast<int64_t>(rect.y1) + 1 == t.height ? s.height - 1 : up(rect.y1);
    return r;
}

[[noreturn]] void raise_bad_rectangle() { raise_bad_rectangle_for(kMsgPointsNotRectangle); }

[[noreturn]] void raise_negative_dimensions() {
    throw GeometryException(message_text(kMsgNegativeDimensions));
}

}  // namespace Quillmark
