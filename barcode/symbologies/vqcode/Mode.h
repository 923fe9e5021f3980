#pragma once

#include "barcode/symbologies/qrcode/decoder/Mode.h"

namespace bcode {
namespace vqcode {

// The round code's bit stream has the QR segment modes (Hanzi included) with
// the same indicators and count widths; its versions ask by number.
using Mode = qrcode::Mode;

}  // namespace vqcode
}  // namespace bcode
