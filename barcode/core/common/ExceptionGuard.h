#pragma once

#include <exception>
#include <new>
#include <utility>

#include "barcode/core/common/ErrorHandler.h"

namespace bcode {

// Runs `work` and turns anything it throws into a failure in `err`, so that
// no exception leaves a public call of the library: a failed allocation, a
// standard exception, the Data Matrix ReaderException or the bare message
// texts of the big-integer code all arrive as a ReaderErrorHandler with their
// message, and `fallback` is returned.
template <typename Result, typename Work>
Result catchToHandler(ErrorHandler& err, Result fallback, Work&& work) noexcept {
    try {
        return std::forward<Work>(work)();
    } catch (const std::bad_alloc&) {
        err = ReaderErrorHandler("Not enough memory");
    } catch (const std::exception& caught) {
        err = ReaderErrorHandler(caught.what());
    } catch (const char* message) {
        err = ReaderErrorHandler(message != nullptr ? message : "");
    } catch (...) {
        err = ReaderErrorHandler("Unknown exception");
    }
    return fallback;
}

}  // namespace bcode
