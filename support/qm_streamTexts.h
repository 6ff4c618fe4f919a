// Texts the stream classes keep: copies of their name and mode, and the mode
// in which a file they already hold opens again.
#ifndef QM_STREAMTEXTS_H
#define QM_STREAMTEXTS_H

#include <string>

namespace Quillmark {

// A new[] copy, null for a null text. copy_text raises std::bad_alloc when
// memory runs out; copy_text_or_null answers null, for the IoStream classes
// that report failures as codes.
char* copy_text(const char* text);
char* copy_text_or_null(const char* text);

// The mode to open an already written file again with: a write mode ("w")
// would truncate it, so it becomes read-and-update ("r+") on the existing
// file; other modes are kept.
std::string non_truncating_mode(const char* mode);

}  // namespace Quillmark

#endif
