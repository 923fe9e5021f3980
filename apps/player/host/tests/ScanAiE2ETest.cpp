// The player host's image service with the scan engine's nets beside the
// program, over the real RPC from the messenger stand-in: the test-made
// detector finds every QR Code of a picture the reference encoder drew; a
// cut detector file is reported and the host scans on without it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/testing/ChildProcess.h"
#include "support/testing/LineForm.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

namespace fs = std::filesystem;
using vantel::testing::ProcessResult;
using vantel::testing::runProcess;

std::string binPath(const std::string& name) {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return std::string(dir ? dir : ".") + "/" + name;
}

std::string programFolder() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path().string();
}

// A symbol of the picture: its text and its box in pixels.
struct Symbol {
  double x, y, w, h;
};

// One item of the reply: text, format and centre (fractions of the picture).
struct Item {
  std::string text;
  double x, y;
};

// Every `{"TEXT" FORMAT X Y}` of the reply, left to right.
std::vector<Item> replyItems(const std::string& line) {
  std::vector<Item> items;
  for (const auto& item : vantel::testing::findEveryForm(line, "{\"%*[^\"]\" %u %f %f}"))
    items.push_back({item.fields[0], std::stod(item.fields[2]), std::stod(item.fields[3])});
  return items;
}

class ScanAiE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProcessResult run = runProcess({"/usr/bin/python3", TEST_MODELS_SCRIPT, models_.path()});
    ASSERT_EQ(run.status, 0) << run.describe();
    picture_ = tmp_.file("three.png");
    run = runProcess({"/usr/bin/python3", CODE_PICTURES_SCRIPT, "three", picture_});
    ASSERT_EQ(run.status, 0) << run.describe();
    std::ifstream manifest(picture_ + ".tsv");
    std::string line;
    while (std::getline(manifest, line)) {
      std::istringstream fields(line);
      std::string kind, text, box;
      std::getline(fields, kind, '\t');
      std::getline(fields, text, '\t');
      std::getline(fields, box);
      std::istringstream numbers(box);
      Symbol s{};
      numbers >> s.x >> s.y >> s.w >> s.h;
      symbols_[text] = s;
    }
    ASSERT_EQ(symbols_.size(), 3u);
  }

  // VantelPlayer in a folder of its own (next to this test program, on the
  // same file system as bin/) with the two model files, the detector cut to
  // `detectorBytes` when given.
  std::string playerWithModels(long detectorBytes = -1) {
    std::error_code ec;
    const std::string player = folder_.file("VantelPlayer");
    fs::create_hard_link(binPath("VantelPlayer"), player, ec);
    if (ec) fs::copy_file(binPath("VantelPlayer"), player, ec);
    EXPECT_FALSE(ec) << ec.message();
    fs::copy_file(models_.file("res1.bin"), folder_.file("res1.bin"), ec);
    EXPECT_FALSE(ec) << ec.message();
    fs::copy_file(models_.file("res2.bin"), folder_.file("res2.bin"), ec);
    EXPECT_FALSE(ec) << ec.message();
    if (detectorBytes >= 0) fs::resize_file(folder_.file("res2.bin"), static_cast<uintmax_t>(detectorBytes));
    return player;
  }

  // Scans the picture twice through the host (the second call shows the host
  // still serving) and returns the first reply's items and all the output.
  std::vector<Item> scanTwice(const std::string& player, std::string& output) {
    // The host's diagnostics go to standard error: joined to the stand-in's
    // output so that they can be looked for.
    vantel::testing::ChildProcess standin({"/bin/sh", "-c", "exec \"$0\" \"$1\" \"$2\" --stdin 2>&1",
                                           binPath("messenger_standin"), "--child=" + player,
                                           "--hlog_path=" + tmp_.file("log")});
    standin.write("@ipc_scanQRCode=qrscan w:" + picture_ + "\n");
    const auto first = standin.waitForLine("call ipc_scanQRCode", 120000);
    EXPECT_TRUE(first) << standin.output();
    standin.write("@ipc_scanQRCode=qrscan w:" + picture_ + "\n");
    const auto second = standin.waitForLine("call ipc_scanQRCode", 120000);
    EXPECT_TRUE(second) << standin.output();
    standin.closeStdin();
    const auto ended = standin.waitForLine("child exited", 60000);
    EXPECT_TRUE(ended && ended->find("status=0") != std::string::npos) << standin.output();
    standin.wait();
    output = standin.output();
    if (!first || !second) return {};
    EXPECT_EQ(replyItems(*first).size(), replyItems(*second).size()) << *second;
    return replyItems(*first);
  }

  void expectOnItsSymbol(const Item& item) {
    const auto found = symbols_.find(item.text);
    ASSERT_NE(found, symbols_.end()) << "a text not on the picture: " << item.text;
    const Symbol& s = found->second;
    EXPECT_NEAR(item.x * 800, s.x + s.w / 2, s.w / 4) << item.text;
    EXPECT_NEAR(item.y * 600, s.y + s.h / 2, s.h / 4) << item.text;
  }

  vantel::testing::TempDir tmp_;
  vantel::testing::TempDir models_;
  vantel::testing::TempDir folder_{"scan-ai-host-", programFolder()};
  std::string picture_;
  std::map<std::string, Symbol> symbols_;
};

TEST_F(ScanAiE2ETest, TheDetectorFindsEveryCodeOfThePicture) {
  std::string output;
  const std::vector<Item> items = scanTwice(playerWithModels(), output);
  ASSERT_EQ(items.size(), 3u) << output;
  std::map<std::string, int> seen;
  for (const Item& item : items) {
    expectOnItsSymbol(item);
    ++seen[item.text];
  }
  EXPECT_EQ(seen.size(), 3u) << output;
  EXPECT_EQ(output.find("Failed to load model"), std::string::npos) << output;
}

TEST_F(ScanAiE2ETest, ACutDetectorIsReportedAndTheHostScansWithoutIt) {
  const long size = static_cast<long>(fs::file_size(models_.file("res2.bin")));
  std::string output;
  const std::vector<Item> items = scanTwice(playerWithModels(size / 5), output);
  EXPECT_NE(output.find("Failed to load model: " + folder_.file("res2.bin")), std::string::npos) << output;
  // The whole-picture path reads one code.
  ASSERT_EQ(items.size(), 1u) << output;
  expectOnItsSymbol(items[0]);
}

}  // namespace
