#include "tools/bcode_scan/EngineScan.h"

#include <cstdio>

#include "barcode/core/common/Result.h"
#include "barcode/engine/OvrinDecode.h"
#include "barcode/engine/OvrinEngine.h"
#include "tools/bcode_scan/ScanOutput.h"

namespace bcode_scan {

namespace {

const char* binarizerName(int kind) {
    switch (kind) {
        case BinarizerManager::HYBRID: return "hybrid";
        case BinarizerManager::FAST_WINDOW: return "fast window";
        case BinarizerManager::SIMPLE_ADAPTIVE: return "simple adaptive";
        default: return "unknown";
    }
}

}  // namespace

bool parseClassList(std::string_view text, std::vector<int>& classes) {
    std::vector<int> parsed;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string_view item = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        if (item.size() != 1 || item[0] < '0' || item[0] > '5') return false;
        parsed.push_back(item[0] - '0');
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (parsed.empty()) return false;
    classes = parsed;
    return true;
}

int scanWithEngine(const std::string& path, const GreyPicture& picture, const std::vector<int>& classes) {
    OvrinEngine engine;
    // The image service's set-up with the program folder unknown: no nets.
    if (engine.Init(stillScanMode()) != 0 || engine.SetReaders(classes) != 0) {
        std::fprintf(stderr, "bcode_scan: %s: the engine refused its set-up\n", path.c_str());
        return 2;
    }
    engine.ScanImage(picture.pixels.data(), picture.width, picture.height);
    for (const bcode::Ref<bcode::Result>& result : engine.core()->foundResults()) {
        std::fprintf(stderr, "bcode_scan: %s: step %s, scale %g, binarizer %s\n", path.c_str(),
                     result->engineText.c_str(), result->engineValues[0] / 100.0,
                     binarizerName(result->binarizerIndex));
    }
    std::vector<OVRIN_RESULT> results;
    if (engine.GetResults(results) <= 0 || results.empty()) {
        std::fprintf(stderr, "bcode_scan: %s: no symbol found\n", path.c_str());
        return 1;
    }
    for (const OVRIN_RESULT& result : results) {
        const std::string line = resultLine(result.info.formatName, result.info.text);
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace bcode_scan
