// The exports' answers that need no decodable file: entry, saving, the
// dimension hand-back, and every refusal before or while opening a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter_harness.h"

using namespace filtertest;

namespace {

// Each test fills a request record by byte offset, calls one of the module's exports and compares
// the answer code, then checks which bytes of its records changed. Offsets that a test sets itself
// count as changed, so they stand in the untouched_except lists beside those the module writes.
// The meaning of an offset depends on the export: 0x04 and 0x08 hold different pointers from one
// export to the next. Where a test reads the count of kernel library allocations from its
// BlockCheck, a refusal must have made none.
const size_t kRequestSize = 0x300;
const size_t kInfoSize = 0x80;
const size_t kBitmapSize = 0x60;

// The answer 1 lets a load go on, so a wrong call would be reported for each row instead of ending
// the load at the first.
int32_t never_called(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    ADD_FAILURE() << "the row callback was called";
    return 1;
}

// A file of each kind that opening refuses, with the code it must give.
struct BadFile {
    const char* name;
    std::vector<uint8_t> bytes;  // none: the file does not exist
    // Tells a zero-length file from no file at all, since both have an empty bytes list.
    bool exists;
    int32_t code;
};

// Only the missing file gives -8; those that exist give -9, whether empty, cut short, of another
// version or marked with VORS in capitals.
std::vector<BadFile> bad_files() {
    return {
        {"missing", {}, false, -8},
        {"empty", {}, true, -9},
        {"magic only", {'v', 'o', 'r', 's'}, true, -9},
        {"bad magic", {'V', 'O', 'R', 'S', 3, 0, 0, 0}, true, -9},
        {"version 4", {'v', 'o', 'r', 's', 4, 0, 0, 0}, true, -9},
        {"truncated version 3", {'v', 'o', 'r', 's', 3, 0}, true, -9},
        {"truncated version 2", {'v', 'o', 'r', 's', 2, 0, 0}, true, -9},
    };
}

std::string make_file(const BadFile& f, int i) {
    const std::string path = scratch_path("bad" + std::to_string(i) + ".vor");
    // A file left by an earlier run would otherwise stand in for the missing one.
    std::remove(path.c_str());
    if (f.exists) write_file(path, f.bytes);
    return path;
}

}  // namespace

TEST(FilterExports, EntryAndSave) {
    const Module& m = module();
    // Reasons 0 to 3 are the ones Windows passes to a DLL entry point; 99 is none of them and is
    // answered alike.
    for (uint32_t reason : {0u, 1u, 2u, 3u, 99u}) EXPECT_EQ(m.dll_main(m.handle, reason, nullptr), 1) << reason;
    Record request(kRequestSize);
    EXPECT_EQ(m.save(request.data()), -16);
    EXPECT_TRUE(request.untouched());
    EXPECT_EQ(m.save(nullptr), -16);
}

TEST(FilterExports, GetDimensionCopiesTheTwoValues) {
    const Module& m = module();
    // Sixteen bytes for a four-byte value leave room to notice a write that goes too far.
    Record request(kRequestSize), first(16), second(16);
    request.set(0x00, first.data());
    request.set(0x04, second.data());
    request.set(0x0C, 640);
    request.set(0x10, -480);
    EXPECT_EQ(m.get_dimension(request.data()), 1);
    EXPECT_EQ(first.get(0), 640);
    EXPECT_EQ(second.get(0), -480);
    EXPECT_TRUE(first.untouched_except({0}));
    EXPECT_TRUE(second.untouched_except({0}));
    EXPECT_TRUE(request.untouched_except({0x00, 0x04, 0x0C, 0x10}));

    EXPECT_EQ(m.get_dimension(nullptr), -9);
    // One null target is enough for a refusal, even with the first still valid.
    request.set(0x04, static_cast<const void*>(nullptr));
    EXPECT_EQ(m.get_dimension(request.data()), -9);
}

