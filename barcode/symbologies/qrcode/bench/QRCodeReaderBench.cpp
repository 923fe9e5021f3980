// The QR reader beside zbarimg on one generated set of pictures: qrencode
// symbols of versions 1, 2, 7, 10, 27 and 40 at every level, four pixels a
// module, each plain, inverted, mirrored and distorted (17 degrees, 15 %
// keystone, noise). Both read the same PGM files in the same run; each
// benchmark iteration reads the whole set. Counters: decoded pictures, the
// decode rate, and the wall time per picture.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "barcode/testing/ImageDistortion.h"
#include "barcode/testing/QrScan.h"
#include "barcode/testing/QrSymbolTable.h"
#include "barcode/testing/ReferenceSymbols.h"
#include "barcode/testing/SymbolRaster.h"
#include "barcode/testing/TempDir.h"

namespace {

using namespace bcode;
using namespace bcode::testing;

struct Picture {
    std::string path;
    std::string payload;
};

// The paths in the list lead into the directory, so the two are kept together and live equally
// long.
struct PictureSet {
    TempDir dir;
    std::vector<Picture> pictures;
};

void makePictures(PictureSet& made) {
    std::vector<std::string> failures;
    for (const QrTableSymbol& symbol : qrSymbolTable(0, failures)) {
        const GreyRaster plain = symbol.picture();
        const std::pair<std::string, GreyRaster> variants[] = {{"plain", plain},
                                                               {"inverted", inverted(plain)},
                                                               {"mirrored", transposed(plain)},
                                                               {"distorted", distort(plain, symbol.distortion())}};
        for (const auto& [name, image] : variants) {
            // Symbol name and variant together make the file name; two pictures with the same name
            // would overwrite each other.
            const std::string path = made.dir.file(symbol.name() + "-" + name + ".pgm");
            writePgm(path, image);
            // All four variants carry the same payload, which is why BM_Zbarimg counts payloads
            // and does not just look them up.
            made.pictures.push_back({path, symbol.payload});
        }
    }
}

// The comma expression fills the set while the second static is initialised, so the pictures are
// made once, on the first call, and shared by all benchmarks. The set has to be declared first
// because the filling uses it.
PictureSet& pictureSet() {
    static PictureSet set;
    static const bool made = (makePictures(set), true);
    (void)made;
    return set;
}

// Reads the file anew on each call, so loading is part of the measured time, as it is for zbarimg.
Ref<Result> decodeFile(const std::string& path, int kind) {
    ReaderHints hints = ReaderHints::DEFAULT_HINT;
    hints.setThorough(true);
    hints.setCheckFlag(true);
    return scanQr(readPgm(path), kind, hints);
}

// The decoded count and the seconds are totals over all iterations. With 96 pictures, 3
// iterations, 270 decoded and 14.4 seconds, it reports 90 decoded, a rate of 0.9375 and 50 ms per
// picture.
void report(benchmark::State& state, int decoded, size_t pictures, double seconds, long iterations) {
    const double perIteration = static_cast<double>(pictures);
    state.counters["pictures"] = perIteration;
    state.counters["decoded"] = static_cast<double>(decoded) / static_cast<double>(iterations);
    state.counters["decode_rate"] = static_cast<double>(decoded) / (perIteration * static_cast<double>(iterations));
    state.counters["ms_per_picture"] = 1000.0 * seconds / (perIteration * static_cast<double>(iterations));
}

void BM_QRCodeReader(benchmark::State& state) {
    // Fetched before the timed loop, so that drawing the pictures is not measured.
    const PictureSet& set = pictureSet();
    const int kind = static_cast<int>(state.range(0));
    int decoded = 0;
    double seconds = 0.0;
    long iterations = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const Picture& picture : set.pictures) {
            Ref<Result> result = decodeFile(picture.path, kind);
            // A result counts only if its text equals the payload; a misread is treated like no
            // result.
            if (result && result->getText()->getText() == picture.payload) ++decoded;
            benchmark::DoNotOptimize(result);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++iterations;
    }
    report(state, decoded, set.pictures.size(), seconds, iterations);
}

// One zbarimg process for the whole set (its start-up cost shared by all
// pictures); its raw output lines are matched against the payloads.
void BM_Zbarimg(benchmark::State& state) {
    const PictureSet& set = pictureSet();
    // The settings take effect in order: everything is switched off first and then QR alone
    // switched on. Raw output drops the type prefix, so a line can be compared with a payload
    // directly.
    std::vector<std::string> argv = {"zbarimg", "-q", "--raw", "-Sdisable", "-Sqrcode.enable", "-Stest-inverted"};
    std::map<std::string, int> expected;
    for (const Picture& picture : set.pictures) {
        argv.push_back(picture.path);
        ++expected[picture.payload];
    }
    int decoded = 0;
    double seconds = 0.0;
    long iterations = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const ToolRun run = runTool(argv);
        // The clock stops before the output is matched, so the bookkeeping below stays out of the
        // time per picture.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++iterations;
        // A fresh copy for each iteration, because matching counts the entries down.
        std::map<std::string, int> left = expected;
        std::istringstream lines(run.out);
        std::string line;
        // Matching goes line by line, so it relies on payloads without line breaks.
        while (std::getline(lines, line)) {
            auto it = left.find(line);
            // A payload expected four times is credited four times at most; a fifth equal line
            // adds nothing.
            if (it != left.end() && it->second > 0) {
                --it->second;
                ++decoded;
            }
        }
    }
    report(state, decoded, set.pictures.size(), seconds, iterations);
}

// The argument is the kind passed on to scanQr, so each kind gets its own result line. The
// iteration count is fixed at 3 here and for zbarimg.
BENCHMARK(BM_QRCodeReader)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Zbarimg)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
