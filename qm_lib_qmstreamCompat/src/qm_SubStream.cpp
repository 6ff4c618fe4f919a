/*
 * Presents a byte range of a parent stream as a stream that starts at 0. Seeks turn a window
 * offset into an absolute parent position, check it against the range and then move the parent;
 * tell subtracts the start again. Parents with and without 64-bit positions are handled by two
 * private helpers. Because the position lives in the parent, windows over the same parent disturb
 * each other, and callers must seek before reading if anything else may have moved it.
 */
#include "qm_SubStream.h"

#include <limits>
#include <new>

#include "qm_exception.h"
#include "qm_messageIds.h"

namespace Quillmark {

namespace {
// Where the write refusal says it lives.
const char* const kSubStreamSource = "../qm_lib_qmstreamCompat/src/qm_SubStream.cpp";

const char* unknown_text() { return message_text(kMsgIoUnknown); }
}  // namespace

SubStream::SubStream(Stream* parent, int64_t start, int64_t end)
    : name_(nullptr), mode_(nullptr), parent_(parent), start_(start), end_(end) {
    // Moves the parent to the window's start at once. The result is dropped, so a refused window
    // shows only in later calls.
    open(nullptr, nullptr, nullptr);
}

SubStream::~SubStream() {
    delete[] name_;
    delete[] mode_;
}

bool SubStream::can_reopen() const { return true; }
bool SubStream::can_duplicate() const { return true; }
const char* SubStream::name() const { return name_ ? name_ : unknown_text(); }
const char* SubStream::mode() const { return mode_ ? mode_ : unknown_text(); }
const char* SubStream::protocol() const { return "file"; }
// The parent is borrowed, so it stays open, and is_open goes on reporting the parent's state.
bool SubStream::close() { return true; }
bool SubStream::is_open() const { return parent_ && parent_->is_open(); }
bool SubStream::flush() { return parent_ && parent_->flush(); }
bool SubStream::is_seekable() const { return true; }
bool SubStream::has_64bit_positions() const { return true; }

// An empty window, with start_ equal to end_, is valid.
bool SubStream::valid_window() const { return parent_ && start_ >= 0 && start_ <= end_; }

bool SubStream::parent_position(int64_t& position) const {
    if (parent_->has_64bit_positions()) return parent_->tell64(position);
    int32_t position32 = 0;
    if (!parent_->tell(position32)) return false;
    position = position32;
    return true;
}

bool SubStream::seek_parent(int64_t position) const {
    if (parent_->has_64bit_positions()) return parent_->seek64(position, kSeekFromStart);
    // No lower check is needed: callers pass positions inside a valid window, which never starts
    // below 0.
    if (position > std::numeric_limits<int32_t>::max()) return false;
    return parent_->seek(static_cast<int32_t>(position), kSeekFromStart);
}

bool SubStream::seek(int32_t offset, int32_t whence) { return seek64(offset, whence); }

bool SubStream::seek64(int64_t offset, int32_t whence) {
    if (!valid_window()) return false;
    int64_t base;
    switch (whence) {
    case kSeekFromStart: base = start_; break;
    case kSeekFromCurrent:
        // This base is an absolute parent position, like the other two, so the range check below
        // treats all three origins alike.
        if (!parent_position(base)) return false;
        break;
    case kSeekFromEnd: base = end_; break;
    default: return false;
    }
    int64_t target;
    // The offset may be any 64-bit value, and signed overflow would be undefined behaviour, so it
    // is caught before the range check.
    if (__builtin_add_overflow(base, offset, &target)) return false;
    // The end itself is allowed. In a window from 100 to 150, offset 50 from the start gives 150
    // and passes; 51 is refused and the parent does not move.
    if (target < start_ || target > end_) return false;
    return seek_parent(target);
}

bool SubStream::tell(int32_t& position) {
    int64_t window_position = 0;
    if (!tell64(window_position) || window_position > std::numeric_limits<int32_t>::max())
        return false;
    position = static_cast<int32_t>(window_position);
    return true;
}

bool SubStream::tell64(int64_t& position) {
    int64_t current = 0;
    if (!valid_window() || !parent_position(current)) return false;
    const int64_t window_position = current - start_;
    if (window_position < 0) return false;
    position = window_position;
    return true;
}

bool SubStream::read(void* buffer, uint32_t count) {
    int64_t current = 0;
    if (!valid_window() || !parent_position(current)) return false;
    // The parent is shared and may have been moved outside the window.
    if (current < start_ || current > end_ || count > end_ - current) return false;
    return parent_->read(buffer, count);
}

bool SubStream::write(const void*, uint32_t) {
    throw UnimplementedException(kSubStreamSource, 233);
}

bool SubStream::open(const char*, const char*, void*) {
    // Set before the window is checked, so even a refused window counts as opened; duplicate
    // therefore tests valid_window itself.
    set_opened();
    if (!valid_window()) return false;
    return seek_parent(start_);
}

Stream* SubStream::duplicate(const char*, void*) {
    if (!was_opened() || !valid_window()) return nullptr;
    // The copy shares the parent, and constructing it moves that parent to start_, so this
    // window's position is reset too.
    SubStream* copy = new (std::nothrow) SubStream(parent_, start_, end_);
    if (!copy) return nullptr;
    // Opens a second time because the constructor could not report whether its own open worked.
    if (!copy->open_stream(nullptr, nullptr, nullptr)) {
        delete copy;
        return nullptr;
    }
    if (is_big_endian()) copy->set_big_endian(true);
    return copy;
}

bool SubStream::reopen(const char* mode, void* params) {
    if (!was_opened()) return false;
    const bool closed = close();
    return open(nullptr, mode, params) && closed;
}

}  // namespace Quillmark
