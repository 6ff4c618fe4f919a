// The rectangle handed between kernel stages, and its one conversion to and
// from the kit's Region.
#ifndef VG3_RECT_H
#define VG3_RECT_H

#include <algorithm>
#include <cstdint>

#include "qm_geometry.h"

namespace Quillmark {

// Both corners inclusive, in the pixel coordinates of one level. An empty
// range is written 0 .. -1 on either axis (a Region writes y as 1 .. 0).
struct VG3Rect {
    int32_t x0;
    int32_t y0;
    int32_t x1;
    int32_t y1;

    // x1 - x0 + 1 and y1 - y0 + 1 in 64 bits: exact for any corners, 0 or
    // less for an empty range.
    int64_t width() const { return int64_t(x1) - x0 + 1; }
    int64_t height() const { return int64_t(y1) - y0 + 1; }
    bool is_empty() const { return x1 < x0 || y1 < y0; }

    // In place; an axis left empty becomes 0 .. -1.
    void intersect(const VG3Rect& o) {
        x0 = std::max(x0, o.x0);
        y0 = std::max(y0, o.y0);
        x1 = std::min(x1, o.x1);
        y1 = std::min(y1, o.y1);
        if (x1 < x0) { x0 = 0; x1 = -1; }
        if (y1 < y0) { y0 = 0; y1 = -1; }
    }

    // Moved by (dx, dy); corners saturate at the int32 limits rather than
    // wrap on hostile scenes.
    VG3Rect translated(int64_t dx, int64_t dy) const {
        return VG3Rect{saturate(x0 + dx), saturate(y0 + dy), saturate(x1 + dx), saturate(y1 + dy)};
    }

private:
    static int32_t saturate(int64_t v) {
        return int32_t(std::min<int64_t>(INT32_MAX, std::max<int64_t>(INT32_MIN, v)));
    }
};

constexpr VG3Rect kEmptyVG3Rect{0, 0, -1, -1};

inline bool operator==(const VG3Rect& a, const VG3Rect& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}
inline bool operator!=(const VG3Rect& a, const VG3Rect& b) { return !(a == b); }

// Corners as they stand, unvalidated, in plane z 0; an empty rectangle keeps
// its own corners.
inline Region to_region(const VG3Rect& r) { return Region::make(r.x0, r.y0, 0, r.x1, r.y1, 0); }
// The z range is dropped.
inline VG3Rect to_vg3_rect(const Region& g) { return VG3Rect{g.x0, g.y0, g.x1, g.y1}; }

}  // namespace Quillmark

#endif
