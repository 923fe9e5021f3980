#pragma once

#include <string>

namespace bcode {

// Exception-free failure carrier. A fallible operation takes the caller's
// handler by reference, assigns a handler of the fitting subclass into it on
// failure and returns a neutral value; the caller tests failed() at once.
class ErrorHandler {
public:
    ErrorHandler();
    explicit ErrorHandler(const char* message);
    explicit ErrorHandler(const std::string& message);
    explicit ErrorHandler(int code);
    // Takes code and message only: the copy is always of type 0.
    ErrorHandler(const ErrorHandler& other);
    // Copies code and message; the target keeps the type of its own class.
    ErrorHandler& operator=(const ErrorHandler& other);
    virtual ~ErrorHandler();

    virtual int getErrorCode() const;
    // True when a failure has been put into this handler: the one test a
    // caller makes after every fallible call.
    bool failed() const { return getErrorCode() != 0; }
    virtual const std::string& getErrorMessage() const;
    virtual int getHandlerType() const;
    virtual void initHandlerType();
    // Sends "handler_tpye %d, error code %d, errmsg %s" to the diagnostic sink.
    virtual void printErrorInfo() const;
    virtual void reset();

protected:
    int handlerType_;
    int errorCode_;
    std::string message_;
};

// The six failure kinds. They add no data; only the handler type differs.
#define BCODE_DECLARE_ERROR_HANDLER(Name, Type)                          \
    class Name : public ErrorHandler {                                   \
    public:                                                              \
        static constexpr int TYPE = Type;                                \
        Name() { initHandlerType(); }                                    \
        explicit Name(const char* message) : ErrorHandler(message) {     \
            initHandlerType();                                           \
        }                                                                \
        explicit Name(const std::string& message) : ErrorHandler(message) { \
            initHandlerType();                                           \
        }                                                                \
        explicit Name(int code) : ErrorHandler(code) { initHandlerType(); } \
        Name(const Name& other) : ErrorHandler(other) {}                 \
        using ErrorHandler::operator=;                                   \
        Name& operator=(const Name& other) {                             \
            ErrorHandler::operator=(other);                              \
            return *this;                                                \
        }                                                                \
        void initHandlerType() override { handlerType_ = TYPE; }         \
    }

BCODE_DECLARE_ERROR_HANDLER(NotFoundErrorHandler, 1);
BCODE_DECLARE_ERROR_HANDLER(CheckSumErrorHandler, 2);
BCODE_DECLARE_ERROR_HANDLER(ReaderErrorHandler, 3);
BCODE_DECLARE_ERROR_HANDLER(IllegalArgumentErrorHandler, 4);
BCODE_DECLARE_ERROR_HANDLER(ReedSolomonErrorHandler, 5);
BCODE_DECLARE_ERROR_HANDLER(FormatErrorHandler, 6);

#undef BCODE_DECLARE_ERROR_HANDLER

}  // namespace bcode
