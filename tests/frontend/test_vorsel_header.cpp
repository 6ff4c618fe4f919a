// The front end's file header: magic, version byte and what each refuses,
// and the stream class chosen by the file's size.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "../image/memory_stream.h"
#include "../support/test_io_paths.h"
#include "qm_LargeFileStream.h"
#include "qm_StdioStream.h"
#include "qm_exception.h"
#include "qm_messageIds.h"
#include "qm_vorselFileReader.h"
#include "qm_vorselReader.h"

using namespace Quillmark;

namespace {

// The refusal texts are compared whole, bracketed prefix included, so a change to the wording of
// either message fails these tests.
const char* const kNotVorsel = "[4][2009]Error: Stream does not contain a bonafide Vorsel image.";
const char* const kCannotOpen = "[4][2368]Cannot open file.";

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The text of whatever read_header raises, or "" when it raises nothing.
std::string header_error(const std::vector<uint8_t>& bytes) {
    // The reader is given a pointer to the stream, so the stream is declared first and destroyed
    // last.
    ByteStream stream(bytes, true);
    VorselReader reader(0, &stream);
    try {
        reader.read_header();
    } catch (const Exception& e) {
        // A std::string must not be built from a null pointer. The substitute text matches no
        // expected message, so an exception without text still fails the comparison.
        return e.message() ? e.message() : "(no text)";
    }
    return "";
}

// Holds a well-formed magic and version byte, so that only the false is_open() can be the reason
// for a refusal.
class ClosedStream : public ByteStream {
public:
    ClosedStream() : ByteStream(bytes_of("vors\x03"), true) {}
    bool is_open() const override { return false; }
};

}  // namespace

TEST(VorselHeader, RefusesWhatIsNotAVorselFile) {
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"three bytes", "vor"},
        // Magic without a version byte is not version 0.
        {"magic only", "vors"},
        {"magic at offset 1", std::string("xvors\x03", 6)},
        {"wrong case", std::string("VORS\x03", 5)},
    };
    // A header that is wrongly accepted yields "", which differs from the expected text and fails
    // as well.
    for (const Case& c : cases) EXPECT_EQ(header_error(bytes_of(c.bytes)), kNotVorsel) << c.name;
}

TEST(VorselHeader, VersionsAboveThreeAreUnsupported) {
    // 4 is the first value past the limit; 0x7f is the largest that stays positive even if the
    // byte is read as signed.
    for (const uint8_t v : {4, 5, 0x7f}) {
        ByteStream stream({'v', 'o', 'r', 's', v, 0, 0, 0}, true);
        VorselReader reader(0, &stream);
        try {
            reader.read_header();
            ADD_FAILURE() << "version " << int(v) << " was read";
        } catch (const UnsupportedVersionException& e) {
            // The catalogue's [4][2008] as the detail.
            EXPECT_STREQ(e.message(), UnsupportedVersionException(message_text(kMsgNewerVersion)).message())
                << int(v);
        }
        // The version has to be refused before a delegate is made, so the failed call leaves the
        // pointer null.
        EXPECT_EQ(reader.delegate(), nullptr) << "a reader was created for version " << int(v);
    }
}

TEST(VorselHeader, ClosedStreamCannotBeOpened) {
    ClosedStream stream;
    VorselReader reader(0, &stream);
    try {
        reader.read_header();
        ADD_FAILURE() << "a closed stream was read";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.message(), kCannotOpen);
    }
}

TEST(VorselHeader, OperationsBeforeTheHeaderRaiseInsteadOfCrashing) {
    ByteStream stream(bytes_of(""), true);
    // Constructing over an empty stream raises nothing, because the bytes are looked at only in
    // read_header(), which is not called here.
    VorselReader reader(0, &stream);
    EXPECT_THROW(reader.width(), NullPointerException);
    EXPECT_THROW(reader.create_decoder(), NullPointerException);
}

TEST(VorselFileReader, MissingFileCannotBeOpened) {
    ScratchFile missing("frontend_missing.vor");
    try {
        // The constructor itself opens the file and reads the header, so the exception comes from
        // this line.
        VorselFileReader reader(FileSpecification(missing.c_str()), 0);
        ADD_FAILURE() << "a missing file was opened";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.message(), kCannotOpen);
    }
}

TEST(VorselFileReader, BadMagicInAFile) {
    ScratchFile file("frontend_bad.vor");
    // The \x escape ends at the space, which is no hex digit, so the fourth byte is 3.
    file.write("VG3\x03 is not it");
    try {
        VorselFileReader reader(FileSpecification(file.c_str()), 0);
        ADD_FAILURE() << "a file without the magic was opened";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.message(), kNotVorsel);
    }
}

TEST(VorselFileReader, StreamClassFollowsTheFileSize) {
    ScratchFile small("frontend_small.vor");
    small.write("vors\x03");
    // The caller owns the returned stream; the unique_ptr deletes it.
    std::unique_ptr<Stream> s(VorselFileReader::open_file_stream(FileSpecification(small.c_str())));
    EXPECT_NE(dynamic_cast<StdioStream*>(s.get()), nullptr) << "a small file needs no 64-bit positions";
    EXPECT_TRUE(s->is_open());

    // Sparse files just below and at 2 GiB.
    for (const int64_t size : {kLargeFileSize - 1, kLargeFileSize}) {
        ScratchFile big("frontend_big.vor");
        const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Extending the empty file fills it with zeros and no magic, so open_file_stream must
        // succeed on size alone.
        ASSERT_EQ(::ftruncate64(fd, size), 0);
        ::close(fd);
        std::unique_ptr<Stream> b(VorselFileReader::open_file_stream(FileSpecification(big.c_str())));
        const bool large = dynamic_cast<LargeFileStream*>(b.get()) != nullptr;
        // The limit itself counts as large: 2147483647 bytes, the last position a signed 32-bit
        // offset can hold, gives false, and 2147483648 gives true.
        EXPECT_EQ(large, size >= kLargeFileSize) << size;
        EXPECT_TRUE(b->is_open()) << size;
    }

    ScratchFile missing("frontend_missing2.vor");
    // A file that cannot be opened must raise here; returning a null stream would fail the test.
    EXPECT_THROW(VorselFileReader::open_file_stream(FileSpecification(missing.c_str())), Exception);
}
