// The horizontal layout, the list with header and rows and the options
// through toolkit_demo: markup written here, packed by the package format's
// Python packer, driven by injected steps and "attr" steps; the rendered
// PNG read back with Pillow.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"
#include "ui/testing/PythonReference.h"

namespace {

using UiLib::testing::numpyCheck;

// Each "RRGGBB=l,t,r,b" (or "RRGGBB=none") names a colour that must fill
// exactly that box of the picture and appear nowhere else.
constexpr char kBoxes[] = R"(
from PIL import Image
a = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
for spec in sys.argv[2:]:
    colour, box = spec.split('=')
    rgb = [int(colour[i:i + 2], 16) for i in (0, 2, 4)]
    hit = np.all(a == rgb, axis=2)
    if box == 'none':
        assert not hit.any(), (spec, np.argwhere(hit)[:3])
        continue
    l, t, r, b = [int(v) for v in box.split(',')]
    ys, xs = np.nonzero(hit)
    assert len(xs), (spec, 'absent')
    got = (xs.min(), ys.min(), xs.max() + 1, ys.max() + 1)
    assert got == (l, t, r, b), (spec, got)
    assert hit.sum() == (r - l) * (b - t), (spec, hit.sum())
print('ok')
)";

// Each "x,y=RRGGBB" names the colour of one pixel.
constexpr char kPixels[] = R"(
from PIL import Image
im = Image.open(sys.argv[1]).convert('RGB')
for spec in sys.argv[2:]:
    at, colour = spec.split('=')
    x, y = [int(v) for v in at.split(',')]
    got = '%02X%02X%02X' % im.getpixel((x, y))
    assert got == colour, (spec, got)
print('ok')
)";

// Each test builds markup, hands it to demo, which packs it and runs the toolkit in a child
// process, and then checks either the notification lines on standard output or the PNG written by
// a "render:" step. Steps act in the order given, so a "render:" shows the state left by the steps
// before it.
class ToolkitControls : public ::testing::Test {
 protected:
  // The package holding `markup` as "Plenko\e2e\<name>.xml".
  std::string pack(const std::string& name, const std::string& markup) {
    // The one name gives the XML file, the package and the entry inside it, so packing the same
    // name again in a test overwrites the earlier files. demo builds its "--markup" path from the
    // same name, and the two must stay in step.
    const std::string xml = dir_.file(name + ".xml");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the packer reads it. A named stream would need a close() here.
    std::ofstream(xml) << markup;
    const std::string package = dir_.file(name + ".vqz");
    const auto packed = vantel::testing::runProcess(
        {"/usr/bin/python3", ZP_PACK, "pack", package, "stored:e2e\\" + name + ".xml=" + xml});
    // An ASSERT returns void and cannot be used in a function that returns a value. A failed
    // packing is therefore recorded and the path still returned, and the caller goes on to run the
    // demo.
    EXPECT_EQ(packed.status, 0) << packed.describe();
    return package;
  }
  vantel::testing::ProcessResult demo(const std::string& name, const std::string& markup, const std::string& steps) {
    const std::string package = pack(name, markup);
    std::vector<std::string> args{TOOLKIT_DEMO, "--package=" + package, "--markup=Plenko\\e2e\\" + name + ".xml"};
    // Without steps the option is left out altogether, not passed empty.
    if (!steps.empty()) args.push_back("--inject=" + steps);
    return vantel::testing::runProcess(args);
  }
  // The notification lines of the run, in order, of the given types.
  static std::vector<std::string> notes(const std::string& out, const std::vector<std::string>& types) {
    // Lines keep the order of the output, not that of `types`, so asking for several types in one
    // call also checks how they interleave.
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < out.size()) {
      const size_t end = out.find('\n', at);
      const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
      // The space after the type makes it match whole: "click" does not pick up a longer type that
      // starts with it. The 7 characters cut off are "notify ", which leaves for example
      // "itemselect sender=list wparam=0 lparam=-1".
      for (const std::string& type : types)
        if (line.rfind("notify " + type + " ", 0) == 0) lines.push_back(line.substr(7));
      // A last line without a newline has been looked at by now. Going on would set `at` to npos +
      // 1, which is 0, and start over for ever.
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return lines;
  }

