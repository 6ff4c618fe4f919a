/*
 * Pins the message catalogue and the exception classes whose messages draw on it. A table and a
 * slot are packed into one id, message_text turns the id into a text or null, and the exception
 * messages combine such texts with the caller's details. The tags inside the texts do not follow
 * from the slot numbers by one rule, so the tests list them case by case. The exception tests then
 * check exact wording, ownership of the text on copy and assignment, the length limit, and the
 * base classes a handler can catch by.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qm_exception.h"
#include "qm_fileSpecification.h"
#include "qm_messageIds.h"

using namespace Quillmark;

namespace {

std::string text_of(uint32_t table, uint32_t slot) {
    const char* text = message_text(message_id(table, slot));
    // A std::string must not be built from a null pointer, so an empty slot becomes a visible mark
    // and shows up as a failed comparison instead of a crash.
    return text ? text : "<null>";
}

// Looked up during static initialisation, as the metadata model does.
const char* const early_text = message_text(message_id(1, 406));

}  // namespace

TEST(MessageCatalogue, FilledOnFirstUseFromAStaticInitialiser) {
    // C++ sets no order between static initialisers in different source files, so the lookup has
    // to fill the catalogue itself; a fill started from main would come too late for early_text.
    EXPECT_STREQ(early_text, "[4][2408]Bad cast in metadata.");
}

TEST(MessageCatalogue, TextsThatCallersCompare) {
    struct Case {
        uint32_t table, slot;
        const char* text;
    };
    // These texts must match to the letter, including the double space in slot 9, the line breaks
    // in 25 and 44 and the spelling in 422. Texts with %s, %d or %hd are format strings, so their
    // placeholders are part of what is checked.
    const Case cases[] = {
        {1, 1, "[4][2002]Failure"},
        {1, 3, "[4][2004]Null pointer exception"},
        {1, 9, "[4][2010]Marker problem encountered.  Possible file corruption."},
        {1, 25,
         "[4][2027]Error: Incompatible scale parameter input for image synthesis.\n scale is "
         "greater than the number of zoom levels in the image.\n"},
        {1, 44,
         "[4][2028]Error: Incompatible scale parameter input for image synthesis.\n Scale is "
         "less than 0 or greater than the number of zoom levels in the image.\n"},
        {1, 200, "[4][2202]Unimplemented method - file:%s line:%d."},
        {1, 346, "[4][2347]An unknown exception has been thrown.%s"},
        {1, 367, "[4][2368]Cannot open file."},
        {1, 404, "[4][2406]Table MetadataElement must have width > 1, height > 1 ."},
        {1, 422, "[4][2423]Error reading Classical Metdata Packet."},
        {1, 430, "[4][2431]Raster type incompatible with lookup table."},
        {3, 0, "Folder Scanning Error: %hd"},
        {4, 5, "[4][4005]Cannot close file."},
        {4, 13, "[4][4013]Unknown"},
        {4, 27, "unknown"},
        {4, 34, "mailto"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text_of(c.table, c.slot), c.text) << c.table << "/" << c.slot;
    // Here only the start is compared: rfind with position 0 can match nowhere but at the
    // beginning, so a result of 0 means "starts with".
    EXPECT_EQ(text_of(1, 7).rfind("[4][2008]", 0), 0u);
}

TEST(MessageCatalogue, ListedSlotsCarryTheirTagAtTheStart) {
    struct Case {
        uint32_t table, slot;
        const char* prefix;
    };
    // A tag cannot be worked out from its slot: slot 0 of table 1 has 2001, but slot 45 has 2025,
    // and slots 272 and 273 share 2274. In slots 195 and 196 a %s stands before the tag, so the
    // prefix includes it.
    const Case cases[] = {
        {0, 0, "[4][1001]"},   {0, 13, "[4][1014]"},   {1, 0, "[4][2001]"},
        {1, 45, "[4][2025]"},  {1, 156, "[4][2127]"},  {1, 194, "[4][2197]"},
        {1, 195, "%s[4][2198]"}, {1, 196, "%s[4][2199]"}, {1, 272, "[4][2274]"},
        {1, 273, "[4][2274]"}, {1, 274, "[4][2276]"},  {1, 344, "[4][2185]"},
        {1, 388, "[4][2377]"}, {1, 451, "[4][2452]"},  {4, 4, "[4][4010]"},
        {4, 25, "[4][4024]"},  {4, 26, "[4][4023]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text_of(c.table, c.slot).rfind(c.prefix, 0), 0u) << c.table << "/" << c.slot;
}

TEST(MessageCatalogue, NamedIdsLeadToTheirTexts) {
    struct Case {
        uint32_t id;
        const char* tag;
    };
    const Case cases[] = {
        {kMsgFailure, "[4][2002]"}, {kMsgNullPointer, "[4][2004]"},
        {kMsgInvalidArgument, "[4][2005]"}, {kMsgProgramInterrupt, "[4][2006]"},
        {kMsgNewerVersion, "[4][2008]"}, {kMsgNotVorselImage, "[4][2009]"},
        {kMsgMarkerProblem, "[4][2010]"}, {kMsgUnexpectedMarker, "[4][2011]"},
        {kMsgUnexpectedEof, "[4][2012]"}, {kMsgDecompressionError, "[4][2013]"},
        {kMsgUnknownColorSpace, "[4][2014]"}, {kMsgDthError1, "[4][2019]"},
        {kMsgInvalidImageSupport, "[4][2026]"}, {kMsgScaleAboveLevels, "[4][2027]"},
        {kMsgSubbandCopyError1, "[4][2029]"}, {kMsgSubbandCopyError2, "[4][2030]"},
        {kMsgMerge2Error1, "[4][2032]"}, {kMsgMerge2Error2, "[4][2033]"},
        {kMsgMerge2Error3, "[4][2034]"}, {kMsgMerge2Error4, "[4][2035]"},
        {kMsgMerge2Error5, "[4][2036]"}, {kMsgSubbandIntersectError1, "[4][2039]"},
        {kMsgSubbandIntersectError2, "[4][2040]"}, {kMsgSubbandIntersectError3, "[4][2041]"},
        {kMsgSubbandDifferenceError3, "[4][2044]"}, {kMsgSubbandDifferenceError4, "[4][2045]"},
        {kMsgSubbandDifferenceError5, "[4][2046]"}, {kMsgScaleOutsideLevels, "[4][2028]"},
        {kMsgMetadataInitError, "[4][2068]"}, {kMsgMemoryAllocationError, "[4][2095]"},
        {kMsgUnimplementedMethod, "[4][2200]"}, {kMsgUnimplementedMethodAt, "[4][2202]"},
        {kMsgInvalidDataFormat, "[4][2205]"}, {kMsgUnsupportedVersion, "[4][2207]"},
        {kMsgGeneralIoProblem, "[4][2210]"}, {kMsgCannotFindTransformer, "[4][2211]"},
        {kMsgArray2DCtor3Error1, "[4][2320]"}, {kMsgArray2DSetBandError1, "[4][2321]"},
        {kMsgArray2DInsertError1, "[4][2326]"}, {kMsgArray2DInsertError2, "[4][2327]"},
        {kMsgBsqIteratorError1, "[4][2328]"}, {kMsgInvalidArgumentDetail, "[4][2334]"},
        {kMsgUnknownException, "[4][2347]"}, {kMsgBadRectangle, "[4][2360]"},
        {kMsgNegativeDimensions, "[4][2361]"}, {kMsgPointsNotRectangle, "[4][2362]"},
        {kMsgPointsNotInOnePlane, "[4][2363]"}, {kMsgCannotOpenFile, "[4][2368]"},
        {kMsgRangeMinAboveMax, "[4][2390]"}, {kMsgIllegalSampleType, "[4][2392]"},
        {kMsgNoTransformerRegistered, "[4][2395]"}, {kMsgInvalidProperties, "[4][2397]"},
        {kMsgSingleValueElementShape, "[4][2404]"}, {kMsgArrayElementShape, "[4][2405]"},
        {kMsgTableElementShape, "[4][2406]"}, {kMsgIllegalElementDimensionality, "[4][2407]"},
        {kMsgBadMetadataCast, "[4][2408]"}, {kMsgVorselStreamParseError, "[4][2415]"},
        {kMsgInvalidMemoryModel, "[4][2422]"}, {kMsgClassicalMetadataPacketError, "[4][2423]"},
        {kMsgInvalidColorSpace, "[4][2428]"}, {kMsgIncompatibleColorSpaces, "[4][2429]"},
        {kMsgBufferPropertiesMismatch, "[4][2430]"},
        {kMsgRasterIncompatibleWithLookup, "[4][2431]"}, {kMsgIoCannotReadFile, "[4][4001]"},
        {kMsgIoCannotWriteFile, "[4][4002]"}, {kMsgIoCannotOpenFile, "[4][4003]"},
        {kMsgIoCannotCloseFile, "[4][4005]"}, {kMsgIoCannotFindFile, "[4][4006]"},
        {kMsgIoCannotReadStream, "[4][4007]"}, {kMsgIoCannotWriteStream, "[4][4008]"},
        {kMsgIoCannotOpenStream, "[4][4009]"}, {kMsgIoUnknown, "[4][4013]"},
    };
    for (const Case& c : cases) {
        const char* text = message_text(c.id);
        // Stops the test on a null text, since the std::string built from it next would be
        // undefined behaviour.
        ASSERT_NE(text, nullptr) << c.tag;
        EXPECT_EQ(std::string(text).rfind(c.tag, 0), 0u) << text;
    }
    // Both ids read "Cannot open file." and differ only in the tag, so swapping them would change
    // the message without changing its wording.
    EXPECT_STREQ(message_text(kMsgCannotOpenFile), "[4][2368]Cannot open file.");
    EXPECT_STREQ(message_text(kMsgIoCannotOpenFile), "[4][4003]Cannot open file.");
}

TEST(MessageCatalogue, MissingTablesAndSlotsAreNull) {
    struct Case {
        uint32_t table, slot;
    };
    // Covers tables with no texts at the slots tried, slots just past the last one listed (0/14,
    // 1/452, 3/1, 4/35) and gaps between filled slots, such as 1/199 right before 1/200. All of
    // them must give null, not an empty string.
    const Case cases[] = {{5, 0}, {6, 1}, {15, 3},   {0, 14},  {0, 6},  {3, 1},  {2, 0},
                          {2, 12}, {1, 199}, {1, 412}, {1, 184}, {1, 452}, {4, 0}, {4, 10},
                          {4, 14}, {4, 15}, {4, 35}};
    for (const Case& c : cases)
        EXPECT_EQ(message_text(message_id(c.table, c.slot)), nullptr) << c.table << "/" << c.slot;
}

TEST(MessageCatalogue, IdBitsOutsideTableAndSlotAreIgnored) {
    // The mask sets bits 16 to 23 and 28 to 31 on top of a valid id, and the lookup must still
    // reach slot 3 of table 1.
    EXPECT_STREQ(message_text(0xF0FF0000u | message_id(1, 3)), "[4][2004]Null pointer exception");
    fill_message_catalogue();  // a second fill changes nothing
    EXPECT_EQ(message_text(message_id(1, 3)), message_text(message_id(1, 3)));
}

TEST(Exception, TextIsOwnedCopiedAndReplaced) {
    char source[] = "first";
    Exception e(source);
    // Changing the caller's buffer after construction shows that the exception holds its own copy.
    source[0] = 'X';
    EXPECT_STREQ(e.message(), "first");

    Exception copy(e);
    // On char pointers EXPECT_NE compares addresses and EXPECT_STREQ compares characters. Together
    // they show a separate buffer with equal text, so neither object depends on the other's
    // lifetime.
    EXPECT_NE(copy.message(), e.message());
    EXPECT_STREQ(copy.message(), "first");

    // The argument points into the buffer being replaced, so the new copy has to be made before
    // the old text is freed.
    e.set_message(e.message());  // replacing with its own text keeps it intact
    EXPECT_STREQ(e.message(), "first");
    e.set_message(nullptr);
    EXPECT_EQ(e.message(), nullptr);
    EXPECT_EQ(Exception().message(), nullptr);
    EXPECT_EQ(Exception(nullptr).message(), nullptr);

    // At this point e has a null message while copy still holds "first"; assignment must drop that
    // text and carry the null over.
    copy = e;
    EXPECT_EQ(copy.message(), nullptr);
}

TEST(Exception, DerivedTexts) {
    // Each temporary lives until its comparison is finished, so the text it owns can still be read
    // here.
    EXPECT_STREQ(NullPointerException().message(), "[4][2004]Null pointer exception");
    EXPECT_STREQ(Interrupt().message(), "[4][2006]Program interrupt encountered");
    EXPECT_STREQ(InvalidArgumentException("width").message(),
                 "[4][2334]Invalid argument passed to function: width.");
    EXPECT_STREQ(UnimplementedException().message(), "[4][2200]Unimplemented method.");
    // With a file and line the message comes from the 2202 text, whose %s and %d are filled in;
    // without them it is the plain 2200 text.
    EXPECT_STREQ(UnimplementedException("../include\\qm_stream", 168).message(),
                 "[4][2202]Unimplemented method - file:../include\\qm_stream line:168.");
    EXPECT_STREQ(DataFormatException().message(), "[4][2205]Invalid data format.");
    EXPECT_STREQ(DataFormatException("bad").message(), "[4][2205]Invalid data format. bad");
    EXPECT_STREQ(UnsupportedVersionException("v9").message(), "[4][2207]Unsupported version. v9");
    // Unlike the classes above, this one adds no tag or wording of its own.
    EXPECT_STREQ(GeometryException("as given").message(), "as given");
}

TEST(Exception, FormattedTextsStayInsideTheirBuffer) {
    const std::string long_detail(5000, 'd');
    InvalidArgumentException e(long_detail.c_str());
    ASSERT_NE(e.message(), nullptr);
    // The 5000 characters are cut so that the whole message, prefix included, is 999 long. The cut
    // falls at the end, which keeps the tag readable.
    EXPECT_EQ(std::strlen(e.message()), 999u);
    EXPECT_EQ(std::string(e.message()).rfind("[4][2334]", 0), 0u);

    UnimplementedException u(long_detail.c_str(), 7);
    EXPECT_EQ(std::strlen(u.message()), 999u);

    // A null detail is formatted as empty text, leaving only the closing full stop after the
    // colon.
    EXPECT_STREQ(InvalidArgumentException(nullptr).message(),
                 "[4][2334]Invalid argument passed to function: .");
}

TEST(IOException, TextsAndReasons) {
    struct Case {
        int32_t reason;
        const char* reason_text;
    };
    // Reasons 1 to 5 have texts, and their tags skip 4004, so reason 4 maps to 4005. Any other
    // number tried is kept as the reason but has an empty text.
    const Case cases[] = {{1, "[4][4001]Cannot read file."},  {2, "[4][4002]Cannot write file."},
                          {3, "[4][4003]Cannot open file."},  {4, "[4][4005]Cannot close file."},
                          {5, "[4][4006]Cannot find file."},  {0, ""},
                          {6, ""},                            {9, ""},
                          {-1, ""}};
    for (const Case& c : cases) {
        IOException e(c.reason);
        EXPECT_EQ(e.reason(), c.reason);
        EXPECT_STREQ(e.reason_text(), c.reason_text);
        EXPECT_EQ(std::string(e.message()),
                  std::string("[4][2210]An I/O problem has occurred. ") + c.reason_text);
    }

    IOException plain;
    EXPECT_EQ(plain.reason(), 0);
    EXPECT_STREQ(plain.message(), "[4][2210]An I/O problem has occurred.");

    // The separating space is added even when the reason text is empty, so this message ends in a
    // space while the default one does not.
    EXPECT_STREQ(IOException(9).message(), "[4][2210]An I/O problem has occurred. ");
    // Given a detail string, the message is the reason text, a space and the detail, without the
    // general 2210 text. A reason without a text, such as 7 below, leaves just the space and the
    // detail.
    EXPECT_STREQ(IOException("[4][4007]Cannot read stream.", 1).message(),
                 "[4][4001]Cannot read file. [4][4007]Cannot read stream.");
    EXPECT_STREQ(IOException("name", 7).message(), " name");

    const FileSpecification spec("D:\\maps\\area.img");
    // A file specification gives the longest form: general text, reason text, then the path,
    // joined by spaces.
    IOException with_spec(spec, 3);
    EXPECT_EQ(with_spec.reason(), 3);
    EXPECT_STREQ(with_spec.message(),
                 "[4][2210]An I/O problem has occurred. [4][4003]Cannot open file. "
                 "D:\\maps\\area.img");
}

TEST(IOException, CopyKeepsReasonAndOwnsItsText) {
    IOException original("file.img", 1);
    IOException copy(original);
    EXPECT_EQ(copy.reason(), 1);
    EXPECT_STREQ(copy.message(), original.message());
    EXPECT_NE(copy.message(), original.message());
}

TEST(Exception, CaughtThroughTheirBases) {
    // The handlers catch by reference, so the object is not sliced, and the message keeps its own
    // 2207 tag instead of the 2205 of DataFormatException.
    try {
        throw UnsupportedVersionException("x");
    } catch (const DataFormatException& e) {
        EXPECT_STREQ(e.message(), "[4][2207]Unsupported version. x");
    }
    try {
        throw UnsupportedVersionException("y");
    } catch (const Exception& e) {
        EXPECT_STREQ(e.message(), "[4][2207]Unsupported version. y");
    }
    try {
        throw IOException(4);
    } catch (const Exception& e) {
        EXPECT_STREQ(e.message(), "[4][2210]An I/O problem has occurred. [4][4005]Cannot close file.");
    }
}
