/*
 * Starts a tool uninitialised and without delegates; until a progress delegate is set, reports
 * succeed and go nowhere. The flag set by initialize_once is not reset here, so an object is
 * initialised once in its life.
 */
#include "vg3_tool.h"

namespace Quillmark {

VG3Tool::VG3Tool() : initialized_(false), progress_(nullptr), interrupt_(nullptr) {}

VG3Tool::~VG3Tool() = default;

void VG3Tool::set_progress_delegate(ProgressDelegate* delegate) { progress_ = delegate; }

void VG3Tool::set_interrupt_delegate(InterruptDelegate* delegate) { interrupt_ = delegate; }

VG3Status VG3Tool::initialize_once() {
    if (initialized_) return VG3_INVALID_STATE;
    initialized_ = true;
    return VG3_OK;
}

VG3Status VG3Tool::report_progress(float fraction) {
    return progress_ ? progress_->report_progress(fraction) : VG3_OK;
}

}  // namespace Quillmark