  // GoogleTest makes a new fixture object for each test, so tests share no files, while the runs
  // inside one test do.
  vantel::testing::TempDir dir_{"toolkit-controls-"};
};

// The body goes in as it is, without escaping, so it must already be well-formed XML.
std::string window(int width, int height, const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Window size=\"" + std::to_string(width) + "," +
         std::to_string(height) + "\">" + body + "</Window>";
}

TEST_F(ToolkitControls, HorizontalLayoutPlacesItsChildren) {
  struct Case {
    const char* name;
    std::string children;
    std::vector<std::string> boxes;
  };
  // The colours are opaque and pure because kBoxes compares exact RGB values: a blended edge pixel
  // would not count as part of the box.
  const std::string red = "bkcolor=\"#FFFF0000\"", green = "bkcolor=\"#FF00FF00\"", blue = "bkcolor=\"#FF0000FF\"";
  // The window is 200 wide. Three stretched children get 200 / 3 = 66 each and the last the
  // remaining 68; beside a fixed 50, two get 75 each. A match-parent child gives way to its fixed
  // neighbour: 200 - 120 leaves it 80, and 200 - 250 leaves nothing. With padding, 5 + 30 + 5 puts
  // the next child at x 40.
  const Case cases[] = {
      {"stretch: the last takes the remainder",
       "<Control " + red + "/><Control " + green + "/><Control " + blue + "/>",
       {"FF0000=0,0,66,50", "00FF00=66,0,132,50", "0000FF=132,0,200,50"}},
      {"fixed and stretch",
       "<Control width=\"50\" " + red + "/><Control " + green + "/><Control " + blue + "/>",
       {"FF0000=0,0,50,50", "00FF00=50,0,125,50", "0000FF=125,0,200,50"}},
      {"match parent shrinks",
       "<Control width=\"120\" matchparent=\"true\" " + red + "/><Control width=\"120\" " + green + "/>",
       {"FF0000=0,0,80,50", "00FF00=80,0,200,50"}},
      {"match parent shrinks to nothing",
       "<Control width=\"30\" matchparent=\"true\" " + red + "/><Control width=\"250\" " + green + "/>",
       {"FF0000=none", "00FF00=0,0,200,50"}},
      {"maximum width of a stretched child",
       "<Control maxwidth=\"40\" " + red + "/><Control " + green + "/>",
       {"FF0000=0,0,40,50", "00FF00=40,0,200,50"}},
      {"fixed heights and padding",
       "<Control width=\"30\" height=\"20\" padding=\"5,5,5,5\" " + red + "/><Control " + green + "/>",
       {"FF0000=5,5,35,25", "00FF00=40,0,200,50"}},
      {"no children", "", {"FF0000=none", "FFFFFF=0,0,200,50"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string markup =
        window(200, 50, "<HorizontalLayout bkcolor=\"#FFFFFFFF\">" + c.children + "</HorizontalLayout>");
    const std::string png = dir_.file("h.png");
    const auto run = demo("h", markup, "render:" + png);
    // All cases write the same PNG. Stopping here keeps a failed run from being judged by the
    // picture of the case before it.
    ASSERT_EQ(run.status, 0) << run.describe();
    std::vector<std::string> args{png};
    args.insert(args.end(), c.boxes.begin(), c.boxes.end());
    EXPECT_EQ(numpyCheck(kBoxes, args), "");
  }
}

TEST_F(ToolkitControls, HorizontalLayoutMeasuresItsWrapWidth) {
  // Two children 30 and 40 wide with 10 between: 80 in all.
  const std::string markup =
      window(200, 50,
             "<VerticalLayout bkcolor=\"#FFFFFFFF\"><HorizontalLayout width=\"wrap_content\" height=\"20\" "
             "childpadding=\"10\" bkcolor=\"#FF808080\"><Control width=\"30\" bkcolor=\"#FFFF0000\"/>"
             "<Control width=\"40\" bkcolor=\"#FF00FF00\"/></HorizontalLayout></VerticalLayout>");
  const std::string png = dir_.file("w.png");
  const auto run = demo("w", markup, "render:" + png);
  ASSERT_EQ(run.status, 0) << run.describe();
  // The grey is the layout's own background and shows only where no child covers it, in the gap
  // from 30 to 40. A layout wider than its content would show grey past x 80 as well and make that
  // box too large.
  EXPECT_EQ(numpyCheck(kBoxes, {png, "FF0000=0,0,30,20", "00FF00=40,0,80,20", "808080=30,0,40,20"}), "");
}

TEST_F(ToolkitControls, DraggingTheSeparatorHoldsMinimumAndMaximum) {
  struct Case {
    const char* name;
    std::string steps;
    int width;
  };
  // The strip is the last 6 px of the row, x 94 to 100, so a press at 97 takes hold of it. The
  // width changes by the pointer's travel: 80 - 97 = -17 gives 83. Travel of -77 would give 23 and
  // is held at 60; +93 would give 193 and is held at 150. A press at 50 misses the strip and
  // leaves 100.
  const Case cases[] = {
      {"narrower", "down:97,20;move:80,20;up:80,20", 83},
      {"held at the minimum", "down:97,20;move:20,20;up:20,20", 60},
      {"held at the maximum", "down:97,20;move:190,20;up:190,20", 150},
      {"a press outside the strip", "down:50,20;move:20,20;up:20,20", 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string markup = window(
        200, 40,
        "<HorizontalLayout bkcolor=\"#FFFFFFFF\"><HorizontalLayout name=\"row\" width=\"100\" minwidth=\"60\" "
        "maxwidth=\"150\" sepwidth=\"6\" bkcolor=\"#FFFF0000\"/><Control bkcolor=\"#FF0000FF\"/></HorizontalLayout>");
    const std::string png = dir_.file("d.png");
    const auto run = demo("d", markup, c.steps + ";render:" + png);
    ASSERT_EQ(run.status, 0) << run.describe();
    // The blue control has no width of its own and takes what the row leaves, so both boxes must
    // meet at the expected edge.
    EXPECT_EQ(numpyCheck(kBoxes, {png, "FF0000=0,0," + std::to_string(c.width) + ",40",
                                  "0000FF=" + std::to_string(c.width) + ",0,200,40"}),
              "");
  }
}

// A list under a header of three items 60 wide and 24 high, with label
// rows 30 high: r0 at y 24..54, r1 54..84, r2 84..114, r3 114..144.
std::string listMarkup(const std::string& listAttributes, int rows) {
  // `listAttributes` is pasted into the List tag and must be whole attributes or empty. Rows and
  // header items carry no text, so a pixel read in a row is its background.
  std::string body =
      "<VerticalLayout bkcolor=\"#FFFFFFFF\"><List name=\"list\" " + listAttributes + "><ListHeader height=\"24\">";
  // The names let "attr" steps and "sender=" lines refer to single items. h0 starts at x 0 to 60,
  // h1 at 60 to 120 and h2 at 120 to 180.
  for (int i = 0; i < 3; ++i) body += "<ListHeaderItem name=\"h" + std::to_string(i) + "\" width=\"60\" text=\"\"/>";
  body += "</ListHeader>";
  for (int i = 0; i < rows; ++i) body += "<ListLabelElement name=\"r" + std::to_string(i) + "\" height=\"30\"/>";
  body += "</List></VerticalLayout>";
  return window(300, 200, body);
}

TEST_F(ToolkitControls, ListSelectsWithTheKeysAndSaysSo) {
  // A press in the empty part of the body gives the list the keys.
  const auto run = demo("l", listMarkup("", 3), "click:150,180;key:40;key:40;key:38;key:38;key:38");
  ASSERT_EQ(run.status, 0) << run.describe();
  // wparam is the new row and lparam the one before, -1 for none. Down twice goes from none to 0
  // and then 1, and Up goes back to 0. The last two Ups find the first row already selected and
  // send nothing, so five keys give three lines.
  EXPECT_EQ(notes(run.out, {"itemselect"}), (std::vector<std::string>{"itemselect sender=list wparam=0 lparam=-1",
                                                                      "itemselect sender=list wparam=1 lparam=0",
                                                                      "itemselect sender=list wparam=0 lparam=1"}))
      << run.out;
  // A row pressed: "itemclick" first, then the selection.
  const auto clicked = demo("l", listMarkup("", 3), "click:150,70");
  ASSERT_EQ(clicked.status, 0) << clicked.describe();
  // y 70 lies in r1, which spans 54 to 84.
  EXPECT_EQ(
      notes(clicked.out, {"itemclick", "itemselect"}),
      (std::vector<std::string>{"itemclick sender=r1 wparam=0 lparam=0", "itemselect sender=list wparam=1 lparam=-1"}))
      << clicked.out;
}

TEST_F(ToolkitControls, RowsPaintTheirStateColours) {
  const std::string attributes =
      "itembkcolor=\"#FF00FF00\" itemaltbk=\"true\" itemhotbkcolor=\"#FFFF0000\" itemselectedbkcolor=\"#FF0000FF\" "
      "itemdisabledbkcolor=\"#FF808080\"";
  const std::string first = dir_.file("rows1.png"), second = dir_.file("rows2.png");
  // The click at y 100 selects r2. The pointer then moves to y 190, below the last row's end at
  // 144, so that no row is hot in the first picture; moving to y 70 makes r1 hot for the second.
  // One run gives both, so the selection and the disabled row carry over.
  const auto run =
      demo("rows", listMarkup(attributes, 4),
           "click:150,100;attr:r3,enabled,false;move:150,190;render:" + first + ";move:150,70;render:" + second);
  ASSERT_EQ(run.status, 0) << run.describe();
  // r0 even: the row colour; r1 odd: none (the list's white); r2 selected;
  // r3 disabled; then r1 hot.
  EXPECT_EQ(numpyCheck(kPixels, {first, "5,30=00FF00", "5,60=FFFFFF", "5,90=0000FF", "5,120=808080"}), "");
  // Only r1 differs from the first picture: the hot colour shows even on the alternate row that
  // has no colour of its own.
  EXPECT_EQ(numpyCheck(kPixels, {second, "5,30=00FF00", "5,60=FF0000", "5,90=0000FF", "5,120=808080"}), "");
}

TEST_F(ToolkitControls, HeaderItemsSendHeaderClickAndDragTheirColumns) {
  // h0 is dragged from 60 to 32 wide; the move on to x 10 would make it 12,
  // under its minimum of 16, and is ignored. Then x 29 lies in h0's grip and
  // x 45 in h1, which is not draggable but still sends "headerclick".
  const std::string steps =
      "click:30,12;click:58,12;attr:h1,dragable,false;click:90,12;click:118,12;"
      "down:58,12;move:30,12;move:10,12;up:10,12;click:29,12;click:10,12;click:45,12";
  const auto run = demo("hd", listMarkup("", 1), steps);
  ASSERT_EQ(run.status, 0) << run.describe();
  // Seven clicks give four lines. Those at 58 and 29 fall in h0's grip and the one at 118 in h1's,
  // which stays silent even with dragging off. The drag moves h0's edge by 30 - 58 = -28, from 60
  // to 32. Had it stayed at 60, the click at 29 would have sent a line for h0, and the one at 45
  // would have named h0 instead of h1.
  EXPECT_EQ(
      notes(run.out, {"headerclick"}),
      (std::vector<std::string>{"headerclick sender=h0 wparam=0 lparam=0", "headerclick sender=h1 wparam=0 lparam=0",
                                "headerclick sender=h0 wparam=0 lparam=0", "headerclick sender=h1 wparam=0 lparam=0"}))
      << run.out;
}

TEST_F(ToolkitControls, AnOptionGroupSelectsOneAndTheAttrStepChecksItsName) {
  const std::string markup =
      window(300, 60,
             "<HorizontalLayout bkcolor=\"#FFFFFFFF\"><Option name=\"a\" group=\"g\" width=\"60\" selected=\"true\"/>"
             "<Option name=\"b\" group=\"g\" width=\"60\"/><Option name=\"c\" group=\"g\" width=\"60\"/>"
             "<CheckBox name=\"box\" width=\"60\" selectedbkcolor=\"#FF0000FF\"/><Text name=\"t\" text=\"x\"/>"
             "</HorizontalLayout>");
  const std::string png = dir_.file("o.png");
  const auto run = demo("o", markup, "click:90,30;click:90,30;key:13;attr:box,selected,true;render:" + png);
  ASSERT_EQ(run.status, 0) << run.describe();
  // Selecting b sends no line for a, which loses its selection. Later input on b sends "click"
  // once more but no "selectchanged", as b is already selected. The check box stands outside the
  // group, so setting it leaves b alone.
  EXPECT_EQ(notes(run.out, {"click", "selectchanged"}),
            // The first comes from the markup's "selected" while it is built.
            (std::vector<std::string>{"selectchanged sender=a wparam=0 lparam=0", "click sender=b wparam=0 lparam=0",
                                      "selectchanged sender=b wparam=0 lparam=0", "click sender=b wparam=0 lparam=0",
                                      "selectchanged sender=box wparam=0 lparam=0"}))
      << run.out;
  // Three options of 60 px come first, so the check box spans x 180 to 240.
  EXPECT_EQ(numpyCheck(kPixels, {png, "190,30=0000FF"}), "");
  // An unknown name, or a step without its commas, is a bad step.
  for (const char* bad : {"attr:nobody,text,x", "attr:t", "attr:t,text"}) {
    const auto refused = demo("o", markup, bad);
    // The exact status tells a refused step from a run that failed in some other way.
    EXPECT_EQ(refused.status, 2) << bad << "\n" << refused.describe();
  }
  // The value is the rest of the step, commas and all.
  const auto commas = demo("o", markup, "attr:t,text,a,b,c;attr:t,padding,1,2,3,4");
  EXPECT_EQ(commas.status, 0) << commas.describe();
}

TEST_F(ToolkitControls, HostileListMarkupStillBuildsTheRest) {
  std::string rows;
  for (int i = 0; i < 10000; ++i) rows += "<ListLabelElement text=\"row\"/>";
  // The header comes after ten thousand rows, not first as in listMarkup, and has negative sizes.
  // Unknown attributes and values that are not numbers are mixed in, and the button after the list
  // shows whether building went on to the end.
  const std::string markup = window(
      300, 200,
      "<VerticalLayout bkcolor=\"#FFFFFFFF\"><List name=\"list\" itemfont=\"99\" bogus=\"1\" itemtextpadding=\"x\" "
      "itemaltbk=\"true\" vscrollbar=\"true\">" +
          rows +
          "<ListHeader><ListHeaderItem width=\"-5\" sepwidth=\"-99999\" text=\"h\"/></ListHeader>"
          "<ListTextElement text=\"t\"/><ListContainerElement><Label text=\"in\"/></ListContainerElement></List>"
          "<Button name=\"after\" height=\"20\" bkcolor=\"#FF00FF00\" unknown=\"true\"/></VerticalLayout>");
  const std::string png = dir_.file("hostile.png");
  const auto run = demo("hostile", markup, "click:150,100;key:40;key:35;wheel:150,100,-120;render:" + png);
  ASSERT_EQ(run.status, 0) << run.describe();
  EXPECT_NE(run.out.find("\nopen\n"), std::string::npos) << run.out;
  // Sanitizer reports go to standard error. The undefined behaviour sanitizer by default prints
  // "runtime error" and lets the program go on, so the exit status alone would not show it.
  EXPECT_EQ(run.err.find("AddressSanitizer"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
  // The button keeps its 20 px at the bottom of the window, y 180 to 200, so this pixel is green
  // only if the list was confined to the space above.
  EXPECT_EQ(numpyCheck(kPixels, {png, "150,190=00FF00"}), "");
}

}  // namespace
