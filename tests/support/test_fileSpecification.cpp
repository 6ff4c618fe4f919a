/*
 * Checks how a path object splits its text into directory, name and extension, and how it reaches
 * the file on disk. Each row of the path table states the name, the replaced path and the stripped
 * path for one input, and edits run on copies so that one row can try several. The disk test
 * begins with a missing file and creates it only after the failures have been seen.
 */
#include <gtest/gtest.h>

#include <string>

#include "qm_exception.h"
#include "qm_fileSpecification.h"
#include "test_io_paths.h"

using namespace Quillmark;

TEST(FileSpecification, FileNameAndExtensions) {
    struct Case {
        const char* path;
        const char* file_name;
        const char* replaced;  // extension replaced by "xyz"
        const char* without;   // extension removed
    };
    // Only a dot in the last component starts an extension, so old.maps\area gains .xyz at its
    // end, and only the last dot counts, so a.b.img becomes a.b.xyz.
    const Case cases[] = {
        {"D:\\maps\\area.img", "area.img", "D:\\maps\\area.xyz", "D:\\maps\\area"},
        {"area.img", "area.img", "area.xyz", "area"},
        {"D:\\maps\\area", "area", "D:\\maps\\area.xyz", "D:\\maps\\area"},
        {"D:\\old.maps\\area", "area", "D:\\old.maps\\area.xyz", "D:\\old.maps\\area"},
        {"D:\\maps\\a.b.img", "a.b.img", "D:\\maps\\a.b.xyz", "D:\\maps\\a.b"},
        {"D:\\maps\\", "maps\\", "D:\\maps\\.xyz", "D:\\maps\\"},
        // A leading separator alone is not a split point: rebuilding the path
        // must not double it into a network path.
        {"\\area.img", "\\area.img", "\\area.xyz", "\\area"},
        {"\\\\server\\share\\area.img", "area.img", "\\\\server\\share\\area.xyz",
         "\\\\server\\share\\area"},
        {"", "", ".xyz", ""},
    };
    for (const Case& c : cases) {
        const FileSpecification spec(c.path);
        EXPECT_EQ(spec.file_name(), c.file_name) << c.path;
        EXPECT_STREQ(spec.without_extension().path(), c.without) << c.path;
        EXPECT_STREQ(spec.path(), c.path) << "without_extension changed the original";

        FileSpecification replaced(spec);
        replaced.replace_extension("xyz");
        EXPECT_STREQ(replaced.path(), c.replaced) << c.path;

        FileSpecification removed(spec);
        // Null removes the extension together with its dot, while "xyz" above is given without a
        // dot and gets one.
        removed.replace_extension(nullptr);
        EXPECT_STREQ(removed.path(), c.without) << c.path;
    }
}

TEST(FileSpecification, SetFileNameKeepsTheDirectory) {
    FileSpecification spec("D:\\maps\\area.img");
    spec.set_file_name("other.tfw");
    EXPECT_STREQ(spec.path(), "D:\\maps\\other.tfw");

    FileSpecification bare("area.img");
    bare.set_file_name("other");
    EXPECT_STREQ(bare.path(), "other");

    FileSpecification rooted("\\area.img");
    rooted.set_file_name(rooted.file_name().c_str());
    EXPECT_STREQ(rooted.path(), "\\area.img");

    // The sentinel is no directory, so the new name replaces it whole and the object then counts
    // as initialised.
    FileSpecification sentinel(FileSpecification::uninitialised_path);
    EXPECT_TRUE(sentinel.is_uninitialised());
    sentinel.set_file_name("name.img");
    EXPECT_STREQ(sentinel.path(), "name.img");
    EXPECT_FALSE(sentinel.is_uninitialised());
}

TEST(FileSpecification, CopyAndAssign) {
    FileSpecification a("D:\\a.img");
    FileSpecification b("x");
    b.assign(a);
    EXPECT_STREQ(b.path(), "D:\\a.img");
    // The assigned text is independent: changing a leaves b alone until the next assignment.
    a.replace_extension("xyz");
    EXPECT_STREQ(b.path(), "D:\\a.img");
    b = a;
    EXPECT_STREQ(b.path(), "D:\\a.xyz");
}

TEST(FileSpecification, ExistsOpenAndSize) {
    ScratchFile file("fs_size.bin");
    const FileSpecification spec(file.c_str());
    EXPECT_FALSE(spec.exists());
    EXPECT_EQ(spec.open("rb"), nullptr);
    try {
        // A missing file gives a null pointer from open but an exception from size, whose message
        // ends with the path.
        spec.size();
        FAIL() << "no exception for a missing file";
    } catch (const IOException& e) {
        EXPECT_EQ(e.reason(), 3);
        EXPECT_EQ(std::string(e.message()),
                  std::string("[4][2210]An I/O problem has occurred. [4][4003]Cannot open file. ") +
                      file.path());
    }

    file.write(std::string(1234, 'x'));
    EXPECT_TRUE(spec.exists());
    EXPECT_EQ(spec.size(), 1234);
    std::FILE* opened = spec.open("rb");
    ASSERT_NE(opened, nullptr);
    std::fclose(opened);

    EXPECT_FALSE(FileSpecification(FileSpecification::uninitialised_path).exists());
}
