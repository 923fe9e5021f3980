// Time per picture and codes read on the AI corpus (twenty 800x600 pictures
// with one to four QR Codes from qrencode, barcode/engine/testing/
// code_pictures.py): the engine as the image service sets it up without nets,
// and with the test-made detector and super-resolution nets on each back end.
// A fresh engine per picture, its set-up (model loading) included. One run
// each.
#include <benchmark/benchmark.h>

#include <set>
#include <string>
#include <vector>

#include "barcode/engine/OvrinEngine.h"
#include "barcode/engine/OvrinMode.h"
#include "barcode/engine/testing/CodePictures.h"
#include "barcode/engine/testing/TestNets.h"
#include "barcode/engine/vision/OvrinNet.h"
#include "barcode/testing/SymbolRaster.h"
#include "barcode/testing/TempDir.h"

namespace {

// The folder is declared first, so it exists before the pictures are drawn into it and outlives
// the lists when the struct is destroyed. Images and texts are parallel: images[i] shows the
// symbols whose payloads are in texts[i], and the loop must push to both. The code total counts
// the listed texts before they go into a set, so a text listed twice for one picture adds two here
// but can be read only once.
struct Corpus {
    bcode::testing::TempDir dir;
    std::vector<bcode::testing::GreyRaster> images;
    std::vector<std::set<std::string>> texts;
    size_t codes = 0;
    Corpus() {
        ovrin::testing::makeTestNets(dir.path());
        // The last argument asks for PGM files, because readPgm loads them below.
        ovrin::testing::drawCodePictures("corpus", dir.path() + "/corpus", true);
        for (const ovrin::testing::CodePicture& picture : ovrin::testing::readCodePictures(dir.path() + "/corpus")) {
            images.push_back(bcode::testing::readPgm(picture.file));
            texts.emplace_back(picture.texts.begin(), picture.texts.end());
            codes += picture.texts.size();
        }
    }
};

Corpus& corpus() {
    // Built on the first call and shared by the benchmarks of this program, so the nets and
    // pictures are made once.
    static Corpus made;
    return made;
}

// The two net values are OvrinNet's own, so they can be passed straight on to useTestNets; kNoNets
// is tested for before that call.
enum Backend { kNoNets = -1, kVorn = OvrinNet::BackendVorn, kDrav = OvrinNet::BackendDrav };

// Counts the distinct expected texts the engine finds: a code reported twice counts once, and a
// result with an unexpected text is ignored.
int codesRead(const bcode::testing::GreyRaster& image, const std::set<std::string>& texts, int backend) {
    OVRIN_MODE mode = stillScanMode();
    // The nets have to be entered in the mode before Init receives it.
    if (backend != kNoNets) ovrin::testing::useTestNets(mode, corpus().dir.path(), backend);
    OvrinEngine engine;
    engine.Init(mode);
    engine.SetReaders({2});
    engine.ScanImage(image.pixels.data(), image.width, image.height);
    std::vector<OVRIN_RESULT> results;
    std::set<std::string> read;
    if (engine.GetResults(results) > 0) {
        for (const OVRIN_RESULT& result : results)
            if (texts.count(result.info.text) != 0) read.insert(result.info.text);
    }
    return static_cast<int>(read.size());
}

void scanCorpus(benchmark::State& state, int backend) {
    // Fetched before the timed loop, so drawing the corpus and making the nets stay out of the
    // measurement.
    Corpus& c = corpus();
    int read = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter reports one pass over the corpus and not a sum over
        // passes.
        read = 0;
        for (size_t i = 0; i < c.images.size(); ++i) read += codesRead(c.images[i], c.texts[i], backend);
    }
    state.counters["pictures"] = static_cast<double>(c.images.size());
    state.counters["codes"] = static_cast<double>(c.codes);
    state.counters["read"] = read;
    // The two flags turn the count into seconds per picture: 20 pictures in 5 seconds give 0.25.
    state.counters["sec_per_picture"] = benchmark::Counter(static_cast<double>(c.images.size()) * state.iterations(),
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_AiCorpusWithoutNets(benchmark::State& state) { scanCorpus(state, kNoNets); }
void BM_AiCorpusDrav(benchmark::State& state) { scanCorpus(state, kDrav); }
void BM_AiCorpusVorn(benchmark::State& state) { scanCorpus(state, kVorn); }

BENCHMARK(BM_AiCorpusWithoutNets)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AiCorpusDrav)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AiCorpusVorn)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
