// What the exports that read a file open: the front end over the file and a
// navigator over it, released in that order's reverse on every path.
#ifndef QM_FILTEROPEN_H
#define QM_FILTEROPEN_H

#include <cstdint>
#include <memory>

#include "qm_geometry.h"
#include "qm_navigator.h"
#include "qm_vorselFileReader.h"

namespace Quillmark {

struct OpenedImage {
    std::unique_ptr<VorselFileReader> reader;
    std::unique_ptr<VorselNavigator> navigator;  // declared last: deleted first
    Dimension full;                               // size at level 0
};

// Opens the named file. Kit errors come out as their host code in `code`
// (and false); a failed allocation raises.
bool open_image(const char* file_name, OpenedImage& image, int32_t& code);

}  // namespace Quillmark

#endif
