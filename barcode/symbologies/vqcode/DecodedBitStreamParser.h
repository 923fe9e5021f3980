#pragma once

#include <map>
#include <string>

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/BitSource.h"
#include "barcode/core/common/CharacterSetECI.h"
#include "barcode/core/common/DecoderResult.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/Ref.h"
#include "barcode/symbologies/vqcode/ErrorCorrectionLevel.h"
#include "barcode/symbologies/vqcode/Version.h"

namespace bcode {
namespace vqcode {

// Reads the corrected data codewords of a round symbol as QR-style segments.
// It differs from the QR parser in three ways: after every alphanumeric
// segment the whole text so far is expanded from base 45 into URL text when
// it still lies in the alphanumeric set; byte segments are appended as they
// are, reported as "UTF-8" unless an ECI or Hanzi segment says otherwise; and
// the result records the last segment's mode name.
class DecodedBitStreamParser {
public:
    using HintMap = std::map<std::string, std::string>;

    DecodedBitStreamParser() : outputCharset("UTF-8") {}

    // The decoded symbol, or empty with the failure in err. Kanji and Hanzi
    // text stays in Shift JIS and GB2312 bytes.
    Ref<DecoderResult> decode(ArrayRef<char> bytes, Version* version, const ErrorCorrectionLevel& ecLevel,
                              const HintMap& hints, ErrorHandler& err, int versionNumber);

    static void readNumericSegment(Ref<BitSource> bits, std::string& text, int count, ErrorHandler& err);
    static void decodeAlphanumericSegment(Ref<BitSource> bits, std::string& text, int count, bool fnc1,
                                          ErrorHandler& err);
    static char toAlphaNumericChar(int value, ErrorHandler& err);
    // A segment needing more bits than remain is the format error "decode"
    // and appends nothing.
    void readByteSegment(Ref<BitSource> bits, std::string& text, int count, common::CharacterSetECI* currentEci,
                         ArrayRef<ArrayRef<char>>& byteSegments, const HintMap& hints, ErrorHandler& err);
    // 0 with the error in err when the designator is malformed or cut short.
    static int parseECIValue(Ref<BitSource> bits, ErrorHandler& err);

    const std::string& getOutputCharset() const { return outputCharset; }

private:
    std::string outputCharset;
};

}  // namespace vqcode
}  // namespace bcode
