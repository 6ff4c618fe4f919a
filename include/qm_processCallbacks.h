// Progress reports and interrupt queries of a decode.
#ifndef QM_PROCESSCALLBACKS_H
#define QM_PROCESSCALLBACKS_H

#include <cstdint>

namespace Quillmark {

class QM_ProcessCallbacks {
public:
    virtual ~QM_ProcessCallbacks();
    // fraction runs from 0 to 1.
    virtual int32_t report_progress(float fraction) = 0;
    // True when the decode is to stop.
    virtual bool is_interrupted() = 0;
};

// Forwards to two optional plain functions; with neither set, no progress
// is shown and nothing is interrupted.
class QM_DefaultCallbacks : public QM_ProcessCallbacks {
public:
    typedef int32_t (*InterruptFunction)();  // non-zero: stop
    typedef int32_t (*ProgressFunction)(float fraction);

    QM_DefaultCallbacks();
    ~QM_DefaultCallbacks() override;

    int32_t report_progress(float fraction) override;
    bool is_interrupted() override;

    // Either may be null.
    void set_functions(InterruptFunction interrupt_function, ProgressFunction progress_function);

private:
    InterruptFunction interrupt_function_;
    ProgressFunction progress_function_;
};

}  // namespace Quillmark

#endif
