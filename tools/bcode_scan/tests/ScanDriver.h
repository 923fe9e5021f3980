// Runs the bcode_scan program built beside the tests, as a separate process.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "barcode/testing/ReferenceSymbols.h"
#include "barcode/testing/SymbolRaster.h"
#include "barcode/testing/TempDir.h"

namespace scan_test {

inline std::string driverPath() {
    const char* dir = std::getenv("VANTEL_BIN_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/bcode_scan";
}

// hints: the --hints word ("0x1000" for QR Code alone), none when empty.
inline bcode::testing::ToolRun scan(const std::string& file, int kind = -1, const std::string& hints = "") {
    std::vector<std::string> argv = {driverPath()};
    if (kind >= 0) argv.push_back("--bin=" + std::to_string(kind));
    if (!hints.empty()) argv.push_back("--hints=" + hints);
    argv.push_back(file);
    return bcode::testing::runTool(argv);
}

// One run of the driver with --each over `files`, cut into the runs of the
// pictures: each picture's standard output and error up to its end line and
// the status that line gives. A picture without its end lines (the driver
// died) gets status -1 and, as its error text, the rest of standard error.
inline std::vector<bcode::testing::ToolRun> scanEach(const std::vector<std::string>& options,
                                                     const std::vector<std::string>& files) {
    std::vector<std::string> argv = {driverPath(), "--each"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), files.begin(), files.end());
    const bcode::testing::ToolRun all = bcode::testing::runTool(argv);
    std::vector<bcode::testing::ToolRun> runs(files.size());
    size_t outAt = 0, errAt = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string end = "--- end of " + files[i] + ": status ";
        // The end line starts a line of its own.
        const auto cut = [&end](const std::string& text, size_t from) {
            size_t at = from;
            while ((at = text.find(end, at)) != std::string::npos && at != from && text[at - 1] != '\n') ++at;
            return at;
        };
        const size_t outEnd = cut(all.out, outAt);
        const size_t errEnd = cut(all.err, errAt);
        if (outEnd == std::string::npos || errEnd == std::string::npos) {
            runs[i].status = -1;
            runs[i].err = "no end line, driver status " + std::to_string(all.status) + ": " + all.err.substr(errAt);
            outAt = all.out.size();
            errAt = all.err.size();
            continue;
        }
        runs[i].out = all.out.substr(outAt, outEnd - outAt);
        runs[i].err = all.err.substr(errAt, errEnd - errAt);
        runs[i].status = std::atoi(all.out.c_str() + outEnd + end.size());
        outAt = all.out.find('\n', outEnd);
        outAt = outAt == std::string::npos ? all.out.size() : outAt + 1;
        errAt = all.err.find('\n', errEnd);
        errAt = errAt == std::string::npos ? all.err.size() : errAt + 1;
    }
    return runs;
}

// What the driver prints for decoded bytes, written independently of the
// driver: valid UTF-8 passes, everything else that could disturb the line
// (invalid bytes, C0, DEL and C1 controls, the backslash) is \xHH.
inline std::string expectedLine(const std::string& payload, const std::string& format = "QR_CODE") {
    const bcode::testing::ToolRun run = bcode::testing::runTool(
        {"/usr/bin/python3", "-c",
         "import sys\n"
         "b = sys.stdin.buffer.read()\n"
         "out = []\n"
         "i = 0\n"
         "while i < len(b):\n"
         "    c = b[i]\n"
         "    if c < 0x80:\n"
         "        out.append('\\\\x%02X' % c if c < 0x20 or c == 0x7F or c == 0x5C else chr(c)); i += 1; continue\n"
         "    n = 2 if 0xC2 <= c <= 0xDF else 3 if 0xE0 <= c <= 0xEF else 4 if 0xF0 <= c <= 0xF4 else 0\n"
         "    try:\n"
         "        ch = b[i:i + n].decode('utf-8') if n and i + n <= len(b) else None\n"
         "    except UnicodeDecodeError:\n"
         "        ch = None\n"
         "    if ch is not None and 0x80 <= ord(ch) <= 0x9F:\n"
         "        out.extend('\\\\x%02X' % x for x in b[i:i + n]); i += n\n"
         "    elif ch is not None:\n"
         "        out.append(ch); i += n\n"
         "    else:\n"
         "        out.append('\\\\x%02X' % c); i += 1\n"
         "sys.stdout.buffer.write((sys.argv[1] + '\\t' + ''.join(out) + '\\n').encode('utf-8'))\n",
         format},
        payload);
    return run.out;
}

}  // namespace scan_test
