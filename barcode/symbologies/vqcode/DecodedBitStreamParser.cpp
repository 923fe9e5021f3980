/*
 * Turns the corrected bytes of a symbol into text by reading one segment after another, each led
 * by a 4-bit mode. decode owns the loop and the state that outlives a segment, namely the text,
 * the FNC1 flag, the current ECI and the name of the last text mode. Digits, alphanumerics, Kanji,
 * Hanzi and ECI designators go to the QR parser, while byte segments are read here. The member
 * outputCharset is reset at the start of decode and then follows the segments, so the result
 * carries the last value set.
 */
#include "barcode/symbologies/vqcode/DecodedBitStreamParser.h"

#include <cstdint>

#include "barcode/core/common/Array.h"
#include "barcode/core/common/String.h"
#include "barcode/symbologies/qrcode/decoder/DecodedBitStreamParser.h"
#include "barcode/symbologies/vqcode/Mode.h"
#include "barcode/symbologies/vqcode/PayloadCompressor.h"

namespace bcode {
namespace vqcode {

namespace {

// Hanzi segments name their character subset first; only GB2312 is read.
constexpr int kGb2312Subset = 1;
// Initial capacity only; longer text simply grows the string.
constexpr int kReservedTextLength = 50;

}  // namespace

// The digit and alphanumeric units are the QR ones, errors and all.
void DecodedBitStreamParser::readNumericSegment(Ref<BitSource> bits, std::string& text, int count,
                                                ErrorHandler& err) {
    qrcode::DecodedBitStreamParser::decodeNumericSegment(bits, text, count, err);
}

void DecodedBitStreamParser::decodeAlphanumericSegment(Ref<BitSource> bits, std::string& text, int count, bool fnc1,
                                                       ErrorHandler& err) {
    qrcode::DecodedBitStreamParser::decodeAlphanumericSegment(bits, text, count, fnc1, err);
}

char DecodedBitStreamParser::toAlphaNumericChar(int value, ErrorHandler& err) {
    return qrcode::DecodedBitStreamParser::toAlphaNumericChar(value, err);
}

// The designator is the QR one; only the value of a failure differs.
int DecodedBitStreamParser::parseECIValue(Ref<BitSource> bits, ErrorHandler& err) {
    // A failure yields 0, which could also be a real value, so callers must test err before using
    // the result.
    const int value = qrcode::DecodedBitStreamParser::parseECIValue(bits, err);
    return err.failed() ? 0 : value;
}

// Appends the bytes to the text unconverted and also keeps them as a separate segment, so a reader
// of the result can decode them again with another charset.
void DecodedBitStreamParser::readByteSegment(Ref<BitSource> bits, std::string& text, int count,
                                             common::CharacterSetECI* currentEci,
                                             ArrayRef<ArrayRef<char>>& byteSegments, const HintMap& /*hints*/,
                                             ErrorHandler& err) {
    // A count that runs past the data is a damaged symbol: reading on would
    // invent bytes, so the segment fails as a whole.
    if (count < 0 || static_cast<int64_t>(count) * 8 > bits->remainingBits()) {
        // The product is taken in 64 bits so that a huge count cannot overflow and slip past the
        // test. A count of 3 needs 24 bits, so it fails when 23 are left.
        err = FormatErrorHandler("decode");
        return;
    }
    ArrayRef<char> bytes(count);
    for (int i = 0; i < count; ++i) {
        const int value = bits->readBits(8, err);
        if (err.failed()) {
            return;
        }
        bytes[i] = static_cast<char>(value);
    }
    // With an ECI in force the charset keeps its earlier value. Without one, a byte segment after
    // a Hanzi segment switches it from GB2312 back to UTF-8.
    if (currentEci == nullptr) {
        outputCharset = "UTF-8";
    }
    text.append(bytes.data(), static_cast<size_t>(count));
    byteSegments.values().push_back(bytes);
}

// Character count widths come from the version object, while versionNumber is only passed on to
// the result.
Ref<DecoderResult> DecodedBitStreamParser::decode(ArrayRef<char> bytes, Version* version,
                                                  const ErrorCorrectionLevel& ecLevel, const HintMap& hints,
                                                  ErrorHandler& err, int versionNumber) {
    outputCharset = "UTF-8";
    if (version == nullptr) {
        err = FormatErrorHandler("decode");
        return Ref<DecoderResult>();
    }
    Ref<BitSource> bits(new BitSource(bytes));
    std::string text;
    text.reserve(kReservedTextLength);
    ArrayRef<ArrayRef<char>> byteSegments(new Array<ArrayRef<char>>());
    std::string lastModeName;
    bool fnc1 = false;
    common::CharacterSetECI* currentEci = nullptr;

    for (;;) {
        // Fewer than 4 bits left count as the end, so a symbol filled to the brim needs no
        // explicit terminator. Each further round consumes at least these 4 bits, which bounds the
        // loop.
        const Mode* mode = &Mode::TERMINATOR;
        if (bits->remainingBits() >= 4) {
            const int modeBits = bits->readBits(4, err);
            if (!err.failed()) {
                mode = &Mode::forBits(modeBits, err);
            }
        }
        // Also catches what an alphanumeric, Kanji or Hanzi segment left.
        if (err.failed()) {
            return Ref<DecoderResult>();
        }
        // Modes are told apart by address here and below, so forBits has to return the shared Mode
        // objects and not copies.
        if (mode == &Mode::TERMINATOR) {
            break;
        }
        if (mode == &Mode::FNC1_FIRST_POSITION || mode == &Mode::FNC1_SECOND_POSITION) {
            // Stays set to the end of the symbol and affects the alphanumeric segments that
            // follow.
            fnc1 = true;
            continue;
        }
        if (mode == &Mode::STRUCTURED_APPEND) {
            // The 16 bits are skipped unread, so a symbol that is one part of a series yields just
            // its own text.
            if (bits->remainingBits() < 16) {
                err = FormatErrorHandler("decode");
                return Ref<DecoderResult>();
            }
            bits->readBits(16, err);
            continue;
        }
        if (mode == &Mode::ECI) {
            const int value = parseECIValue(bits, err);
            // An unknown designator ends decoding, as the bytes after it could not be given a
            // charset. A known one stays in force until the next ECI segment.
            currentEci = err.failed() ? nullptr : common::CharacterSetECI::findByValue(value);
            if (currentEci == nullptr) {
                err = FormatErrorHandler("decode");
                return Ref<DecoderResult>();
            }
            continue;
        }
        if (mode == &Mode::HANZI) {
            // Unlike the other text modes, this one has 4 subset bits between the mode and the
            // count, so it is handled before the common count read below.
            const int subset = bits->readBits(4, err);
            const int count =
                err.failed() ? 0 : bits->readBits(mode->getCharacterCountBits(version->getVersionNumber()), err);
            if (err.failed()) {
                return Ref<DecoderResult>();
            }
            if (subset == kGb2312Subset) {
                qrcode::DecodedBitStreamParser::decodeHanziSegment(bits, text, count, err);
                outputCharset = "GB2312";
                lastModeName = mode->getName();
            }
            continue;
        }

        // The width of the count field depends on mode and version; a wrong width would misplace
        // the segments that follow.
        const int count = bits->readBits(mode->getCharacterCountBits(version->getVersionNumber()), err);
        if (err.failed()) {
            return Ref<DecoderResult>();
        }
        if (mode == &Mode::NUMERIC) {
            readNumericSegment(bits, text, count, err);
            // The detailed error of the digit reader is replaced by the general decode error; the
            // byte branch does the same.
            if (err.failed()) {
                err = FormatErrorHandler("decode");
                return Ref<DecoderResult>();
            }
            lastModeName = mode->getName();
        } else if (mode == &Mode::ALPHANUMERIC) {
            decodeAlphanumericSegment(bits, text, count, fnc1, err);
            PayloadCompressor compressor;
            // Test and expansion take the whole text gathered so far, not just this segment, so
            // text from earlier segments is included in both.
            if (compressor.isAllInAlphabet(text)) {
                text = compressor.expandAlphanumeric(text);
            }
            lastModeName = mode->getName();
        } else if (mode == &Mode::BYTE) {
            readByteSegment(bits, text, count, currentEci, byteSegments, hints, err);
            if (err.failed()) {
                err = FormatErrorHandler("decode");
                return Ref<DecoderResult>();
            }
            lastModeName = mode->getName();
        } else if (mode == &Mode::KANJI) {
            qrcode::DecodedBitStreamParser::decodeKanjiSegment(bits, text, count, err);
            lastModeName = mode->getName();
        }
    }
    if (err.failed()) {
        return Ref<DecoderResult>();
    }
    // A symbol that begins with a terminator still gives a result, with empty text and an empty
    // mode name. The raw bytes are passed along for callers that need more than the text.
    return Ref<DecoderResult>(new DecoderResult(bytes, Ref<String>(new String(text)), byteSegments, ecLevel.name(),
                                                outputCharset, versionNumber, lastModeName));
}

}  // namespace vqcode
}  // namespace bcode
