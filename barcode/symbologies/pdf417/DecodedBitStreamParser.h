#pragma once

#include <string>

#include "barcode/core/bigint/BigInteger.h"
#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/DecoderResult.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/Ref.h"
#include "barcode/core/common/String.h"

namespace bcode {
namespace pdf417 {
namespace decoder {

// Turns the corrected data codewords of a PDF417 symbol into text through
// the compaction modes: Text (with its sub-modes and shifts), Byte (both the
// general and the multiple-of-six form, and the one-byte shift inside text)
// and Numeric (base 900 to base 10 with big integers). Macro control blocks
// are not interpreted; their mode codewords only end a segment. ECI
// designators are read with their arguments in every mode; the character set
// one names is reported with the text, whose bytes stay as they are.
//
// Codeword 0 is the symbol length descriptor: decoding stops at that index.
// Every read stays inside the array, whatever the descriptor says.
class DecodedBitStreamParser {
public:
    static constexpr int MAX_NUMERIC_CODEWORDS = 15;

    DecodedBitStreamParser();

    // A result with an empty raw byte array and the text; empty on error.
    Ref<DecoderResult> decode(ArrayRef<int> codewords, ErrorHandler& err);

    // Each reads one segment from `index` and returns the index after it.
    int textCompaction(ArrayRef<int> codewords, int index, Ref<String> text);
    void decodeTextCompaction(ArrayRef<int> textCompactionData, ArrayRef<int> byteCompactionData, int length,
                              Ref<String> text);
    int byteCompaction(int mode, ArrayRef<int> codewords, int index, Ref<String> text);
    // -1 on error, with the reason in the handler.
    int numericCompaction(ArrayRef<int> codewords, int index, Ref<String> text, ErrorHandler& err);
    // The digits of a group of up to 15 codewords read as one base-900
    // number, without the leading 1 that marks the group's length; empty on
    // error.
    Ref<String> decodeBase900toBase10(ArrayRef<int> codewords, int count, ErrorHandler& err);

    // Reads the arguments of the ECI designator `code` whose first argument
    // sits at `index`; the index after them, or -1 when they are missing or
    // name no known character set.
    int eci(int code, ArrayRef<int> codewords, int index);

private:
    ArrayRef<BigInteger> EXP900;
    // The character set the last charset designator named; empty: none.
    std::string charsetName;
    bool eciFailed = false;
};

}  // namespace decoder
}  // namespace pdf417
}  // namespace bcode
