#include "qm_vorselFileReader.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "qm_LargeFileStream.h"
#include "qm_StdioStream.h"
#include "qm_exception.h"
#include "qm_messageIds.h"

namespace Quillmark {

namespace {

[[noreturn]] void raise_cannot_open() { throw Exception(message_text(kMsgCannotOpenFile)); }

// One whole line: up to the limit kept, the rest up to the line end
// dropped. False when nothing could be read.
bool read_line(std::FILE* file, std::string& line) {
    line.clear();
    int c = std::fgetc(file);
    if (c == EOF) return false;
    while (c != EOF && c != '\n') {
        if (line.size() < kWorldFileLineLimit) line.push_back(static_cast<char>(c));
        c = std::fgetc(file);
    }
    return true;
}

}  // namespace

int read_world_file_values(std::FILE* file, double values[6]) {
    std::string line;
    int stored = 0;
    while (stored < 6 && read_line(file, line)) {
        const char* text = line.c_str();
        char* end = nullptr;
        const double v = std::strtod(text, &end);
        // A line without a number ends the file here like a missing line:
        // a zero resolution taken for it would pass for georeferencing.
        if (end == text) break;
        values[stored++] = v;
    }
    // Written as "not greater than or equal to 0": a NaN is negated too.
    if (stored > 3 && !(values[3] >= 0.0)) values[3] = -values[3];
    return stored;
}

Stream* VorselFileReader::open_file_stream(const FileSpecification& spec) {
    int64_t size = -1;
    {
        LargeFileStream probe(spec, "rb");
        if (!probe.is_open() || !probe.seek64(0, kSeekFromEnd) || !probe.tell64(size)) raise_cannot_open();
        probe.close();
    }
    if (size >= kLargeFileSize) return new LargeFileStream(spec, "rb");
    return new StdioStream(spec, "rb");
}

VorselFileReader::VorselFileReader(const FileSpecification& spec, int32_t option)
    : VorselReader(option, open_file_stream(spec)), spec_(spec), file_stream_(stream()), owns_stream_(true) {
    try {
        open();
    } catch (...) {
        // The generation reader goes before the stream it reads from.
        release_delegate();
        throw;
    }
}

VorselFileReader::~VorselFileReader() {
    release_delegate();
    if (!owns_stream_) file_stream_.release();
}

void VorselFileReader::open() {
    Stream* s = stream();
    if (!s || !s->is_open()) raise_cannot_open();
    s->set_big_endian(true);
    if (!s->seek(0, kSeekFromStart)) raise_cannot_open();
    read_header();
    read_world_file();
}

void VorselFileReader::read_world_file() {
    FileSpecification world(spec_);
    world.replace_extension("VRW");
    std::FILE* file = world.open("rt");
    if (!file) return;
    double v[6] = {0, 0, 0, 0, 0, 0};
    const int n = read_world_file_values(file, v);
    std::fclose(file);
    double* const fields[6] = {&x_resolution_, &x_rotation_, &y_rotation_,
                               &y_resolution_, &upper_left_x_, &upper_left_y_};
    for (int i = 0; i < n; ++i) *fields[i] = v[i];
    if (n == 6) geo_ = true;
}

}  // namespace Quillmark
