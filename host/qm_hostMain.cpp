// vorsel_host: a stand-in for the host toolkit. Loads the filter module at
// run time and describes, lists or loads a file through its exports.
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qm_hostImageWriter.h"
#include "qm_hostModule.h"
#include "qm_hostRecords.h"

using namespace qmhost;
namespace records = Quillmark::host;

namespace {

// Pixels from which load reports its progress on a terminal.
const int64_t kProgressPixels = int64_t(1) << 22;

// Progress rewrites one line with carriage returns, which suits a terminal but would clutter a
// log, so run_load asks this before printing any.
bool stderr_is_terminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

void usage() {
    std::fprintf(stderr,
                 "usage: vorsel_host [--module PATH] info FILE [--width W | --height H]\n"
                 "       vorsel_host [--module PATH] dims FILE\n"
                 "       vorsel_host [--module PATH] load FILE OUT.png|OUT.ppm [--width W] [--height H]\n"
                 "The module is taken from --module, else QM_FILTER_MODULE, else\n  %s\n",
                 QM_DEFAULT_MODULE);
}

// Accepts a whole decimal number from 1 up and leaves v untouched on failure. Zero is refused
// because 0 means "not given" to the callers. Empty text needs its own test: strtol then stops at
// the terminator, so *end alone would pass it.
bool parse_size(const char* text, int32_t& v) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (!*text || *end || n < 1 || n > 0x7fffffff) return false;
    v = static_cast<int32_t>(n);
    return true;
}

// Reads --width/--height options from args[i..]; false on anything else.
bool parse_sizes(const std::vector<std::string>& args, size_t i, int32_t& width, int32_t& height) {
    // Options come in name and value pairs, so a name without a value fails. A repeated option
    // overwrites the earlier value.
    for (; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return false;
        int32_t* target = args[i] == "--width" ? &width : args[i] == "--height" ? &height : nullptr;
        if (!target || !parse_size(args[i + 1].c_str(), *target)) return false;
    }
    return true;
}

// Returns 1 so that a caller can report and leave with the exit status in one statement.
int fail(const std::string& file, const char* export_name, int32_t code) {
    std::fprintf(stderr, "vorsel_host: %s: %s\n", file.c_str(), describe_code(export_name, code).c_str());
    return 1;
}

// Only a count above zero is reported; the result is an exit status that main merges with the
// command's own.
int check_blocks(const FilterModule& module) {
    const int32_t live = module.plcore_live_blocks();
    if (live > 0) {
        std::fprintf(stderr, "vorsel_host: the module left %d kernel-library blocks allocated\n", live);
        return 1;
    }
    return 0;
}

int run_info(FilterModule& module, const std::string& file, int32_t width, int32_t height) {
    FilterInfo info;
    const int32_t code = module.info(file, width, height, info);
    if (code != records::kSuccess) return fail(file, "fltInfo", code);
    std::printf("file:           %s\n", file.c_str());
    std::printf("width:          %d\n", info.width);
    std::printf("height:         %d\n", info.height);
    std::printf("bits per pixel: %d\n", info.bits_per_pixel);
    std::printf("image size:     %d bytes (rows padded to 4 bytes)\n", info.image_size);
    return 0;
}

int run_dims(FilterModule& module, const std::string& file) {
    std::vector<DimensionPair> pairs;
    const int32_t code = module.dimensions(file, pairs);
    if (code != records::kSuccess) return fail(file, "fltEnumDimensions", code);
    std::printf("%zu dimensions:\n", pairs.size());
    for (const DimensionPair& p : pairs) std::printf("  %d x %d\n", p.first, p.second);
    return 0;
}

