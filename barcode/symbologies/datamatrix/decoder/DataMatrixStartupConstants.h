#pragma once

#include "barcode/core/common/ErrorHandler.h"

namespace bcode {
namespace datamatrix {

// Handler given to the Data Matrix decoder's Galois field when the decoder
// builds it in its constructor, where no caller's handler exists. The
// constant field arguments never fail, so nothing ever reads it.
extern ErrorHandler FIELD_ERROR_SINK;

}  // namespace datamatrix
}  // namespace bcode
