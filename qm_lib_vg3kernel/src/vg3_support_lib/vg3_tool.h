// Base of the kernel's tools: an initialise-once flag and the borrowed
// progress and interrupt delegates.
#ifndef VG3_TOOL_H
#define VG3_TOOL_H

#include "vg3_delegates.h"
#include "vg3_status.h"

namespace Quillmark {

class VG3Tool {
public:
    VG3Tool();
    virtual ~VG3Tool();
    virtual void set_progress_delegate(ProgressDelegate* delegate);
    virtual void set_interrupt_delegate(InterruptDelegate* delegate);

    // VG3_INVALID_STATE on every call after the first.
    VG3Status initialize_once();
    bool is_initialized() const { return initialized_; }
    // The delegate's status, or 0 without a delegate.
    VG3Status report_progress(float fraction);

    ProgressDelegate* progress_delegate() const { return progress_; }
    InterruptDelegate* interrupt_delegate() const { return interrupt_; }

    VG3Tool(const VG3Tool&) = delete;
    VG3Tool& operator=(const VG3Tool&) = delete;

private:
    bool initialized_;
    ProgressDelegate* progress_;
    InterruptDelegate* interrupt_;
};

}  // namespace Quillmark

#endif
