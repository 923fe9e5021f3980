#include "barcode/core/common/IniFile.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "barcode/core/common/Diagnostics.h"
#include "support/WholeFile.h"

namespace bcode {

INIReader readIniFile(const char* path) {
    std::string problem;
    const std::optional<std::string> text = support::readWholeFile(path, kMaxIniBytes, problem);
    if (!text) {
        // A missing file is the usual case: no tunables, the defaults hold.
        if (problem != std::strerror(ENOENT)) {
            diagnostic("%s: %s; its settings are not used", path, problem.c_str());
        }
        return INIReader("", 0);
    }
    return INIReader(text->data(), text->size());
}

}  // namespace bcode
