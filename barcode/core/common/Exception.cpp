/*
 * Implements an exception that owns a heap copy of its message, so the caller's text need not
 * outlive the constructor. A null message stays null inside and is turned into an empty string
 * only by what().
 */
#include "barcode/core/common/Exception.h"

#include <cstring>

namespace bcode {
namespace {

char* copyText(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    const size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

}  // namespace

Exception::Exception(const char* message) : message_(copyText(message)) {}

Exception::Exception(const Exception& other) : std::exception(other), message_(copyText(other.message_)) {}

Exception& Exception::operator=(const Exception& other) {
    if (this != &other) {
        // Copy first, then delete: if the allocation throws, the old message is still intact.
        char* copy = copyText(other.message_);
        delete[] message_;
        message_ = copy;
        std::exception::operator=(other);
    }
    return *this;
}

Exception::~Exception() { delete[] message_; }

const char* Exception::what() const noexcept { return message_ != nullptr ? message_ : ""; }

}  // namespace bcode
