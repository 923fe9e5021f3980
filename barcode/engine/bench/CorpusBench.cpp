// Time per picture and pictures read on the QR corpus of the engine tests
// (barcode/testing/QrCorpus.h): the engine as the image service sets it up,
// the decoding core alone (one hybrid attempt at scale 1, as bcode_scan
// --hints=0x1000 runs it) and zbarimg as a separate process. One run each.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "barcode/core/common/BinaryBitmap.h"
#include "barcode/core/common/ReaderHints.h"
#include "barcode/core/common/UnicomBlock.h"
#include "barcode/engine/BinarizerManager.h"
#include "barcode/engine/OvrinEngine.h"
#include "barcode/engine/OvrinSource.h"
#include "barcode/readers/MultiFormatReader.h"
#include "barcode/testing/QrCorpus.h"
#include "barcode/testing/SymbolRaster.h"
#include "barcode/testing/TempDir.h"

namespace {

// Pictures and images are parallel lists: images[i] is the loaded form of pictures[i].file. The
// folder must live as long as the pictures, because zbarimg opens the files by path while the
// benchmark runs.
struct Corpus {
    bcode::testing::TempDir dir;
    std::vector<bcode::testing::CorpusPicture> pictures;
    std::vector<bcode::testing::GreyRaster> images;
    Corpus() {
        pictures = bcode::testing::makeQrCorpus(dir.path());
        for (const auto& picture : pictures) images.push_back(bcode::testing::readPgm(picture.file));
    }
};

// The static is built on the first call, which the benchmarks make ahead of their timed loops.
Corpus& corpus() {
    static Corpus made;
    return made;
}

// Stricter than finding the payload somewhere in the list: the first result has to carry it. A
// fresh engine is set up for each picture, so its set-up is part of the measured time.
bool engineReads(const bcode::testing::GreyRaster& image, const std::string& payload) {
    OvrinEngine engine;
    engine.Init(stillScanMode());
    engine.SetReaders({2});
    engine.ScanImage(image.pixels.data(), image.width, image.height);
    std::vector<OVRIN_RESULT> results;
    // The checks run from left to right, so results[0] is touched only when the list has an entry.
    return engine.GetResults(results) > 0 && !results.empty() && results[0].info.text == payload;
}

// Builds the decoding chain by hand: pixels to luminance source, to binarizer, to bitmap, to
// reader. No engine is involved, so the difference from engineReads shows what the engine adds in
// time and in pictures read.
bool coreReads(const bcode::testing::GreyRaster& image, const std::string& payload) {
    bcode::ErrorHandler err;
    bcode::Ref<OvrinSource> source = OvrinSource::create(image.pixels.data(), image.width, image.height, 1, 1, err);
    if (!source || err.failed()) return false;
    // A new manager per picture, never advanced with Next, so one picture's attempt cannot change
    // the binarizer used for the following one.
    BinarizerManager binarizers;
    bcode::Ref<bcode::BinaryBitmap> bitmap(
        new bcode::BinaryBitmap(binarizers.CreateBinarizer(bcode::Ref<bcode::LuminanceSource>(source))));
    // Height goes first here, the reverse of the width and height order in the create call above.
    bitmap->setUnicomBlock(bcode::Ref<bcode::UnicomBlock>(new bcode::UnicomBlock(image.height, image.width)));
    bcode::ReaderHints hints;
    // The flags are a bit mask indexed by BarcodeFormat; only the QR Code bit is set, so no other
    // format is asked for.
    hints.setFlags(1u << static_cast<int>(bcode::BarcodeFormat::QR_CODE));
    hints.setThorough(true);
    hints.setCheckFlag(true);
    bcode::Ref<bcode::MultiFormatReader> reader(new bcode::MultiFormatReader());
    bcode::Ref<bcode::Result> result = reader->decode(bitmap, hints, nullptr);
    // The result and its text are both tested before use, so a picture without a decoded symbol
    // counts as unread.
    return result && result->getText() && result->getText()->getText() == payload;
}

bool zbarReads(const std::string& file, const std::string& payload) {
    // The order of the -S options matters: the first switches off all symbologies and the second
    // turns QR Code back on. With --raw the output is the bare data without a type prefix.
    const bcode::testing::ToolRun run =
        bcode::testing::runTool({"zbarimg", "-q", "--raw", "-Sdisable", "-Sqrcode.enable", file});
    // zbarimg ends each symbol with a newline, so the comparison adds one. A second symbol in the
    // output would make the comparison fail.
    return run.status == 0 && run.out == payload + "\n";
}

// The reader is a template argument, so the engine and the core share one loop and one set of
// counters. A reader must have exactly this signature; zbarReads takes a file name and therefore
// has its own loop below.
template <bool (*Read)(const bcode::testing::GreyRaster&, const std::string&)>
void scanCorpus(benchmark::State& state) {
    Corpus& c = corpus();
    int read = 0;
    for (auto _ : state) {
        read = 0;
        for (size_t i = 0; i < c.pictures.size(); ++i) read += Read(c.images[i], c.pictures[i].payload) ? 1 : 0;
    }
    state.counters["pictures"] = static_cast<double>(c.pictures.size());
    state.counters["read"] = read;
    // Inverted rate: the pictures handled over all passes divide the elapsed time, so 50 pictures
    // in 10 seconds give 0.2 seconds per picture.
    state.counters["sec_per_picture"] = benchmark::Counter(static_cast<double>(c.pictures.size()) * state.iterations(),
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The time here includes starting a process and loading the file for each picture, while the other
// two benchmarks work on pixels already in memory.
void BM_ZbarimgCorpus(benchmark::State& state) {
    Corpus& c = corpus();
    int read = 0;
    for (auto _ : state) {
        read = 0;
        for (const auto& picture : c.pictures) read += zbarReads(picture.file, picture.payload) ? 1 : 0;
    }
    state.counters["pictures"] = static_cast<double>(c.pictures.size());
    state.counters["read"] = read;
    state.counters["sec_per_picture"] = benchmark::Counter(static_cast<double>(c.pictures.size()) * state.iterations(),
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EngineCorpus(benchmark::State& state) { scanCorpus<engineReads>(state); }
void BM_CoreCorpus(benchmark::State& state) { scanCorpus<coreReads>(state); }

BENCHMARK(BM_EngineCorpus)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CoreCorpus)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall-clock time is essential here, since the work is done in child processes whose CPU time is
// not charged to this thread.
BENCHMARK(BM_ZbarimgCorpus)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
