/*
 * Translates corrected data codewords into text. decode starts in ASCII mode, where
 * decodeAsciiSegment either writes characters or returns the mode that a latch codeword selects;
 * the matching segment decoder then reads until its encodation ends, and control goes back to
 * ASCII. All of them draw on one BitSource and append to one string, so each must leave the read
 * position exactly where the next is to begin. Failures travel through the handler, and decode
 * answers them with an empty result, dropping text already gathered.
 */
#include "barcode/symbologies/datamatrix/decoder/DecodedBitStreamParser.h"

#include "barcode/core/common/String.h"

namespace bcode {
namespace datamatrix {

namespace {

// Values 0 to 2 of the basic sets select the shift sets and are never output.
const char kC40BasicSetChars[40] = {'*', '*', '*', ' ', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
                                    'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N',
                                    'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z'};
// Same layout as the C40 set with small letters in place of capitals; the capitals move to the
// third shift set.
const char kTextBasicSetChars[40] = {'*', '*', '*', ' ', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
                                     'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n',
                                     'o', 'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z'};
// Covers values 0 to 26. Values 27 and 30 have meanings of their own and are handled in the
// segment decoder.
const char kC40Shift2SetChars[27] = {'!', '"', '#', '$', '%', '&', '\'', '(', ')', '*', '+', ',', '-', '.',
                                     '/', ':', ';', '<', '=', '>', '?',  '@', '[', '\\', ']', '^', '_'};
const char kTextShift3SetChars[32] = {'`', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J',
                                      'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U',
                                      'V', 'W', 'X', 'Y', 'Z', '{', '|', '}', '~', static_cast<char>(127)};

constexpr int kBasicSetSize = 40;
constexpr int kShift2SetSize = 27;
constexpr int kShift3TextSetSize = 32;

// Codewords of the ASCII encodation.
constexpr int kAsciiPad = 129;
// Codewords 130 to 229 stand for the digit pairs 00 to 99.
constexpr int kFirstDigitPair = 130;
constexpr int kLastDigitPair = 229;
constexpr int kLatchC40 = 230;
constexpr int kLatchBase256 = 231;
constexpr int kFnc1 = 232;
constexpr int kStructuredAppend = 233;
constexpr int kReaderProgramming = 234;
constexpr int kUpperShift = 235;
constexpr int kMacro05 = 236;
constexpr int kMacro06 = 237;
constexpr int kLatchAnsiX12 = 238;
constexpr int kLatchText = 239;
constexpr int kLatchEdifact = 240;
constexpr int kEci = 241;
constexpr int kUnlatch = 254;
// A six-bit value, not a codeword like the constants above.
constexpr int kEdifactUnlatch = 31;
constexpr char kDatamatrixDecodedBitStreamParserGroupSeparator = 29;
// A structured-append codeword is followed by the symbol's position and the
// two file identification codewords.
constexpr int kStructuredAppendFollowers = 3;

// The three values packed into a C40, Text or X12 codeword pair.
void parseTwoBytes(int first, int second, int (&result)[3]) {
    // Codewords 89 and 233 give 89 * 256 + 233 - 1 = 23016, which splits into 14, 15 and 16: "ABC"
    // in the C40 set.
    const int full = first * 256 + second - 1;
    result[0] = full / 1600;
    result[1] = (full % 1600) / 40;
    result[2] = full % 40;
}

// Undoes the 255-state randomising of a Base 256 codeword at its 1-based
// position in the symbol.
int unrandomize255State(int randomized, int position) {
    // The pseudo-random number lies between 1 and 255. At position 1 it is 150, so 155 becomes 5,
    // while 100 gives -50 and wraps to 206.
    const int pseudoRandom = ((149 * position) % 255) + 1;
    const int value = randomized - pseudoRandom;
    return value >= 0 ? value : value + 256;
}

void appendByte(std::string& result, int value) { result.push_back(static_cast<char>(value & 0xFF)); }

}  // namespace

Ref<DecoderResult> DecodedBitStreamParser::decode(ArrayRef<char> bytes, ErrorHandler& err) {
    BitSource bits(bytes);
    std::string result;
    // Kept apart because a macro codeword comes before the text that its trailer closes.
    std::string resultTrailer;
    int mode = ASCII_ENCODE;
    do {
        if (mode == ASCII_ENCODE) {
            // Handles at most one plain character per call, so this loop often comes back with the
            // mode still ASCII. The handler is tested before the mode because failures also return
            // PAD_ENCODE.
            mode = decodeAsciiSegment(bits, result, resultTrailer, err);
            if (err.failed()) {
                return Ref<DecoderResult>();
            }
            if (mode == PAD_ENCODE) {
                break;
            }
        } else {
            switch (mode) {
                case C40_ENCODE:
                    decodeC40OrTextSegment(bits, result, false, err);
                    break;
                case TEXT_ENCODE:
                    decodeC40OrTextSegment(bits, result, true, err);
                    break;
                case ANSIX12_ENCODE:
                    decodeAnsiX12Segment(bits, result, err);
                    break;
                case EDIFACT_ENCODE:
                    decodeEdifactSegment(bits, result, err);
                    break;
                case BASE256_ENCODE:
                    decodeBase256Segment(bits, result, err);
                    break;
                default:
                    err = ErrorHandler("Unsupported mode indicator");
                    return Ref<DecoderResult>();
            }
            if (err.failed()) {
                return Ref<DecoderResult>();
            }
            // The other segment decoders return no mode: however they end, the next codeword is
            // read as ASCII.
            mode = ASCII_ENCODE;
        }
    } while (mode != PAD_ENCODE && bits.remainingBits() > 0);
    if (!resultTrailer.empty()) {
        result += resultTrailer;
    }
    return Ref<DecoderResult>(new DecoderResult(bytes, Ref<String>(new String(result))));
}

int DecodedBitStreamParser::decodeAsciiSegment(BitSource& bits, std::string& result, std::string& resultTrailer,
                                               ErrorHandler& err) {
    // Local to the call, so an upper shift ends with the plain character that it raises.
    bool upperShift = false;
    do {
        int oneByte = bits.readBits(8, err);
        if (err.failed()) {
            return PAD_ENCODE;
        }
        if (oneByte == 0) {
            err = ErrorHandler("Not enough bits to decode");
            return PAD_ENCODE;
        } else if (oneByte <= 128) {
            // ASCII data: the value minus one, in the upper half after an upper shift.
            appendByte(result, upperShift ? oneByte - 1 + 128 : oneByte - 1);
            // Codeword 66 gives 65, 'A'; after an upper shift it gives 193.
            return ASCII_ENCODE;
        } else if (oneByte == kAsciiPad) {
            // Padding ends the message: decode reads nothing after it.
            return PAD_ENCODE;
        } else if (oneByte <= kLastDigitPair) {
            // Codeword 142 gives 12, written as '1' and '2'. The division keeps the leading zero
            // of pairs such as 07.
            const int value = oneByte - kFirstDigitPair;
            appendByte(result, '0' + value / 10);
            appendByte(result, '0' + value % 10);
        } else if (oneByte == kLatchC40) {
            return C40_ENCODE;
        } else if (oneByte == kLatchBase256) {
            return BASE256_ENCODE;
        } else if (oneByte == kFnc1) {
            result.push_back(kDatamatrixDecodedBitStreamParserGroupSeparator);
        } else if (oneByte == kStructuredAppend) {
            // Position and file identification carry no text.
            for (int i = 0; i < kStructuredAppendFollowers; ++i) {
                bits.readBits(8, err);
                if (err.failed()) {
                    return PAD_ENCODE;
                }
            }
        } else if (oneByte == kReaderProgramming) {
            // Marks the symbol as reader programming; carries nothing else.
        } else if (oneByte == kUpperShift) {
            // The loop goes on instead of returning, since a new call would start with the flag
            // cleared.
            upperShift = true;
        } else if (oneByte == kMacro05) {
            result += "[)>RS05GS";
            resultTrailer += "RSEOT";
        } else if (oneByte == kMacro06) {
            result += "[)>RS06GS";
            resultTrailer += "RSEOT";
        } else if (oneByte == kLatchAnsiX12) {
            return ANSIX12_ENCODE;
        } else if (oneByte == kLatchText) {
            return TEXT_ENCODE;
        } else if (oneByte == kLatchEdifact) {
            return EDIFACT_ENCODE;
        } else if (oneByte == kEci) {
            // The designator names the character set of what follows; it is not
            // text. Its first codeword tells how many codewords it takes.
            const int first = bits.readBits(8, err);
            if (err.failed()) {
                return PAD_ENCODE;
            }
            // The designator is skipped, not applied: the bytes after it reach the result
            // unconverted. A first codeword of 0 or above 207 is refused.
            int more = 0;
            if (first >= 1 && first <= 127) {
                more = 0;
            } else if (first >= 128 && first <= 191) {
                more = 1;
            } else if (first >= 192 && first <= 207) {
                more = 2;
            } else {
                err = ErrorHandler("Invalid ECI designator");
                return PAD_ENCODE;
            }
            for (int i = 0; i < more; ++i) {
                bits.readBits(8, err);
                if (err.failed()) {
                    return PAD_ENCODE;
                }
            }
        } else if (oneByte == kUnlatch && bits.remainingBits() == 0) {
            // An unlatch as the very last codeword ends the symbol.
        } else {
            // Reached by 242 to 253, by 255, and by an unlatch that still has codewords after it.
            err = ErrorHandler("Not to be used in ASCII encodation");
            return PAD_ENCODE;
        }
    } while (bits.remainingBits() > 0);
    return ASCII_ENCODE;
}

void DecodedBitStreamParser::decodeC40OrTextSegment(BitSource& bits, std::string& result, bool text,
                                                    ErrorHandler& err) {
    const char* basicSet = text ? kTextBasicSetChars : kC40BasicSetChars;
    const char* const upperShiftFailure = text ? "decodeTextSegment: Upper Shif" : "decodeC40Segment: Upper Shift";
    const char* const noCase = text ? "decodeTextSegment: no case" : "decodeC40Segment: no case";
    bool upperShift = false;
    // Lives outside the pair loop because a shift can be the last value of one pair and apply to
    // the first value of the next.
    int shift = 0;
    int values[3];
    do {
        // A single codeword left is in ASCII.
        if (bits.remainingBits() == 8) {
            return;
        }
        const int first = bits.readBits(8, err);
        // The unlatch is recognised only as the first codeword of a pair; 254 in second place is
        // ordinary data.
        if (err.failed() || first == kUnlatch) {
            return;
        }
        const int second = bits.readBits(8, err);
        if (err.failed()) {
            return;
        }
        parseTwoBytes(first, second, values);
        for (int value : values) {
            switch (shift) {
                case 0:
                    if (value < 3) {
                        // Values 0, 1 and 2 select cases 1, 2 and 3 for the next value and write
                        // nothing themselves.
                        shift = value + 1;
                    } else if (value < kBasicSetSize) {
                        const int c = static_cast<unsigned char>(basicSet[value]);
                        appendByte(result, upperShift ? c + 128 : c);
                        upperShift = false;
                    } else {
                        // First codewords 250 and above give a value past the table.
                        err = ErrorHandler(noCase);
                        return;
                    }
                    break;
                case 1:
                    // The first shift set needs no table, as the value is the character code: 13
                    // is a carriage return.
                    appendByte(result, upperShift ? value + 128 : value);
                    upperShift = false;
                    shift = 0;
                    break;
                case 2:
                    if (value < kShift2SetSize) {
                        const int c = static_cast<unsigned char>(kC40Shift2SetChars[value]);
                        appendByte(result, upperShift ? c + 128 : c);
                        upperShift = false;
                    } else if (value == 27) {
                        result.push_back(kDatamatrixDecodedBitStreamParserGroupSeparator);
                    } else if (value == 30) {
                        // The flag waits for the next character written. The values 1, 30, 14 in
                        // C40 mean shift 2, upper shift, 'A', and write 65 + 128 = 193.
                        upperShift = true;
                    } else {
                        err = ErrorHandler(upperShiftFailure);
                        return;
                    }
                    shift = 0;
                    break;
                case 3:
                    if (!text) {
                        // Value 1 gives 97, 'a'. The 224 is the same 96 with the upper half's 128
                        // added.
                        appendByte(result, upperShift ? value + 224 : value + 96);
                    } else if (value < kShift3TextSetSize) {
                        const int c = static_cast<unsigned char>(kTextShift3SetChars[value]);
                        appendByte(result, upperShift ? c + 128 : c);
                    } else {
                        err = ErrorHandler(noCase);
                        return;
                    }
                    upperShift = false;
                    shift = 0;
                    break;
                default:
                    err = ErrorHandler(noCase);
                    return;
            }
        }
    } while (bits.remainingBits() > 0);
}

// Shares the pair packing of C40 but has no shifts, so each pair yields exactly three characters.
void DecodedBitStreamParser::decodeAnsiX12Segment(BitSource& bits, std::string& result, ErrorHandler& err) {
    int values[3];
    do {
        // A lone last codeword cannot form a pair and is left for the ASCII decoder; no unlatch
        // precedes it.
        if (bits.remainingBits() == 8) {
            return;
        }
        const int first = bits.readBits(8, err);
        if (err.failed() || first == kUnlatch) {
            return;
        }
        const int second = bits.readBits(8, err);
        if (err.failed()) {
            return;
        }
        parseTwoBytes(first, second, values);
        for (int value : values) {
            if (value == 0) {
                result.push_back('\r');
            } else if (value == 1) {
                result.push_back('*');
            } else if (value == 2) {
                result.push_back('>');
            } else if (value == 3) {
                result.push_back(' ');
            } else if (value < 14) {
                // Values 4 to 13 become the digits, 4 + 44 = 48 being '0'.
                appendByte(result, value + 44);
            } else if (value < 40) {
                // Values 14 to 39 become the capitals: 14 + 51 = 65 is 'A' and 39 + 51 = 90 is
                // 'Z'.
                appendByte(result, value + 51);
            } else {
                // Codewords 250 and 1 make 64000, whose first value is 64000 / 1600 = 40, one past
                // the set.
                err = ErrorHandler("decodeAnsiX12Segment: no case");
                return;
            }
        }
    } while (bits.remainingBits() > 0);
}

void DecodedBitStreamParser::decodeEdifactSegment(BitSource& bits, std::string& result, ErrorHandler& err) {
    do {
        // Two codewords or fewer left are in ASCII.
        if (bits.remainingBits() <= 16) {
            return;
        }
        // Four six-bit values fill three codewords, so a full round ends on a codeword boundary.
        for (int i = 0; i < 4; ++i) {
            int edifactValue = bits.readBits(6, err);
            if (err.failed()) {
                return;
            }
            if (edifactValue == kEdifactUnlatch) {
                // The rest of the current codeword is padding.
                const int bitsLeft = 8 - bits.getBitOffset();
                // After an unlatch in first place 2 bits remain to be skipped. In fourth place the
                // codeword is already used up and the difference is 8; skipping then would swallow
                // a whole ASCII codeword.
                if (bitsLeft != 8) {
                    bits.readBits(bitsLeft, err);
                }
                return;
            }
            // Restores the seventh bit, which the six-bit form leaves out: 1 becomes 65, 'A',
            // while 48 has bit 0x20 set and stays '0'.
            if ((edifactValue & 0x20) == 0) {
                edifactValue |= 0x40;
            }
            appendByte(result, edifactValue);
        }
    } while (bits.remainingBits() > 0);
}

void DecodedBitStreamParser::decodeBase256Segment(BitSource& bits, std::string& result, ErrorHandler& err) {
    // Taken before the length is read, because that codeword is randomised too. Every later
    // codeword advances the position by one; a slip would garble the rest of the field.
    int position = bits.getByteOffset() + 1;
    const int d1 = bits.readBits(8, err);
    if (err.failed()) {
        return;
    }
    const int first = unrandomize255State(d1, position++);
    int count = 0;
    if (first == 0) {
        // The field runs to the end of the symbol.
        count = bits.remainingBits() / 8;
    } else if (first < 250) {
        count = first;
    } else {
        // Long fields take a second length codeword, randomised at its own position.
        const int d2 = bits.readBits(8, err);
        if (err.failed()) {
            return;
        }
        // A first value of 250 followed by 44 means 250 * 1 + 44 = 294 bytes.
        count = 250 * (first - 249) + unrandomize255State(d2, position++);
    }
    for (int i = 0; i < count; ++i) {
        // A length that promises more than the symbol holds is an error, not a shortened field.
        if (bits.remainingBits() < 8) {
            err = ErrorHandler("byteSegments");
            return;
        }
        const int value = bits.readBits(8, err);
        if (err.failed()) {
            return;
        }
        // Bytes go out as they are, including values of 128 and above. No unlatch is expected: the
        // count alone ends the field.
        appendByte(result, unrandomize255State(value, position++));
    }
}

}  // namespace datamatrix
}  // namespace bcode
