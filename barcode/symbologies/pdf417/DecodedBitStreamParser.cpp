/*
 * Decodes corrected PDF417 codewords into text, segment by segment. decode looks at the codeword
 * that opens a segment and hands over to textCompaction, byteCompaction, numericCompaction or eci;
 * these append to one shared text and return the index where decode goes on. A segment method that
 * meets a codeword it can't handle steps back, so that decode reads it again as the next opener.
 * charsetName and eciFailed carry results of eci that don't fit into an index, and decode clears
 * both at its start, so one parser can decode several symbols.
 */
#include "barcode/symbologies/pdf417/DecodedBitStreamParser.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "barcode/core/bigint/BigIntegerUtils.h"
#include "barcode/core/common/Array.h"
#include "barcode/core/common/CharacterSetECI.h"

namespace bcode {
namespace pdf417 {
namespace decoder {

namespace {

// The lowest of the mode codewords. Values below 900 are data in all modes, so this constant also
// serves as the upper bound for data in tests such as code < TEXT_COMPACTION_MODE_LATCH.
constexpr int TEXT_COMPACTION_MODE_LATCH = 900;
constexpr int BYTE_COMPACTION_MODE_LATCH = 901;
constexpr int NUMERIC_COMPACTION_MODE_LATCH = 902;
constexpr int MODE_SHIFT_TO_BYTE_COMPACTION_MODE = 913;
constexpr int MACRO_PDF417_TERMINATOR = 922;
constexpr int BEGIN_MACRO_PDF417_OPTIONAL_FIELD = 923;
constexpr int BYTE_COMPACTION_MODE_LATCH_6 = 924;
constexpr int ECI_USER_DEFINED = 925;
constexpr int ECI_GENERAL_PURPOSE = 926;
constexpr int ECI_CHARSET = 927;
constexpr int BEGIN_MACRO_PDF417_CONTROL_BLOCK = 928;

// Powers 900^0 to 900^15. A group of 15 codewords, the largest allowed, needs exponents up to 14.
constexpr int EXP900_ENTRIES = 16;
constexpr int INITIAL_TEXT_CAPACITY = 100;

// Indexed by the value itself, so the order matters: value 10 is '&' here and '!' in PUNCT_CHARS.
// Values from 25 on (29 for PUNCT_CHARS) are a space or a change of sub-mode and have no entry.
const char MIXED_CHARS[25] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '&', '\r', '\t',
                              ',', ':', '#', '-', '.', '$', '/', '+', '%', '*', '=', '^'};
const char PUNCT_CHARS[29] = {';', '<', '>', '@', '[', '\\', ']', '_', '`', '~', '!', '\r', '\t', ',', ':',
                              '\n', '-', '.', '$', '/', '"', '|', '*', '(', ')', '?', '{', '}', '\''};

// The text sub-modes. The two shift modes last for a single value, after which the sub-mode saved
// before the shift comes back.
enum class Mode { ALPHA, LOWER, MIXED, PUNCT, ALPHA_SHIFT, PUNCT_SHIFT };

// Where a segment ends: the length descriptor, but never past the array.
int dataEnd(const ArrayRef<int>& codewords) {
    // An empty array has no descriptor to read. Otherwise a descriptor of 20 over 12 codewords
    // gives 12, and a negative one gives 0, which leaves nothing to decode.
    if (codewords.size() == 0) {
        return 0;
    }
    return std::clamp(codewords[0], 0, codewords.size());
}

// Codewords that end a byte or numeric segment; the caller reads them again
// as the next mode. An ECI designator ends one too: it is no data, and the
// segment goes on after it in the same mode.
bool endsByteSegment(int code) {
    // A codeword of 900 or more that is not listed, such as 913, does not end the segment.
    switch (code) {
        case ECI_USER_DEFINED:
        case ECI_GENERAL_PURPOSE:
        case ECI_CHARSET:
        case TEXT_COMPACTION_MODE_LATCH:
        case BYTE_COMPACTION_MODE_LATCH:
        case NUMERIC_COMPACTION_MODE_LATCH:
        case BYTE_COMPACTION_MODE_LATCH_6:
        case BEGIN_MACRO_PDF417_CONTROL_BLOCK:
        case BEGIN_MACRO_PDF417_OPTIONAL_FIELD:
        case MACRO_PDF417_TERMINATOR:
            return true;
        default:
            return false;
    }
}

// Five base-900 codewords carry six bytes, most significant first.
void appendSixBytes(int64_t& value, Ref<String>& text) {
    char bytes[6];
    for (int j = 0; j < 6; j++) {
        // The remainder gives the lowest byte first, so the buffer fills from the back. The
        // codewords 0, 0, 0, 1, 0 make 900, which comes out as the bytes 0, 0, 0, 0, 3, 132. Six
        // shifts by 8 bits bring any value below 2^48 down to zero, and the callers start their
        // next group from what is left in `value`.
        bytes[5 - j] = static_cast<char>(value % 256);
        value >>= 8;
    }
    for (char b : bytes) {
        text->append(b);
    }
}

}  // namespace

DecodedBitStreamParser::DecodedBitStreamParser() : EXP900(new Array<BigInteger>(EXP900_ENTRIES)) {
    EXP900[0] = BigInteger(1);
    const BigInteger nineHundred(900);
    EXP900[1] = nineHundred;
    // Each power is built from the one before. From 900^7 on they no longer fit into 64 bits,
    // hence the big integers.
    for (int i = 2; i < EXP900_ENTRIES; i++) {
        EXP900[i].multiply(EXP900[i - 1], nineHundred);
    }
}

Ref<DecoderResult> DecodedBitStreamParser::decode(ArrayRef<int> codewords, ErrorHandler& err) {
    Ref<String> text(new String(INITIAL_TEXT_CAPACITY));
    charsetName.clear();
    eciFailed = false;
    const int end = dataEnd(codewords);
    int index = 1;
    // A symbol with no codeword after the descriptor gets a harmless 0 here: `end` is then at most
    // 1, the loop does not run and the text stays empty.
    int code = codewords.size() > 1 ? codewords[1] : 0;
    index = 2;
    // The mode an ECI designator interrupted: data codewords after it go on
    // in that mode.
    int resumeMode = TEXT_COMPACTION_MODE_LATCH;
    // `code` sits at index - 1: it starts a segment while that position is a
    // data codeword. (Comparing index itself with the end would drop the
    // only data codeword of a symbol whose length descriptor is 2.)
    while (index <= end) {
        switch (code) {
            case TEXT_COMPACTION_MODE_LATCH:
                index = textCompaction(codewords, index, text);
                resumeMode = TEXT_COMPACTION_MODE_LATCH;
                break;
            case BYTE_COMPACTION_MODE_LATCH:
            case BYTE_COMPACTION_MODE_LATCH_6:
                index = byteCompaction(code, codewords, index, text);
                resumeMode = code;
                break;
            case MODE_SHIFT_TO_BYTE_COMPACTION_MODE:
                // A symbol starts in text, so a shift read here is a shift
                // inside text: the text segment takes it with its byte.
                index = textCompaction(codewords, index - 1, text);
                resumeMode = TEXT_COMPACTION_MODE_LATCH;
                break;
            case NUMERIC_COMPACTION_MODE_LATCH:
                index = numericCompaction(codewords, index, text, err);
                // Numeric segments are the only ones that report through `err`. A bad ECI
                // designator inside text shows up in eciFailed instead, which is checked after the
                // switch.
                if (err.failed() || index < 0) {
                    return Ref<DecoderResult>();
                }
                resumeMode = NUMERIC_COMPACTION_MODE_LATCH;
                break;
            case ECI_USER_DEFINED:
            case ECI_GENERAL_PURPOSE:
            case ECI_CHARSET:
                index = eci(code, codewords, index);
                if (index < 0) {
                    err = FormatErrorHandler("DecodedBitStreamParser::decode: bad ECI designator");
                    return Ref<DecoderResult>();
                }
                // `index` stands on the first data codeword after the designator, just where the
                // interrupted method has to start. With 901, 65, 927, 26, 66 the byte mode goes on
                // at 66. `continue` skips the fetch below, which would take that 66 as a mode
                // codeword. Text needs no such step, since a data codeword fetched below reaches
                // textCompaction through the default case.
                if (resumeMode != TEXT_COMPACTION_MODE_LATCH && index < end &&
                    codewords[index] < TEXT_COMPACTION_MODE_LATCH) {
                    code = resumeMode;
                    continue;
                }
                break;
            default:
                // A symbol may start in text without a latch.
                index--;
                index = textCompaction(codewords, index, text);
                resumeMode = TEXT_COMPACTION_MODE_LATCH;
                break;
        }
        if (eciFailed) {
            err = FormatErrorHandler("DecodedBitStreamParser::decode: bad ECI designator");
            return Ref<DecoderResult>();
        }
        // The codeword after the data is fetched even when the data is used up; it moves `index`
        // past `end` and so stops the loop. With a descriptor of 6 the last segment returns 6,
        // codewords[6] is fetched and `index` becomes 7. The array must therefore be longer than
        // the descriptor says, as it is when check codewords follow; otherwise the decode fails
        // here.
        if (index < codewords.size()) {
            code = codewords[index++];
        } else {
            err = FormatErrorHandler("error");
            return Ref<DecoderResult>();
        }
    }
    // A later charset designator overwrites an earlier one, so the result names the last set only,
    // even if the text was written under several.
    if (charsetName.empty()) {
        return Ref<DecoderResult>(new DecoderResult(ArrayRef<char>(0), text));
    }
    ArrayRef<ArrayRef<char>> noSegments;
    return Ref<DecoderResult>(new DecoderResult(ArrayRef<char>(0), text, noSegments, "", charsetName, 0, ""));
}

int DecodedBitStreamParser::eci(int code, ArrayRef<int> codewords, int index) {
    const int end = dataEnd(codewords);
    const int arguments = code == ECI_GENERAL_PURPOSE ? 2 : 1;
    // Arguments must lie inside the data. A 926 with a single codeword left before `end` is
    // refused, so that no check codeword is taken as an argument.
    if (index + arguments > end) {
        return -1;
    }
    for (int i = 0; i < arguments; ++i) {
        // An argument is a data value from 0 to 899; a mode codeword in its place means that the
        // designator is broken.
        if (codewords[index + i] < 0 || codewords[index + i] >= TEXT_COMPACTION_MODE_LATCH) {
            return -1;
        }
    }
    if (code == ECI_CHARSET) {
        // Only this form names a character set; the bytes stay as they are
        // and the set is reported with the text, as the other symbologies do.
        const common::CharacterSetECI* set = common::CharacterSetECI::findByValue(codewords[index]);
        if (set == nullptr) {
            return -1;
        }
        charsetName = set->primaryName();
    }
    // General-purpose and user-defined designators name no character set:
    // they are read past and change nothing in the text.
    return index + arguments;
}

int DecodedBitStreamParser::textCompaction(ArrayRef<int> codewords, int index, Ref<String> text) {
    const int end = dataEnd(codewords);
    // Two values per codeword at most.
    ArrayRef<int> textCompactionData(2 * end);
    ArrayRef<int> byteCompactionData(2 * end);
    int n = 0;
    bool ended = false;
    while (index < end && !ended) {
        const int code = codewords[index++];
        if (code < TEXT_COMPACTION_MODE_LATCH) {
            // A codeword packs two values from 0 to 29 in base 30: 32 gives 1 and 2, which is "BC"
            // in the ALPHA sub-mode.
            textCompactionData[n] = code / 30;
            textCompactionData[n + 1] = code % 30;
            n += 2;
        } else {
            switch (code) {
                case TEXT_COMPACTION_MODE_LATCH:
                    // Kept as a value of its own, since it puts the sub-mode back to ALPHA at this
                    // point of the text.
                    textCompactionData[n++] = TEXT_COMPACTION_MODE_LATCH;
                    break;
                case BYTE_COMPACTION_MODE_LATCH:
                case NUMERIC_COMPACTION_MODE_LATCH:
                case BYTE_COMPACTION_MODE_LATCH_6:
                    // Step back onto the latch, so that decode fetches it as the opener of the
                    // next segment.
                    index--;
                    ended = true;
                    break;
                case ECI_USER_DEFINED:
                case ECI_GENERAL_PURPOSE:
                case ECI_CHARSET:
                    // Read here so that the sub-mode survives it.
                    index = eci(code, codewords, index);
                    if (index < 0) {
                        // The -1 can't be returned as an index by this method, so the flag carries
                        // the failure to decode, which then drops the text.
                        eciFailed = true;
                        index = end;
                        ended = true;
                    }
                    break;
                case MODE_SHIFT_TO_BYTE_COMPACTION_MODE:
                    // The shifted byte is the next data codeword; a shift
                    // that is the last one adds nothing and reads nothing.
                    if (index < end) {
                        textCompactionData[n] = MODE_SHIFT_TO_BYTE_COMPACTION_MODE;
                        byteCompactionData[n] = codewords[index++];
                        n++;
                    }
                    break;
                // Other codewords of 900 or more, such as 928, add no value; the text goes on in
                // the same sub-mode.
                default:
                    break;
            }
        }
    }
    decodeTextCompaction(textCompactionData, byteCompactionData, n, text);
    return index;
}

void DecodedBitStreamParser::decodeTextCompaction(ArrayRef<int> textCompactionData,
                                                  ArrayRef<int> byteCompactionData, int length, Ref<String> text) {
    // Each call starts in ALPHA. Splitting one text segment over two calls would lose the
    // sub-mode, for example LOWER, and change the letters that follow. In ALPHA the values 27, 7,
    // 8 switch to LOWER and then give "hi".
    Mode subMode = Mode::ALPHA;
    Mode priorToShiftMode = Mode::ALPHA;
    for (int i = 0; i < length; i++) {
        const int value = textCompactionData[i];
        char ch = 0;
        switch (subMode) {
            case Mode::ALPHA:
                if (value < 26) {
                    ch = static_cast<char>('A' + value);
                } else if (value == 26) {
                    ch = ' ';
                } else if (value == 27) {
                    subMode = Mode::LOWER;
                } else if (value == 28) {
                    subMode = Mode::MIXED;
                } else if (value == 29) {
                    // Remembers where to return after one value: in LOWER, 29 followed by 10 gives
                    // '!' and the next value is read in LOWER again. A 29 at the very end has no
                    // value to shift and adds nothing, so it can fill up a codeword.
                    priorToShiftMode = subMode;
                    subMode = Mode::PUNCT_SHIFT;
                } else if (value == MODE_SHIFT_TO_BYTE_COMPACTION_MODE) {
                    // The shifted byte goes straight to the text instead of through `ch`, where a
                    // zero byte would be taken for "no character". The sub-mode stays as it is.
                    text->append(static_cast<char>(byteCompactionData[i]));
                } else if (value == TEXT_COMPACTION_MODE_LATCH) {
                    subMode = Mode::ALPHA;
                }
                break;
            case Mode::LOWER:
                if (value < 26) {
                    ch = static_cast<char>('a' + value);
                } else if (value == 26) {
                    ch = ' ';
                } else if (value == 27) {
                    priorToShiftMode = subMode;
                    subMode = Mode::ALPHA_SHIFT;
                } else if (value == 28) {
                    subMode = Mode::MIXED;
                } else if (value == 29) {
                    priorToShiftMode = subMode;
                    subMode = Mode::PUNCT_SHIFT;
                } else if (value == MODE_SHIFT_TO_BYTE_COMPACTION_MODE) {
                    text->append(static_cast<char>(byteCompactionData[i]));
                } else if (value == TEXT_COMPACTION_MODE_LATCH) {
                    subMode = Mode::ALPHA;
                }
                break;
            case Mode::MIXED:
                if (value < 25) {
                    ch = MIXED_CHARS[value];
                } else if (value == 25) {
                    subMode = Mode::PUNCT;
                } else if (value == 26) {
                    ch = ' ';
                } else if (value == 27) {
                    subMode = Mode::LOWER;
                } else if (value == 28) {
                    subMode = Mode::ALPHA;
                } else if (value == 29) {
                    priorToShiftMode = subMode;
                    subMode = Mode::PUNCT_SHIFT;
                } else if (value == MODE_SHIFT_TO_BYTE_COMPACTION_MODE) {
                    text->append(static_cast<char>(byteCompactionData[i]));
                } else if (value == TEXT_COMPACTION_MODE_LATCH) {
                    subMode = Mode::ALPHA;
                }
                break;
            case Mode::PUNCT:
                if (value < 29) {
                    ch = PUNCT_CHARS[value];
                } else if (value == 29) {
                    subMode = Mode::ALPHA;
                } else if (value == MODE_SHIFT_TO_BYTE_COMPACTION_MODE) {
                    text->append(static_cast<char>(byteCompactionData[i]));
                } else if (value == TEXT_COMPACTION_MODE_LATCH) {
                    subMode = Mode::ALPHA;
                }
                break;
            case Mode::ALPHA_SHIFT:
                // The shift covers this one value; a latch read here wins.
                subMode = priorToShiftMode;
                if (value < 26) {
                    ch = static_cast<char>('A' + value);
                } else if (value == 26) {
                    ch = ' ';
                } else if (value == TEXT_COMPACTION_MODE_LATCH) {
                    subMode = Mode::ALPHA;
                }
                break;
            case Mode::PUNCT_SHIFT:
                // Restored before the value is looked at, so that the value 29 or a 900 latch can
                // still override it with ALPHA.
                subMode = priorToShiftMode;
                if (value < 29) {
                    ch = PUNCT_CHARS[value];
                } else if (value == 29) {
                    subMode = Mode::ALPHA;
                } else if (value == MODE_SHIFT_TO_BYTE_COMPACTION_MODE) {
                    text->append(static_cast<char>(byteCompactionData[i]));
                } else if (value == TEXT_COMPACTION_MODE_LATCH) {
                    subMode = Mode::ALPHA;
                }
                break;
        }
        // Zero means that the value only changed the sub-mode. No character table holds a zero, so
        // no character is lost by this test.
        if (ch != 0) {
            text->append(ch);
        }
    }
}

int DecodedBitStreamParser::byteCompaction(int mode, ArrayRef<int> codewords, int index, Ref<String> text) {
    const int end = dataEnd(codewords);
    // In this form a group of five becomes six bytes only if another data codeword follows it; up
    // to five codewords at the end stand for one byte each. Five codewords in all thus give 5
    // bytes, and six give 6 + 1 = 7. That is why the loop always holds one codeword back in
    // `next`.
    if (mode == BYTE_COMPACTION_MODE_LATCH) {
        if (index >= end) {
            return index;
        }
        int count = 0;
        int64_t value = 0;
        // `count` does not exceed 5: a fifth codeword either flushes the group or ends the
        // segment, and a pending last one joins at most four others.
        int buffer[6] = {0, 0, 0, 0, 0, 0};
        bool ended = false;
        // Two mode codewords in a row make an empty segment; the second one is left for decode.
        if (endsByteSegment(codewords[index])) {
            return index;
        }
        int next = codewords[index++];
        while (index < end && !ended) {
            buffer[count++] = next;
            value = 900 * value + next;
            next = codewords[index++];
            // This test has to come before the one for a full group: five codewords right before a
            // mode codeword are single bytes, not a packed group.
            if (endsByteSegment(next)) {
                index--;
                ended = true;
            } else if (count % 5 == 0 && count > 0) {
                appendSixBytes(value, text);
                count = 0;
            }
        }
        // The last data codeword is still pending when the segment ran to
        // the end of the data.
        if (index == end && next < TEXT_COMPACTION_MODE_LATCH) {
            buffer[count++] = next;
        }
        for (int i = 0; i < count; i++) {
            text->append(static_cast<char>(buffer[i]));
        }
    } else if (mode == BYTE_COMPACTION_MODE_LATCH_6) {
        // In this form five data codewords become six bytes at once, with no look ahead. A last
        // group of fewer than five adds nothing: seven codewords give six bytes.
        int count = 0;
        int64_t value = 0;
        bool ended = false;
        while (index < end && !ended) {
            const int code = codewords[index++];
            if (code < TEXT_COMPACTION_MODE_LATCH) {
                count++;
                value = 900 * value + code;
            } else if (endsByteSegment(code)) {
                index--;
                ended = true;
            }
            // The count returns to zero after a flush and the test asks for more than zero, so a
            // skipped codeword right after a full group can't write it twice.
            if (count % 5 == 0 && count > 0) {
                appendSixBytes(value, text);
                count = 0;
            }
        }
    }
    return index;
}

int DecodedBitStreamParser::numericCompaction(ArrayRef<int> codewords, int index, Ref<String> text,
                                              ErrorHandler& err) {
    const int end = dataEnd(codewords);
    ArrayRef<int> numericCodewords(MAX_NUMERIC_CODEWORDS);
    int count = 0;
    bool ended = false;
    while (index < end && !ended) {
        const int code = codewords[index++];
        // The last data codeword must end the segment inside the loop, because the pending group
        // is converted here and not after the loop.
        if (index == end) {
            ended = true;
        }
        if (code < TEXT_COMPACTION_MODE_LATCH) {
            numericCodewords[count++] = code;
        } else if (code != NUMERIC_COMPACTION_MODE_LATCH && endsByteSegment(code)) {
            index--;
            ended = true;
        }
        // A repeated 902 closes the current group and starts a new one within the same call. The
        // test for count > 0 skips empty groups, which have no leading 1 and would fail the whole
        // symbol.
        if (count > 0 && (count == MAX_NUMERIC_CODEWORDS || code == NUMERIC_COMPACTION_MODE_LATCH || ended)) {
            Ref<String> digits = decodeBase900toBase10(numericCodewords, count, err);
            if (!digits || err.failed()) {
                return -1;
            }
            text->append(digits->getText());
            count = 0;
        }
    }
    return index;
}

Ref<String> DecodedBitStreamParser::decodeBase900toBase10(ArrayRef<int> codewords, int count, ErrorHandler& err) {
    if (count < 0 || count > MAX_NUMERIC_CODEWORDS || count > codewords.size()) {
        err = FormatErrorHandler("DecodedBitStreamParser::decodeBase900toBase10: bad group size");
        return Ref<String>();
    }
    // The big integers throw on misuse; nothing of that may leave a decode.
    try {
        BigInteger result;
        for (int i = 0; i < count; i++) {
            BigInteger term;
            // The first codeword is the most significant: 1, 334 makes 1 * 900 + 334 = 1234, and
            // the digits are "234".
            term.multiply(EXP900[count - i - 1], BigInteger(codewords[i]));
            result.add(result, term);
        }
        const std::string digits = bigIntegerToString(result);
        // The leading 1 keeps zeros at the front of the digits alive: 1, 100 makes 1000, which
        // stands for "000". A number without it is no valid group.
        if (digits.empty() || digits[0] != '1') {
            err = FormatErrorHandler("DecodedBitStreamParser::decodeBase900toBase10: String does not begin with 1");
            return Ref<String>();
        }
        return Ref<String>(new String(digits.substr(1)));
    } catch (const char* message) {
        err = FormatErrorHandler(message);
        return Ref<String>();
    }
}

}  // namespace decoder
}  // namespace pdf417
}  // namespace bcode
