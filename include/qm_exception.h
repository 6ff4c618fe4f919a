// Kit errors. Every error is thrown by value and caught by reference; each
// carries one text, usually fetched from the message catalogue. A text that
// is a catalogue entry is kept as the catalogue's own pointer, so such an
// exception can be built and copied when memory is exhausted; any other text
// is copied, and a copy that cannot be allocated falls back to the
// catalogue's memory allocation text.
#ifndef QM_EXCEPTION_H
#define QM_EXCEPTION_H

#include <cstdint>

namespace Quillmark {

class FileSpecification;

class Exception {
public:
    Exception();
    explicit Exception(const char* text);
    Exception(const Exception& other);
    Exception& operator=(const Exception& other);
    virtual ~Exception();

    void set_message(const char* text);
    const char* message() const { return text_; }

private:
    void keep(const char* text);
    void drop();

    const char* text_;
    bool owned_;
};

class NullPointerException : public Exception {
public:
    NullPointerException();
    NullPointerException(const NullPointerException&) = default;
    ~NullPointerException() override;
};

class Interrupt : public Exception {
public:
    Interrupt();
    Interrupt(const Interrupt&) = default;
    ~Interrupt() override;
};

class InvalidArgumentException : public Exception {
public:
    explicit InvalidArgumentException(const char* detail);
    InvalidArgumentException(const InvalidArgumentException&) = default;
    ~InvalidArgumentException() override;
};

class UnimplementedException : public Exception {
public:
    UnimplementedException();
    UnimplementedException(const char* source_file, int line);
    UnimplementedException(const UnimplementedException&) = default;
    ~UnimplementedException() override;
};

class IOException : public Exception {
public:
    IOException();
    explicit IOException(int32_t reason);
    IOException(const FileSpecification& spec, int32_t reason);
    IOException(const char* text, int32_t reason);
    IOException(const IOException&) = default;
    ~IOException() override;

    int32_t reason() const { return reason_; }
    // Catalogue text of the kept reason code; empty for codes without one.
    const char* reason_text() const;

private:
    int32_t reason_;
};

class DataFormatException : public Exception {
public:
    DataFormatException();
    explicit DataFormatException(const char* detail);
    DataFormatException(const DataFormatException&) = default;
    ~DataFormatException() override;
};

class UnsupportedVersionException : public DataFormatException {
public:
    explicit UnsupportedVersionException(const char* detail);
    UnsupportedVersionException(const UnsupportedVersionException&) = default;
    ~UnsupportedVersionException() override;
};

class GeometryException : public Exception {
public:
    explicit GeometryException(const char* text);
    GeometryException(const GeometryException&) = default;
    ~GeometryException() override;
};

// Message ids: table number in bits 24..27, slot in bits 0..15.
constexpr uint32_t message_id(uint32_t table, uint32_t slot) { return (table << 24) | slot; }

// The catalogue text of a message id, or null. Fills the catalogue on first use.
const char* message_text(uint32_t id);
void fill_message_catalogue();
// True when the text is one of the catalogue's own (static) texts.
bool is_catalogue_text(const char* text);

}  // namespace Quillmark

#endif
