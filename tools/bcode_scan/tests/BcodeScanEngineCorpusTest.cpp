// The engine against the decoding core alone and zbarimg on a corpus of QR
// Code photographs (barcode/testing/QrCorpus.h): the engine reads at least as
// many as the core, neither reads a wrong text, and what only the engine
// reads it read at another scale or with another binarizer. The counts are
// printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "barcode/testing/QrCorpus.h"
#include "tools/bcode_scan/tests/ScanDriver.h"

namespace {

using bcode::testing::ToolRun;

// Over 10 s by nature: more than 100 corpus pictures, each read by the
// engine, the core reader and zbarimg, every one a process of its own.
TEST(BcodeScanEngineCorpus, EngineReadsAtLeastWhatTheCoreReads) {
    bcode::testing::TempDir dir;
    const std::vector<bcode::testing::CorpusPicture> corpus = bcode::testing::makeQrCorpus(dir.path());
    ASSERT_GE(corpus.size(), 100u);
    int engineCount = 0, coreCount = 0, zbarCount = 0;
    for (const bcode::testing::CorpusPicture& picture : corpus) {
        SCOPED_TRACE(picture.label);
        const std::string expected = scan_test::expectedLine(picture.payload);
        const ToolRun engine =
            bcode::testing::runTool({scan_test::driverPath(), "--engine", "--classes=2", picture.file});
        const ToolRun core = scan_test::scan(picture.file, -1, "0x1000");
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
