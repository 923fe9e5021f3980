// The engine against the decoding core alone and zbarimg on a corpus of QR
// Code photographs (barcode/testing/QrCorpus.h): the engine reads at least as
// many as the core, neither reads a wrong text, and what only the engine
// reads it read at another scale or with another binarizer. The counts are
// printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "barcode/testing/QrCorpus.h"
#include "tools/bcode_scan/tests/ScanDriver.h"

namespace {

using bcode::testing::ToolRun;

// Over 10 s under the sanitizers: 140 corpus pictures, each scanned by the
// engine (several scales and binarizers when the first fails) and by the core
// reader (one driver run each for all pictures, a fresh engine or reader per
// picture), and read by zbarimg.
TEST(BcodeScanEngineCorpus, EngineReadsAtLeastWhatTheCoreReads) {
    bcode::testing::TempDir dir;
    const std::vector<bcode::testing::CorpusPicture> corpus = bcode::testing::makeQrCorpus(dir.path());
    ASSERT_GE(corpus.size(), 100u);
    std::vector<std::string> files;
    for (const bcode::testing::CorpusPicture& picture : corpus) files.push_back(picture.file);
    const std::vector<ToolRun> engineRuns = scan_test::scanEach({"--engine", "--classes=2"}, files);
    const std::vector<ToolRun> coreRuns = scan_test::scanEach({"--hints=0x1000"}, files);
    ASSERT_EQ(engineRuns.size(), corpus.size());
    ASSERT_EQ(coreRuns.size(), corpus.size());
    std::map<std::string, std::string> expectedLines;
    int engineCount = 0, coreCount = 0, zbarCount = 0;
    for (size_t i = 0; i < corpus.size(); ++i) {
        const bcode::testing::CorpusPicture& picture = corpus[i];
        SCOPED_TRACE(picture.label);
        // A few payloads for all the pictures: each line made once.
        auto line = expectedLines.find(picture.payload);
        if (line == expectedLines.end())
            line = expectedLines.emplace(picture.payload, scan_test::expectedLine(picture.payload)).first;
        const std::string& expected = line->second;
        const ToolRun& engine = engineRuns[i];
        const ToolRun& core = coreRuns[i];
        const ToolRun zbar =
            bcode::testing::runTool({"zbarimg", "-q", "--raw", "-Sdisable", "-Sqrcode.enable", picture.file});
        const bool engineRead = engine.status == 0;
        const bool coreRead = core.status == 0;
        if (engineRead) {
            EXPECT_EQ(engine.out, expected) << "engine";
        }
        if (coreRead) {
            EXPECT_EQ(core.out, expected) << "core";
        }
        EXPECT_TRUE(engine.status == 0 || engine.status == 1) << engine.err;
        EXPECT_TRUE(core.status == 0 || core.status == 1) << core.err;
        if (coreRead) {
            EXPECT_TRUE(engineRead) << "the core reads it, the engine does not";
        }
        if (engineRead && !coreRead) {
            EXPECT_EQ(engine.err.find("scale 1, binarizer hybrid"), std::string::npos) << engine.err;
        }
        engineCount += engineRead ? 1 : 0;
        coreCount += coreRead ? 1 : 0;
        zbarCount += zbar.status == 0 && zbar.out == picture.payload + "\n" ? 1 : 0;
    }
    std::printf("corpus of %zu pictures: engine %d, core %d, zbarimg %d\n", corpus.size(), engineCount, coreCount,
                zbarCount);
    RecordProperty("engine", engineCount);
    RecordProperty("core", coreCount);
    RecordProperty("zbarimg", zbarCount);
    EXPECT_GE(engineCount, coreCount);
}

}  // namespace
