// Progress and interrupt delegates through which the kernel reports progress
// and asks whether to stop. The callback forms forward to the process
// callbacks of a decode, which they borrow.
#ifndef VG3_DELEGATES_H
#define VG3_DELEGATES_H

#include "vg3_status.h"

namespace Quillmark {

class QM_ProcessCallbacks;

class ProgressDelegate {
public:
    virtual ~ProgressDelegate();
    virtual VG3Status report_progress(float fraction) = 0;
};

class InterruptDelegate {
public:
    virtual ~InterruptDelegate();
    // Non-zero means stop.
    virtual VG3Status check_interrupt() = 0;
};

class CallbackProgressDelegate : public ProgressDelegate {
public:
    explicit CallbackProgressDelegate(QM_ProcessCallbacks* callbacks);
    ~CallbackProgressDelegate() override;
    VG3Status report_progress(float fraction) override;

private:
    QM_ProcessCallbacks* callbacks_;
};

class CallbackInterruptDelegate : public InterruptDelegate {
public:
    explicit CallbackInterruptDelegate(QM_ProcessCallbacks* callbacks);
    ~CallbackInterruptDelegate() override;
    // VG3_INTERRUPTED when the callbacks ask to stop, else 0.
    VG3Status check_interrupt() override;

private:
    QM_ProcessCallbacks* callbacks_;
};

}  // namespace Quillmark

#endif
