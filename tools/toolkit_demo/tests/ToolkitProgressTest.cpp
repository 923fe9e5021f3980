// The progress bar and the slider through toolkit_demo: fill widths read
// from the rendered PNG with Pillow for a table of ranges, a fore image
// made by ImageMagick shown stretched and revealed, and the slider's
// track clicks, wheel steps and drags with their "valuechanged" lines.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"
#include "ui/testing/PythonReference.h"

namespace {

using UiLib::testing::numpyCheck;

// Each "RRGGBB=l,t,r,b" (or "=none") names a colour that fills exactly that
// box and appears nowhere else.
constexpr char kFillBoxes[] = R"(
from PIL import Image
a = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
for spec in sys.argv[2:]:
    colour, box = spec.split('=')
    hit = np.all(a == [int(colour[i:i + 2], 16) for i in (0, 2, 4)], axis=2)
    if box == 'none':
        assert not hit.any(), (spec, np.argwhere(hit)[:3])
        continue
    l, t, r, b = [int(v) for v in box.split(',')]
    ys, xs = np.nonzero(hit)
    assert len(xs), (spec, 'absent')
    got = (xs.min(), ys.min(), xs.max() + 1, ys.max() + 1)
    assert got == (l, t, r, b) and hit.sum() == (r - l) * (b - t), (spec, got, hit.sum())
print('ok')
)";

// Gives each test its own directory, markup packing, a run of the demo and a count of output
// lines. A test packs first, then passes the returned package path and the same name to demo(),
// because the name selects the markup inside the package.
class ToolkitProgress : public ::testing::Test {
 protected:
  // The package with the markup as "Plenko\e2e\<name>.xml" and the files
  // given as (name in the package under e2e, path).
  std::string pack(const std::string& name, const std::string& markup,
                   const std::vector<std::pair<std::string, std::string>>& files = {}) {
    const std::string xml = dir_.file(name + ".xml");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the packer reads the file.
    std::ofstream(xml) << markup;
    const std::string package = dir_.file(name + ".vqz");
    std::vector<std::string> args{"/usr/bin/python3", ZP_PACK, "pack", package, "stored:e2e\\" + name + ".xml=" + xml};
    for (const auto& [inside, path] : files) args.push_back("stored:e2e\\" + inside + "=" + path);
    const auto packed = vantel::testing::runProcess(args);
    // An ASSERT needs a function returning void, so a failed pack is only recorded here and the
    // caller still gets the path.
    EXPECT_EQ(packed.status, 0) << packed.describe();
    return package;
  }
  // The steps travel as one argument, separated by semicolons; the name must be one that pack()
  // was given.
  vantel::testing::ProcessResult demo(const std::string& package, const std::string& name, const std::string& steps) {
    return vantel::testing::runProcess(
        {TOOLKIT_DEMO, "--package=" + package, "--markup=Plenko\\e2e\\" + name + ".xml", "--inject=" + steps});
  }
  // The search resumes one character after each hit, so overlapping matches count too.
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  // GoogleTest builds a new fixture for each test, so tests share no files. The cases inside one
  // test do reuse the same file names.
  vantel::testing::TempDir dir_{"toolkit-progress-"};
};

// The tests' 100 x 40 control sits at the window's origin, so control and picture coordinates
// agree. The other 100 white columns expose any fill that runs past the control.
std::string barWindow(const std::string& control) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Window size=\"200,40\"><HorizontalLayout "
         "bkcolor=\"#FFFFFFFF\">" +
         control + "</HorizontalLayout></Window>";
}

TEST_F(ToolkitProgress, TheFilledPartFollowsTheRangeHeldAtPaint) {
  struct Case {
    const char* name;
    std::string attributes;
    std::string red;
  };
  // The fill is (value - min) / (max - min) of the length, cut to whole pixels: for -1..2 at 0
  // that is 1/3 of 100, so 33 columns. Vertically, 25 of 100 fills 10 of the 40 rows, 30 to 40.
  // Where min or max is left out, the expected boxes rest on a range of 0 to 100.
  const Case cases[] = {
      {"min = max = 5: an empty bar", "min=\"5\" max=\"5\" value=\"5\"", "none"},
      {"150 of 100: full", "value=\"150\"", "0,0,100,40"},
      {"30 of 100", "value=\"30\"", "0,0,30,40"},
      {"below the minimum: empty", "min=\"10\" value=\"-4\"", "none"},
      {"vertical fills from the bottom", "hor=\"false\" value=\"25\"", "0,30,100,40"},
      {"vertical at the maximum", "hor=\"false\" value=\"100\"", "0,0,100,40"},
      {"a range of 3", "min=\"-1\" max=\"2\" value=\"0\"", "0,0,33,40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string package = pack("p", barWindow("<Progress name=\"p\" width=\"100\" height=\"40\" "
                                                    "forecolor=\"#FFFF0000\" " +
                                                    c.attributes + "/>"));
    const std::string png = dir_.file("p.png");
    const auto run = demo(package, "p", "render:" + png);
    // A failed run ends the whole test, while a wrong picture below still lets the remaining cases
    // run.
    ASSERT_EQ(run.status, 0) << run.describe();
    // The markup colour has alpha first, the checked one is plain RRGGBB. An empty result means
    // the check passed.
    EXPECT_EQ(numpyCheck(kFillBoxes, {png, "FF0000=" + c.red}), "");
  }
}

