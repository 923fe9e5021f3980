// The scale rules from "./global.ini". The file is read once per process and
// kept; each case writes its own file in a temporary folder and makes the
// reader forget what it read before and after, so that the cases and every
// other suite of the program may share one process.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "barcode/engine/GlobalIniReader.h"
#include "barcode/engine/OvrinTuning.h"
#include "barcode/testing/TempDir.h"

namespace {

class GlobalIniFolder {
public:
    explicit GlobalIniFolder(const std::string& contents) {
        std::ofstream(dir_.file("global.ini")) << contents;
        char* previous = getcwd(nullptr, 0);
        previous_ = previous;
        free(previous);
        EXPECT_EQ(chdir(dir_.path().c_str()), 0);
        ResetGlobalIniReaderForTests();
    }
    ~GlobalIniFolder() {
        EXPECT_EQ(chdir(previous_.c_str()), 0);
        ResetGlobalIniReaderForTests();
    }

private:
    bcode::testing::TempDir dir_;
    std::string previous_;
};

TEST(OvrinGlobalIniFile, SwitchesAndLimitsComeFromTheFile) {
    GlobalIniFolder folder(
        "[process_switch]\nupsample = false\nDOWNSAMPLE=0\n[UPSAMPLE]\nsq_th=120\nRT_TH=oops\nSR_TH=0\n"
        "[OVRIN_AI_MODEL]\nPROB_TH=0.55\n");
    const OvrinTuning tuning = OvrinTuning::fromGlobalIni();
    EXPECT_FALSE(tuning.upsample);
    EXPECT_FALSE(tuning.downsample);
    EXPECT_EQ(tuning.squareLimit, 120);
    EXPECT_EQ(tuning.otherLimit, 300);  // unparsable: the default
    EXPECT_EQ(tuning.superResolutionLimit, 0);
    EXPECT_FLOAT_EQ(tuning.probabilityThreshold, 0.55f);
    EXPECT_EQ(tuning.minInputSize, 400);
    EXPECT_EQ(tuning.resultLimit, 3);
}

TEST(OvrinGlobalIniMissing, AMissingFileGivesTheDefaults) {
    GlobalIniFolder folder("");
    std::remove("global.ini");
    const OvrinTuning tuning = OvrinTuning::fromGlobalIni();
    EXPECT_TRUE(tuning.upsample);
    EXPECT_TRUE(tuning.downsample);
    EXPECT_EQ(tuning.squareLimit, 200);
    EXPECT_EQ(tuning.otherLimit, 300);
    EXPECT_EQ(tuning.superResolutionLimit, 160);
}

}  // namespace
