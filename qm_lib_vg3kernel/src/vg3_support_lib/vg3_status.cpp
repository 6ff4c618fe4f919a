/*
 * Turns a kernel status into a thrown kit exception: message_of_status picks a catalogue slot and
 * raise_vg3_status throws the text found there.
 */
#include "vg3_status.h"

#include "qm_exception.h"

namespace Quillmark {

namespace {

// Catalogue slots of the texts raised for the statuses.
constexpr uint32_t MSG_FAILURE = message_id(1, 1);           // [4][2002]
constexpr uint32_t MSG_INVALID_ARGUMENT = message_id(1, 4);  // [4][2005]
constexpr uint32_t MSG_MEMORY = message_id(1, 93);           // [4][2095]
constexpr uint32_t MSG_IO_PROBLEM = message_id(1, 208);      // [4][2210]
constexpr uint32_t MSG_UNKNOWN = message_id(1, 346);         // [4][2347]
constexpr uint32_t MSG_PARSE = message_id(1, 414);           // [4][2415]
constexpr uint32_t MSG_READ_STREAM = message_id(4, 7);       // [4][4007]
constexpr uint32_t MSG_WRITE_STREAM = message_id(4, 8);      // [4][4008]
constexpr uint32_t MSG_OPEN_STREAM = message_id(4, 9);       // [4][4009]

// Several statuses share a text, so the message alone does not tell them apart: VG3_FORMAT_ERROR
// and VG3_UNSUPPORTED both give MSG_PARSE.
uint32_t message_of_status(VG3Status status) {
    switch (status) {
    case VG3_READ_FAILED: return MSG_READ_STREAM;
    case VG3_WRITE_FAILED: return MSG_WRITE_STREAM;
    case VG3_OPEN_FAILED: return MSG_OPEN_STREAM;
    case VG3_IO_ERROR: return MSG_IO_PROBLEM;
    case VG3_FORMAT_ERROR:
    case VG3_UNSUPPORTED: return MSG_PARSE;
    case VG3_INVALID_ARGUMENT:
    case VG3_INVALID_STATE: return MSG_INVALID_ARGUMENT;
    case VG3_OUT_OF_MEMORY: return MSG_MEMORY;
    case VG3_UNEXPECTED_ERROR: return MSG_UNKNOWN;
    case VG3_NOT_SUPPORTED:
    case VG3_FAILURE:
    // Raising is unconditional: even VG3_OK throws, with the general failure text, so callers test
    // the status first.
    case 0:
    case 1: return MSG_FAILURE;
    default: return MSG_UNKNOWN;
    }
}

}  // namespace

void raise_vg3_status(VG3Status status) {
    // Has to come before the lookup, which has no case for VG3_INTERRUPTED and would answer
    // MSG_UNKNOWN.
    if (status == VG3_INTERRUPTED) throw Interrupt();
    // The [4][2347] text keeps its "%s" unfilled, as the catalogue holds it.
    throw Exception(message_text(message_of_status(status)));
}

}  // namespace Quillmark
