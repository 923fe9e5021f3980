// Reads the segments of a QR symbol's corrected data bytes into its decoder
// result. Characters are not converted: digits and alphanumerics become ASCII
// bytes, byte segments their bytes, Kanji Shift JIS pairs, Hanzi GB2312 pairs.
#pragma once

#include <string>

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/BitSource.h"
#include "barcode/core/common/CharacterSetECI.h"
#include "barcode/core/common/DecoderResult.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/Ref.h"
#include "barcode/symbologies/qrcode/decoder/ErrorCorrectionLevel.h"
#include "barcode/symbologies/qrcode/decoder/Version.h"

namespace bcode {
namespace qrcode {

class DecodedBitStreamParser {
public:
    static const char ALPHANUMERIC_CHARS[];
    static constexpr int GB2312_SUBSET = 1;

    DecodedBitStreamParser();

    // The symbol's text, byte segments, level name, charset ("UTF-8", or
    // "GB2312" after a Hanzi segment) and last segment mode; empty with the
    // failure in err. No partial text is ever delivered.
    Ref<DecoderResult> decode(ArrayRef<char> bytes, Version* version, const ErrorCorrectionLevel& ecLevel,
                              ErrorHandler& err, int versionNumber);

    // Segment decoders, public so that tests can feed them bit by bit.
    static int parseECIValue(Ref<BitSource> bits, ErrorHandler& err);
    static void decodeNumericSegment(Ref<BitSource> bits, std::string& result, int count, ErrorHandler& err);
    static void decodeAlphanumericSegment(Ref<BitSource> bits, std::string& result, int count, bool fc1InEffect,
                                          ErrorHandler& err);
    static char toAlphaNumericChar(int value, ErrorHandler& err);
    void decodeByteSegment(Ref<BitSource> bits, std::string& result, int count,
                           common::CharacterSetECI* currentCharacterSetECI, ArrayRef<ArrayRef<char>>& byteSegments,
                           ErrorHandler& err);
    static void decodeKanjiSegment(Ref<BitSource> bits, std::string& result, int count, ErrorHandler& err);
    static void decodeHanziSegment(Ref<BitSource> bits, std::string& result, int count, ErrorHandler& err);

    const std::string& getOutputCharset() const { return outputCharset; }

private:
    std::string outputCharset;
};

}  // namespace qrcode
}  // namespace bcode
