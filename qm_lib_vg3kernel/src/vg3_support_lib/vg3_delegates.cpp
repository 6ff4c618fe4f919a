/*
 * Gives the two abstract delegate bases their out-of-line virtual destructors.
 */
#include "vg3_delegates.h"

namespace Quillmark {

ProgressDelegate::~ProgressDelegate() = default;

InterruptDelegate::~InterruptDelegate() = default;

}  // namespace Quillmark
