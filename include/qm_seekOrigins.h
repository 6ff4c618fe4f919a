// Seek origins, one set for Stream and IoStream alike.
#ifndef QM_SEEKORIGINS_H
#define QM_SEEKORIGINS_H

#include <cstdint>

namespace Quillmark {

constexpr int32_t kSeekFromStart = 1;
constexpr int32_t kSeekFromCurrent = 2;
constexpr int32_t kSeekFromEnd = 3;

}  // namespace Quillmark

#endif
