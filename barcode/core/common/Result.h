#pragma once

#include <cstdint>
#include <string>

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/BarcodeFormat.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/Ref.h"
#include "barcode/core/common/ResultPoint.h"
#include "barcode/core/common/String.h"

namespace bcode {

// One decoded symbol as the readers hand it to the engine. The engine front end
// annotates it afterwards (binarizerIndex, engineText, engineValues).
class Result : public Counted {
public:
    // For readers that know neither version nor level: charset "UTF-8",
    // version -1, EC level "0", no last-segment mode.
    Result(Ref<String> text, ArrayRef<char> rawBytes, ArrayRef<Ref<ResultPoint>> resultPoints,
           BarcodeFormat format);
    Result(Ref<String> text, ArrayRef<char> rawBytes, ArrayRef<Ref<ResultPoint>> resultPoints,
           BarcodeFormat format, const std::string& charset, int versionNumber,
           const std::string& ecLevel, const std::string& lastSegmentMode);

    Ref<String> getText() const { return text; }
    ArrayRef<char> getRawBytes() const { return rawBytes; }
    ArrayRef<Ref<ResultPoint>>& getResultPoints() { return resultPoints; }
    BarcodeFormat getFormat() const { return format; }
    std::string getAuxText() const { return lastSegmentMode; }

    Ref<String> text;
    ArrayRef<char> rawBytes;
    ArrayRef<Ref<ResultPoint>> resultPoints;
    BarcodeFormat format;
    std::string charset;
    int32_t versionNumber;
    int32_t reservedValue;
    int32_t binarizerIndex;
    std::string ecLevel;
    std::string lastSegmentMode;
    std::string engineText;
    // Written by the engine front end after a decode; zero until then.
    int32_t engineValues[3];
};

}  // namespace bcode
