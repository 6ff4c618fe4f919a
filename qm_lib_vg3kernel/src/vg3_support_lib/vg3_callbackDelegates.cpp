/*
 * Adapts process callbacks to kernel statuses: progress is answered with VG3_OK, a wish to stop
 * with VG3_INTERRUPTED. Both delegates accept null callbacks; progress is then dropped and the
 * interrupt check finds nothing to stop for.
 */
#include "qm_processCallbacks.h"
#include "vg3_delegates.h"

namespace Quillmark {

CallbackProgressDelegate::CallbackProgressDelegate(QM_ProcessCallbacks* callbacks)
    : callbacks_(callbacks) {}

CallbackProgressDelegate::~CallbackProgressDelegate() = default;

VG3Status CallbackProgressDelegate::report_progress(float fraction) {
    if (callbacks_) callbacks_->report_progress(fraction);
    return VG3_OK;
}

CallbackInterruptDelegate::CallbackInterruptDelegate(QM_ProcessCallbacks* callbacks)
    : callbacks_(callbacks) {}

CallbackInterruptDelegate::~CallbackInterruptDelegate() = default;

VG3Status CallbackInterruptDelegate::check_interrupt() {
    return callbacks_ && callbacks_->is_interrupted() ? VG3_INTERRUPTED : VG3_OK;
}

}  // namespace Quillmark
