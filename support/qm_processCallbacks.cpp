/*
 * Forwards progress reports and interrupt checks to two plain functions, either of which may be
 * null: without them progress answers 0 and nothing is interrupted.
 */
#include "qm_processCallbacks.h"

namespace Quillmark {

QM_ProcessCallbacks::~QM_ProcessCallbacks() = default;

QM_DefaultCallbacks::QM_DefaultCallbacks() : interrupt_function_(nullptr), progress_function_(nullptr) {}

QM_DefaultCallbacks::~QM_DefaultCallbacks() = default;

int32_t QM_DefaultCallbacks::report_progress(float fraction) {
    return progress_function_ ? progress_function_(fraction) : 0;
}

bool QM_DefaultCallbacks::is_interrupted() { return interrupt_function_ && interrupt_function_() != 0; }

// Replaces both at once; null for either one switches it off.
void QM_DefaultCallbacks::set_functions(InterruptFunction interrupt_function, ProgressFunction progress_function) {
    interrupt_function_ = interrupt_function;
    progress_function_ = progress_function;
}

}  // namespace Quillmark
