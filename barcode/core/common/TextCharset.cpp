/*
 * Guesses in two stages: it gathers evidence for the candidate sets, then walks a ladder of tests
 * whose first match wins. One loop over the bytes runs the UTF-8, ISO-8859-1 and Shift JIS checks
 * side by side, each with its own flag and counters; three calls of the pair counter then cover
 * GB2312, Big5 and GBK. One byte string often fits several sets, so the order of the tests decides
 * the result.
 */
#include "barcode/core/common/TextCharset.h"

namespace bcode {
namespace common {

namespace {

// Counts the two-byte pairs of one double-byte character set. Bytes up to 0x7F
// stand alone; every other byte opens a pair whose trail is the next byte (a
// lead in the last position is paired with 0). The count is the number of
// valid pairs when there is at least one pair and none is invalid, else 0.
template <typename LeadOk, typename TrailOk>
int countValidPairs(const unsigned char* b, size_t n, LeadOk leadOk, TrailOk trailOk) {
    int valid = 0;
    int invalid = 0;
    size_t i = 0;
    while (i < n) {
        unsigned lead = b[i];
        if (lead <= 0x7F) {
            ++i;
            continue;
        }
        // A lone E9 at the end gets trail 0, which none of the callers' trail ranges accepts, so
        // the whole count becomes 0.
        unsigned trail = i + 1 < n ? b[i + 1] : 0;
        if (leadOk(lead) && trailOk(trail)) {
            ++valid;
        } else {
            ++invalid;
        }
        i += 2;
    }
    return (valid + invalid > 0 && invalid == 0) ? valid : 0;
}

}  // namespace

std::string detectTextCharset(const char* bytes, size_t length) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
    // Null is handled as empty text, which reaches the SHIFT-JIS return because no byte has ruled
    // that set out.
    if (b == nullptr) {
        length = 0;
    }

    const bool bom = length > 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF;

    bool canBeUTF8 = true;
    int utf8BytesLeft = 0;
    int utf8TwoByteChars = 0;
    int utf8ThreeByteChars = 0;
    int utf8FourByteChars = 0;

    bool canBeSJIS = true;
    int sjisBytesLeft = 0;
    int sjisKatakanaChars = 0;
    int sjisCurKatakanaRun = 0;
    int sjisCurDoubleRun = 0;
    int sjisMaxKatakanaRun = 0;
    int sjisMaxDoubleRun = 0;

    bool canBeISO = true;
    int isoHighOther = 0;

    bool isASCII = true;

    for (size_t i = 0; i < length; ++i) {
        const unsigned v = b[i];
        if (v > 0x7F) {
            isASCII = false;
        }

        // UTF-8
        if (utf8BytesLeft > 0) {
            if ((v & 0x80) == 0) {
                canBeUTF8 = false;
            } else {
                --utf8BytesLeft;
            }
        } else if ((v & 0x80) != 0) {
            if ((v & 0x40) == 0) {
                canBeUTF8 = false;
            } else {
                // Each further set bit adds a continuation byte to wait for: E4 has 0x40 and 0x20
                // set but not 0x10, so two bytes must follow and the three-byte count rises.
                ++utf8BytesLeft;
                if ((v & 0x20) == 0) {
                    ++utf8TwoByteChars;
                } else {
                    ++utf8BytesLeft;
                    if ((v & 0x10) == 0) {
                        ++utf8ThreeByteChars;
                    } else {
                        ++utf8BytesLeft;
                        if ((v & 0x08) == 0) {
                            ++utf8FourByteChars;
                        } else {
                            canBeUTF8 = false;
                        }
                    }
                }
            }
        }

        // ISO-8859-1
        if (v >= 0x80 && v <= 0x9F) {
            canBeISO = false;
        } else if ((v >= 0xA0 && v <= 0xBF) || v == 0xD7 || v == 0xF7) {
            ++isoHighOther;
        }

        // Shift JIS
        if (sjisBytesLeft > 0) {
            if (v < 0x40 || v == 0x7F || v > 0xFC) {
                canBeSJIS = false;
            } else {
                --sjisBytesLeft;
            }
        } else if (v == 0x80 || v == 0xA0 || v > 0xEF) {
            canBeSJIS = false;
        } else if (v >= 0xA1 && v <= 0xDF) {
            ++sjisKatakanaChars;
            sjisCurDoubleRun = 0;
            ++sjisCurKatakanaRun;
            if (sjisCurKatakanaRun > sjisMaxKatakanaRun) {
                sjisMaxKatakanaRun = sjisCurKatakanaRun;
            }
        } else if (v > 0x7F) {
            // 0x81..0x9F and 0xE0..0xEF: lead byte of a double-byte character.
            ++sjisBytesLeft;
            sjisCurKatakanaRun = 0;
            // Trail bytes touch neither run, so adjacent double-byte characters form one run; a
            // katakana or ASCII byte between them ends it.
            ++sjisCurDoubleRun;
            if (sjisCurDoubleRun > sjisMaxDoubleRun) {
                sjisMaxDoubleRun = sjisCurDoubleRun;
            }
        } else {
            sjisCurKatakanaRun = 0;
            sjisCurDoubleRun = 0;
        }
    }

