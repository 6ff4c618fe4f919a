// Sizes, positions, inclusive rectangles and resolution levels.
#ifndef QM_GEOMETRY_H
#define QM_GEOMETRY_H

#include <cstdint>
#include <iosfwd>

#include "qm_byteOrder.h"

namespace Quillmark {

// Anchor points of a region; y grows downward, so "top" is y0.
enum Anchor : int32_t {
    ANCHOR_CENTER = 1,
    ANCHOR_LEFT = 2,
    ANCHOR_RIGHT = 3,
    ANCHOR_TOP_LEFT = 4,
    ANCHOR_TOP = 5,
    ANCHOR_TOP_RIGHT = 6,
    ANCHOR_BOTTOM_LEFT = 7,
    ANCHOR_BOTTOM = 8,
    ANCHOR_BOTTOM_RIGHT = 9
};

class SerializableWriter {
public:
    virtual ~SerializableWriter() = default;
    virtual void write(std::ostream& out, int32_t byte_order) const = 0;
};

class SerializableReader {
public:
    virtual ~SerializableReader() = default;
    virtual void read(std::istream& in, int32_t byte_order) = 0;
};

class Serializable : public SerializableWriter, public SerializableReader {
public:
    ~Serializable() override = default;
};

// Both raise IOException when the stream fails.
void write_serializable(std::ostream& out, const Serializable& object, int32_t byte_order);
void read_serializable(std::istream& in, Serializable& object, int32_t byte_order);

class Dimension : public Serializable {
public:
    Dimension() = default;
    // Raises GeometryException [4][2361] for a negative width or height.
    Dimension(int32_t w, int32_t h);
    Dimension(const Dimension&) = default;
    Dimension& operator=(const Dimension&) = default;
    ~Dimension() override = default;

    void write(std::ostream& out, int32_t byte_order) const override;
    void read(std::istream& in, int32_t byte_order) override;

    bool operator==(const Dimension& o) const { return width == o.width && height == o.height; }
    bool operator!=(const Dimension& o) const { return !(*this == o); }

    int32_t width = 0;
    int32_t height = 0;
};

class Region;

struct Point {
    Point() = default;
    Point(int32_t px, int32_t py, int32_t pz) : x(px), y(py), z(pz) {}

    void clear() { x = y = z = 0; }
    void subtract_origin(const Region& r);
    void add_origin(const Region& r);

    bool operator==(const Point& o) const { return x == o.x && y == o.y && z == o.z; }

    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
};

// Rectangle in one z plane; both corners are inclusive.
class Region {
public:
    // The kit's empty form: x 0 to -1, y 1 to 0, z 0.
    Region() = default;
    // (0, 0, 0) to (width - 1, height - 1, 0).
    explicit Region(const Dimension& size);
    // Validating: GeometryException [4][2360] with [4][2362] for a negative
    // (or unrepresentable) width or height, with [4][2363] when z0 != z1.
    Region(int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1);
    // The region of that size whose anchor point is the given point.
    Region(const Dimension& size, const Point& point, int32_t anchor);

    // Unvalidated; used for results that may legitimately be empty.
    static Region make(int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1);

    // x1 - x0 + 1 and y1 - y0 + 1, computed without overflow and saturated.
    int32_t width() const;
    int32_t height() const;
    bool is_empty() const { return width() <= 0 || height() <= 0; }
    // GeometryException [4][2361] for a negative width or height.
    Dimension size() const;
    // In place; an empty axis takes the kit's empty form.
    void intersect(const Region& other);

    bool operator==(const Region& o) const {
        return x0 == o.x0 && y0 == o.y0 && z0 == o.z0 && x1 == o.x1 && y1 == o.y1 && z1 == o.z1;
    }
    bool operator!=(const Region& o) const { return !(*this == o); }

    int32_t x0 = 0;
    int32_t y0 = 1;
    int32_t z0 = 0;
    int32_t x1 = -1;
    int32_t y1 = 0;
    int32_t z1 = 0;
};

// Levels beyond what a 32-bit size can express are clamped: a coarser level
// than 31 halves no further than to one pixel, a finer level saturates at
// the largest 32-bit size.
constexpr int32_t kMaxLevelShift = 31;

// Size v at level 0 seen at level L: rounded-up halving for L > 0, doubling
// for L < 0; negative sizes by symmetry.
int32_t scale_to_level(int32_t value, int32_t level);
Dimension scale_size_to_level(const Dimension& size, int32_t level);
// Rectangle at level (level - levels) seen at level; full_size is level 0.
Region scale_rect_to_level(const Region& rect, int32_t levels, const Dimension& full_size, int32_t level);

// The geometry errors, for the decoders' own size checks: GeometryException
// [4][2360] with the reason [4][2362] (a negative or unrepresentable width or
// height), and [4][2361] (negative dimensions).
[[noreturn]] void raise_bad_rectangle();
[[noreturn]] void raise_negative_dimensions();

}  // namespace Quillmark

#endif
