// The stand-in host program: its commands on a decodable file, and a clear
// message and non-zero exit for every failure.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "filter_harness.h"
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

HostRun host(const std::string& arguments) {
    // The arguments are pasted in as they are, so callers put their own quotes around file paths.
    const std::string command = std::string("'") + QM_HOST_PATH + "' --module '" + QM_MODULE_PATH + "' " + arguments + " 2>&1";
    // -1 is no exit status the tests expect, so a shell that cannot be started fails the
    // comparison.
    HostRun r{-1, ""};
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    // Closing comes after reading to the end; a child still writing could otherwise be ended by
    // the broken pipe.
    const int s = pclose(p);
    r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return r;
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
    // Each text is only a part of the expected output. A width of 0, or width and height together,
    // is refused as usage with status 2.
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
        {"info '" + bad + "'", 1, "fltInfo answered -9: the kit could not read the file"},
        {"load '" + bad + "' '" + bad + ".png'", 1, "answered -9"},
    };
    for (const Case& c : cases) {
        const HostRun r = host(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.output;
        EXPECT_NE(r.output.find(c.text), std::string::npos) << c.arguments << "\n" << r.output;
    }
    // Built by hand, since host() would pass the real module's path.
    const std::string command = std::string("'") + QM_HOST_PATH + "' --module /no/such/module.so info x 2>&1";
    std::FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512] = {0};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, p);
    EXPECT_NE(std::string(buf, n).find("cannot load the filter module"), std::string::npos);
    // This is the raw wait status, so it only tells success from failure.
    EXPECT_NE(pclose(p), 0);
    std::remove(bad.c_str());
}

TEST(HostProgram, DescribesListsAndLoadsAFile) {
    const std::string path = scratch_path("host.vg3");
    fixture::TileFileOptions o;
    // 48 pixels halved twice give the 12 that info reports when no width is asked for.
    o.coding.levels = 2;
    o.coding.subblock_size = 16;
    ASSERT_TRUE(fixture::write_tile_file(path.c_str(), fixture::sample_image(48, 30, 3, 255), o));

    HostRun r = host("info '" + path + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("width:          12"), std::string::npos) << r.output;
    r = host("info '" + path + "' --width 48");
    EXPECT_NE(r.output.find("height:         30"), std::string::npos) << r.output;

    r = host("dims '" + path + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    // The heights start at 150 and not at the image's 30, just as enum_dimensions lists them.
    EXPECT_NE(r.output.find("6 dimensions:\n  48 x 150\n  24 x 75\n"), std::string::npos) << r.output;

    for (const char* ext : {".png", ".ppm"}) {
        const std::string out = path + ext;
        r = host("load '" + path + "' '" + out + "' --width 24");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("24 x 15, 15 rows delivered"), std::string::npos) << r.output;
        // The PNG is checked by its eight signature bytes alone. The PPM is checked by size, 13
        // header bytes and 24 x 15 x 3 = 1080 of pixels, so row padding would show.
        const std::string bytes = read_all(out);
        if (std::string(ext) == ".png")
            EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        else
            EXPECT_EQ(bytes.size(), std::string("P6\n24 15\n255\n").size() + 24 * 15 * 3);
        std::remove(out.c_str());
    }
    // An unknown extension counts as a wrong argument, hence 2 and not 1.
    r = host("load '" + path + "' '" + path + ".jpg'");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("must end in .png or .ppm"), std::string::npos) << r.output;
    std::remove(path.c_str());
}
