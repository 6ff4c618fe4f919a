/*
 * Forwards each IoStream call to the wrapped Stream and translates its true or false into byte
 * counts, positions and result codes. The name, mode and parameters copied at construction serve
 * later opens and duplicates. The first open uses the mode as given, while later opens and
 * duplicates go through non_truncating_mode so that existing data survives. With no stream, calls
 * answer with a fixed failure or empty result.
 */
#include "qm_StreamIoAdapter.h"

#include <cstring>
#include <new>
#include <string>

#include "qm_stream.h"
#include "qm_streamTexts.h"

namespace Quillmark {

StreamIoAdapter::StreamIoAdapter(Stream* stream, bool owns)
    : stream_(stream), owns_(owns), name_(nullptr), mode_(nullptr), parameters_(nullptr) {
    if (!stream_) return;
    initialize(stream_->name(), stream_->mode(), stream_->open_params());
    stream_->set_big_endian(false);
}

StreamIoAdapter::~StreamIoAdapter() {
    // A borrowed stream is left as it is, neither closed nor deleted.
    if (owns_) delete stream_;
    delete[] name_;
    delete[] mode_;
}

int32_t StreamIoAdapter::initialize(const char* name, const char* mode, void* parameters) {
    delete[] name_;
    delete[] mode_;
    name_ = copy_text_or_null(name);
    mode_ = copy_text_or_null(mode);
    parameters_ = parameters;
    if ((name && !name_) || (mode && !mode_)) return 1;
    return 0;
}

bool StreamIoAdapter::at_end() {
    if (!stream_) return true;
    // Probe one byte forward; a stream that cannot move on is at its end.
    if (!stream_->seek(1, kSeekFromCurrent)) return true;
    // Undoes the probe. With a SubStream of 10 bytes at position 9, the probe reaches 10 and is
    // taken back; at 10 it is refused, so the end is reported.
    stream_->seek(-1, kSeekFromCurrent);
    return false;
}

bool StreamIoAdapter::is_open() const { return stream_ && stream_->is_open(); }

int32_t StreamIoAdapter::open() {
    if (!stream_) return -1;
    if (stream_->is_open()) return 0;
    bool ok;
    if (stream_->was_opened()) {
        // The file was opened before: a write mode must not truncate it now.
        const std::string mode = non_truncating_mode(mode_);
        ok = stream_->reopen_if_open(mode_ ? mode.c_str() : nullptr, parameters_);
    } else {
        ok = stream_->open_stream(name_, mode_, parameters_);
    }
    return ok ? 0 : stream_->status();
}

int32_t StreamIoAdapter::close() {
    if (!stream_) return 0;
    return stream_->close() ? 0 : stream_->status();
}

uint32_t StreamIoAdapter::read(void* buffer, uint32_t count) {
    if (!stream_) return 0;
    // Stream::read only tells whether the whole count arrived, so the answer is count or 0, never
    // a part.
    return stream_->read(buffer, count) ? count : 0;
}

uint32_t StreamIoAdapter::write(const void* buffer, uint32_t count) {
    if (!stream_) return 0;
    return stream_->write(buffer, count) ? count : 0;
}

int32_t StreamIoAdapter::seek(int64_t offset, int32_t whence) {
    if (!stream_) return 1;
    if (stream_->has_64bit_positions()) return stream_->seek64(offset, whence) ? 0 : 1;
    // A 32-bit stream refuses what it cannot express; a plain cast would turn offset 4294967296
    // into 0 and seek to the wrong place.
    if (offset < INT32_MIN || offset > INT32_MAX) return 1;
    return stream_->seek(static_cast<int32_t>(offset), whence) ? 0 : 1;
}

int64_t StreamIoAdapter::tell() {
    if (!stream_) return -1;
    int64_t position64 = 0;
    if (stream_->tell64(position64)) return position64;
    int32_t position = 0;
    if (stream_->tell(position)) return position;
    return -1;
}

IoStream* StreamIoAdapter::duplicate() {
    if (!stream_ || !stream_->can_duplicate()) return nullptr;
    // Only a stream that was opened once can be duplicated, so an unopened one is opened here and
    // stays open afterwards.
    if (!stream_->was_opened() && !stream_->open_stream(name_, mode_, parameters_)) return nullptr;
    // The duplicate opens the same file again; a write mode would truncate it.
    const std::string mode = non_truncating_mode(mode_);
    Stream* copy = stream_->duplicate_stream(mode_ ? mode.c_str() : nullptr, parameters_);
    if (!copy) return nullptr;
    StreamIoAdapter* adapter = new (std::nothrow) StreamIoAdapter(copy, true);
    // Ownership of the copy passes to the adapter; if there is no adapter, nobody else would
    // delete it.
    if (!adapter) delete copy;
    return adapter;
}

int32_t StreamIoAdapter::last_error() const { return 1; }

}  // namespace Quillmark
