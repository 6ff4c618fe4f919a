// The stand-in host program: its commands on a decodable file, a clear
// message and non-zero exit for every failure, and a load that holds a
// row at a time, not the image.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cstdio>
#include <string>

#include "filter_harness.h"
#include "vg3_file_builder.h"
#include "vg3_tile_encoder.h"

using namespace filtertest;
using namespace Quillmark;

namespace {

// Runs the host program as a child process through the shell and judges it by its exit status and
// printed text, and for a load also by the file it writes. host() passes the module's path itself
// and joins standard error to standard output, so a message is found wherever it was printed. In
// these cases status 2 means arguments that were refused, 1 an export that answered with an error
// code, and 0 success.
struct HostRun {
    int status;
    std::string output;  // standard output and error
};

// An argument quoted for the shell that runs the host.
std::string shell_quoted(const std::string& s) {
#ifdef _WIN32
    return "\"" + s + "\"";
#else
    return "'" + s + "'";
#endif
}

// Runs a command line through the shell; its exit status and output.
HostRun run(const std::string& command_line) {
#ifdef _WIN32
    // cmd.exe strips one pair of quotes around the whole line.
    const std::string command = "\"" + command_line + " 2>&1\"";
    std::FILE* p = _popen(command.c_str(), "rb");
#else
    const std::string command = command_line + " 2>&1";
    std::FILE* p = popen(command.c_str(), "r");
#endif
    HostRun r{-1, ""};
    if (!p) return r;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
#ifdef _WIN32
    r.status = _pclose(p);
    // The console's line ends.
    r.output.erase(std::remove(r.output.begin(), r.output.end(), '\r'), r.output.end());
#else
    const int s = pclose(p);
    r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
#endif
    return r;
}

HostRun host(const std::string& arguments) {
    return run(shell_quoted(QM_HOST_PATH) + " --module " + shell_quoted(QM_MODULE_PATH) + " " + arguments);
}

// A file that cannot be opened gives an empty string, which then fails the checks on its contents.
std::string read_all(const std::string& path) {
    std::string out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

}  // namespace

TEST(HostProgram, FailuresNameTheCode) {
    const std::string bad = scratch_path("host_bad.vor");
    write_file(bad, {'V', 'O', 'R', 'S', 3, 0, 0, 0});
    struct Case {
        std::string arguments;
        int status;
        const char* text;
    } cases[] = {
        {"", 2, "usage"},
        {"frobnicate x", 2, "usage"},
        {"info x --width 0", 2, "usage"},
        {"info x --width 5 --height 5", 2, "usage"},
        {"load x", 2, "usage"},
        {"info /no/such/file.vor", 1, "fltInfo answered -8: no file name, or the file cannot be opened"},
        {"dims /no/such/file.vor", 1, "fltEnumDimensions answered -8"},
        {"info " + shell_quoted(bad), 1, "fltInfo answered -9: the kit could not read the file"},
        {"load " + shell_quoted(bad) + " " + shell_quoted(bad + ".png"), 1, "answered -9"},
    };
    for (const Case& c : cases) {
        const HostRun r = host(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.output;
        EXPECT_NE(r.output.find(c.text), std::string::npos) << c.arguments << "\n" << r.output;
    }
    EXPECT_TRUE(read_all(bad + ".png").empty()) << "a failed load leaves no file";
    const HostRun r = run(shell_quoted(QM_HOST_PATH) + " --module /no/such/module info x");
    EXPECT_NE(r.output.find("cannot load the filter module"), std::string::npos) << r.output;
    EXPECT_NE(r.status, 0);
    std::remove(bad.c_str());
}

TEST(HostProgram, DescribesListsAndLoadsAFile) {
    const std::string path = scratch_path("host.vg3");
    fixture::TileFileOptions o;
    o.coding.levels = 2;
    o.coding.subblock_size = 16;
    ASSERT_TRUE(fixture::write_tile_file(path.c_str(), fixture::sample_image(48, 30, 3, 255), o));

    HostRun r = host("info " + shell_quoted(path));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("width:          12"), std::string::npos) << r.output;
#ifdef _WIN32
    // The host hands the module the name as it was given: a drive path.
    if (path[0] == '/') {
        std::string drive_path = "Z:" + path;
        std::replace(drive_path.begin(), drive_path.end(), '/', '\\');
        r = host("info " + shell_quoted(drive_path));
        EXPECT_NE(r.output.find("width:          12"), std::string::npos) << r.output;
    }
#endif
    r = host("info " + shell_quoted(path) + " --width 48");
    EXPECT_NE(r.output.find("height:         30"), std::string::npos) << r.output;

    r = host("dims " + shell_quoted(path));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("6 dimensions:\n  48 x 150\n  24 x 75\n"), std::string::npos) << r.output;

    for (const char* ext : {".png", ".ppm"}) {
        const std::string out = path + ext;
        r = host("load " + shell_quoted(path) + " " + shell_quoted(out) + " --width 24");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("24 x 15, 15 rows delivered"), std::string::npos) << r.output;
        const std::string bytes = read_all(out);
        if (std::string(ext) == ".png")
            EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        else
            EXPECT_EQ(bytes.size(), std::string("P6\n24 15\n255\n").size() + 24 * 15 * 3);
        std::remove(out.c_str());
    }
    r = host("load " + shell_quoted(path) + " " + shell_quoted(path + ".jpg"));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("must end in .png or .ppm"), std::string::npos) << r.output;
    std::remove(path.c_str());
}

// A 60-byte file declaring 64 x 10^7 pixels: its level 0 is 1.92 GB of
// RGB, below the module's limit. The module's own block is the only image
// the load may need; a host that kept a copy of its own would peak at
// gigabytes before the module had answered, or (in a 2 GB address space)
// fail before it asked the module.
TEST(HostProgram, HoldsARowNotTheImage) {
    vg3build::HeaderBody h;
    h.width = 64;
    h.height = 10000000;
    h.levels = 12;
    h.subblock = 65535;
    const std::string path = scratch_path("host_tall.vg3");
    write_file(path, vg3build::FileBuilder().add_header(0, h).add_planeset(0).bytes());
    const HostRun r = host("load " + shell_quoted(path) + " " + shell_quoted(path + ".ppm") + " --width 64");
    EXPECT_NE(r.output.find("fltLoad answered"), std::string::npos) << "the module was reached\n" << r.output;
#ifndef _WIN32
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 1024L * 1024) << "peak resident kilobytes of the host\n" << r.output;
#endif
    std::remove(path.c_str());
    std::remove((path + ".ppm").c_str());
}
