/*
 * Adds a distinct type that a handler for Exception also catches.
 */
#pragma once

#include "barcode/core/common/Exception.h"

namespace bcode {

class ReaderException : public Exception {
public:
    explicit ReaderException(const char* message = nullptr) : Exception(message) {}
};

}  // namespace bcode