TEST(FilterExports, NullRecordsAndNames) {
    const Module& m = module();
    BlockCheck blocks;
    EXPECT_EQ(m.info(nullptr), -9);
    EXPECT_EQ(m.load(nullptr), -9);
    EXPECT_EQ(m.enum_dimensions(nullptr), -9);

    Record request(kRequestSize), info(kInfoSize), bitmap(kBitmapSize);
    int32_t count = -1;
    // A null name gives -8, the same as a file that cannot be opened, while a null record gives
    // -9.
    request.set(0x00, static_cast<const void*>(nullptr));
    request.set(0x04, bitmap.data());
    request.set(0x08, info.data());
    request.set(0x0C, reinterpret_cast<const void*>(&never_called));
    bitmap.set(0x14, 24);
    EXPECT_EQ(m.info(request.data()), -8);
    EXPECT_EQ(m.load(request.data()), -8);
    // The same offsets now serve enum_dimensions: 0x04 would take the pairs and 0x08 takes the
    // count, where info expects its output record.
    request.set(0x04, static_cast<const void*>(nullptr));
    request.set(0x08, &count);
    EXPECT_EQ(m.enum_dimensions(request.data()), -8);
    EXPECT_EQ(count, -1);
    EXPECT_TRUE(info.untouched());
    EXPECT_TRUE(bitmap.untouched_except({0x14}));
    EXPECT_EQ(blocks.allocations(), 0);
}

TEST(FilterExports, NullPointersInsideARecord) {
    const Module& m = module();
    // Entry 3 is the bad magic file, which exists, so the -8 of a missing file is ruled out. Index
    // 100 keeps its path apart from those numbered from 0 in FilesThatDoNotOpen.
    const std::string path = make_file(bad_files()[3], 100);
    BlockCheck blocks;
    Record request(kRequestSize), bitmap(kBitmapSize);
    bitmap.set(0x14, 24);
    request.set(0x00, path.c_str());

    request.set(0x08, static_cast<const void*>(nullptr));
    EXPECT_EQ(m.info(request.data()), -9) << "no FilterInfo";
    EXPECT_EQ(m.enum_dimensions(request.data()), -9) << "no count";

    request.set(0x04, static_cast<const void*>(nullptr));
    request.set(0x0C, reinterpret_cast<const void*>(&never_called));
    EXPECT_EQ(m.load(request.data()), -9) << "no HostBitmap";
    request.set(0x04, bitmap.data());
    request.set(0x0C, static_cast<const void*>(nullptr));
    EXPECT_EQ(m.load(request.data()), -9) << "no callback";
    EXPECT_TRUE(bitmap.untouched_except({0x14}));
    std::remove(path.c_str());
}

TEST(FilterExports, LoadRefusesOtherBitDepthsBeforeOpening) {
    const Module& m = module();
    BlockCheck blocks;
    Record request(kRequestSize), bitmap(kBitmapSize);
    request.set(0x00, "/no/such/file.vor");
    request.set(0x04, bitmap.data());
    request.set(0x0C, reinterpret_cast<const void*>(&never_called));
    // The file does not exist, so opening it would give -8; -27 shows that the depth is checked
    // first. The values include both neighbours of 24 and its negative.
    for (int32_t bits : {32, 8, 0, -24, 23, 25}) {
        bitmap.set(0x14, bits);
        EXPECT_EQ(m.load(request.data()), -27) << bits << " bits: the missing file was looked at";
    }
    bitmap.set(0x14, 24);
    EXPECT_EQ(m.load(request.data()), -8) << "24 bits reaches the file";
    EXPECT_TRUE(bitmap.untouched_except({0x14}));
    EXPECT_EQ(blocks.allocations(), 0);
}

TEST(FilterExports, FilesThatDoNotOpen) {
    const Module& m = module();
    const std::vector<BadFile> files = bad_files();
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string path = make_file(files[i], int(i));
        BlockCheck blocks;
        Record request(kRequestSize), info(kInfoSize), bitmap(kBitmapSize);
        request.set(0x00, path.c_str());
        request.set(0x08, info.data());
        EXPECT_EQ(m.info(request.data()), files[i].code) << "fltInfo: " << files[i].name;
        EXPECT_TRUE(info.untouched()) << files[i].name;

        int32_t count = -1;
        request.set(0x04, static_cast<const void*>(nullptr));
        request.set(0x08, &count);
        EXPECT_EQ(m.enum_dimensions(request.data()), files[i].code) << "fltEnumDimensions: " << files[i].name;
        EXPECT_EQ(count, -1) << files[i].name;

        request.set(0x04, bitmap.data());
        request.set(0x0C, reinterpret_cast<const void*>(&never_called));
        bitmap.set(0x0C, 10);
        bitmap.set(0x10, 10);
        bitmap.set(0x14, 24);
        EXPECT_EQ(m.load(request.data()), files[i].code) << "fltLoad: " << files[i].name;
        EXPECT_TRUE(bitmap.untouched_except({0x0C, 0x10, 0x14})) << files[i].name;
        EXPECT_EQ(blocks.allocations(), 0) << files[i].name;
        std::remove(path.c_str());
    }
}
