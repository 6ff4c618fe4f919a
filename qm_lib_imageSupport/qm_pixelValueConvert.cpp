// PixelValue::convert_to lives beside the converter interface rather than
// with the pixel model: it is the one pixel-model operation that needs a
// converter.
#include <cstdio>
#include <memory>

#include "qm_exception.h"
#include "qm_messageIds.h"
#include "qm_pixelProperties.h"
#include "qm_transformerInterface.h"

namespace Quillmark {

void PixelValue::convert_to(PixelValue& destination) const
{
    if (!destination.has_samples())
        destination.set_data(nullptr);
    const PixelProperties& to = destination.pixel_properties();
    std::unique_ptr<Transformer> transformer(create_registered_transformer(to, format_));
    if (!transformer) {
        char text[256];
        std::snprintf(text, sizeof text, message_text(kMsgCannotFindTransformer),
                      format_.color_space().name(), to.color_space().name());
        throw Exception(text);
    }
    transformer->set_destination_buffer(destination.data(), Dimension(1, 1),
                                        to.samples_per_pixel() * to.bytes_per_sample(), to);
    if (destination.window_width() != kUnsetWindowWidth)
        transformer->set_destination_window_width(destination.window_width());
    if (destination.window_center() != 0.0f)
        transformer->set_destination_window_center(destination.window_center());
    transformer->set_source_buffer(data(), Dimension(1, 1),
                                   format_.samples_per_pixel() * format_.bytes_per_sample(), format_);
    if (window_width_ != kUnsetWindowWidth)
        transformer->set_source_window_width(window_width_);
    if (window_center_ != 0.0f)
        transformer->set_source_window_center(window_center_);
    transformer->transform();
}

}  // namespace Quillmark