int run_load(FilterModule& module, const std::string& file, const std::string& out, int32_t width, int32_t height) {
    // Tested before the module is asked anything, so a wrong extension costs no decode. It returns
    // 2, the status of a usage error.
    if (!is_image_path(out)) {
        std::fprintf(stderr, "vorsel_host: %s: the output must end in .png or .ppm\n", out.c_str());
        return 2;
    }
    // The bitmap takes the size the module describes for the request; with
    // no size asked, the full image.
    FilterInfo info;
    // A lone --height 600 is passed on as (0, 600), while no size at all becomes (0x7fffffff, 0).
    const int32_t asked_width = width ? width : (height ? 0 : 0x7fffffff);
    int32_t code = module.info(file, asked_width, height, info);
    if (code != records::kSuccess) return fail(file, "fltInfo", code);

    // Widened before multiplying: 50000 x 50000 is already beyond 32 bits.
    const int64_t pixels = int64_t(info.width) * info.height;
    const bool progress = stderr_is_terminal() && pixels >= kProgressPixels;
    // Rows go to the file as they come: the host holds one row at a time.
    RowWriter writer;
    std::string error;
    if (!writer.open(out, info.width, info.height, error)) {
        std::fprintf(stderr, "vorsel_host: %s\n", error.c_str());
        // open can fail after creating the file, for instance on its header, so the remains are
        // removed here too.
        writer.discard();
        return 1;
    }
    if (progress) std::fprintf(stderr, "decoding %d x %d ...", info.width, info.height);
    // Rows written so far, which is also the index the next row must carry.
    int32_t rows = 0;
    int last_percent = -1;
    // Answered to the module to stop the load.
    const int32_t kStop = -9;
    std::string stopped;
    // The load asks for exactly the size the writer was opened with, since write_row reads width x
    // 3 bytes and finish expects height rows.
    code = module.load_image(file, info.width, info.height, [&](int32_t index, int32_t, const uint8_t* rgb) {
        // The module hands the rows over in order, one call each.
        if (index != rows) {
            stopped = "the module delivered row " + std::to_string(index) + " where row " + std::to_string(rows) +
                      " was due";
            // The writer can only append, so a skipped or repeated row would shift the rest of the
            // picture.
            return kStop;
        }
        if (!writer.write_row(rgb)) {
            stopped = out + ": cannot write the image";
            return kStop;
        }
        ++rows;
        if (progress) {
            // Multiplied in 64 bits, as rows * 100 passes the 32-bit range above 21474836 rows.
            // Printing only when the percentage changes keeps it to about a hundred updates.
            const int percent = int(int64_t(rows) * 100 / info.height);
            if (percent != last_percent) std::fprintf(stderr, "\rrows %d / %d (%d%%)   ", rows, info.height, percent);
            last_percent = percent;
        }
        // The cast keeps the deduced return type the same as that of kStop, which a lambda without
        // a declared return type requires.
        return int32_t(1);
    });
    if (progress) std::fprintf(stderr, "\n");
    // Looked at before code, so the callback's own reason is shown rather than whatever the module
    // returns for a stopped load.
    if (!stopped.empty()) {
        writer.discard();
        std::fprintf(stderr, "vorsel_host: %s\n", stopped.c_str());
        return 1;
    }
    if (code != records::kSuccess) {
        writer.discard();
        return fail(file, "fltLoad", code);
    }
    // A load that reports success but delivered too few rows is caught here, because finish
    // compares the row count with the height.
    if (!writer.finish(error)) {
        writer.discard();
        std::fprintf(stderr, "vorsel_host: %s\n", error.c_str());
        return 1;
    }
    std::printf("wrote %s: %d x %d, %d rows delivered\n", out.c_str(), info.width, info.height, rows);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string module_path = QM_DEFAULT_MODULE;
    if (const char* env = std::getenv("QM_FILTER_MODULE")) module_path = env;
    if (args.size() >= 2 && args[0] == "--module") {
        module_path = args[1];
        // Erased so that the command is args[0] again; the references below are taken only
        // afterwards, as erasing moves the elements.
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() < 2) {
        usage();
        return 2;
    }
    const std::string& command = args[0];
    const std::string& file = args[1];
    int32_t width = 0, height = 0;
    // Options start after the file, or for load after the output name as well. The size test must
    // precede parse_sizes and guards args[2] further down.
    const size_t options = command == "load" ? 3 : 2;
    const bool valid = (command == "info" || command == "dims" || command == "load") && args.size() >= options &&
                       parse_sizes(args, options, width, height) && !(command == "dims" && args.size() > 2) &&
                       !(command == "info" && width && height);
    if (!valid) {
        usage();
        return 2;
    }

    FilterModule module;
    std::string error;
    if (!module.load(module_path, error)) {
        std::fprintf(stderr, "vorsel_host: cannot load the filter module: %s\n", error.c_str());
        return 1;
    }
    int status;
    if (command == "info")
        status = run_info(module, file, width, height);
    else if (command == "dims")
        status = run_dims(module, file);
    else
        status = run_load(module, file, args[2], width, height);
    // The blocks are counted once the command has returned and its locals are gone. A leak turns
    // status 0 into 1 and leaves 1 as it is.
    return status | check_blocks(module);
}
