// The tab strip, the tab layout and the image button through toolkit_demo:
// colours and positions sampled from its PNGs with numpy, notifications
// from its standard output.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"
#include "ui/testing/PythonReference.h"

namespace {

using UiLib::testing::numpyCheck;

// Pixel (x, y) of the picture is the given colour: argv = PNG, then X Y R G B
// groups.
constexpr char kTabPixels[] = R"(
from PIL import Image
a = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
v = [int(s) for s in sys.argv[2:]]
for i in range(0, len(v), 5):
    x, y, r, g, b = v[i:i + 5]
    assert list(a[y, x]) == [r, g, b], (x, y, list(a[y, x]), [r, g, b])
print('ok')
)";

// No pixel of the picture has the colour R G B (argv after the PNG), or with
// a fourth argument "some", at least one has.
constexpr char kTabColourPresent[] = R"(
from PIL import Image
a = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
r, g, b = (int(s) for s in sys.argv[2:5])
n = int(np.all(a == [r, g, b], axis=2).sum())
assert (n > 0) == (len(sys.argv) > 5), n
print('ok')
)";

// The bounding box of the red pixels is "left top width height" (argv 2..5).
constexpr char kIconBox[] = R"(
from PIL import Image
a = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
ys, xs = np.nonzero(np.all(a == [255, 0, 0], axis=2))
got = [int(xs.min()), int(ys.min()), int(xs.max() - xs.min() + 1), int(ys.max() - ys.min() + 1)]
want = [int(s) for s in sys.argv[2:6]]
assert got[1:] == want[1:] and (want[0] < 0 or got[0] == want[0]), (got, want)
# With a left of -1 the block must be centred with the dark text after it:
# the margins left of the icon and right of the text differ by 2 at most
# (-2: the left edge is not checked).
if want[0] == -1:
    band = a[:int(sys.argv[6]), :int(sys.argv[7])]
    dark = np.nonzero(np.all(band < 128, axis=2).any(axis=0))[0]
    assert dark.min() > xs.max(), (int(dark.min()), int(xs.max()))
    right = int(sys.argv[7]) - 1 - int(dark.max())
    assert abs(int(xs.min()) - right) <= 2, (int(xs.min()), right)
print('ok')
)";

struct TabsDemo {
  vantel::testing::TempDir dir{"toolkit-tabs-"};
  std::string package;

  void pack(const std::string& markup, const std::vector<std::string>& extra = {}) {
    std::ofstream(dir.file("t.xml")) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" << markup;
    package = dir.file("t.vqz");
    std::vector<std::string> args{"/usr/bin/python3", ZP_PACK, "pack", package,
                                  "stored:e2e\\t.xml=" + dir.file("t.xml")};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto packed = vantel::testing::runProcess(args);
    ASSERT_EQ(packed.status, 0) << packed.describe();
  }
  vantel::testing::ProcessResult run(const std::string& steps) {
    return vantel::testing::runProcess(
        {TOOLKIT_DEMO, "--package=" + package, "--markup=Plenko\\e2e\\t.xml", "--inject=" + steps});
  }
};

std::string tabsMarkup(const std::string& stripAttributes, const std::string& layoutAttributes) {
  std::string tabs;
  for (int i = 0; i < 3; ++i) tabs += "<TabListLabelElement name=\"t" + std::to_string(i) + "\" width=\"60\"/>";
  return "<Window size=\"300,200\"><VerticalLayout bkcolor=\"#FFFFFFFF\">"
         "<TabList name=\"strip\" height=\"30\" itemselectedbkcolor=\"#FF0000FF\" itemhotbkcolor=\"#FF00FF00\" "
         "itemlinecolor=\"#FFFF00FF\" " +
         stripAttributes + ">" + tabs + "</TabList><TabLayout name=\"tabs\" " + layoutAttributes +
         "><Control bkcolor=\"#FFFF0000\"/><Control bkcolor=\"#FFFFFF00\"/><Control bkcolor=\"#FF00FFFF\"/>"
         "</TabLayout></VerticalLayout></Window>";
}

