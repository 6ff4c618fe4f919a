// The message ids the kit raises, named after what each catalogue text says
// (the texts are in qm_messageCatalogue.cpp), so that a raise reads as what
// it raises. The file and stream texts of table 4 (tags [4][4nnn]) are named
// kMsgIo...; "Error N in X." texts keep their number.
#ifndef QM_MESSAGEIDS_H
#define QM_MESSAGEIDS_H

#include <cstdint>

#include "qm_exception.h"

namespace Quillmark {

// Table 1: the kit's own texts.
constexpr uint32_t kMsgFailure = message_id(1, 1);                         // [4][2002]
// The number in an id is not the tail of its tag: number 3 carries tag 2004, one ahead. That
// distance changes several times further down, so a tag has to be looked up and cannot be computed
// from the id.
constexpr uint32_t kMsgNullPointer = message_id(1, 3);                     // [4][2004]
constexpr uint32_t kMsgInvalidArgument = message_id(1, 4);                 // [4][2005]
constexpr uint32_t kMsgProgramInterrupt = message_id(1, 5);                // [4][2006]
constexpr uint32_t kMsgNewerVersion = message_id(1, 7);                    // [4][2008]
constexpr uint32_t kMsgNotVorselImage = message_id(1, 8);                  // [4][2009]
constexpr uint32_t kMsgMarkerProblem = message_id(1, 9);                   // [4][2010]
constexpr uint32_t kMsgUnexpectedMarker = message_id(1, 10);               // [4][2011]
constexpr uint32_t kMsgUnexpectedEof = message_id(1, 11);                  // [4][2012]
constexpr uint32_t kMsgDecompressionError = message_id(1, 12);             // [4][2013]
constexpr uint32_t kMsgUnknownColorSpace = message_id(1, 13);              // [4][2014]
constexpr uint32_t kMsgDthError1 = message_id(1, 18);                      // [4][2019]
// The tag is two ahead from here: 24 carries 2026, where 18 above still carried 2019.
constexpr uint32_t kMsgInvalidImageSupport = message_id(1, 24);            // [4][2026]
constexpr uint32_t kMsgScaleAboveLevels = message_id(1, 25);               // [4][2027]
// Three ahead: 26 carries 2029, because tag 2028 belongs to number 44 further down.
constexpr uint32_t kMsgSubbandCopyError1 = message_id(1, 26);              // [4][2029]
constexpr uint32_t kMsgSubbandCopyError2 = message_id(1, 27);              // [4][2030]
constexpr uint32_t kMsgMerge2Error1 = message_id(1, 29);                   // [4][2032]
constexpr uint32_t kMsgMerge2Error2 = message_id(1, 30);                   // [4][2033]
constexpr uint32_t kMsgMerge2Error3 = message_id(1, 31);                   // [4][2034]
constexpr uint32_t kMsgMerge2Error4 = message_id(1, 32);                   // [4][2035]
constexpr uint32_t kMsgMerge2Error5 = message_id(1, 33);                   // [4][2036]
constexpr uint32_t kMsgSubbandIntersectError1 = message_id(1, 36);         // [4][2039]
constexpr uint32_t kMsgSubbandIntersectError2 = message_id(1, 37);         // [4][2040]
constexpr uint32_t kMsgSubbandIntersectError3 = message_id(1, 38);         // [4][2041]
// The digit in the name is that of the text, not a position in this list. This group starts at 3,
// so the names must not be renumbered to close the gap.
constexpr uint32_t kMsgSubbandDifferenceError3 = message_id(1, 41);        // [4][2044]
constexpr uint32_t kMsgSubbandDifferenceError4 = message_id(1, 42);        // [4][2045]
constexpr uint32_t kMsgSubbandDifferenceError5 = message_id(1, 43);        // [4][2046]
// Number 44 carries 2028, which lies between the tags of 25 (2027) and 26 (2029). Tags therefore
// do not rise with the numbers, and sorting the list by one puts the other out of order.
constexpr uint32_t kMsgScaleOutsideLevels = message_id(1, 44);             // [4][2028]
constexpr uint32_t kMsgMetadataInitError = message_id(1, 66);              // [4][2068]
// raise_out_of_memory fetches its text through this id, so it is what a refused
// MemoryBudget::reserve or MemoryHold::hold ends in.
constexpr uint32_t kMsgMemoryAllocationError = message_id(1, 93);          // [4][2095]
constexpr uint32_t kMsgUnimplementedMethod = message_id(1, 197);           // [4][2200]
// The text has two placeholders, a string for the file and then a decimal for the line, so a raise
// has to supply both in that order. The variant above needs neither.
constexpr uint32_t kMsgUnimplementedMethodAt = message_id(1, 200);         // [4][2202] file %s, line %d
constexpr uint32_t kMsgInvalidDataFormat = message_id(1, 203);             // [4][2205]
constexpr uint32_t kMsgUnsupportedVersion = message_id(1, 205);            // [4][2207]
constexpr uint32_t kMsgGeneralIoProblem = message_id(1, 208);              // [4][2210]
// Two string placeholders, filled in the order from and to; swapping them still formats but
// reports the conversion backwards.
constexpr uint32_t kMsgCannotFindTransformer = message_id(1, 209);         // [4][2211] for %s to %s
constexpr uint32_t kMsgArray2DCtor3Error1 = message_id(1, 318);            // [4][2320]
constexpr uint32_t kMsgArray2DSetBandError1 = message_id(1, 319);          // [4][2321]
constexpr uint32_t kMsgArray2DInsertError1 = message_id(1, 324);           // [4][2326]
constexpr uint32_t kMsgArray2DInsertError2 = message_id(1, 325);           // [4][2327]
constexpr uint32_t kMsgBsqIteratorError1 = message_id(1, 326);             // [4][2328]
// Unlike kMsgInvalidArgument, this text takes one string with the detail. The two ids are not
// interchangeable, since only this one needs an argument.
constexpr uint32_t kMsgInvalidArgumentDetail = message_id(1, 332);         // [4][2334] %s
// The tag is one ahead again: 346 carries 2347.
constexpr uint32_t kMsgUnknownException = message_id(1, 346);              // [4][2347] %s
constexpr uint32_t kMsgBadRectangle = message_id(1, 359);                  // [4][2360] %s
constexpr uint32_t kMsgNegativeDimensions = message_id(1, 360);            // [4][2361]
constexpr uint32_t kMsgPointsNotRectangle = message_id(1, 361);            // [4][2362]
constexpr uint32_t kMsgPointsNotInOnePlane = message_id(1, 362);           // [4][2363]
// Not the same message as kMsgIoCannotOpenFile: this is number 367 of table 1 with tag 2368, that
// one is number 3 of table 4 with tag 4003. Code that compares ids or tags has to tell them apart.
constexpr uint32_t kMsgCannotOpenFile = message_id(1, 367);                // [4][2368]
constexpr uint32_t kMsgRangeMinAboveMax = message_id(1, 389);              // [4][2390]
constexpr uint32_t kMsgIllegalSampleType = message_id(1, 391);             // [4][2392]
constexpr uint32_t kMsgNoTransformerRegistered = message_id(1, 394);       // [4][2395]
// The distance changes between neighbours here: 394 carries 2395, but 395 carries 2397.
constexpr uint32_t kMsgInvalidProperties = message_id(1, 395);             // [4][2397]
constexpr uint32_t kMsgSingleValueElementShape = message_id(1, 402);       // [4][2404]
constexpr uint32_t kMsgArrayElementShape = message_id(1, 403);             // [4][2405]
constexpr uint32_t kMsgTableElementShape = message_id(1, 404);             // [4][2406]
constexpr uint32_t kMsgIllegalElementDimensionality = message_id(1, 405);  // [4][2407]
constexpr uint32_t kMsgBadMetadataCast = message_id(1, 406);               // [4][2408]
// Back to one ahead: 414 carries 2415, where 406 above carried 2408.
constexpr uint32_t kMsgVorselStreamParseError = message_id(1, 414);        // [4][2415]
constexpr uint32_t kMsgInvalidMemoryModel = message_id(1, 421);            // [4][2422]
constexpr uint32_t kMsgClassicalMetadataPacketError = message_id(1, 422);  // [4][2423]
constexpr uint32_t kMsgInvalidColorSpace = message_id(1, 427);             // [4][2428]
constexpr uint32_t kMsgIncompatibleColorSpaces = message_id(1, 428);       // [4][2429]
constexpr uint32_t kMsgBufferPropertiesMismatch = message_id(1, 429);      // [4][2430]
constexpr uint32_t kMsgRasterIncompatibleWithLookup = message_id(1, 430);  // [4][2431]

// Table 4: file and stream texts.
constexpr uint32_t kMsgIoCannotReadFile = message_id(4, 1);     // [4][4001]
// In this table the tag is 4000 plus the number, so 2 gives 4002; that holds for each entry below.
constexpr uint32_t kMsgIoCannotWriteFile = message_id(4, 2);    // [4][4002]
// Table 1 uses number 3 as well, for kMsgNullPointer. The table argument alone separates the two,
// so a number without its table does not identify a message.
constexpr uint32_t kMsgIoCannotOpenFile = message_id(4, 3);     // [4][4003]
// Number 4 has no constant in this list, so the step from 3 to 5 is not a slip to be closed up.
constexpr uint32_t kMsgIoCannotCloseFile = message_id(4, 5);    // [4][4005]
constexpr uint32_t kMsgIoCannotFindFile = message_id(4, 6);     // [4][4006]
constexpr uint32_t kMsgIoCannotReadStream = message_id(4, 7);   // [4][4007]
constexpr uint32_t kMsgIoCannotWriteStream = message_id(4, 8);  // [4][4008]
constexpr uint32_t kMsgIoCannotOpenStream = message_id(4, 9);   // [4][4009]
// Numbers 10 to 12 have no constant here either; the tag still follows the number, 13 giving 4013.
constexpr uint32_t kMsgIoUnknown = message_id(4, 13);           // [4][4013]

}  // namespace Quillmark

#endif
