#include "qm_navigator.h"

#include <cstdint>

#include "qm_exception.h"
#include "qm_image.h"
#include "qm_imageBuffer.h"
#include "qm_imageDecoder.h"
#include "qm_locks.h"
#include "qm_messageIds.h"

namespace Quillmark {

namespace {

const int kMinimumLevel = -100;

// Zooming doubles coordinates up to a hundred times; they saturate here so
// that a region built around them (corner = centre +- half the size) still
// fits a 32-bit int.
const int64_t kCoordinateLimit = int64_t(1) << 30;

[[noreturn]] void throw_negative_dimensions()
{
    throw GeometryException(message_text(kMsgNegativeDimensions));
}

// Both corners belong to the region: x0 = 0 and x1 = 9 make a width of 10.
int region_width(const Region& r) { return r.x1 - r.x0 + 1; }
int region_height(const Region& r) { return r.y1 - r.y0 + 1; }

int half_of(int v) { return static_cast<int>(v * 0.5); }

int saturate(int64_t v)
{
    if (v > kCoordinateLimit)
        return static_cast<int>(kCoordinateLimit);
    if (v < -kCoordinateLimit)
        return static_cast<int>(-kCoordinateLimit);
    return static_cast<int>(v);
}

// Leaves the lock when the scope ends, also when an exception passes through.
class Locked {
public:
    explicit Locked(CriticalSection& lock) : lock_(lock) { lock_.enter(); }
    ~Locked() { lock_.leave(); }

private:
    CriticalSection& lock_;
};

}  // namespace

VorselNavigator::VorselNavigator(Image& image)
    : minimum_level_(kMinimumLevel),
      image_(image),
      level_(image.level_count()),
      region_(),
      decoder_(nullptr),
      lock_(nullptr)
{
    // In 64 bits: a width of 2^31 - 1 plus one does not fit an int.
    int64_t w = image.width();
    int64_t h = image.height();
    // Starts at the coarsest level with the whole image in view. Each level halves the size and
    // rounds up, so a width of 5 becomes 3 and then 2 after two levels.
    for (int i = 0; i < level_; ++i) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    region_ = Region::make(0, 0, 0, static_cast<int32_t>(w - 1), static_cast<int32_t>(h - 1), 0);
    lock_ = new CriticalSection();
    default_callbacks_.reset(new QM_DefaultCallbacks());
    current_callbacks_.assign(default_callbacks_);
}

VorselNavigator::~VorselNavigator()
{
    {
        Locked guard(*lock_);
        delete decoder_;
        decoder_ = nullptr;
    }
    delete lock_;
    current_callbacks_.release();
    default_callbacks_.release();
}

// Shifts the region, with its size unchanged, so that its anchor point lands on (x, y). For x from
// 0 to 99 and a centre anchor, the anchor is 50; moving it to 200 shifts by 150 and gives 150 to
// 249.
void VorselNavigator::move_to(int x, int y, int anchor)
{
    Region& r = region_;
    const int hw = half_of(region_width(r));
    const int hh = half_of(region_height(r));
    int px = r.x0, py = r.y0, pz = r.z0;
    switch (anchor) {
    case ANCHOR_CENTER: px = r.x0 + hw; py = r.y0 + hh; break;
    case ANCHOR_LEFT: py = r.y0 + hh; break;
    case ANCHOR_RIGHT: px = r.x1; py = r.y0 + hh; break;
    case ANCHOR_TOP: px = r.x0 + hw; break;
    case ANCHOR_TOP_RIGHT: px = r.x1; break;
    case ANCHOR_BOTTOM_LEFT: py = r.y1; break;
    case ANCHOR_BOTTOM: px = r.x0 + hw; py = r.y1; break;
    case ANCHOR_BOTTOM_RIGHT: px = r.x1; py = r.y1; pz = r.z1; break;
    default: break;  // top-left and any other value
    }
    // The depth has no target of its own: the anchor's z is brought to 0.
    const int dx = x - px, dy = y - py, dz = -pz;
    r.x0 += dx; r.x1 += dx;
    r.y0 += dy; r.y1 += dy;
    r.z0 += dz; r.z1 += dz;
}

// Sets the size to a by b and keeps the place named by the anchor. For x from 0 to 99 and a new
// width of 40, the centre anchor gives 30 to 69 and the right anchor 59 to 98.
void VorselNavigator::resize(int a, int b, int anchor)
{
    if (a < 0 || b < 0)
        throw_negative_dimensions();
    Region& r = region_;
    const int w = region_width(r), h = region_height(r);
    if (a == w && b == h)
        return;
    const int cx = r.x0 + w / 2, cy = r.y0 + h / 2;
    const int centred_x = static_cast<int>(cx - a * 0.5);
    const int centred_y = static_cast<int>(cy - b * 0.5);
    int x0 = r.x0, y0 = r.y0;
    // The far-edge anchors measure from the old far edge minus the new size,
    // so the new far edge lands one pixel inside the old one.
    switch (anchor) {
    case ANCHOR_CENTER: x0 = centred_x; y0 = centred_y; break;
    case ANCHOR_LEFT: y0 = centred_y; break;
    case ANCHOR_RIGHT: x0 = r.x1 - a; y0 = centred_y; break;
    case ANCHOR_TOP: x0 = centred_x; break;
    case ANCHOR_TOP_RIGHT: x0 = r.x1 - a; break;
    case ANCHOR_BOTTOM_LEFT: y0 = r.y1 - b; break;
    case ANCHOR_BOTTOM: x0 = centred_x; y0 = r.y1 - b; break;
    case ANCHOR_BOTTOM_RIGHT: x0 = r.x1 - a; y0 = r.y1 - b; break;
    default: break;
    }
    r.x0 = x0;
    r.y0 = y0;
    r.x1 = x0 + a - 1;
    r.y1 = y0 + b - 1;
}

// Positive n zooms in by n levels, negative n zooms out. The size in pixels stays the same while
// the centre is scaled, so the view covers less or more of the image.
void VorselNavigator::zoom_by(int n)
{
    if (n == 0)
        return;
    const int w = region_width(region_), h = region_height(region_);
    if (w < 0 || h < 0)
        throw_negative_dimensions();
    int64_t cx = region_.x0 + w / 2;
    int64_t cy = region_.y0 + h / 2;
    int64_t cz = region_.z0;

    const int level_count = image_.level_count();
    // Computed in 64 bits so that an extreme n cannot overflow. Out-of-range requests are
    // shortened, not refused: at level 2 of 5, n = -7 aims at level 9, so n becomes -3 and the
    // view stops at level 5.
    int64_t target = int64_t(level_) - n;
    if (target < minimum_level_)
        n = level_ - minimum_level_;
    else if (target > level_count)
        n = level_ - level_count;

    if (n > 0) {
        for (int i = 0; i < n; ++i) {
            cx = saturate(cx * 2);
            cy = saturate(cy * 2);
            cz = saturate(cz * 2);
        }
    } else {
        // Halving drops the remainder, so zooming out and back in may not restore the centre: 5
        // becomes 2, then 4.
        for (int i = 0; i < -n; ++i) {
            cx /= 2;
            cy /= 2;
            cz /= 2;
        }
    }
    region_ = Region(Dimension(w, h),
                     Point(static_cast<int>(cx), static_cast<int>(cy), static_cast<int>(cz)),
                     ANCHOR_CENTER);
    level_ -= n;
    if (level_ < minimum_level_)
        level_ = minimum_level_;
}

void VorselNavigator::zoom_to(int level)
{
    // Going from level 5 to level 3 is a zoom by 2. zoom_by() keeps the result within the allowed
    // levels.
    zoom_by(level_ - level);
}

void VorselNavigator::decode(ImageBuffer& buffer)
{
    const int w = region_width(region_), h = region_height(region_);
    if (w < 0 || h < 0)
        throw_negative_dimensions();
    // The buffer gets the view's size with its origin at 0, while the decoder below gets the
    // region in image coordinates.
    buffer.set_region(Region(0, 0, 0, w - 1, h - 1, 0));
    buffer.begin_decode();

    // Once begin_decode() has returned, both ways out must reach end_decode(). The guard lives
    // inside this block, so the lock is already free when end_decode() runs.
    try {
        Locked guard(*lock_);
        if (!decoder_) {
            decoder_ = image_.create_decoder();
            if (!decoder_)
                throw NullPointerException();
        }
        // A negative level is passed on only if the decoder accepts one; otherwise the decoder
        // keeps the level it has.
        if (decoder_->level_settable() &&
            (level_ >= 0 || decoder_->negative_level_allowed()))
            decoder_->set_level(level_);
        decoder_->set_region(region_);
        decoder_->set_callbacks(current_callbacks_);

        // From here end() must follow whether decode() succeeds or throws.
        decoder_->begin();
        try {
            decoder_->decode(buffer);
        } catch (...) {
            // The decode's own error is the one the caller must see.
            try {
                decoder_->end();
            } catch (...) {
            }
            throw;
        }
        decoder_->end();
    } catch (...) {
        buffer.end_decode();
        throw;
    }
    buffer.end_decode();
}

}  // namespace Quillmark
