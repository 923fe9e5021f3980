#pragma once

#include <string>

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/BitSource.h"
#include "barcode/core/common/DecoderResult.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/Ref.h"

namespace bcode {
namespace datamatrix {

// Reads the corrected data codewords of an ECC 200 symbol as its bit stream:
// ASCII with digit pairs, latches and macros, and the C40, Text, ANSI X12,
// EDIFACT and Base 256 encodations. The text is a plain byte string (values
// above 127 as single bytes); no character-set conversion happens here.
class DecodedBitStreamParser {
public:
    enum Mode {
        PAD_ENCODE = 0,
        ASCII_ENCODE = 1,
        C40_ENCODE = 2,
        TEXT_ENCODE = 3,
        ANSIX12_ENCODE = 4,
        EDIFACT_ENCODE = 5,
        BASE256_ENCODE = 6,
    };

    // The text in a new result whose raw bytes are `bytes` itself; empty
    // with an error when the stream is malformed.
    Ref<DecoderResult> decode(ArrayRef<char> bytes, ErrorHandler& err);

private:
    int decodeAsciiSegment(BitSource& bits, std::string& result, std::string& resultTrailer, ErrorHandler& err);
    // C40 and Text differ only in their tables and messages.
    void decodeC40OrTextSegment(BitSource& bits, std::string& result, bool text, ErrorHandler& err);
    void decodeAnsiX12Segment(BitSource& bits, std::string& result, ErrorHandler& err);
    void decodeEdifactSegment(BitSource& bits, std::string& result, ErrorHandler& err);
    void decodeBase256Segment(BitSource& bits, std::string& result, ErrorHandler& err);
};

}  // namespace datamatrix
}  // namespace bcode
