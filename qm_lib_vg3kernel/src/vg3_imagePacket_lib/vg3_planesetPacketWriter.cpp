#include "vg3_planesetPacketWriter.h"

#include "qm_exception.h"

namespace Quillmark {

namespace {

// The location that callers of the unprovided writer are told.
constexpr const char* WRITER_SOURCE = "vg3_planesetPacketWriter.cpp";
constexpr int WRITER_LINE = 57;

}  // namespace

VG3Status VG3PlanesetPacketWriter::write(IoStream&) {
    throw UnimplementedException(WRITER_SOURCE, WRITER_LINE);
}

}  // namespace Quillmark
