/*
 * Walks the corrected data bytes as a bit stream of segments, each opened by a 4-bit mode
 * indicator. The loop in decode reads the indicator, handles modes without text itself and passes
 * the character count to the segment decoder of the other modes. Those share one BitSource, so
 * each must consume exactly its own bits or the next indicator is read from the wrong place. A
 * segment decoder collects its output locally and appends it once the segment is complete. An ECI
 * value, FNC1 and the output charset carry over from one segment to later ones.
 */
#include "barcode/symbologies/qrcode/decoder/DecodedBitStreamParser.h"

#include <cstdint>

#include "barcode/core/common/Array.h"
#include "barcode/core/common/String.h"
#include "barcode/symbologies/qrcode/decoder/Mode.h"

namespace bcode {
namespace qrcode {

// The index is the character's value in alphanumeric mode: 10 is 'A', 36 the space, 38 '%' and 44
// ':'. The numeric decoder uses the first ten entries for its digits.
const char DecodedBitStreamParser::ALPHANUMERIC_CHARS[] = {
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M',
    'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', ' ', '$', '%', '*', '+', '-', '.', '/', ':'};

namespace {

// Must match the length of ALPHANUMERIC_CHARS: it is the bound for lookups and also the base in
// which two characters are packed into 11 bits.
constexpr int kAlphanumericCount = 45;
// The group separator that FNC1 mode writes for a lone '%'.
constexpr char kQrcodeDecodedBitStreamParserGroupSeparator = 0x1D;

}  // namespace

DecodedBitStreamParser::DecodedBitStreamParser() : outputCharset("UTF-8") {}

char DecodedBitStreamParser::toAlphaNumericChar(int value, ErrorHandler& err) {
    if (value < 0 || value >= kAlphanumericCount) {
        err = FormatErrorHandler("toAlphaNumericChar");
        // The zero is only a filler; callers test err before they use the character.
        return 0;
    }
    return ALPHANUMERIC_CHARS[value];
}

// The leading bits of the first byte tell the length of the value: 0 means one byte, 10 two and
// 110 three. The marker bits are masked off and the rest is joined with the high part first.
// Failure returns -1 with err set.
int DecodedBitStreamParser::parseECIValue(Ref<BitSource> bits, ErrorHandler& err) {
    const int first = bits->readBits(8, err);
    if (err.failed()) {
        return -1;
    }
    if ((first & 0x80) == 0) {
        return first & 0x7F;
    }
    if ((first & 0xC0) == 0x80) {
        const int second = bits->readBits(8, err);
        if (err.failed()) {
            return -1;
        }
        // Bytes 0x81 0x02 give (1 << 8) | 2 = 258.
        return ((first & 0x3F) << 8) | second;
    }
    if ((first & 0xE0) == 0xC0) {
        const int rest = bits->readBits(16, err);
        if (err.failed()) {
            return -1;
        }
        return ((first & 0x1F) << 16) | rest;
    }
    // Reached when the first byte is 0xE0 or higher, as none of the three length markers fits.
    err = FormatErrorHandler("parseECIValue");
    return -1;
}

// Takes three digits from 10 bits at a time, then a remainder of two digits from 7 bits or one
// digit from 4 bits. A count of 8 thus reads 10 + 10 + 7 bits, and a count of zero reads nothing.
void DecodedBitStreamParser::decodeNumericSegment(Ref<BitSource> bits, std::string& result, int count,
                                                  ErrorHandler& err) {
    std::string digits;
    // A negative count must not reach the cast, where it would turn into a huge size.
    digits.reserve(count > 0 ? static_cast<size_t>(count) : 0);
    while (count >= 3) {
        if (bits->remainingBits() < 10) {
            err = ReaderErrorHandler("format exception");
            return;
        }
        const int value = bits->readBits(10, err);
        if (err.failed()) {
            return;
        }
        // Ten bits can hold up to 1023, so 1000 to 1023 stand for no three digits; value / 100
        // would also give 10, which is the letter 'A' in the table.
        if (value >= 1000) {
            err = ReaderErrorHandler("Illegal value for 3-digit unit: " + std::to_string(value));
            return;
        }
        // Leading zeros are kept: 47 gives '0', '4', '7'.
        digits += ALPHANUMERIC_CHARS[value / 100];
        digits += ALPHANUMERIC_CHARS[(value / 10) % 10];
        digits += ALPHANUMERIC_CHARS[value % 10];
        count -= 3;
    }
    if (count == 2) {
        if (bits->remainingBits() < 7) {
            err = ReaderErrorHandler("format exception");
            return;
        }
        const int value = bits->readBits(7, err);
        if (err.failed()) {
            return;
        }
        // Seven bits reach 127, so values from 100 on are no pair of digits.
        if (value >= 100) {
            err = ReaderErrorHandler("Illegal value for 2-digit unit: " + std::to_string(value));
            return;
        }
        digits += ALPHANUMERIC_CHARS[value / 10];
        digits += ALPHANUMERIC_CHARS[value % 10];
    } else if (count == 1) {
        if (bits->remainingBits() < 4) {
            err = ReaderErrorHandler("format exception");
            return;
        }
        const int value = bits->readBits(4, err);
        if (err.failed()) {
            return;
        }
        if (value >= 10) {
            err = ReaderErrorHandler("Illegal value for digit unit: " + std::to_string(value));
            return;
        }
        digits += ALPHANUMERIC_CHARS[value];
    }
    // Appending only here keeps the digits of a failed segment out of the caller's text.
    result += digits;
}

void DecodedBitStreamParser::decodeAlphanumericSegment(Ref<BitSource> bits, std::string& result, int count,
                                                       bool fc1InEffect, ErrorHandler& err) {
    std::string chars;
    while (count > 1) {
        if (bits->remainingBits() < 11) {
            err = FormatErrorHandler("decodeAlphanumericSegment");
            return;
        }
        const int value = bits->readBits(11, err);
        if (err.failed()) {
            return;
        }
        // Two characters share one number in base 45: 461 is 10 * 45 + 11 and gives 'A', 'B'.
        // Eleven bits reach 2047, so 2025 and above yield a first value of 45 and fail here; the
        // remainder is below 45 by itself.
        const char first = toAlphaNumericChar(value / kAlphanumericCount, err);
        if (err.failed()) {
            return;
        }
        const char second = toAlphaNumericChar(value % kAlphanumericCount, err);
        if (err.failed()) {
            return;
        }
        chars += first;
        chars += second;
        count -= 2;
    }
    if (count == 1) {
        if (bits->remainingBits() < 6) {
            err = FormatErrorHandler("decodeAlphanumericSegment");
            return;
        }
        const int value = bits->readBits(6, err);
        if (err.failed()) {
            return;
        }
        // Six bits reach 63, and the values 45 to 63 are rejected by the lookup.
        const char only = toAlphaNumericChar(value, err);
        if (err.failed()) {
            return;
        }
        chars += only;
    }
    // Done on the whole segment, since a "%%" may be split over two 11-bit groups.
    if (fc1InEffect) {
        // In FNC1 mode "%%" stands for '%' and a lone '%' for the group separator.
        for (size_t i = 0; i < chars.size(); ++i) {
            if (chars[i] != '%') {
                continue;
            }
            if (i + 1 < chars.size() && chars[i + 1] == '%') {
                // The second '%' goes and the first stays; the loop then moves past it, so it is
                // not taken for a lone one. "A%%B%C" becomes "A%B", the separator, "C".
                chars.erase(i + 1, 1);
            } else {
                chars[i] = kQrcodeDecodedBitStreamParserGroupSeparator;
            }
        }
    }
    result += chars;
}

void DecodedBitStreamParser::decodeByteSegment(Ref<BitSource> bits, std::string& result, int count,
                                               common::CharacterSetECI* currentCharacterSetECI,
                                               ArrayRef<ArrayRef<char>>& byteSegments, ErrorHandler& err) {
    // A segment longer than the data that is left fails as a whole, whatever
    // the number of bits left: no byte that was not read reaches the text.
    if (count < 0 || static_cast<int64_t>(count) * 8 > bits->remainingBits()) {
        err = FormatErrorHandler("decode");
        return;
    }
    ArrayRef<char> readBytes(count);
    for (int i = 0; i < count; ++i) {
        const int value = bits->readBits(8, err);
        if (err.failed()) {
            return;
        }
        readBytes[i] = static_cast<char>(value);
    }
    // Without an ECI, a byte segment sets the charset back to UTF-8, even after a Hanzi segment;
    // with an ECI in effect the name stays as it was.
    if (currentCharacterSetECI == nullptr) {
        outputCharset = "UTF-8";
    }
    result.append(readBytes.data(), static_cast<size_t>(count));
    // The bytes are also kept apart from the text, one entry for each byte segment, including one
    // with a count of zero.
    byteSegments.values().push_back(readBytes);
}

void DecodedBitStreamParser::decodeKanjiSegment(Ref<BitSource> bits, std::string& result, int count,
                                                ErrorHandler& err) {
    std::string pairs;
    for (int i = 0; i < count; ++i) {
        const int value = bits->readBits(13, err);
        if (err.failed()) {
            return;
        }
        // The 13 bits are a lead and a trail part in base 0xC0. 1000 gives 5 and 40, so 0x0528,
        // and adding 0x8140 makes 0x8668.
        int assembled = ((value / 0x0C0) << 8) | (value % 0x0C0);
        // The two offsets leave a gap in the lead bytes, which run from 0x81 to 0x9F and go on
        // from 0xE0. 6000 gives 31 and 48, so 0x1F30, and with 0xC140 becomes 0xE070.
        assembled += assembled < 0x01F00 ? 0x08140 : 0x0C140;
        pairs += static_cast<char>(assembled >> 8);
        pairs += static_cast<char>(assembled & 0xFF);
    }
    result += pairs;
}

void DecodedBitStreamParser::decodeHanziSegment(Ref<BitSource> bits, std::string& result, int count,
                                                ErrorHandler& err) {
    // Checks the whole segment before reading; the product is formed in 64 bits so that a large
    // count cannot overflow it.
    if (count < 0 || static_cast<int64_t>(count) * 13 > bits->remainingBits()) {
        err = FormatErrorHandler("decodeKanjiSegment");
        return;
    }
    std::string pairs;
    for (int i = 0; i < count; ++i) {
        const int value = bits->readBits(13, err);
        if (err.failed()) {
            return;
        }
        // Same packing as for Kanji, but in base 0x60: 961 gives 10 and 1, so 0x0A01, and adding
        // 0xA6A1 makes 0xB0A2.
        int assembled = ((value / 0x060) << 8) | (value % 0x060);
        assembled += assembled < 0x003BF ? 0x0A1A1 : 0x0A6A1;
        pairs += static_cast<char>(assembled >> 8);
        pairs += static_cast<char>(assembled & 0xFF);
    }
    result += pairs;
}

Ref<DecoderResult> DecodedBitStreamParser::decode(ArrayRef<char> bytes, Version* version,
                                                  const ErrorCorrectionLevel& ecLevel, ErrorHandler& err,
                                                  int versionNumber) {
    // The charset is a member, so a second call on the same parser would otherwise start with the
    // name left by the first.
    outputCharset = "UTF-8";
    if (version == nullptr) {
        err = FormatErrorHandler("decode");
        return Ref<DecoderResult>();
    }
    Ref<BitSource> bits(new BitSource(bytes));
    std::string result;
    result.reserve(50);
    std::string lastModeName;
    ArrayRef<ArrayRef<char>> byteSegments(new Array<ArrayRef<char>>());
    common::CharacterSetECI* currentCharacterSetECI = nullptr;
    bool fc1InEffect = false;

    for (;;) {
        // A symbol filled to its end may have no room for a terminator, so fewer than four bits
        // left count as one.
        const Mode* mode = &Mode::TERMINATOR;
        if (bits->remainingBits() >= 4) {
            const int indicator = bits->readBits(4, err);
            if (err.failed()) {
                return Ref<DecoderResult>();
            }
            mode = &Mode::forBits(indicator, err);
            if (err.failed()) {
                return Ref<DecoderResult>();
            }
        }
        // Modes are compared by address, so this relies on forBits returning the shared Mode
        // objects and not copies.
        if (mode == &Mode::TERMINATOR) {
            break;
        }
        if (mode == &Mode::FNC1_FIRST_POSITION || mode == &Mode::FNC1_SECOND_POSITION) {
            // The flag is never cleared, so it holds for all later alphanumeric segments of the
            // symbol.
            fc1InEffect = true;
            continue;
        }
        if (mode == &Mode::STRUCTURED_APPEND) {
            if (bits->remainingBits() < 16) {
                err = FormatErrorHandler("decode");
                return Ref<DecoderResult>();
            }
            // Sequence indicator and parity: nothing of a lone symbol depends on them.
            bits->readBits(16, err);
            if (err.failed()) {
                return Ref<DecoderResult>();
            }
            continue;
        }
        if (mode == &Mode::ECI) {
            const int value = parseECIValue(bits, err);
            if (err.failed()) {
                return Ref<DecoderResult>();
            }
            // An ECI segment has no character count; it only sets the character set for the byte
            // segments after it. A value that is not known fails the whole symbol, as its text
            // could not be interpreted.
            currentCharacterSetECI = common::CharacterSetECI::findByValue(value);
            if (currentCharacterSetECI == nullptr) {
                err = FormatErrorHandler("decode");
                return Ref<DecoderResult>();
            }
            continue;
        }
        if (mode == &Mode::HANZI) {
            // Hanzi segments carry a 4-bit subset between the mode and the count, so they cannot
            // use the common count reading below.
            const int subset = bits->readBits(4, err);
            if (err.failed()) {
                return Ref<DecoderResult>();
            }
            const int count = bits->readBits(mode->getCharacterCountBits(version), err);
            if (err.failed()) {
                return Ref<DecoderResult>();
            }
            if (subset == GB2312_SUBSET) {
                decodeHanziSegment(bits, result, count, err);
                if (err.failed()) {
                    return Ref<DecoderResult>();
                }
                outputCharset = "GB2312";
                lastModeName = mode->getName();
            }
            continue;
        }

        // The width of the count field depends on both mode and version; a wrong version would
        // shift every bit read after it.
        const int count = bits->readBits(mode->getCharacterCountBits(version), err);
        if (err.failed()) {
            return Ref<DecoderResult>();
        }
        if (mode == &Mode::NUMERIC) {
            decodeNumericSegment(bits, result, count, err);
            if (err.failed()) {
                // Replaces the detailed reader error, so callers of decode see a format error here
                // as for the other segment types.
                err = FormatErrorHandler("decode");
                return Ref<DecoderResult>();
            }
        } else if (mode == &Mode::ALPHANUMERIC) {
            decodeAlphanumericSegment(bits, result, count, fc1InEffect, err);
            if (err.failed()) {
                return Ref<DecoderResult>();
            }
        } else if (mode == &Mode::BYTE) {
            decodeByteSegment(bits, result, count, currentCharacterSetECI, byteSegments, err);
            if (err.failed()) {
                err = FormatErrorHandler("decode");
                return Ref<DecoderResult>();
            }
        } else if (mode == &Mode::KANJI) {
            decodeKanjiSegment(bits, result, count, err);
            if (err.failed()) {
                return Ref<DecoderResult>();
            }
        } else {
            // Every indicator with a mode is handled above.
            err = FormatErrorHandler("decode");
            return Ref<DecoderResult>();
        }
        // Only segments with text get here, so a trailing FNC1, ECI or structured append leaves
        // the name of the last text segment.
        lastModeName = mode->getName();
    }

    Ref<String> text(new String(result));
    return Ref<DecoderResult>(new DecoderResult(bytes, text, byteSegments, ecLevel.name(), outputCharset,
                                                versionNumber, lastModeName));
}

}  // namespace qrcode
}  // namespace bcode
