// The combo box through toolkit_demo: a five-state arrow strip made by
// ImageMagick, the slice each state draws at the right edge inside the
// border, read from the rendered PNG with numpy.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"
#include "ui/testing/PythonReference.h"

namespace {

using UiLib::testing::numpyCheck;

// Each "RRGGBB=l,t,r,b" (or "=none") names a colour that fills exactly that
// box of the image.
constexpr char kArrowBoxes[] = R"(
from PIL import Image
a = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
for spec in sys.argv[2:]:
    colour, box = spec.split('=')
    hit = np.all(a == [int(colour[i:i + 2], 16) for i in (0, 2, 4)], axis=2)
    if box == 'none':
        assert not hit.any(), spec
        continue
    ys, xs = np.nonzero(hit)
    assert len(xs), (spec, 'absent')
    got = (xs.min(), ys.min(), xs.max() + 1, ys.max() + 1)
    l, t, r, b = [int(v) for v in box.split(',')]
    assert got == (l, t, r, b) and hit.sum() == (r - l) * (b - t), (spec, got)
print('ok')
)";

TEST(ToolkitComboBox, TheArrowIsTheStatesSliceAtTheRightEdgeInsideTheBorder) {
  vantel::testing::TempDir dir("toolkit-combo-");
  // Five 20 px states: red normal, green hot, blue pushed, yellow focused,
  // magenta disabled.
  const std::string strip = dir.file("arrow.png");
  const auto made =
      vantel::testing::runProcess({"/usr/bin/convert", "-size", "20x20", "xc:#FF0000", "xc:#00FF00", "xc:#0000FF",
                                   "xc:#FFFF00", "xc:#FF00FF", "+append", "PNG24:" + strip});
  ASSERT_EQ(made.status, 0) << made.describe();
  struct Case {
    const char* name;
    const char* extra;
    std::string steps;
    std::string colour;
  };
  // The box is 300 x 30 at y 30 with a 2 px border: the arrow lands at
  // x 278..298, y 32..58, stretched to the inner height.
  const Case cases[] = {
      {"normal", "", "", "FF0000"},
      {"hot: the slice from l + 20", "", "move:50,45;", "00FF00"},
      {"disabled", " enabled=\"false\"", "", "FF00FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string xml = dir.file("c.xml");
    std::ofstream(xml) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Window size=\"300,60\"><VerticalLayout "
                          "bkcolor=\"#FFFFFFFF\"><Button name=\"b\" height=\"30\"/><ComboBox name=\"c\" height=\"30\" "
                          "bordersize=\"2\" bordercolor=\"#FF000000\""
                       << c.extra
                       << " arrowimage=\"file='Plenko\\e2e\\arrow.png' source='0,0,100,20'\"><ListLabelElement "
                          "text=\"one\"/></ComboBox></VerticalLayout></Window>";
    const std::string package = dir.file("c.vqz");
    const auto packed = vantel::testing::runProcess(
        {"/usr/bin/python3", ZP_PACK, "pack", package, "stored:e2e\\c.xml=" + xml, "stored:e2e\\arrow.png=" + strip});
    ASSERT_EQ(packed.status, 0) << packed.describe();
    const std::string png = dir.file("c.png");
    const auto run = vantel::testing::runProcess(
        {TOOLKIT_DEMO, "--package=" + package, "--markup=Plenko\\e2e\\c.xml", "--inject=" + c.steps + "render:" + png});
    ASSERT_EQ(run.status, 0) << run.describe();
    std::vector<std::string> boxes{png, c.colour + "=278,32,298,58"};
    for (const char* other : {"FF0000", "00FF00", "0000FF", "FFFF00", "FF00FF"})
      if (c.colour != other) boxes.push_back(std::string(other) + "=none");
    EXPECT_EQ(numpyCheck(kArrowBoxes, boxes), "");
  }
}

}  // namespace
