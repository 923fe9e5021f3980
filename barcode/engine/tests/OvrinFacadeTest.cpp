// The facade's forwarding, the region crop and the cache look-up.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "barcode/engine/CropRegion.h"
#include "barcode/engine/OvrinDecode.h"
#include "barcode/engine/OvrinEngine.h"
#include "barcode/engine/ResultCacheLookup.h"
#include "barcode/testing/DiagnosticCapture.h"
#include "barcode/testing/QrCanvas.h"

namespace {

TEST(OvrinEngineFacade, ForwardsTheCoreResults) {
    bcode::testing::DiagnosticCapture capture;
    {
        OvrinEngine never;  // destroyed without Init: no Release, no line
    }
    EXPECT_TRUE(capture.lines().empty());

    OvrinEngine engine;
    std::vector<OVRIN_RESULT> results;
    // The codes 255, 254 and -1 come through the facade unchanged, so callers can treat them as
    // they would those of the core.
    EXPECT_EQ(engine.SetReaders({2, 3}), 255);
    EXPECT_EQ(engine.GetResults(results), -1);
    OVRIN_MODE mode;
    mode.mode = 2;
    EXPECT_EQ(engine.Init(mode), -1);
    mode.mode = 0;
    // A refused Init does not spoil the engine: a second call with a valid mode succeeds on the
    // same object. Mode 0 is accepted just as mode 1 is.
    ASSERT_EQ(engine.Init(mode), 0);
    EXPECT_EQ(engine.SetReaders({}), 254);
    ASSERT_EQ(engine.SetReaders({2, 3}), 0);
    EXPECT_EQ(engine.GetResults(results), -1);

    const bcode::testing::GreyRaster code = bcode::testing::qrOnCanvas("facade", 3, 320, 240, 90, 60);
    EXPECT_EQ(engine.ScanImage(code.pixels.data(), code.width, code.height), 0);
    ASSERT_EQ(engine.GetResults(results), 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].info.text, "facade");
    EXPECT_EQ(engine.Release(), 0);
    EXPECT_EQ(engine.GetResults(results), -1);
    // Release gives up the results only; the core behind the facade stays initialised.
    EXPECT_TRUE(engine.core()->initialised());
}

TEST(OvrinCropRegion, CopiesTheInclusiveRectangle) {
    std::vector<unsigned char> grey(6 * 4);
    // Each pixel holds its own index, y * 6 + x, so a wrong row stride or offset shows up at once
    // in the copied values.
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<unsigned char>(i);

    OvrinProcessPackage package;
    // Both corners belong to the region, so equal corners give one pixel and not an empty crop.
    ASSERT_EQ(CropRegion(grey.data(), 6, 4, 0, 0, 0, 0, package), 0);
    ASSERT_EQ(package.width, 1);
    ASSERT_EQ(package.height, 1);
    EXPECT_EQ(package.image.size(), 1);
    EXPECT_EQ(package.image[0], 0);

    // The width is 4 - 2 + 1 = 3. The first pixel is 1 * 6 + 2 = 8 and the last is 3 * 6 + 4 = 22.
    ASSERT_EQ(CropRegion(grey.data(), 6, 4, 2, 1, 4, 3, package), 0);
    ASSERT_EQ(package.width, 3);
    ASSERT_EQ(package.height, 3);
    const std::vector<unsigned char> expected = {8, 9, 10, 14, 15, 16, 20, 21, 22};
    EXPECT_EQ(std::vector<unsigned char>(package.image.data(), package.image.data() + 9), expected);

    struct Bad {
        int x0, y0, x1, y1;
    };
    // The far corner is inclusive, so x1 = 6 and y1 = 4 are already one past the edge of a 6 x 4
    // image. The others have a negative start or a start beyond the end.
    const Bad bad[] = {{0, 0, 6, 0}, {-1, 0, 2, 2}, {3, 0, 2, 1}, {0, 0, 1, 4}, {0, 2, 1, 1}, {0, -1, 1, 1}};
    for (const Bad& b : bad) {
        EXPECT_EQ(CropRegion(grey.data(), 6, 4, b.x0, b.y0, b.x1, b.y1, package), -1);
        // The 3 x 3 crop from above must survive each refusal, so the checks on the rectangle have
        // to come before any write to the package.
        EXPECT_EQ(package.width, 3);  // untouched
        EXPECT_EQ(package.image[0], 8);
    }
}

TEST(OvrinCacheLookup, TheNewestEntryWithAnInfoWins) {
    bcode::testing::DiagnosticCapture capture;
    OvrinPublicRecord none;
    none.frameNumber = 9;
    OvrinPublicRecord older;
    older.hasInfo = 1;
    older.info.text = "older";
    older.frameNumber = 7;
    OvrinPublicRecord oldest = older;
    oldest.info.text = "oldest";
    oldest.frameNumber = 6;

    OvrinResultInfo info;
    info.text = "before";
    EXPECT_FALSE(predictResultFromCache({}, info));
    EXPECT_FALSE(predictResultFromCache({none}, info));
    // Neither an empty list nor one without any info may touch the caller's text.
    EXPECT_EQ(info.text, "before");
    EXPECT_TRUE(capture.lines().empty());

    // The list runs from newest to oldest and the first entry with hasInfo set wins: frame 9 is
    // passed over, frame 7 answers and frame 6 is not needed.
    ASSERT_TRUE(predictResultFromCache({none, older, oldest}, info));
    EXPECT_EQ(info.text, "older");
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"predictResultFromeCache sucess,from pre frame_num:7"});
}

}  // namespace