TEST_F(ToolkitProgress, AForeImageIsStretchedOrRevealed) {
  // Blue on the left half, green on the right, 100 x 40, by ImageMagick.
  const std::string image = dir_.file("fore.png");
  // "+append" joins the two 50-pixel blocks side by side, and the "PNG24:" prefix forces plain RGB
  // output.
  const auto made = vantel::testing::runProcess({"/usr/bin/convert", "-size", "50x40", "xc:#0000FF", "-size", "50x40",
                                                 "xc:#00FF00", "+append", "PNG24:" + image});
  ASSERT_EQ(made.status, 0) << made.describe();
  struct Case {
    const char* stretch;
    std::vector<std::string> boxes;
  };
  // Squeezing 100 columns into 75 puts the seam at 37.5, so pure green starts at column 38. Only
  // the green box is checked there; the unscaled case checks both colours.
  const Case cases[] = {
      {"false", {"0000FF=0,0,50,40", "00FF00=50,0,75,40"}},  // the image's first 75 columns, unscaled
      {"true", {"00FF00=38,0,75,40"}},                       // the whole image squeezed into 75
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stretch);
    const std::string package =
        pack("f",
             barWindow(std::string("<Progress name=\"p\" width=\"100\" height=\"40\" value=\"75\" isstretchfore=\"") +
                       c.stretch + "\" foreimage=\"file='Plenko\\e2e\\fore.png'\"/>"),
             {{"fore.png", image}});
    const std::string png = dir_.file("f.png");
    const auto run = demo(package, "f", "render:" + png);
    ASSERT_EQ(run.status, 0) << run.describe();
    // The picture comes first, then one argument per expected box, as the script reads them.
    std::vector<std::string> args{png};
    args.insert(args.end(), c.boxes.begin(), c.boxes.end());
    EXPECT_EQ(numpyCheck(kFillBoxes, args), "");
  }
}

TEST_F(ToolkitProgress, TheSliderMovesByClicksWheelAndDrags) {
  // The thumb is 10 x 10; the track maps x 5..95 onto 0..100.
  struct Case {
    const char* name;
    std::string steps;
    int changes;  // "valuechanged" lines
    std::string red;
  };
  // A click at 80 gives (80 - 5) * 100 / 90 = 83.3, painted as 83 columns; a drag to 50 gives
  // exactly 50. One wheel notch of 120 moves the value by 1, so 40 becomes 39. The "none" of the
  // disabled case also relies on an untouched slider starting empty.
  const Case cases[] = {
      {"a track click", "click:80,20", 1, "0,0,83,40"},
      {"a wheel step past the maximum is held at paint", "attr:s,value,100;wheel:50,20,120", 1, "0,0,100,40"},
      {"a wheel step down", "attr:s,value,40;wheel:50,20,-120", 1, "0,0,39,40"},
      {"a drag says nothing until the release", "down:5,20;move:50,20", 0, "0,0,50,40"},
      {"the release of the drag", "down:5,20;move:50,20;up:50,20", 1, "0,0,50,40"},
      {"disabled: the thumb is not taken", "attr:s,enabled,false;down:5,20;move:50,20", 0, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string package = pack(
        "s", barWindow("<Slider name=\"s\" width=\"100\" height=\"40\" thumbsize=\"10,10\" forecolor=\"#FFFF0000\"/>"));
    const std::string png = dir_.file("s.png");
    // Rendering comes last, so a drag without an "up" step is painted with the button still down.
    const auto run = demo(package, "s", c.steps + ";render:" + png);
    ASSERT_EQ(run.status, 0) << run.describe();
    // The count covers all steps of the case, so the single line expected after "attr" and "wheel"
    // leaves no room for a second one from setting the value. The closing newline keeps a longer
    // lparam from matching.
    EXPECT_EQ(count(run.out, "notify valuechanged sender=s wparam=0 lparam=0\n"), c.changes) << run.out;
    EXPECT_EQ(numpyCheck(kFillBoxes, {png, "FF0000=" + c.red}), "");
  }
}

}  // namespace
