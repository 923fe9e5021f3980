// The ActiveX host through toolkit_demo with the fake ActiveX module loaded
// for "modulename": what the objects were told (the fake's log), the child
// windows (the "children:" step), notifications, and the module gone once
// the controls are.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

bool has(const std::vector<std::string>& all, const std::string& line) {
  return std::find(all.begin(), all.end(), line) != all.end();
}

size_t indexOf(const std::vector<std::string>& all, const std::string& line) {
  return size_t(std::find(all.begin(), all.end(), line) - all.begin());
}

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

TEST(ToolkitActiveX, TheFakeControlsAreHostedAndEverythingGoesWithTheWindow) {
  vantel::testing::TempDir dir("toolkit-activex-");
  // ax1 windowless and made at its first layout, ax2 windowed and made
  // while the markup is built, ax3 names a ProgID nobody registered. The
  // layout scrolls: a tall block follows.
  const std::string markup =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<Window size=\"300,200\"><VerticalLayout name=\"root\" vscrollbar=\"true\" bkcolor=\"#FFFFFFFF\">"
      "<ActiveX name=\"ax1\" clsid=\"{6E0C1A20-4B7D-4C1E-9A3F-2D5B8E7C1001}\" modulename=\"fake_activex.dll\" "
      "width=\"200\" height=\"60\" padding=\"10,10,0,0\"/>"
      "<ActiveX name=\"ax2\" clsid=\"{6E0C1A20-4B7D-4C1E-9A3F-2D5B8E7C1002}\" modulename=\"fake_activex.dll\" "
      "delaycreate=\"false\" width=\"200\" height=\"60\" padding=\"10,10,0,0\"/>"
      "<ActiveX name=\"ax3\" clsid=\"No.Such.Control\" delaycreate=\"false\" height=\"20\"/>"
      "<Button name=\"closebtn\" height=\"30\"/>"
      "<Control height=\"300\"/>"
      "</VerticalLayout></Window>";
  std::ofstream(dir.file("t.xml")) << markup;
  const std::string package = dir.file("t.vqz");
  const auto packed = vantel::testing::runProcess(
      {"/usr/bin/python3", ZP_PACK, "pack", package, "stored:e2e\\t.xml=" + dir.file("t.xml")});
  ASSERT_EQ(packed.status, 0) << packed.describe();

  const std::string log = dir.file("fake.log");
  const std::vector<std::string> steps{"children:",
                                       // Over ax1's hit area (its left half), then beside it.
                                       "move:50,40", "move:150,40",
                                       // A key before ax1 has the focus, then after a click gives it.
                                       "key:65", "click:150,40", "key:66",
                                       // The wheel over ax2's window, then over the button: only the second
                                       // scrolls the layout (the child windows move up with it).
                                       "wheel:60,110,-120", "children:", "wheel:150,150,-120",
                                       "children:", "wheel:150,150,120",
                                       // Hiding ax2 hides its window and the object's window inside it.
                                       "hide:ax2", "children:", "show:ax2", "children:",
                                       // Destroyed controls give everything back; the module goes with the
                                       // last object.
                                       "remove:ax1", "remove:ax2", "children:"};
  std::string inject;
  for (const std::string& s : steps) inject += s + ";";
  vantel::testing::ProcessOptions options;
  options.env = {"FAKE_ACTIVEX_LOG=" + log};
  const auto run = vantel::testing::runProcess(
      {TOOLKIT_DEMO, "--package=" + package, "--markup=Plenko\\e2e\\t.xml", "--inject=" + inject,
       "--module-folder=fake_activex.dll," + folderOf(FAKE_ACTIVEX_LIBRARY)},
      options);
  ASSERT_EQ(run.status, 0) << run.describe();
  const std::vector<std::string> out = lines(run.out);
  std::ifstream logFile(log);
  const std::vector<std::string> calls = lines(std::string(std::istreambuf_iterator<char>(logFile), {}));

  // ax2 is made while the markup is built (no rectangle yet), ax1 at the
  // first layout, at its place; ax3 makes nothing.
  ASSERT_LT(indexOf(out, "notify showactivex sender=ax2 wparam=0 lparam=0"), out.size()) << run.out;
  ASSERT_LT(indexOf(out, "notify showactivex sender=ax1 wparam=0 lparam=0"), out.size()) << run.out;
  EXPECT_LT(indexOf(out, "notify showactivex sender=ax2 wparam=0 lparam=0"),
            indexOf(out, "notify showactivex sender=ax1 wparam=0 lparam=0"));
  EXPECT_EQ(run.out.find("sender=ax3"), std::string::npos) << run.out;
  EXPECT_TRUE(has(calls, "windowed DoVerb -5 0,0,0,0 parent=window"));
  EXPECT_TRUE(has(calls, "windowless DoVerb -5 10,10,210,70 parent=window"));
  EXPECT_TRUE(has(calls, "windowless Draw 1 10,10,210,70 dc"));

  // Mouse only over the hit area; keys only with the focus.
  EXPECT_TRUE(has(calls, "windowless OnWindowMessage 0x0200 50,40"));
  EXPECT_FALSE(has(calls, "windowless OnWindowMessage 0x0200 150,40"));
  size_t keys = 0;
  for (const std::string& c : calls) keys += c.rfind("windowless OnWindowMessage 0x0100", 0) == 0;
  EXPECT_EQ(keys, 1u);

  // The windowed object's window reached the wheel; the layout did not
  // scroll for it, but did for the wheel over the button.
  EXPECT_TRUE(has(calls, "window WM_MOUSEWHEEL"));
  std::vector<std::string> children;
  for (const std::string& line : out)
    if (line.rfind("child ", 0) == 0) children.push_back(line);
  ASSERT_EQ(children.size(), 10u) << run.out;  // none after the removal
  for (int i : {0, 2}) {
    EXPECT_EQ(children[i], "child 1 visible=1 rect=10,80,200,60") << i;
    EXPECT_EQ(children[i + 1], "child 2 visible=1 rect=10,80,200,60") << i;
  }
  EXPECT_NE(children[4], children[0]);
  EXPECT_EQ(children[6], "child 1 visible=0 rect=10,80,200,60");
  EXPECT_EQ(children[7], "child 2 visible=0 rect=10,80,200,60");
  EXPECT_EQ(children[8], children[0]);

  // Destruction gives back every reference and unloads the module.
  EXPECT_TRUE(has(out, "module fake_activex.dll loaded=0")) << run.out;
  EXPECT_TRUE(has(calls, "windowless Release 0"));
  EXPECT_TRUE(has(calls, "windowed Release 0"));
  EXPECT_TRUE(has(calls, "counts objects=0 objectRefs=0 hostRefs=0 childWindows=0"));
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "unload");
}

}  // namespace
