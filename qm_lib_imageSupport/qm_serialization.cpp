// Serialised forms of the geometry and metadata values.
#include "qm_geometry.h"

#include "qm_exception.h"

namespace Quillmark {

void write_serializable(std::ostream& out, const Serializable& object, int32_t byte_order) {
    object.write(out, byte_order);
}

void read_serializable(std::istream& in, Serializable& object, int32_t byte_order) {
    object.read(in, byte_order);
}

void Dimension::write(std::ostream&, int32_t) const { throw UnimplementedException(__FILE__, __LINE__); }

void Dimension::read(std::istream&, int32_t) { throw UnimplementedException(__FILE__, __LINE__); }

}  // namespace Quillmark
