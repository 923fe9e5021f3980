/*
 * Carries a failure as a code and a message, where code 0 means no failure. Subclasses differ only
 * in the type number that initHandlerType writes.
 */
#include "barcode/core/common/ErrorHandler.h"

#include "barcode/core/common/Diagnostics.h"

namespace bcode {

ErrorHandler::ErrorHandler() : handlerType_(0), errorCode_(0) {}

// Code -1 makes failed() true even when the message is null or empty.
ErrorHandler::ErrorHandler(const char* message)
    : handlerType_(0), errorCode_(-1), message_(message != nullptr ? message : "") {}

ErrorHandler::ErrorHandler(const std::string& message)
    : handlerType_(0), errorCode_(-1), message_(message) {}

// A code of 0 gives a handler that does not count as failed, despite its message.
ErrorHandler::ErrorHandler(int code) : handlerType_(0), errorCode_(code), message_("error") {}

ErrorHandler::ErrorHandler(const ErrorHandler& other)
    : handlerType_(0), errorCode_(other.getErrorCode()), message_(other.getErrorMessage()) {}

// The virtual initHandlerType call restores the target's own type: a FormatErrorHandler assigned
// to a plain ErrorHandler arrives with its code and message but type 0.
ErrorHandler& ErrorHandler::operator=(const ErrorHandler& other) {
    errorCode_ = other.getErrorCode();
    if (this != &other) {
        message_ = other.getErrorMessage();
    }
    initHandlerType();
    return *this;
}

ErrorHandler::~ErrorHandler() = default;

int ErrorHandler::getErrorCode() const { return errorCode_; }

const std::string& ErrorHandler::getErrorMessage() const { return message_; }

int ErrorHandler::getHandlerType() const { return handlerType_; }

void ErrorHandler::initHandlerType() { handlerType_ = 0; }

void ErrorHandler::printErrorInfo() const {
    diagnostic("handler_tpye %d, error code %d, errmsg %s\n", getHandlerType(), getErrorCode(),
               getErrorMessage().c_str());
}

void ErrorHandler::reset() {
    errorCode_ = 0;
    message_.clear();
}

}  // namespace bcode
