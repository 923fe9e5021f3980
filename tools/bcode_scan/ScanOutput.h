// The one line the scan driver prints for a decoded symbol.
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

}  // namespace bcode_scan
