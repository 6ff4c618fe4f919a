#include "qm_transformerInterface.h"

namespace Quillmark {

namespace {
// Written by registration and read by every request without a lock: the
// module is called from one host thread at a time.
TransformerSource g_source = nullptr;
}  // namespace

void install_transformer_source(TransformerSource source)
{
    g_source = source;
}

Transformer* create_registered_transformer(const PixelProperties& destination,
                                           const PixelProperties& source)
{
    return g_source ? g_source(destination, source) : nullptr;
}

}  // namespace Quillmark