    const int gb2312Count = countValidPairs(
        b, length, [](unsigned l) { return l >= 0xA1 && l <= 0xF7; },
        [](unsigned t) { return t >= 0xA1 && t <= 0xFE; });
    const int big5Count = countValidPairs(
        b, length, [](unsigned l) { return l >= 0xA1 && l <= 0xF9; },
        [](unsigned t) { return (t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE); });
    const bool isGBK = countValidPairs(
                           b, length, [](unsigned l) { return l >= 0x81 && l <= 0xFE; },
                           [](unsigned t) { return t >= 0x40 && t <= 0xFE; }) > 0;

    // Text that stops inside a multi-byte character rules the set out, here and for Shift JIS
    // below.
    if (canBeUTF8 && utf8BytesLeft > 0) {
        canBeUTF8 = false;
    }
    if (canBeSJIS && sjisBytesLeft > 0) {
        canBeSJIS = false;
    }

    if (canBeUTF8 && (bom || utf8TwoByteChars + utf8ThreeByteChars + utf8FourByteChars > 0)) {
        return "UTF-8";
    }

    const int maxCJK = gb2312Count > big5Count ? gb2312Count : big5Count;
    // Both sides are compared in bytes. B1 B2 B3 B4 is a katakana run of 4 and also two GB2312
    // pairs: 2 * 2 equals the weight 4, and the tie goes to Shift JIS because 2 < 4.
    const int sjisWeight = sjisMaxKatakanaRun + 2 * sjisMaxDoubleRun;
    const bool sjisOutweighsCJK =
        2 * maxCJK < sjisWeight || (2 * maxCJK == sjisWeight && maxCJK < sjisKatakanaChars);

    if (canBeSJIS && (sjisMaxKatakanaRun >= 3 || sjisMaxDoubleRun >= 3) && sjisOutweighsCJK) {
        return "SHIFT-JIS";
    }

    if (canBeISO && canBeSJIS) {
        // High bytes that are mostly symbols in ISO-8859-1 count against it once they reach a
        // tenth of the text: 2 in 20 bytes do, 1 in 20 does not.
        if ((sjisMaxKatakanaRun == 2 && sjisKatakanaChars == 2) ||
            static_cast<size_t>(isoHighOther) * 10 >= length) {
            if (sjisOutweighsCJK) {
                return "SHIFT-JIS";
            }
        } else if (maxCJK == 0) {
            // Non-empty plain ASCII text ends here, having no high bytes, runs or pairs.
            return "ISO8859-1";
        }
    }

    // Every pair within the GB2312 ranges also fits the Big5 ones, so testing Big5 first would
    // hide GB2312.
    if (gb2312Count > 0) {
        return "GB2312";
    }
    if (big5Count > 0) {
        return "BIG5";
    }
    // Tested before GBK, whose wide ranges also accept many Shift JIS pairs: 82 A0 fits both and
    // is reported as SHIFT-JIS.
    if (canBeSJIS) {
        return "SHIFT-JIS";
    }
    if (isGBK) {
        return "GBK";
    }
    if (canBeISO) {
        return "ISO8859-1";
    }
    if (canBeUTF8) {
        return "UTF-8";
    }
    if (isASCII) {
        return "ASCII";
    }
    return "ANY";
}

}  // namespace common
}  // namespace bcode
