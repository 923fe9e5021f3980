// The multi-format reader with the default hints beside `zbarimg -q` on the
// same PGM files in the same run: one symbol of every format from its
// reference maker (zbarimg reads neither Data Matrix nor PDF417), and 50
// ImageMagick pictures without any symbol. Counters: decodes per format
// (for the symbol-free set every decode is a false one) and wall time per
// picture.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "barcode/core/common/BarcodeFormat.h"
#include "barcode/core/common/UnicomBlock.h"
#include "barcode/readers/MultiFormatReader.h"
#include "barcode/testing/BinarizedBitmap.h"
#include "barcode/testing/DataMatrixSymbols.h"
#include "barcode/testing/LinearSymbols.h"
#include "barcode/testing/ReferenceSymbols.h"
#include "barcode/testing/SymbolFreePictures.h"
#include "barcode/testing/SymbolRaster.h"
#include "barcode/testing/TempDir.h"

namespace {

using namespace bcode;
using namespace bcode::testing;

// Both lists hold paths built from dir, so dir has to live as long as the paths are in use.
struct PictureSet {
    TempDir dir;
    std::vector<std::string> symbols;
    std::vector<std::string> symbolFree;
};

// The raster is returned by value, so nothing in it refers to the scratch file afterwards. When
// zint draws nothing the result is an empty raster, not a missing entry.
GreyRaster zint(int type, const std::string& payload) {
    const TempDir scratch;
    auto symbol = zintLinear(type, payload, {}, 2, scratch.file("symbol.png"));
    return symbol ? symbol->raster : GreyRaster{};
}

// Draws both sets and records their paths. A file's number is its index among the rasters pushed:
// with all 13 drawn they run from symbol0.pgm to symbol12.pgm, and a skipped first symbol would
// move the rest down by one.
void makePictures(PictureSet& set) {
    std::vector<GreyRaster> symbols;
    if (auto qr = qrencodeModules("qrencode bench", {"-8"})) symbols.push_back(renderModules(*qr, 4, 4));
    if (auto dm = dmtxwriteImage("dmtxwrite 2024", 'a', "16x16", 5, 20)) symbols.push_back(*dm);
    if (auto dm = zintDataMatrix("zint matrix", {})) symbols.push_back(renderGrid(*dm, 5, 4));
    symbols.push_back(zint(55, "PDF417 from zint, 0123456789"));
    symbols.push_back(zint(20, "Code-128 x42"));
    symbols.push_back(zint(8, "CODE39-77"));
    symbols.push_back(zint(25, "CODE 93/X"));
    symbols.push_back(zint(18, "A40156B"));
    symbols.push_back(zint(3, "12345678901231"));
    // This type appears twice, with 12 digits here and 7 on the next line; only the payload tells
    // the two symbols apart.
    symbols.push_back(zint(13, "590123412345"));
    symbols.push_back(zint(13, "1234567"));
    symbols.push_back(zint(34, "72527273070"));
    symbols.push_back(zint(37, "0123456"));
    for (size_t i = 0; i < symbols.size(); ++i) {
        const std::string path = set.dir.file("symbol" + std::to_string(i) + ".pgm");
        writePgm(path, symbols[i]);
        set.symbols.push_back(path);
    }

    const std::vector<std::vector<std::string>> pictures = symbolFreePictureArguments();
    for (size_t i = 0; i < pictures.size(); ++i) {
        const std::string path = set.dir.file("free" + std::to_string(i) + ".pgm");
        // A picture that could not be made is left out but keeps its number: if index 3 fails,
        // free4.pgm follows free2.pgm in the list.
        if (makeSymbolFreePicture(pictures[i], path).status == 0) set.symbolFree.push_back(path);
    }
}

PictureSet& pictureSet() {
    static PictureSet set;
    // The comma expression runs makePictures once, when this static is initialised on the first
    // call. Later calls get the same files, so both benchmarks work on identical pictures.
    static const bool made = (makePictures(set), true);
    (void)made;
    return set;
}

// The first call also draws the pictures, so the benchmarks call it ahead of their timed loops.
const std::vector<std::string>& filesOf(const benchmark::State& state) {
    return state.range(0) == 0 ? pictureSet().symbols : pictureSet().symbolFree;
}

void BM_MultiFormatReader(benchmark::State& state) {
    const std::vector<std::string>& files = filesOf(state);
    std::vector<GreyRaster> images;
    // Files are loaded before the loop, so disk reads stay out of this reader's time. The zbarimg
    // time does include them, along with starting the process.
    for (const std::string& file : files) images.push_back(readPgm(file));
    std::map<std::string, int> decoded;
    double seconds = 0.0;
    long iterations = 0;
    for (auto _ : state) {
        // The time taken here covers binarizing, setting the hints, building the reader and
        // decoding.
        const auto start = std::chrono::steady_clock::now();
        for (const GreyRaster& image : images) {
            Ref<BinaryBitmap> bitmap = binarizedBitmap(image, 0);
            // The block takes the height first, then the width.
            bitmap->setUnicomBlock(Ref<UnicomBlock>(new UnicomBlock(image.height, image.width)));
            ReaderHints hints = ReaderHints::DEFAULT_HINT;
            hints.setThorough(true);
            hints.setCheckFlag(true);
            // A new reader for each picture, so no reader state carries over from the one before.
            MultiFormatReader reader;
            Ref<Result> result = reader.decode(bitmap, hints, nullptr);
            if (result) ++decoded[barcodeFormatName(result->getFormat())];
            benchmark::DoNotOptimize(result);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++iterations;
    }
    state.counters["pictures"] = static_cast<double>(images.size());
    for (const auto& [format, count] : decoded) {
        // Counts add up over the iterations and are divided back to one pass: a format read once
        // in each of 3 iterations gives 3 / 3 = 1.
        state.counters[format] = static_cast<double>(count) / static_cast<double>(iterations);
    }
    // Seconds cover the whole set in all iterations: 0.39 s for 13 pictures and 3 iterations gives
    // 390 / 39 = 10 ms.
    state.counters["ms_per_picture"] = 1000.0 * seconds / (static_cast<double>(images.size()) * iterations);
}

// One zbarimg process per iteration for the whole set; each output line
// "SYMBOLOGY:text" counts for its symbology.
void BM_Zbarimg(benchmark::State& state) {
    const std::vector<std::string>& files = filesOf(state);
    std::vector<std::string> argv = {"zbarimg", "-q"};
    argv.insert(argv.end(), files.begin(), files.end());
    std::map<std::string, int> decoded;
    double seconds = 0.0;
    long iterations = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const ToolRun run = runTool(argv);
        // The clock is read before the output is parsed, so the parsing below is not charged to
        // zbarimg.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++iterations;
        std::istringstream lines(run.out);
        std::string line;
        while (std::getline(lines, line)) {
            // The first colon ends the symbology, so colons inside the decoded text do no harm. A
            // line without a colon is not counted.
            const size_t colon = line.find(':');
            if (colon != std::string::npos) ++decoded[line.substr(0, colon)];
        }
    }
    state.counters["pictures"] = static_cast<double>(files.size());
    for (const auto& [format, count] : decoded) {
        state.counters[format] = static_cast<double>(count) / static_cast<double>(iterations);
    }
    state.counters["ms_per_picture"] = 1000.0 * seconds / (static_cast<double>(files.size()) * iterations);
}

// Argument 0: the symbols; 1: the symbol-free pictures.
BENCHMARK(BM_MultiFormatReader)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Zbarimg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