TEST(ToolkitTabs, OnePageShowsAndTheStripPaintsSelectedAndHotTabs) {
  TabsDemo demo;
  demo.pack(tabsMarkup("", ""));
  const std::string first = demo.dir.file("first.png"), hot = demo.dir.file("hot.png"),
                    both = demo.dir.file("both.png"), third = demo.dir.file("third.png");
  const auto run = demo.run("render:" + first + ";move:90,15;render:" + hot + ";move:30,15;render:" + both +
                            ";attr:tabs,selectedid,2;render:" + third + ";wheel:90,15,-120");
  ASSERT_EQ(run.status, 0) << run.describe();
  // Three visible pages in markup: only the first (red) shows; tab 0 is
  // selected (blue), the others plain (white).
  EXPECT_EQ(numpyCheck(kTabPixels, {first, "150", "100", "255", "0", "0", "30", "5", "0", "0", "255", "90", "5", "255",
                                    "255", "255"}),
            "");
  // Hovering tab 1 paints the hot colour; hovering the selected tab keeps
  // the selected colour.
  EXPECT_EQ(numpyCheck(kTabPixels, {hot, "90", "5", "0", "255", "0", "30", "5", "0", "0", "255"}), "");
  EXPECT_EQ(numpyCheck(kTabPixels, {both, "30", "5", "0", "0", "255", "90", "5", "255", "255", "255"}), "");
  // A line colour without a width draws no separator.
  EXPECT_EQ(numpyCheck(kTabColourPresent, {first, "255", "0", "255"}), "");
  // "selectedid" set after the build: the third page (cyan), one tabselect.
  EXPECT_EQ(numpyCheck(kTabPixels, {third, "150", "100", "0", "255", "255"}), "");
  EXPECT_NE(run.out.find("notify tabselect sender=tabs wparam=2 lparam=0"), std::string::npos) << run.out;
  // The wheel down over the strip moves one tab.
  EXPECT_NE(run.out.find("notify itemselect sender=strip wparam=1 lparam=0"), std::string::npos) << run.out;
}

// The demo's select step on a tab strip, whose owner interface answers the
// list's name with a type of its own.
TEST(ToolkitTabs, TheSelectStepSelectsATab) {
  TabsDemo demo;
  demo.pack(tabsMarkup("", ""));
  const auto run = demo.run("select:strip,2");
  ASSERT_EQ(run.status, 0) << run.describe();
  EXPECT_NE(run.out.find("notify itemselect sender=strip wparam=2 lparam=0"), std::string::npos) << run.out;
}

TEST(ToolkitTabs, SelectedIdInMarkupMeetsAllItsPages) {
  TabsDemo demo;
  demo.pack(tabsMarkup("", "selectedid=\"2\""));
  const std::string shown = demo.dir.file("shown.png");
  const auto run = demo.run("render:" + shown);
  ASSERT_EQ(run.status, 0) << run.describe();
  EXPECT_EQ(numpyCheck(kTabPixels, {shown, "150", "100", "0", "255", "255"}), "");
  EXPECT_NE(run.out.find("notify tabselect sender=tabs wparam=2 lparam=0"), std::string::npos) << run.out;
}

TEST(ToolkitTabs, ImageButtonPlacesTheIconBesideOrAboveItsText) {
  TabsDemo demo;
  const std::string icon = demo.dir.file("icon.png");
  const auto made = vantel::testing::runProcess({"/usr/bin/convert", "-size", "32x32", "xc:#FF0000", icon});
  ASSERT_EQ(made.status, 0) << made.describe();
  struct Case {
    const char* name;
    std::string attributes;
    int width, height;
    std::vector<std::string> box;  // left top width height; left -1: centred with the text
  };
  const Case cases[] = {
      {"left", "", 200, 40, {"-1", "4", "32", "32"}},
      // The text keeps its place for the full icon width; only the size of
      // the shrunk icon is checked.
      {"low", "", 200, 20, {"-2", "0", "20", "20"}},
      {"top", "imagepos=\"top\"", 200, 80, {"84", "-0", "32", "32"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    demo.pack("<Window size=\"300,200\"><VerticalLayout bkcolor=\"#FFFFFFFF\"><HorizontalLayout height=\"" +
                  std::to_string(c.height) +
                  "\"><ImageButton name=\"b\" text=\"Open\" textcolor=\"#FF000000\" "
                  "bkimage=\"file='Plenko\\e2e\\icon.png'\" imagewidth=\"32\" imageheight=\"32\" "
                  "renderbkimagedefault=\"false\" "
                  "width=\"" +
                  std::to_string(c.width) + "\" " + c.attributes +
                  "/><Control/></HorizontalLayout><Control/></VerticalLayout></Window>",
              {"stored:e2e\\icon.png=" + icon});
    const std::string png = demo.dir.file(std::string(c.name) + ".png");
    const auto run = demo.run("render:" + png);
    ASSERT_EQ(run.status, 0) << run.describe();
    std::vector<std::string> args{png};
    args.insert(args.end(), c.box.begin(), c.box.end());
    args.push_back(std::to_string(c.height));
    args.push_back(std::to_string(c.width));
    if (std::string(c.name) == "top") {
      // Stacked: the icon centred horizontally at the top of the block.
      EXPECT_EQ(numpyCheck(kTabPixels, {png, "100", "30", "255", "0", "0", "84", "30", "255", "0", "0", "83", "30",
                                        "255", "255", "255"}),
                "");
      continue;
    }
    EXPECT_EQ(numpyCheck(kIconBox, args), "");
  }
}

}  // namespace
