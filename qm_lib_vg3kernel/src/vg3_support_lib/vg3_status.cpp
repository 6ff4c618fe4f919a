/*
 * Turns a kernel status into a thrown kit exception: an interrupt becomes its own type, so that
 * callers can catch a stop apart from a failure, while other statuses pick a catalogue text for a
 * plain Exception.
 */
#include "vg3_status.h"

#include "qm_exception.h"
#include "qm_messageIds.h"

namespace Quillmark {

namespace {

uint32_t message_of_status(VG3Status status) {
    switch (status) {
    case VG3_READ_FAILED: return kMsgIoCannotReadStream;
    case VG3_WRITE_FAILED: return kMsgIoCannotWriteStream;
    case VG3_OPEN_FAILED: return kMsgIoCannotOpenStream;
    case VG3_IO_ERROR: return kMsgGeneralIoProblem;
    case VG3_FORMAT_ERROR:
    case VG3_UNSUPPORTED: return kMsgVorselStreamParseError;
    case VG3_INVALID_ARGUMENT:
    case VG3_INVALID_STATE: return kMsgInvalidArgument;
    case VG3_OUT_OF_MEMORY: return kMsgMemoryAllocationError;
    case VG3_UNEXPECTED_ERROR: return kMsgUnknownException;
    case VG3_NOT_SUPPORTED:
    case VG3_FAILURE:
    // Even the success code 0 gets a text, since raise_vg3_status never returns and must throw
    // something.
    case 0:
    case 1: return kMsgFailure;
    default: return kMsgUnknownException;
    }
}

}  // namespace

void raise_vg3_status(VG3Status status) {
    if (status == VG3_INTERRUPTED) throw Interrupt();
    // The unknown-exception text keeps its "%s" unfilled, as the catalogue holds it.
    throw Exception(message_text(message_of_status(status)));
}

}  // namespace Quillmark
