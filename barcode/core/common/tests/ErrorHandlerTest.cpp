// Error handlers carry code and message; assignment keeps the target's type.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/ReaderException.h"
#include "barcode/testing/DiagnosticCapture.h"

namespace bcode {
namespace {

TEST(BcodeErrorHandler, ConstructorsSetCodeMessageAndType) {
    ErrorHandler plain;
    EXPECT_EQ(plain.getErrorCode(), 0);
    EXPECT_EQ(plain.getErrorMessage(), "");
    EXPECT_EQ(plain.getHandlerType(), 0);

    ErrorHandler coded(7);
    EXPECT_EQ(coded.getErrorCode(), 7);
    // A code given without a text gets the message "error"; a text given without a code gets the
    // code -1.
    EXPECT_EQ(coded.getErrorMessage(), "error");
    EXPECT_EQ(coded.getHandlerType(), 0);

    ErrorHandler text("x");
    EXPECT_EQ(text.getErrorCode(), -1);
    EXPECT_EQ(text.getErrorMessage(), "x");
    EXPECT_EQ(text.getHandlerType(), 0);

    // The cast selects the constructor taking a C string. A null text becomes an empty message,
    // yet the handler still counts as failed with code -1.
    ErrorHandler nullText(static_cast<const char*>(nullptr));
    EXPECT_EQ(nullText.getErrorCode(), -1);
    EXPECT_EQ(nullText.getErrorMessage(), "");
}

// failed() is the callers' one test after a fallible call: any code but 0,
// negative (a message) or positive, and never a reset handler.
TEST(BcodeErrorHandler, FailedMeansANonZeroCode) {
    ErrorHandler reset("x");
    reset.reset();
    // The list holds copies, so the reset handler also shows that its code 0 survives copying.
    const std::vector<std::pair<ErrorHandler, bool>> cases = {
        {ErrorHandler(), false},   {ErrorHandler(0), false}, {ErrorHandler(7), true},
        {ErrorHandler("x"), true}, {reset, false},
    };
    for (const auto& [handler, failed] : cases) {
        EXPECT_EQ(handler.failed(), failed) << handler.getErrorCode();
    }
    NotFoundErrorHandler typed("m");
    const ErrorHandler& asBase = typed;
    EXPECT_TRUE(asBase.failed());
}

// Pins the number each subclass reports, 1 to 6, with 0 left to the plain base. The number comes
// from the class and not from the arguments, which is why the format handler gives 6 with and
// without a message.
TEST(BcodeErrorHandler, SubclassTypes) {
    const std::vector<std::pair<int, int>> types = {
        {NotFoundErrorHandler("m").getHandlerType(), 1},
        {CheckSumErrorHandler("m").getHandlerType(), 2},
        {ReaderErrorHandler("m").getHandlerType(), 3},
        {IllegalArgumentErrorHandler("m").getHandlerType(), 4},
        {ReedSolomonErrorHandler("m").getHandlerType(), 5},
        {FormatErrorHandler("m").getHandlerType(), 6},
        {FormatErrorHandler().getHandlerType(), 6},
    };
    for (const auto& [actual, expected] : types) {
        EXPECT_EQ(actual, expected);
    }
    EXPECT_EQ(ReaderErrorHandler(std::string("s")).getErrorCode(), -1);
}

TEST(BcodeErrorHandler, AssignmentKeepsTargetType) {
    ErrorHandler plain;
    // Code and message come over, but the source's type 6 does not: the target stays a plain
    // handler of type 0.
    plain = FormatErrorHandler("bad format");
    EXPECT_EQ(plain.getErrorCode(), -1);
    EXPECT_EQ(plain.getErrorMessage(), "bad format");
    EXPECT_EQ(plain.getHandlerType(), 0);

    NotFoundErrorHandler notFound;
    notFound = FormatErrorHandler("bad format");
    EXPECT_EQ(notFound.getHandlerType(), 1);
    EXPECT_EQ(notFound.getErrorMessage(), "bad format");

    // Through a base reference, as every callee does with its caller's handler.
    ErrorHandler& asBase = notFound;
    // Assignment must keep the type even when the static type is only the base. The caller's
    // handler takes code 3 and remains type 1, so a caller can still tell which kind of handler it
    // passed in.
    asBase = ErrorHandler(3);
    EXPECT_EQ(notFound.getHandlerType(), 1);
    EXPECT_EQ(notFound.getErrorCode(), 3);

    ErrorHandler& self = plain;
    // Self-assignment must not clear the message before copying it.
    plain = self;
    EXPECT_EQ(plain.getErrorMessage(), "bad format");
}

// Unlike assignment, which has a target whose type can be kept, copying into a new ErrorHandler
// makes a plain base object. The reader's type 3 is lost, while code and message are carried over.
TEST(BcodeErrorHandler, CopyConstructionGivesTypeZero) {
    ReaderErrorHandler reader("r");
    ErrorHandler copy(reader);
    EXPECT_EQ(copy.getHandlerType(), 0);
    EXPECT_EQ(copy.getErrorCode(), -1);
    EXPECT_EQ(copy.getErrorMessage(), "r");
}

// Resetting clears code and message only, so a handler can be reused for the next call without
// losing its kind.
TEST(BcodeErrorHandler, ResetKeepsType) {
    ReaderErrorHandler handler("failed");
    handler.reset();
    EXPECT_EQ(handler.getHandlerType(), 3);
    EXPECT_EQ(handler.getErrorCode(), 0);
    EXPECT_EQ(handler.getErrorMessage(), "");
}

TEST(BcodeErrorHandler, PrintErrorInfoGoesToDiagnosticSinkOnly) {
    ::testing::internal::CaptureStdout();
    // The capture has to be in place before the handlers print, as lines written without a sink go
    // nowhere.
    testing::DiagnosticCapture capture;
    ErrorHandler().printErrorInfo();
    CheckSumErrorHandler("sum").printErrorInfo();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // Guards the indexing below; a missing line ends the test here.
    ASSERT_EQ(capture.lines().size(), 2u);
    // With an empty message the line still ends in the space after "errmsg".
    EXPECT_EQ(capture.lines()[0], "handler_tpye 0, error code 0, errmsg ");
    EXPECT_EQ(capture.lines()[1], "handler_tpye 2, error code -1, errmsg sum");
}

TEST(BcodeException, OwnsItsMessage) {
    std::string text = "Did not read all codewords";
    ReaderException exception(text.c_str());
    // Overwriting the source text shows that the exception made its own copy instead of keeping
    // the pointer.
    text.assign("overwritten");
    EXPECT_STREQ(exception.what(), "Did not read all codewords");
    ReaderException copy(exception);
    EXPECT_STREQ(copy.what(), "Did not read all codewords");
    // Different addresses mean that the copy has a buffer of its own and does not depend on the
    // first exception's lifetime.
    EXPECT_NE(copy.what(), exception.what());
    Exception assigned;
    EXPECT_STREQ(assigned.what(), "");
    assigned = copy;
    EXPECT_STREQ(assigned.what(), "Did not read all codewords");
    // A null message is accepted and reads back as an empty string, so what() can be used without
    // a null check.
    EXPECT_STREQ(Exception(nullptr).what(), "");
    try {
        throw ReaderException("thrown");
    } catch (const std::exception& caught) {
        EXPECT_STREQ(caught.what(), "thrown");
    }
}

}  // namespace
}  // namespace bcode
