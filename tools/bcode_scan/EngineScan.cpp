/*
 * Turns option text into scan settings and runs one picture through a newly built engine. The two
 * parsers write their output argument only on success, so a caller's defaults outlive a bad value.
 * The scan keeps a fixed order: mode and readers are set, the image is scanned, and the engine's
 * core is asked for detections, super-resolution runs and found results before the final results
 * are fetched. Diagnostics go to standard error, apart from the result lines.
 */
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

bool parseBackendName(std::string_view text, bool& vorn) {
    if (text != "drav" && text != "vorn") return false;
    vorn = text == "vorn";
    return true;
}

bool parseClassList(std::string_view text, std::vector<int>& classes) {
    std::vector<int> parsed;
    size_t start = 0;
    // The <= lets a comma at the end give one more, empty item, which is refused: for "2," start
    // becomes 2, the size of the text.
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string_view item = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        // One character per item, so "10" or " 2" fails just as "6" does.
        if (item.size() != 1 || item[0] < '0' || item[0] > '5') return false;
        parsed.push_back(item[0] - '0');
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (parsed.empty()) return false;
    classes = parsed;
    return true;
}

int scanWithEngine(const std::string& path, const GreyPicture& picture, const EngineScanOptions& options) {
    OvrinEngine engine;
    // The image service's set-up with the program folder unknown (no nets),
    // or with the nets of the AI folder.
    OVRIN_MODE mode = stillScanMode();
    const bool ai = !options.aiFolder.empty();
    if (ai) {
        mode.use_ai = 1;
        // The .bin names are the same on both back ends; the folder and nn_backend tell them
        // apart, and only vorn takes separate param files.
        mode.nn_backend = options.vornBackend ? 0 : 1;
        const std::string folder = options.vornBackend ? options.aiFolder + "/vorn/" : options.aiFolder + "/";
        mode.detect_model_path = folder + "res2.bin";
        mode.sr_model_path = folder + "res1.bin";
        if (options.vornBackend) {
            mode.detect_param_path = folder + "res2.param";
            mode.sr_param_path = folder + "res1.param";
        }
    }
    // SetReaders runs only when Init returned 0, since || stops at the first failure.
    if (engine.Init(mode) != 0 || engine.SetReaders(options.classes) != 0) {
        std::fprintf(stderr, "bcode_scan: %s: the engine refused its set-up\n", path.c_str());
        return 2;
    }
    if (ai && !engine.core()->detectorLoaded()) {
        std::fprintf(stderr, "bcode_scan: %s: model not loaded\n", mode.detect_model_path.c_str());
    }
    if (ai && !engine.core()->superResolutionLoaded()) {
        std::fprintf(stderr, "bcode_scan: %s: model not loaded\n", mode.sr_model_path.c_str());
    }
    engine.ScanImage(picture.pixels.data(), picture.width, picture.height);
    for (const VornInfo& hit : engine.core()->detections()) {
        std::fprintf(stderr, "det %d %.4f %d %d %d %d\n", hit.label, hit.score, hit.x, hit.y, hit.width, hit.height);
    }
    for (const OvrinDecode::SuperResolutionRun& run : engine.core()->superResolutionRuns()) {
        std::fprintf(stderr, "sr %d %d -> %d %d\n", run.width, run.height, run.outWidth, run.outHeight);
    }
    for (const bcode::Ref<bcode::Result>& result : engine.core()->foundResults()) {
        // engineValues[0] holds the scale in hundredths: 150 prints as 1.5.
        std::fprintf(stderr, "bcode_scan: %s: step %s, scale %g, binarizer %s\n", path.c_str(),
                     result->engineText.c_str(), result->engineValues[0] / 100.0,
                     binarizerName(result->binarizerIndex));
    }
    std::vector<OVRIN_RESULT> results;
    // Either sign of an empty outcome ends here with 1, so the code below has at least one result
    // to write.
    if (engine.GetResults(results) <= 0 || results.empty()) {
        std::fprintf(stderr, "bcode_scan: %s: no symbol found\n", path.c_str());
        return 1;
    }
    std::string lines;
    for (const OVRIN_RESULT& result : results) lines += resultLine(result.info.formatName, result.info.text);
    return writeResultLines(lines) ? 0 : kCannotWriteResults;
}

}  // namespace bcode_scan
