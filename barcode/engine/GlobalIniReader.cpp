#include "barcode/engine/GlobalIniReader.h"

#include <INIReader.h>

#include <memory>
#include <mutex>

namespace {

std::mutex gReaderMutex;
std::unique_ptr<const INIReader> gReader;

}  // namespace

const INIReader& GlobalIniReader() {
    // Made at first use and only read after (but for a test's reset).
    std::lock_guard lock(gReaderMutex);
    if (!gReader) gReader = std::make_unique<const INIReader>("./global.ini");
    return *gReader;
}

void ResetGlobalIniReaderForTests() {
    std::lock_guard lock(gReaderMutex);
    gReader.reset();
}
