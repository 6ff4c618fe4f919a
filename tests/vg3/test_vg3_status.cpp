// Status codes, their exceptions, colour-space codes, sample data types and
// the tool base.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qm_exception.h"
#include "qm_processCallbacks.h"
#include "vg3_colorSpace.h"
#include "vg3_delegates.h"
#include "vg3_status.h"
#include "vg3_tool.h"
#include "vg3_types.h"

namespace Quillmark {
namespace {

// Turns the outcome of raise_vg3_status() into one string, so a table can compare interrupts and
// ordinary exceptions alike. A null message becomes an empty string, and "returned" makes a call
// that did not throw show up as a mismatch.
std::string text_of(VG3Status status) {
    try {
        raise_vg3_status(status);
    } catch (const Interrupt&) {
        return "Interrupt";
    } catch (const Exception& e) {
        return e.message() ? e.message() : "";
    }
    return "returned";
}

// Several statuses share a text, so the text does not lead back to the status. Even 0 and 1 raise
// a failure, so a caller has to test for success before calling. Codes without an entry, such as
// 2008 or -5, give the unknown-exception text with its "%s" left unfilled.
TEST(VG3Status, EachStatusRaisesItsCatalogueText) {
    const struct {
        VG3Status status;
        const char* text;
    } cases[] = {
        {VG3_READ_FAILED, "[4][4007]Cannot read stream."},
        {VG3_WRITE_FAILED, "[4][4008]Cannot write stream."},
        {VG3_OPEN_FAILED, "[4][4009]Cannot open stream."},
        {VG3_IO_ERROR, "[4][2210]An I/O problem has occurred."},
        {VG3_FORMAT_ERROR, "[4][2415]Error parsing Vorsel stream."},
        {VG3_UNSUPPORTED, "[4][2415]Error parsing Vorsel stream."},
        {VG3_INTERRUPTED, "Interrupt"},
        {2008, "[4][2347]An unknown exception has been thrown.%s"},
        {VG3_INVALID_ARGUMENT, "[4][2005]Invalid argument passed to function"},
        {VG3_INVALID_STATE, "[4][2005]Invalid argument passed to function"},
        {2011, "[4][2347]An unknown exception has been thrown.%s"},
        {VG3_OUT_OF_MEMORY, "[4][2095]Memory allocation error."},
        {VG3_UNEXPECTED_ERROR, "[4][2347]An unknown exception has been thrown.%s"},
        {VG3_NOT_SUPPORTED, "[4][2002]Failure"},
        {VG3_FAILURE, "[4][2002]Failure"},
        {0, "[4][2002]Failure"},
        {1, "[4][2002]Failure"},
        {-5, "[4][2347]An unknown exception has been thrown.%s"},
        {145011, "[4][2347]An unknown exception has been thrown.%s"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(c.status), c.text) << c.status;
}

TEST(VG3Status, InterruptIsItsOwnClass) {
    EXPECT_THROW(raise_vg3_status(VG3_INTERRUPTED), Interrupt);
}

// The index is the stored code and the entry is the resulting colour space. Code 10 maps to 0, so
// 0 is a real answer and only -1 tells that there is no mapping.
TEST(VG3ColorSpace, MapsTheListedCodesAndNothingElse) {
    const int32_t kit[13] = {-1, 3, -1, -1, -1, 3000, -1, -1, 10, 11, 0, 2, 4};
    for (int32_t code = 0; code < 13; ++code) EXPECT_EQ(color_space_from_vg3(code), kit[code]) << code;
    EXPECT_EQ(color_space_from_vg3(-1), -1);
    EXPECT_EQ(color_space_from_vg3(255), -1);
}

// The row number is the type code. Codes 0 to 4 have precision 0, and signed types give one bit to
// the sign: code 8 has 16 bits but a precision of 15.
TEST(VG3Types, TableOfSampleDataTypes) {
    const struct {
        uint32_t bits, bytes, precision;
        bool is_signed;
    } table[15] = {{0, 0, 0, false},   {8, 1, 0, false},   {16, 2, 0, false},  {24, 3, 0, false},
                   {32, 4, 0, false},  {8, 1, 8, false},   {8, 1, 7, true},    {16, 2, 16, false},
                   {16, 2, 15, true},  {32, 4, 32, false}, {32, 4, 31, true},  {64, 8, 64, false},
                   {64, 8, 63, true},  {32, 4, 24, false}, {64, 8, 48, false}};
    for (int32_t code = 0; code <= 14; ++code) {
        EXPECT_EQ(vg3_bits_per_sample(code), table[code].bits) << code;
        EXPECT_EQ(vg3_bytes_per_sample(code), table[code].bytes) << code;
        EXPECT_EQ(vg3_precision(code), table[code].precision) << code;
        EXPECT_EQ(vg3_is_signed(code), table[code].is_signed) << code;
    }
}

// The messages name the source and a line number, and the test compares these literally, so the
// numbers here must be kept in step with what the functions report.
TEST(VG3Types, CodesBeyondTheTableAreUnimplemented) {
    try {
        vg3_bits_per_sample(15);
        // Reached only when the call above did not throw.
        FAIL();
    } catch (const UnimplementedException& e) {
        EXPECT_NE(std::strstr(e.message(), "vg3_types"), nullptr);
        EXPECT_NE(std::strstr(e.message(), "line:84"), nullptr);
    }
    try {
        vg3_precision(99);
        FAIL();
    } catch (const UnimplementedException& e) {
        EXPECT_NE(std::strstr(e.message(), "line:119"), nullptr);
    }
    EXPECT_THROW(vg3_bytes_per_sample(-1), UnimplementedException);
    // Unlike the other three queries, this one answers false for an unknown code instead of
    // throwing.
    EXPECT_FALSE(vg3_is_signed(15));
    EXPECT_FALSE(vg3_is_signed(-3));
}

// Keeps the last fraction and returns whatever answer the test has set. The initial -1 cannot be
// mistaken for a reported fraction.
struct RecordingProgress : ProgressDelegate {
    float last = -1;
    VG3Status answer = VG3_OK;
    VG3Status report_progress(float fraction) override {
        last = fraction;
        return answer;
    }
};

// A tool without a delegate reports success, so progress is optional. A second initialize_once()
// is refused, and a delegate's answer is passed back unchanged, which is how an interrupt reaches
// the tool's caller.
TEST(VG3ToolTest, InitializesOnceAndForwardsProgress) {
    VG3Tool tool;
    EXPECT_EQ(tool.report_progress(0.5f), VG3_OK);  // no delegate
    EXPECT_EQ(tool.initialize_once(), VG3_OK);
    EXPECT_EQ(tool.initialize_once(), VG3_INVALID_STATE);
    RecordingProgress progress;
    progress.answer = VG3_INTERRUPTED;
    tool.set_progress_delegate(&progress);
    EXPECT_EQ(tool.report_progress(0.25f), VG3_INTERRUPTED);
    EXPECT_FLOAT_EQ(progress.last, 0.25f);
}

// Answers 7 to progress, a value that must not leak out as a status, and asks for a stop from the
// second query on: calls is raised before the comparison, so the first query compares 1 > 1.
struct StopAfter : QM_ProcessCallbacks {
    int calls = 0;
    float fraction = -1;
    int32_t report_progress(float f) override {
        fraction = f;
        return 7;
    }
    bool is_interrupted() override { return ++calls > 1; }
};

TEST(VG3Delegates, CallbackDelegatesForwardToTheProcessCallbacks) {
    StopAfter callbacks;
    CallbackProgressDelegate progress(&callbacks);
    CallbackInterruptDelegate interrupt(&callbacks);
    EXPECT_EQ(progress.report_progress(0.75f), VG3_OK);  // the callback's answer is not a status
    EXPECT_FLOAT_EQ(callbacks.fraction, 0.75f);
    EXPECT_EQ(interrupt.check_interrupt(), VG3_OK);
    EXPECT_EQ(interrupt.check_interrupt(), VG3_INTERRUPTED);

    QM_DefaultCallbacks defaults;
    // The default callbacks do not ask for a stop, so the delegate has to turn their answer into
    // VG3_OK.
    EXPECT_EQ(CallbackInterruptDelegate(&defaults).check_interrupt(), VG3_OK);
}

}  // namespace
}  // namespace Quillmark
