// The combo's pop-up through toolkit_demo: selection read back from the
// "itemselect" lines, Escape taking back the row current at opening, where
// the pop-up opens and how tall it is (measured on the desktop PNG with
// numpy), and a click in the main window closing it with the rows back.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"
#include "ui/testing/PythonReference.h"

namespace {

using UiLib::testing::numpyCheck;

// The combo (orange, 180 x 24 at client y 150) and the pop-up's border
// (#C6C7D2, its outermost pixels) on the desktop picture: "none", or
// "below"/"above" with the pop-up's height and width. Row texts are white on
// white, so the border colour is the pop-up's alone.
constexpr char kPopupBox[] = R"(
from PIL import Image
a = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
def box(c):
    ys, xs = np.nonzero(np.all(a == c, axis=2))
    return (xs.min(), ys.min(), xs.max() + 1, ys.max() + 1) if len(xs) else None
combo, pop = box((255, 128, 0)), box((0xC6, 0xC7, 0xD2))
assert combo, 'no combo'
if sys.argv[2] == 'none':
    assert pop is None, pop
else:
    h, w = int(sys.argv[3]), int(sys.argv[4])
    assert pop, 'no pop-up'
    assert (pop[2] - pop[0], pop[3] - pop[1]) == (w, h), (pop, combo)
    assert pop[0] == combo[0], (pop, combo)
    if sys.argv[2] == 'below':
        assert pop[1] == combo[3], (pop, combo)
    else:
        assert pop[3] == combo[3] - 24, (pop, combo)
print('ok')
)";

class ComboPopup : public ::testing::Test {
 protected:
  // A 300 x 200 window: a button "other" at the top, the combo "c" near the
  // bottom with `rows` rows of 20 px.
  vantel::testing::ProcessResult run(int rows, const std::string& dropBoxSize, const std::string& steps,
                                     const std::vector<std::string>& extra = {}) {
    const std::string xml = dir_.file("c.xml");
    std::ofstream out(xml);
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Window size=\"300,200\"><VerticalLayout "
           "bkcolor=\"#FF204060\"><Button name=\"other\" float=\"true\" pos=\"10,10,190,40\"/><Combo name=\"c\" "
           "float=\"true\" pos=\"10,150,190,174\" bkcolor=\"#FFFF8000\" itemtextcolor=\"#FFFFFFFF\" dropboxsize=\""
        << dropBoxSize << "\">";
    for (int i = 0; i < rows; ++i) out << "<ListLabelElement text=\"r" << i << "\" height=\"20\"/>";
    out << "</Combo></VerticalLayout></Window>";
    out.close();
    const std::string package = dir_.file("c.vqz");
    const auto packed =
        vantel::testing::runProcess({"/usr/bin/python3", ZP_PACK, "pack", package, "stored:e2e\\c.xml=" + xml});
    EXPECT_EQ(packed.status, 0) << packed.describe();
    std::vector<std::string> args{TOOLKIT_DEMO, "--package=" + package, "--markup=Plenko\\e2e\\c.xml",
                                  "--inject=" + steps, "--desktop=" + desktop()};
    args.insert(args.end(), extra.begin(), extra.end());
    return vantel::testing::runProcess(args);
  }
  std::string desktop() { return dir_.file("d.png"); }

  // The "itemselect" lines, as "SEL<-PREVIOUS".
  static std::vector<std::string> selections(const std::string& out) {
    std::vector<std::string> found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      unsigned long long sel = 0;
      long long previous = 0;
      if (std::sscanf(line.c_str(), "notify itemselect sender=c wparam=%llu lparam=%lld", &sel, &previous) == 2)
        found.push_back(std::to_string(sel) + "<-" + std::to_string(previous));
    }
    return found;
  }

  vantel::testing::TempDir dir_{"toolkit-combo-popup-"};
};

TEST_F(ComboPopup, SelectionPastTheEndAndEscapeTakingBackTheOpeningRow) {
  // Past the end: the last row. Then row 1, the pop-up opened by a click,
  // Down and Escape handled before the close Down posts: Escape selects the
  // row current at opening again and closes the pop-up.
  const auto r = run(3, "0,150", "select:c,99;select:c,1;click:50,160;sendkey:40,27");
  ASSERT_EQ(r.status, 0) << r.describe();
  EXPECT_EQ(selections(r.out), (std::vector<std::string>{"2<--1", "1<-2", "2<-1", "1<-2"})) << r.out;
  EXPECT_NE(r.out.find("notify dropdown sender=c"), std::string::npos) << r.out;
  EXPECT_EQ(numpyCheck(kPopupBox, {desktop(), "none"}), "");
  // Escape alone, through the input queue, closes it and keeps the row.
  const auto alone = run(3, "0,150", "select:c,0;click:50,160;key:27");
  ASSERT_EQ(alone.status, 0) << alone.describe();
  EXPECT_EQ(selections(alone.out), (std::vector<std::string>{"0<--1"})) << alone.out;
  EXPECT_EQ(numpyCheck(kPopupBox, {desktop(), "none"}), "");
}

TEST_F(ComboPopup, WhereItOpensAndHowTall) {
  struct Case {
    const char* name;
    int rows;
    const char* dropBoxSize;
    std::vector<std::string> extra;
    const char* side;
    const char* height;
  };
  // The window is centred in the work area; with 250 px of it the combo ends
  // at screen y 199 and 64 px more would leave it.
  const Case cases[] = {
      {"three 20 px rows: their total + 4", 3, "0,150", {}, "below", "64"},
      {"20 rows: no taller than the 100 px drop box", 20, "0,100", {}, "below", "100"},
      {"the work area ends below: above the combo", 3, "0,150", {"--work-area=0,0,1920,250"}, "above", "64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run(c.rows, c.dropBoxSize, "click:50,160", c.extra);
    ASSERT_EQ(r.status, 0) << r.describe();
    EXPECT_EQ(numpyCheck(kPopupBox, {desktop(), c.side, c.height, "180"}), "");
  }
}

TEST_F(ComboPopup, AClickInTheMainWindowClosesItAndTheRowsComeBack) {
  const auto r = run(3, "0,150", "click:50,160;click:50,25", {"--a11y-dump"});
  ASSERT_EQ(r.status, 0) << r.describe();
  EXPECT_NE(r.out.find("notify click sender=other"), std::string::npos) << r.out;
  EXPECT_EQ(numpyCheck(kPopupBox, {desktop(), "none"}), "");
  // The combo's accessible children are its rows again: the node just above
  // the first row has three children, the three rows.
  const size_t first = r.out.find("a11y 3 role=34 state=0x100000 name=\"r0\"");
  ASSERT_NE(first, std::string::npos) << r.out;
  const size_t parent = r.out.rfind("a11y 2 ", first);
  ASSERT_NE(parent, std::string::npos) << r.out;
  const std::string parentLine = r.out.substr(parent, r.out.find('\n', parent) - parent);
  EXPECT_NE(parentLine.find("rect=820,590,180,24 children=3"), std::string::npos) << parentLine;
  EXPECT_NE(r.out.find("a11y 3 role=34 state=0x100000 name=\"r1\"", first), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("a11y 3 role=34 state=0x100000 name=\"r2\"", first), std::string::npos) << r.out;
  // And they show in the next opening.
  const auto again = run(3, "0,150", "click:50,160;click:50,25;click:50,160");
  ASSERT_EQ(again.status, 0) << again.describe();
  EXPECT_EQ(numpyCheck(kPopupBox, {desktop(), "below", "64", "180"}), "");
}

}  // namespace
