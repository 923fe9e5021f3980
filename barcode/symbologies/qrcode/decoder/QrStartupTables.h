#pragma once

#include "barcode/core/common/ErrorHandler.h"

namespace bcode {

// Handler given to the QR decoder's Galois field when the decoder builds it in
// its constructor, where no caller's handler exists. The constant field
// arguments never fail, so nothing ever reads it.
extern ErrorHandler QR_FIELD_ERROR_SINK;

}  // namespace bcode
