#pragma once

#include "barcode/symbologies/qrcode/decoder/ErrorCorrectionLevel.h"

namespace bcode {
namespace vqcode {

// The round code's four error-correction levels are the QR ones, so that its
// format word carries them the same way.
using ErrorCorrectionLevel = qrcode::ErrorCorrectionLevel;

}  // namespace vqcode
}  // namespace bcode
