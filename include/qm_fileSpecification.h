// A Windows file path (backslash separators) with the few file operations the
// kit needs: file name and extension handling, existence, size and opening.
#ifndef QM_FILESPECIFICATION_H
#define QM_FILESPECIFICATION_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace Quillmark {

class FileSpecification {
public:
    // A path equal to this text marks a FileSpecification that was never set.
    static const char* const uninitialised_path;

    explicit FileSpecification(const char* path);
    FileSpecification(const FileSpecification& other);
    FileSpecification& operator=(const FileSpecification& other);
    virtual ~FileSpecification();

    void assign(const FileSpecification& other);

    const char* path() const { return path_.c_str(); }
    std::string file_name() const;
    void set_file_name(const char* name);
    FileSpecification without_extension() const;
    // Null removes the extension.
    void replace_extension(const char* extension);

    bool is_uninitialised() const;
    bool exists() const;
    // A runtime file opened with the given mode, or null. The caller closes it.
    std::FILE* open(const char* mode) const;
    // Raises IOException (reason 3) when the file does not exist.
    int32_t size() const;

private:
    // Offset where the file name part of the path begins.
    std::size_t file_name_start() const;

    std::string path_;
};

}  // namespace Quillmark

#endif
