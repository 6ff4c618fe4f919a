// Host return codes for failures inside the exports.
#ifndef QM_FILTERERRORS_H
#define QM_FILTERERRORS_H

#include <cstdint>

namespace Quillmark {

class Exception;

// -8 for "[4][2368]Cannot open file.", -9 for any other or no text.
int32_t map_exception_to_code(const Exception& e);

// Runs one export body; nothing raised inside crosses the export: a failed
// allocation answers -1, a kit error its mapped code, anything else -9.
template <typename Body>
int32_t guard_export(Body body);

}  // namespace Quillmark

#include "qm_filterErrors.inl"

#endif
