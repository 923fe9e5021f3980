// The edit control through toolkit_demo: keys and text typed into the
// native edit window, the notifications in order, the text read back from
// the accessibility dump, and the hint and password masking read from the
// rendered PNG with numpy.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"
#include "ui/testing/PythonReference.h"

namespace {

using UiLib::testing::numpyCheck;

class ToolkitEdit : public ::testing::Test {
 protected:
  std::string pack(const std::string& controls) {
    const std::string xml = dir_.file("e.xml");
    std::ofstream(xml) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Window size=\"300,60\"><VerticalLayout "
                          "bkcolor=\"#FFFFFFFF\">"
                       << controls << "</VerticalLayout></Window>";
    const std::string package = dir_.file("e.vqz");
    const auto packed =
        vantel::testing::runProcess({"/usr/bin/python3", ZP_PACK, "pack", package, "stored:e2e\\e.xml=" + xml});
    EXPECT_EQ(packed.status, 0) << packed.describe();
    return package;
  }
  vantel::testing::ProcessResult demo(const std::string& package, const std::string& steps, bool dump = true) {
    std::vector<std::string> args{TOOLKIT_DEMO, "--package=" + package, "--markup=Plenko\\e2e\\e.xml",
                                  "--inject=" + steps};
    if (dump) args.push_back("--a11y-dump");
    return vantel::testing::runProcess(args);
  }
  // The notification lines of the named senders (setfocus and killfocus
  // left out), as "TYPE NAME".
  static std::vector<std::string> notices(const std::string& out) {
    std::vector<std::string> found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("notify ", 0) != 0) continue;
      std::istringstream words(line.substr(7));
      std::string type, sender;
      words >> type >> sender;
      if (type == "setfocus" || type == "killfocus" || sender == "sender=") continue;
      found.push_back(type + " " + sender.substr(7));
    }
    return found;
  }
  // The value of each text field in the dump, in order.
  static std::vector<std::string> values(const std::string& out) {
    std::vector<std::string> found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("a11y 2 ", 0) != 0) continue;
      const size_t at = line.find(" value=\"") + 8;
      found.push_back(line.substr(at, line.find('"', at) - at));
    }
    return found;
  }

  vantel::testing::TempDir dir_{"toolkit-edit-"};
};

TEST_F(ToolkitEdit, TypedTextReachesTheControlWithItsNotifications) {
  const std::string package = pack("<Edit name=\"a\" height=\"24\"/><Edit name=\"b\" height=\"24\" maxchar=\"3\"/>");
  // Return and Tab are the control's, never the native window's: the text
  // holds no line break or tab afterwards.
  const auto run = demo(package,
                        "click:50,12;text:ab;key:8;text:c;key:13;key:9;text:\r;click:50,36;text:12345;"
                        "key:36;key:8;click:50,12;key:36;key:8");
  ASSERT_EQ(run.status, 0) << run.describe();
  EXPECT_EQ(notices(run.out), (std::vector<std::string>{
                                  "textchanged a",
                                  "textchanged a",
                                  "textchanged a",
                                  "textchanged a",
                                  "return a",
                                  "tab a",
                                  "textchanged b",
                                  "textchanged b",
                                  "textchanged b",       // 3 of 5 fit
                                  "favSearchDelItem b",  // Backspace at the start: the caller's, not an edit
                                  "favSearchDelItem a",
                              }));
  // Back at "a": clicking selects all, Home puts the caret first, Backspace
  // there with no selection asks for the item to go again.
  EXPECT_EQ(values(run.out), (std::vector<std::string>{"ac", "123"}));

  // The limit holds typing only: SetText stores all five.
  const auto set = demo(package, "attr:b,text,12345");
  ASSERT_EQ(set.status, 0) << set.describe();
  EXPECT_EQ(values(set.out), (std::vector<std::string>{"", "12345"}));
}

TEST_F(ToolkitEdit, FiltersAndWhereAClickPutsTheCaret) {
  struct Case {
    const char* name;
    std::string attributes;
    std::string steps;
    std::string value;
  };
  // The first field takes the window's first focus; the second is clicked
  // 4 px padding + 3 characters of the native field's 8 px advance in: the
  // caret lands after "abc" when the click is passed on.
  const Case cases[] = {
      {"number only refuses letters", "numberonly=\"true\"", "click:50,36;text:1a2b3", "123"},
      {"read-only types nothing", "readonly=\"true\" text=\"keep\"", "click:50,36;text:x;key:8", "keep"},
      {"select all on click: typing replaces", "text=\"abcdef\"", "click:28,36;text:X", "X"},
      {"focusselall false: the caret at the click", "text=\"abcdef\" focusselall=\"false\"", "click:28,36;text:X",
       "abcXdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run =
        demo(pack("<Edit name=\"z\" height=\"24\"/><Edit name=\"a\" height=\"24\" " + c.attributes + "/>"), c.steps);
    ASSERT_EQ(run.status, 0) << run.describe();
    EXPECT_EQ(values(run.out), (std::vector<std::string>{"", c.value}));
  }
}

TEST_F(ToolkitEdit, PasswordModeMasksTextAndShowsTheHintWhenEmpty) {
  // Three fields side by side in one row each: a password with text, a
  // plain field showing the mask characters themselves, and an empty
  // password with a red hint.
  const std::string package = pack(
      "<Edit name=\"p\" height=\"20\" password=\"true\" text=\"abc\" textcolor=\"#FF0000FF\"/>"
      "<Edit name=\"q\" height=\"20\" text=\"***\" textcolor=\"#FF0000FF\"/>"
      "<Edit name=\"h\" height=\"20\" password=\"true\" hinttext=\"hint\" hinttextcolor=\"#FFFF0000\"/>");
  const std::string png = dir_.file("p.png");
  const auto run = demo(package, "render:" + png);
  ASSERT_EQ(run.status, 0) << run.describe();
  EXPECT_EQ(numpyCheck(R"(
from PIL import Image
a = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
masked, plain, hint = a[0:20], a[20:40], a[40:60]
assert (masked == plain).all(), 'the mask differs from the plain asterisks'
assert ((masked[..., 2] > 128) & (masked[..., 0] < 100)).any(), 'no text'
assert ((hint[..., 0] > 128) & (hint[..., 2] < 100)).any(), 'no hint'
print('ok')
)",
                       {png}),
            "");
}

TEST_F(ToolkitEdit, ControlsGoingAwayWithTheNativeWindowOpenAreClean) {
  const std::string package = pack("<Edit name=\"a\" height=\"24\"/><Edit name=\"b\" height=\"24\"/>");
  // The window closes after the steps with the native window still up; a
  // hidden field drops its native window through the focus.
  for (const char* steps : {"click:50,12;text:x", "click:50,12;hide:a;text:y;click:50,12"}) {
    SCOPED_TRACE(steps);
    const auto run = demo(package, steps, false);
    EXPECT_EQ(run.status, 0) << run.describe();
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
  }
}

}  // namespace
