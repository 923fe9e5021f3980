// The date control through toolkit_demo with the real clock: what it shows
// is today's date as `date +%F` prints it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

std::string today() {
  const auto run = vantel::testing::runProcess({"/bin/date", "+%F"});
  std::string out = run.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(ToolkitDate, ANewDateControlShowsToday) {
  vantel::testing::TempDir dir("toolkit-date-");
  const std::string xml = dir.file("d.xml");
  std::ofstream(xml) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Window size=\"200,40\"><VerticalLayout>"
                        "<DateTime name=\"d\" height=\"30\"/></VerticalLayout></Window>";
  const std::string package = dir.file("d.vqz");
  const auto packed =
      vantel::testing::runProcess({"/usr/bin/python3", ZP_PACK, "pack", package, "stored:e2e\\d.xml=" + xml});
  ASSERT_EQ(packed.status, 0) << packed.describe();
  const std::string before = today();
  const auto run =
      vantel::testing::runProcess({TOOLKIT_DEMO, "--package=" + package, "--markup=Plenko\\e2e\\d.xml", "--a11y-dump"});
  const std::string after = today();
  ASSERT_EQ(run.status, 0) << run.describe();
  ASSERT_EQ(before.size(), 10u);
  // Either side of a midnight the run may straddle.
  const bool shown = run.out.find("name=\"" + before + "\"") != std::string::npos ||
                     run.out.find("name=\"" + after + "\"") != std::string::npos;
  EXPECT_TRUE(shown) << before << "\n" << run.out;
}

}  // namespace
