/*
 * Initializes a decoded symbol's record. The short constructor delegates to the long one with
 * placeholder values, so the starting state is set in one place.
 */
#include "barcode/core/common/Result.h"

namespace bcode {

Result::Result(Ref<String> text, ArrayRef<char> rawBytes, ArrayRef<Ref<ResultPoint>> resultPoints,
               BarcodeFormat format)
    : Result(text, rawBytes, resultPoints, format, "UTF-8", -1, "0", "") {}

// engineText is left out of the list and starts empty; reservedValue, binarizerIndex and the
// zeroed engineValues come from no argument.
Result::Result(Ref<String> text_, ArrayRef<char> rawBytes_, ArrayRef<Ref<ResultPoint>> resultPoints_,
               BarcodeFormat format_, const std::string& charset_, int versionNumber_,
               const std::string& ecLevel_, const std::string& lastSegmentMode_)
    : text(text_),
      rawBytes(rawBytes_),
      resultPoints(resultPoints_),
      format(format_),
      charset(charset_),
      versionNumber(versionNumber_),
      reservedValue(-1),
      binarizerIndex(-1),
      ecLevel(ecLevel_),
      lastSegmentMode(lastSegmentMode_),
      engineValues{0, 0, 0} {}

}  // namespace bcode
