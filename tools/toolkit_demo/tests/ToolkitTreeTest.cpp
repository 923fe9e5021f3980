// The tree view built from nested "TreeNode" markup through toolkit_demo:
// each folder button painted red, so Pillow finds one red square per
// visible row, indented 16 pixels further per level; a click on a folder
// button collapses its node.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"
#include "ui/testing/PythonReference.h"

namespace {

using UiLib::testing::numpyCheck;

// Row by row (18 pixels each), the left edge of the red 18 x 18 folder
// square; the arguments after the picture are the edges of the rows that
// have one, and no row after them has any red.
constexpr char kFolders[] = R"(
from PIL import Image
a = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
red = np.all(a == [255, 0, 0], axis=2)
got = []
for row in range(a.shape[0] // 18):
    band = red[row * 18:(row + 1) * 18]
    if not band.any():
        continue
    xs = np.nonzero(band.any(axis=0))[0]
    assert band.sum() == 18 * 18 and xs.max() - xs.min() == 17, (row, band.sum())
    got.append(str(xs.min()))
assert got == sys.argv[2:], got
print('ok')
)";
std::string treeNode(const std::string& text, const std::string& children) {
  return "<TreeNode name=\"" + text + "\" text=\"" + text + "\" folderattr=\"bkcolor=&quot;#FFFF0000&quot;\">" +
         children + "</TreeNode>";
}

TEST(ToolkitTree, NestedNodesIndentAndCollapse) {
  vantel::testing::TempDir dir("toolkit-tree-");
  const std::string markup =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Window size=\"300,200\"><VerticalLayout bkcolor=\"#FFFFFFFF\">"
      "<TreeView name=\"tree\">" +
      treeNode("a", treeNode("b", treeNode("c", treeNode("d", ""))) + treeNode("e", "")) + treeNode("f", "") +
      "</TreeView></VerticalLayout></Window>";
  std::ofstream(dir.file("t.xml")) << markup;
  const std::string package = dir.file("t.vqz");
  const auto packed = vantel::testing::runProcess(
      {"/usr/bin/python3", ZP_PACK, "pack", package, "stored:e2e\\t.xml=" + dir.file("t.xml")});
  ASSERT_EQ(packed.status, 0) << packed.describe();
  const std::string open = dir.file("open.png"), closed = dir.file("closed.png");
  const auto run = vantel::testing::runProcess({TOOLKIT_DEMO, "--package=" + package, "--markup=Plenko\\e2e\\t.xml",
                                                "--inject=render:" + open + ";click:25,25;render:" + closed});
  ASSERT_EQ(run.status, 0) << run.describe();
  // Rows 18 high: a b c d e f, the folder after a spacer 16 wider per level
  // (the top level's spacer is hidden).
  EXPECT_EQ(numpyCheck(kFolders, {open, "0", "18", "34", "50", "18", "0"}), "");
  // b's folder (at 18..36 of the second row) collapses b: c and d go.
  EXPECT_NE(run.out.find("notify selectchanged sender= wparam=0 lparam=0"), std::string::npos) << run.out;
  EXPECT_EQ(numpyCheck(kFolders, {closed, "0", "18", "18", "0"}), "");
}

}  // namespace
