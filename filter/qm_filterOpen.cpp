/*
 * Builds the reader, then the navigator over it, then reads the full size; a kit error becomes a
 * host code and leaves both pointers empty.
 */
#include "qm_filterOpen.h"

#include "qm_exception.h"
#include "qm_filterErrors.h"
#include "qm_hostRecords.h"

namespace Quillmark {

bool open_image(const char* file_name, OpenedImage& image, int32_t& code) {
    try {
        const FileSpecification spec(file_name);
        image.reader.reset(new VorselFileReader(spec, 0));
        image.navigator.reset(new VorselNavigator(*image.reader));
        image.full = image.reader->dimensions_at_level(0);
    } catch (const Exception& e) {
        const Exception copy(e);
        // The navigator refers to the reader, so it has to go first.
        image.navigator.reset();
        image.reader.reset();
        code = map_exception_to_code(copy);
        return false;
    }
    code = host::kSuccess;
    return true;
}

}  // namespace Quillmark
