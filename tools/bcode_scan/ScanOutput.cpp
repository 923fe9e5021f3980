/*
 * Turns decoded bytes into printable result lines and sends them to standard output. The escaping
 * walks the input once, copying printable ASCII and valid UTF-8 and writing everything else as hex
 * escapes.
 */
#include "tools/bcode_scan/ScanOutput.h"

#include <cstdio>

#include "support/StandardOutput.h"
#include "support/TextConv.h"

namespace bcode_scan {

namespace {

void appendEscaped(std::string& out, unsigned char byte) {
    // Backslash, x, two digits and the terminating NUL fill the five bytes exactly.
    char buffer[5];
    std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
    out += buffer;
}

// Length of the UTF-8 sequence a lead byte opens, 0 for a byte that opens none.
size_t sequenceLength(unsigned char lead) {
    // C0 and C1 could open only overlong forms, and F5 upwards only values past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

std::string escapeDecodedBytes(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            // Escaping the backslash keeps the output unambiguous: a literal \x41 in the input
            // becomes \x5Cx41.
            if (byte < 0x20 || byte == 0x7F || byte == '\\') {
                appendEscaped(out, byte);
            } else {
                out += static_cast<char>(byte);
            }
            ++i;
            continue;
        }
        const size_t length = sequenceLength(byte);
        // A sequence cut off by the end of the input must not be read past it.
        if (length > 0 && i + length <= bytes.size()) {
            // The strict conversion decides validity: no overlong forms, no
            // surrogates, nothing above U+10FFFF.
            const std::string_view sequence(bytes.data() + i, length);
            const std::optional<std::u16string> wide = support::utf8ToUtf16Strict(sequence);
            if (wide) {
                // U+0085, bytes C2 85, comes out as \xC2\x85.
                const bool c1Control = wide->size() == 1 && (*wide)[0] >= 0x80 && (*wide)[0] <= 0x9F;
                if (c1Control) {
                    // Each byte of a C1 control character is escaped.
                    for (char part : sequence) {
                        appendEscaped(out, static_cast<unsigned char>(part));
                    }
                } else {
                    out.append(sequence);
                }
                i += length;
                continue;
            }
        }
        // Only this byte is consumed, so the next may start afresh: E2 82 41 gives \xE2\x82A.
        appendEscaped(out, byte);
        ++i;
    }
    return out;
}

std::string resultLine(const std::string& format, const std::string& bytes) {
    return format + "\t" + escapeDecodedBytes(bytes) + "\n";
}

bool writeResultLines(const std::string& lines) {
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    std::string reason;
    // Output is buffered, so a full disk may show only at the flush.
    if (support::flushStandardOutput(reason)) return true;
    std::fprintf(stderr, "bcode_scan: cannot write the results: %s\n", reason.c_str());
    return false;
}

}  // namespace bcode_scan
