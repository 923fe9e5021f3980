// The one line the scan driver prints for a decoded symbol, and how the
// lines reach standard output.
#pragma once

#include <string>

namespace bcode_scan {

// The decoded bytes made printable: valid UTF-8 passes unchanged, while bytes
// that are not part of a valid UTF-8 sequence, control characters (C0, DEL
// and C1) and the backslash become \xHH (two upper-case hexadecimal digits),
// so the line never carries a tab, a line break or terminal controls.
std::string escapeDecodedBytes(const std::string& bytes);

// "QR_CODE", a tab, the escaped text and a line feed.
std::string resultLine(const std::string& format, const std::string& bytes);

// The exit status of a scan whose result lines did not reach standard output
// (a full disk, say): a result nobody got is no success.
constexpr int kCannotWriteResults = 3;

// Writes `lines` to standard output and flushes it; false, with the reason
// on standard error, when they did not get there whole.
bool writeResultLines(const std::string& lines);

}  // namespace bcode_scan
