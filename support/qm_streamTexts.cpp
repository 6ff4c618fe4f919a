/*
 * Copies C strings to the heap with their terminator, and rewrites fopen-style modes so that
 * reopening a file keeps its content.
 */
#include "qm_streamTexts.h"

#include <cstring>
#include <new>

namespace Quillmark {

char* copy_text(const char* text) {
    if (!text) return nullptr;
    const std::size_t n = std::strlen(text) + 1;
    char* copy = new char[n];
    std::memcpy(copy, text, n);
    return copy;
}

char* copy_text_or_null(const char* text) {
    if (!text) return nullptr;
    const std::size_t n = std::strlen(text) + 1;
    char* copy = new (std::nothrow) char[n];
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

std::string non_truncating_mode(const char* mode) {
    std::string result(mode ? mode : "");
    bool writes = false;
    for (char& c : result) {
        if (c == 'w') {
            c = 'r';
            writes = true;
        }
    }
    // The plus goes straight after the r: wb becomes r+b, while w+b already has one and becomes
    // r+b without the insert.
    if (writes && result.find('+') == std::string::npos) result.insert(result.find('r') + 1, 1, '+');
    return result;
}

}  // namespace Quillmark
