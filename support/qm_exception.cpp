/*
 * Builds the kit's exceptions and manages the message text each one carries. The base class either
 * points at a catalogue text, which it never frees, or owns a heap copy; a flag tells the two
 * apart. Derived constructors pass a fixed catalogue text to the base, or compose a longer one
 * first and hand it to set_message, which copies it. When memory runs out, a catalogue text takes
 * the place of the composed or copied one, so the intended exception can still be thrown.
 */
#include "qm_exception.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "qm_fileSpecification.h"
#include "qm_messageIds.h"

namespace Quillmark {

namespace {

// Formatted texts are built in a buffer of this size; longer results are cut.
constexpr std::size_t kFormatBufferSize = 1000;

const char* text_or_empty(const char* text) { return text ? text : ""; }

// Stands in for a text that could not be copied.
const char* memory_text() { return message_text(kMsgMemoryAllocationError); }

// first + " " + second. Callers that run out of memory here keep their
// leading catalogue text instead, so that building an error never throws.
std::string joined(const char* first, const char* second) {
    std::string text(text_or_empty(first));
    text += ' ';
    text += text_or_empty(second);
    return text;
}

// An unknown reason gives an empty text, not null, so it can be joined like the others.
const char* io_reason_text(int32_t reason) {
    switch (reason) {
    case 1: return message_text(kMsgIoCannotReadFile);
    case 2: return message_text(kMsgIoCannotWriteFile);
    case 3: return message_text(kMsgIoCannotOpenFile);
    case 4: return message_text(kMsgIoCannotCloseFile);
    case 5: return message_text(kMsgIoCannotFindFile);
    default: return "";
    }
}

const char* general_io_text() { return message_text(kMsgGeneralIoProblem); }

}  // namespace

Exception::Exception() : text_(nullptr), owned_(false) {}

Exception::Exception(const char* text) : text_(nullptr), owned_(false) { keep(text); }

// An owned text is copied again, so that each exception deletes its own buffer; a catalogue
// pointer is simply shared.
Exception::Exception(const Exception& other) : text_(nullptr), owned_(false) {
    keep(other.text_);
}

Exception& Exception::operator=(const Exception& other) {
    if (this != &other) set_message(other.text_);
    return *this;
}

Exception::~Exception() { drop(); }

void Exception::set_message(const char* text) {
    // Keep first: the new text may be our own.
    const char* old = text_;
    // The flag must be saved with the pointer, because keep() sets it anew for the new text and
    // the old buffer is judged by its old owner state.
    const bool old_owned = owned_;
    text_ = nullptr;
    owned_ = false;
    keep(text);
    if (old_owned) delete[] old;
}

// Overwrites text_ without freeing it, so callers must have cleared or saved the old text first.
// Null leaves the exception without a text.
void Exception::keep(const char* text) {
    if (text == nullptr) return;
    if (is_catalogue_text(text)) {
        text_ = text;
        return;
    }
    const std::size_t length = std::strlen(text);
    // The non-throwing new matters here: a bad_alloc would replace the exception being built. The
    // fallback text stays unowned, so drop() will not delete it.
    char* copy = new (std::nothrow) char[length + 1];
    if (copy == nullptr) {
        text_ = memory_text();
        return;
    }
    std::memcpy(copy, text, length + 1);
    text_ = copy;
    owned_ = true;
}

void Exception::drop() {
    if (owned_) delete[] text_;
    text_ = nullptr;
    owned_ = false;
}

NullPointerException::NullPointerException() : Exception(message_text(kMsgNullPointer)) {}
NullPointerException::~NullPointerException() = default;

Interrupt::Interrupt() : Exception(message_text(kMsgProgramInterrupt)) {}
Interrupt::~Interrupt() = default;

InvalidArgumentException::InvalidArgumentException(const char* detail) {
    char buffer[kFormatBufferSize];
    // The catalogue text is itself the format and has to take exactly one string. A result over
    // 999 characters is cut to fit the terminator, and set_message copies it before the local
    // buffer goes away.
    std::snprintf(buffer, sizeof buffer, text_or_empty(message_text(kMsgInvalidArgumentDetail)),
                  text_or_empty(detail));
    set_message(buffer);
}
InvalidArgumentException::~InvalidArgumentException() = default;

UnimplementedException::UnimplementedException()
    : Exception(message_text(kMsgUnimplementedMethod)) {}

UnimplementedException::UnimplementedException(const char* source_file, int line) {
    char buffer[kFormatBufferSize];
    // This format takes the file name first and then the line as an int.
    std::snprintf(buffer, sizeof buffer, text_or_empty(message_text(kMsgUnimplementedMethodAt)),
                  text_or_empty(source_file), line);
    set_message(buffer);
}
UnimplementedException::~UnimplementedException() = default;

IOException::IOException() : Exception(general_io_text()), reason_(0) {}

// The reason is stored before the body runs because reason_text() reads it. A code outside 1 to 5,
// say 9, yields the general text followed by a lone space.
IOException::IOException(int32_t reason) : reason_(reason) {
    try {
        set_message(joined(general_io_text(), reason_text()).c_str());
    } catch (const std::bad_alloc&) {
        set_message(general_io_text());
    }
}

IOException::IOException(const FileSpecification& spec, int32_t reason) : reason_(reason) {
    try {
        // The parts come out as general text, reason, path. Both temporary strings live until the
        // call ends, long enough to be copied.
        set_message(joined(joined(general_io_text(), reason_text()).c_str(), spec.path()).c_str());
    } catch (const std::bad_alloc&) {
        set_message(general_io_text());
    }
}

// Leads with the reason text and leaves out the general one, which appears only if joining runs
// out of memory.
IOException::IOException(const char* text, int32_t reason) : reason_(reason) {
    try {
        set_message(joined(reason_text(), text).c_str());
    } catch (const std::bad_alloc&) {
        set_message(general_io_text());
    }
}

IOException::~IOException() = default;

const char* IOException::reason_text() const { return text_or_empty(io_reason_text(reason_)); }

DataFormatException::DataFormatException() : Exception(message_text(kMsgInvalidDataFormat)) {}

DataFormatException::DataFormatException(const char* detail) {
    try {
        set_message(joined(message_text(kMsgInvalidDataFormat), detail).c_str());
    } catch (const std::bad_alloc&) {
        set_message(message_text(kMsgInvalidDataFormat));
    }
}

DataFormatException::~DataFormatException() = default;

UnsupportedVersionException::UnsupportedVersionException(const char* detail) {
    try {
        set_message(joined(message_text(kMsgUnsupportedVersion), detail).c_str());
    } catch (const std::bad_alloc&) {
        set_message(message_text(kMsgUnsupportedVersion));
    }
}
UnsupportedVersionException::~UnsupportedVersionException() = default;

GeometryException::GeometryException(const char* text) : Exception(text) {}
GeometryException::~GeometryException() = default;

}  // namespace Quillmark
