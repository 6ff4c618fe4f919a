/*
 * Sets up a decoder's starting state and its callbacks, and provides a method that throws for
 * operations that are not implemented.
 */
#include "qm_imageDecoder.h"

#include "qm_exception.h"

namespace Quillmark {

ImageDecoder::ImageDecoder()
    : level_(0),
      region_(),
      level_settable_(false),
      negative_level_allowed_(false)
{
    default_callbacks_.reset(new QM_DefaultCallbacks());
    // Current and default callbacks start as the same object; set_callbacks replaces only the
    // current one.
    current_callbacks_.assign(default_callbacks_);
}

ImageDecoder::~ImageDecoder()
{
    default_callbacks_.release();
    current_callbacks_.release();
}

void ImageDecoder::unimplemented_operation()
{
    throw UnimplementedException("../../../../qm_lib_imageSupport/include\\qm_imageDecoder", 107);
}

void ImageDecoder::set_callbacks(const SharedPtr<QM_ProcessCallbacks>& callbacks)
{
    current_callbacks_.assign(callbacks);
}

}  // namespace Quillmark
