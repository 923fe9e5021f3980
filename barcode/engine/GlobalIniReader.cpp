#include "barcode/engine/GlobalIniReader.h"

#include <INIReader.h>

#include <memory>
#include <mutex>

#include "barcode/core/common/IniFile.h"

namespace {

std::mutex gReaderMutex;
std::unique_ptr<const INIReader> gReader;

}  // namespace

const INIReader& GlobalIniReader() {
    // Made at first use and only read after (but for a test's reset).
    std::lock_guard lock(gReaderMutex);
    if (!gReader) gReader = std::make_unique<const INIReader>(bcode::readIniFile("./global.ini"));
    return *gReader;
}

void ResetGlobalIniReaderForTests() {
    std::lock_guard lock(gReaderMutex);
    gReader.reset();
}
