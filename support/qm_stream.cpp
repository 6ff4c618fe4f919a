/*
 * Supplies the defaults of a stream: capabilities are denied, and seeking, telling, duplicating
 * and reopening answer failure. A class that reports a capability but keeps the default seek or
 * tell gets an UnimplementedException rather than a quiet false. The two helpers at the end open a
 * copy, or the stream itself, again with write modes turned into updating ones.
 */
#include "qm_stream.h"

#include "qm_exception.h"
#include "qm_streamTexts.h"

namespace Quillmark {

namespace {
// Where the defaults that raise say they live.
const char* const kStreamSource = "../include\\qm_stream";
}  // namespace

Stream::Stream() : opened_(false), big_endian_(false), status_(-1) {}

Stream::~Stream() = default;

bool Stream::can_reopen() const { return false; }
bool Stream::can_duplicate() const { return false; }
void* Stream::open_params() const { return nullptr; }
const char* Stream::name() const { return "unknown"; }
const char* Stream::mode() const { return ""; }
const char* Stream::protocol() const { return "unknown"; }
bool Stream::flush() { return true; }
bool Stream::is_seekable() const { return false; }

bool Stream::seek(int32_t, int32_t) {
    if (!is_seekable()) return false;
    throw UnimplementedException();
}

bool Stream::tell(int32_t&) {
    if (!is_seekable()) return false;
    throw UnimplementedException(kStreamSource, 168);
}

bool Stream::has_64bit_positions() const { return false; }

bool Stream::seek64(int64_t, int32_t) {
    if (!has_64bit_positions()) return false;
    throw UnimplementedException(kStreamSource, 188);
}

bool Stream::tell64(int64_t&) {
    if (!has_64bit_positions()) return false;
    throw UnimplementedException(kStreamSource, 200);
}

Stream* Stream::duplicate(const char*, void*) { return nullptr; }
bool Stream::reopen(const char*, void*) { return false; }

bool Stream::open_stream(const char* name, const char* mode, void* params) {
    return open(name, mode, params);
}

Stream* Stream::duplicate_stream(const char* mode, void* params) { return duplicate(mode, params); }

bool Stream::reopen_if_open(const char* mode, void* params) {
    // A stream that is not open answers false and reopen is not called.
    return opened_ ? reopen(mode, params) : false;
}

// Takes over copy: a failed open deletes it and answers null, so the caller must not delete it
// again.
Stream* Stream::open_duplicate(Stream* copy, const char* name, const char* kept_mode, const char* mode) const {
    if (!copy) return nullptr;
    const std::string copy_mode = non_truncating_mode(mode ? mode : kept_mode);
    if (!copy->open_stream(name, copy_mode.c_str(), nullptr)) {
        delete copy;
        return nullptr;
    }
    if (big_endian_) copy->set_big_endian(true);
    return copy;
}

bool Stream::reopen_named(const char* name, const char* kept_mode, const char* mode, void* params) {
    // open() replaces the stream's own texts, which name and kept_mode may be.
    const std::string name_copy(name);
    const std::string reopen_mode = non_truncating_mode(mode ? mode : kept_mode);
    // The open is attempted even after a failed close, but the answer is then false although the
    // stream may be open again.
    const bool closed = close();
    return open(name_copy.c_str(), reopen_mode.c_str(), params) && closed;
}

}  // namespace Quillmark
