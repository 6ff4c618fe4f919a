// The front end over a file: opens the file as a stream of the class its
// size needs, reads the header and the optional world file beside it.
#ifndef QM_VORSELFILEREADER_H
#define QM_VORSELFILEREADER_H

#include <cstdint>
#include <cstdio>
#include <memory>

#include "qm_fileSpecification.h"
#include "qm_vorselReader.h"

namespace Quillmark {

// Files this large need 64-bit positions.
constexpr int64_t kLargeFileSize = int64_t(1) << 31;
// Characters of a world-file line that are converted; the rest of a longer
// line is skipped, never taken for the next value.
constexpr size_t kWorldFileLineLimit = 1023;

class VorselFileReader : public VorselReader {
public:
    // Opens the file and reads it; always complete once constructed.
    // Exception [4][2368] when the file cannot be opened or sized.
    VorselFileReader(const FileSpecification& spec, int32_t option);
    ~VorselFileReader() override;

    const FileSpecification& file_specification() const { return spec_; }

    // A stream on the file: LargeFileStream from 2 GiB on, else StdioStream.
    static Stream* open_file_stream(const FileSpecification& spec);

private:
    void open();
    void read_world_file();

    FileSpecification spec_;
    std::unique_ptr<Stream> file_stream_;
    bool owns_stream_;
};

// Reads up to six world-file lines, one number each: x resolution,
// x rotation, y rotation, y resolution (stored as its absolute value),
// upper-left x, upper-left y. Stops at the first line that cannot be read
// or holds no number. Answers the number of values stored; only six set
// the geo flag.
int read_world_file_values(std::FILE* file, double values[6]);

}  // namespace Quillmark

#endif
