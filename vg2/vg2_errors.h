// The raise shared by the VG2 units that refuse a call with a catalogue
// text of their own (band arrays, subband tree). The file faults the
// container and the decode raise are in vg2_container.h.
#ifndef VG2_ERRORS_H
#define VG2_ERRORS_H

#include <cstdint>

#include "qm_exception.h"
#include "qm_messageIds.h"

namespace Quillmark {

// Exception with the catalogue text of the message id.
[[noreturn]] inline void raise_vg2_text(uint32_t id) { throw Exception(message_text(id)); }

}  // namespace Quillmark

#endif
