// Large-file interfaces so that opening and sizing a file of 2 GiB or more
// does not fail in the 32-bit build.
#define _FILE_OFFSET_BITS 64

#include "qm_fileSpecification.h"

#include <sys/stat.h>

#include <cwchar>

#include "qm_exception.h"

namespace Quillmark {

const char* const FileSpecification::uninitialised_path = "///:::\\\\\\UNITIALIZED_FILESPEC";

namespace {

// True when the bytes at text start a double-byte character in the current
// locale, so that the byte after it is not taken for a separator.
bool starts_double_byte(const char* text, std::size_t available) {
    std::mbstate_t state{};
    return std::mbrtowc(nullptr, text, available < 2 ? available : 2, &state) == 2;
}

}  // namespace

FileSpecification::FileSpecification(const char* path) : path_(path ? path : "") {}

FileSpecification::FileSpecification(const FileSpecification& other) : path_(other.path_) {}

FileSpecification& FileSpecification::operator=(const FileSpecification& other) {
    assign(other);
    return *this;
}

FileSpecification::~FileSpecification() = default;

void FileSpecification::assign(const FileSpecification& other) { path_ = other.path_; }

// The one place that splits a path into directory and file name. The last byte
// is never a split point and a separator at offset 0 does not count, so a
// file name never absorbs a leading backslash that a rebuilt path would then
// double (which would turn a local path into a network path).
std::size_t FileSpecification::file_name_start() const {
    const std::size_t length = path_.size();
    std::size_t separator = 0;
    bool found = false;
    for (std::size_t i = 0; i + 1 < length; ++i) {
        if (path_[i] == '\\') {
            separator = i;
            found = true;
        } else if (starts_double_byte(&path_[i], length - i)) {
            ++i;
        }
    }
    return found && separator > 0 ? separator + 1 : 0;
}

std::string FileSpecification::file_name() const { return path_.substr(file_name_start()); }

void FileSpecification::set_file_name(const char* name) {
    const std::string new_name(name ? name : "");
    if (is_uninitialised()) {
        path_ = new_name;
        return;
    }
    path_ = path_.substr(0, file_name_start()) + new_name;
}

FileSpecification FileSpecification::without_extension() const {
    std::string name = file_name();
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    FileSpecification result(*this);
    result.set_file_name(name.c_str());
    return result;
}

void FileSpecification::replace_extension(const char* extension) {
    if (!extension) {
        assign(without_extension());
        return;
    }
    std::string name = file_name();
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    name += '.';
    name += extension;
    set_file_name(name.c_str());
}

bool FileSpecification::is_uninitialised() const { return path_ == uninitialised_path; }

bool FileSpecification::exists() const {
    if (is_uninitialised()) return false;
    std::FILE* file = open("rb");
    if (!file) return false;
    std::fclose(file);
    return true;
}

std::FILE* FileSpecification::open(const char* mode) const {
    if (!mode) return nullptr;
    return std::fopen(path_.c_str(), mode);
}

int32_t FileSpecification::size() const {
    if (!exists()) throw IOException(*this, 3);
    struct stat status {};
    if (stat(path_.c_str(), &status) != 0) throw IOException(*this, 3);
    // Only the low 32 bits are meaningful to callers; larger files are opened
    // through 64-bit streams that take their own size.
    return static_cast<int32_t>(static_cast<uint32_t>(status.st_size));
}

}  // namespace Quillmark
