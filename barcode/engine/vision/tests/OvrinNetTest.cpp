// The engine's net over its two back ends, on the wrapper's small models:
// load results, and the detector's output checks before the
// detection-output step.
#include "barcode/engine/vision/OvrinNet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nn/framework/runtime/testing/LogCapture.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

// Checks the net wrapper's return codes and its conversion of float pixels to grey bytes, without
// running a forward pass. A script writes the small models once into a folder that the loading
// tests share. The conversion test needs no model at all.
class OvrinNetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new vantel::testing::TempDir("ovrin-net-");
        const vantel::testing::ProcessResult run = vantel::testing::runProcess(
            {"/usr/bin/python3", std::string(OVRIN_VISION_TEST_SCRIPTS) + "/vn_models.py", dir->path()});
        ASSERT_EQ(run.status, 0) << run.describe();
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static vantel::testing::TempDir* dir;
};

vantel::testing::TempDir* OvrinNetTest::dir = nullptr;

TEST_F(OvrinNetTest, InitResultsPerBackend) {
    drav::testing::ScopedLogCapture log;
    OvrinNet net;
    // The same object fails first and then loads, so a failed Init must not block a later one.
    EXPECT_EQ(net.Init(OvrinNet::BackendDrav, dir->file("missing.bin"), ""), 1);
    EXPECT_EQ(net.Init(OvrinNet::BackendDrav, dir->file("prior.drav"), ""), 0);
    EXPECT_NE(net.Init(OvrinNet::BackendVorn, dir->file("missing.bin"), dir->file("missing.param")), 0);
}

TEST_F(OvrinNetTest, DetectorWithFewerThanThreeOutputsIsRefused) {
    OvrinNet net;
    ASSERT_EQ(net.Init(OvrinNet::BackendDrav, dir->file("prior.drav"), ""), 0);
    // The width of 3 is a marker: finding it unchanged shows that the refusal came before the
    // output was replaced.
    vorn::Mat detections(3, sizeof(float), nullptr);
    EXPECT_EQ(net.PostProcessDet(detections), -1);
    EXPECT_EQ(detections.w, 3);  // left as it was
}

TEST_F(OvrinNetTest, SuperResolutionOutputBackToGrey) {
    OvrinNet net;
    // Four pixels of three equal channels: 0.5 * 255 = 127.5 rounds to 128, while -0.1 and 2.0 are
    // clamped to 0 and 255.
    const std::vector<float> hwc = {1.0f, 1.0f, 1.0f, 0.5f, 0.5f, 0.5f, -0.1f, -0.1f, -0.1f, 2.0f, 2.0f, 2.0f};
    std::vector<uint8_t> gray(4);
    ASSERT_EQ(net.PostProcessSR(hwc.data(), 2, 2, gray.data()), 0);
    EXPECT_EQ(gray, (std::vector<uint8_t>{255, 128, 0, 255}));
    EXPECT_EQ(net.PostProcessSR(nullptr, 2, 2, gray.data()), -1);
}

}  // namespace
