// World-file lines: one number each, read whole, stopping at the first line
// that cannot be read or holds no number.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "qm_vorselFileReader.h"

using namespace Quillmark;

namespace {

struct Parsed {
    int count;
    double v[6];
};

// Puts the text through a real FILE, as the function under test takes one. All six fields start at
// -7, a number no test text contains, so a field that was not written can be told apart.
Parsed parse(const std::string& text) {
    Parsed p{0, {-7, -7, -7, -7, -7, -7}};
    std::FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    // Besides going back to the start, this is the positioning call that C requires between
    // writing and reading the same stream.
    std::rewind(f);
    p.count = read_world_file_values(f, p.v);
    // A file from tmpfile() is deleted when it is closed, so nothing is left behind.
    std::fclose(f);
    return p;
}

}  // namespace

TEST(WorldFile, LinesGoToTheirFields) {
    const Parsed p = parse("2.5\n0.1\n-0.2\n-0.5\n1000.25\n2000.75\n");
    ASSERT_EQ(p.count, 6);
    EXPECT_EQ(p.v[0], 2.5);
    EXPECT_EQ(p.v[1], 0.1);
    EXPECT_EQ(p.v[2], -0.2);
    EXPECT_EQ(p.v[3], 0.5) << "y resolution is stored as its absolute value";
    EXPECT_EQ(p.v[4], 1000.25);
    EXPECT_EQ(p.v[5], 2000.75);
}

TEST(WorldFile, ShortAndBrokenFilesKeepWhatWasRead) {
    struct Case {
        const char* name;
        std::string text;
        int count;
    } cases[] = {
        {"empty", "", 0},
        {"five lines", "1\n2\n3\n4\n5\n", 5},
        {"last line without newline", "1\n2\n3\n4\n5\n6", 6},
        {"seventh line ignored", "1\n2\n3\n4\n5\n6\n7\n", 6},
        {"leading white space", "  1\n\t2\n 3\n4\n5\n6\n", 6},
        {"text after the number", "1 metre\n2\n3\n4\n5\n6\n", 6},
        // No zero is made up for a line without a number.
        {"word on line 3", "1\n2\nthree\n4\n5\n6\n", 2},
        {"empty line 5", "1\n2\n3\n4\n\n6\n", 4},
        {"carriage returns", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n", 6},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.text);
        EXPECT_EQ(p.count, c.count) << c.name;
        for (int i = 0; i < p.count; ++i) EXPECT_EQ(p.v[i], i + 1.0) << c.name << " line " << i + 1;
        for (int i = p.count; i < 6; ++i) EXPECT_EQ(p.v[i], -7.0) << c.name << " wrote beyond what it read";
    }
}

TEST(WorldFile, LongLineIsOneValue) {
    // 200 characters of padding: read in 80-byte pieces this became three
    // values.
    const std::string padded = "12.5" + std::string(200, ' ') + "99\n";
    const Parsed p = parse(padded + "2\n3\n4\n5\n6\n");
    ASSERT_EQ(p.count, 6);
    // The 99 at the far end counts as text after the number and is dropped.
    EXPECT_EQ(p.v[0], 12.5);
    EXPECT_EQ(p.v[1], 2.0);
    EXPECT_EQ(p.v[5], 6.0);

    // 101 digits, more than one 80-byte piece can hold, so a value cut at that length would be far
    // below 1e100.
    const std::string digits = "1" + std::string(100, '0') + "\n";
    const Parsed q = parse(digits + "2\n");
    ASSERT_EQ(q.count, 2);
    EXPECT_EQ(q.v[0], 1e100);
    EXPECT_EQ(q.v[1], 2.0);
}

// Negative values are negated, everything else is stored as read. Four lines are enough to reach
// field 3.
TEST(WorldFile, NegatedYResolutionRule) {
    EXPECT_EQ(parse("1\n2\n3\n0\n").v[3], 0.0);
    EXPECT_EQ(parse("1\n2\n3\n-0.0\n").v[3], -0.0) << "-0 is >= 0 and stays";
    EXPECT_EQ(parse("1\n2\n3\n-inf\n").v[3], INFINITY);
    // NaN is unequal even to itself, so it cannot be checked with EXPECT_EQ.
    EXPECT_TRUE(std::isnan(parse("1\n2\n3\nnan\n").v[3]));
}
