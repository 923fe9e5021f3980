// The vertical and the relative layout: their placements against the
// numbers worked out by hand, and their pictures at 96 and 144 DPI against
// numpy pictures whose rectangles a Python rendering of the same placement
// rules computes from the items' scaled sizes.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/window/SurfaceReader.h"
#include "support/testing/TempDir.h"
#include "ui/testing/PythonReference.h"
#include "ui/testing/TestEnvironment.h"
#include "ui/toolkit/controls/HorizontalLayoutUI.h"
#include "ui/toolkit/controls/ListHeaderUI.h"
#include "ui/toolkit/controls/ListUI.h"
#include "ui/toolkit/controls/RelativeLayoutUI.h"
#include "ui/toolkit/controls/TabListUI.h"
#include "ui/toolkit/controls/TileLayoutUI.h"
#include "ui/toolkit/controls/VerticalLayoutUI.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace UiLib::testing {
namespace {

namespace win = platform::window;

// The reference script repeats these two numbers as W and H and reshapes the raw surface to 200 x
// 300 x 4 bytes, so a change here has to be made there too.
constexpr int kClientWidth = 300;
constexpr int kClientHeight = 200;
// The root's colour, seen wherever the layout does not reach. The script packs only the low three
// bytes, as blue, green, red, and sets the fourth to 0, so the surface is expected to hold 0 there
// although the colours here carry 0xFF.
constexpr uint32_t kLayoutBase = 0xFF203040;

// The placement rules written again in Python from their description, and
// the picture: the layout's colour, then each item's over its rectangle.
const char* const kReference = R"PY(
import json
spec = json.load(open(sys.argv[1]))
W, H = 300, 200
got = np.fromfile(sys.argv[2], dtype=np.uint8).reshape(H, W, 4)

def clamp(v, lo, hi):
    return min(max(v, lo), hi)

def vertical(items, L, T, R, B, cp):
    aw, ah = R - L, B - T
    fixed = flexible = count = 0
    for it in items:
        h = it['h']
        if h == 0:
            flexible += 1
        else:
            h = clamp(h, it['minh'], it['maxh'])
        fixed += it['pad'][1] + h + it['pad'][3]
        count += 1
    fixed += (count - 1) * cp
    expand = max(0, int((ah - fixed) / flexible)) if flexible else 0
    y, rh, rf, seen, out = T, ah, fixed, 0, []
    for it in items:
        pl, pt, pr, pb = it['pad']
        rh -= pt
        h = it['h']
        if h:
            h = clamp(h, it['minh'], it['maxh'])
            rf -= h + pt + pb
        else:
            seen += 1
            h = expand if seen < flexible else max(0, pt + rh - rf)
            h = clamp(h, it['minh'], it['maxh'])
        w = it['w'] or aw - pl - pr
        w = clamp(max(w, 0), it['minw'], it['maxw'])
        out.append((L + pl, y + pt, L + pl + w, y + pt + h))
        y += pt + h + pb + cp
        rh -= h + pb + cp
    return out

def relative(items, L, T, R, B):
    Wi, Hi, out = R - L, B - T, []
    for it in items:
        pl, pt, pr, pb = it['pad']
        w = min(it['w'] or Wi, it['maxw'])
        h = min(it['h'] or Hi, it['maxh'])
        g = it['gravity']
        if w < 1: l, r = L + pl, R - pr
        elif g & 4: r = R - pr; l = r - w
        elif g & 2: l = L + (Wi - w) // 2 + pl; r = l + w
        else: l = L + pl; r = l + w
        if h < 1: t, b = T + pt, B - pb
        elif g & 32: b = B - pb; t = b - h
        elif g & 16: t = T + (Hi - h) // 2 + pt; b = t + h
        else: t = T + pt; b = t + h
        out.append((max(l, L), max(t, T), min(r, R), min(b, B)))
    return out

L, T, R, B = spec['area']
rects = (vertical(spec['items'], L, T, R, B, spec['cp']) if spec['kind'] == 'vertical'
         else relative(spec['items'], L, T, R, B))
want = np.zeros((H, W, 4), np.uint8)
def fill(rect, c):
    l, t, r, b = rect
    if r > l and b > t:
        want[max(t, 0):b, max(l, 0):r] = [c & 255, (c >> 8) & 255, (c >> 16) & 255, 0]
fill((0, 0, W, H), spec['base'])
fill((L, T, R, B), spec['layoutColor'])
for rect, it in zip(rects, spec['items']):
    fill((max(rect[0], L), max(rect[1], T), min(rect[2], R), min(rect[3], B)), it['color'])
if json.dumps(rects) != json.dumps([tuple(r) for r in spec['placed']]):
    print('placed %s, reference %s' % (spec['placed'], rects))
else:
    d = np.argwhere((want != got).any(axis=2))
    print('ok' if len(d) == 0 else '%d pixels differ, first (x, y) %s' % (len(d), d[0][::-1]))
)PY";

// One child of the layout under test. The script paints the items in list order, so where two
// overlap the later one has to show on top.
struct Item {
  const char16_t* attributes;
  uint32_t color;
};

// One case of the placement table. The same description builds the live controls and the JSON
// spec, so the two cannot drift apart.
struct Placement {
  const char* what;
  bool vertical;
  RECT area;  // the layout's rectangle in the client, in pixels
  // Handed to the layout and to the script as the same number at 96 and at 144 DPI.
  int childPadding;
  std::vector<Item> items;
  // Compared only in the 96 DPI run. At 144 DPI the items' sizes scale while the area stays in
  // pixels, so these rectangles no longer apply and the script alone judges the placement.
  std::vector<RECT> at96;  // the hand-worked placement at 96 DPI
};

// Runs a placement on a real window and has it judged by the Python rules in kReference.
class Layouts : public ManagerTest {
 protected:
  void TearDown() override {
    // run() leaves the DPI at the value it was last given, 144 at the end of the placement table,
    // so it is put back here for whatever test follows.
    setTestDpi(96);
    ManagerTest::TearDown();
  }

  // Opens a window whose root places the layout at `area` (through its
  // inset, in pixels) and answers "" when placement and picture match the
  // reference.
  std::string run(const Placement& p, int dpi, std::vector<RECT>* placed) {
    // Comes before the controls and the window are made, so that everything below is built and
    // read at this DPI.
    setTestDpi(dpi);
    auto* root = new CContainerUI;
    root->SetBkColor(kLayoutBase);
    // Turns the rectangle into distances from the four client edges: the area (10, 10, 110, 111)
    // gives the insets 10, 10, 190 and 89.
    root->SetInset(p.area.left, p.area.top, kClientWidth - p.area.right, kClientHeight - p.area.bottom);
    // One branch is cast to the base class because the conditional needs a common type; the other
    // then converts by itself.
    CContainerUI* layout = p.vertical ? static_cast<CContainerUI*>(new CVerticalLayoutUI) : new CRelativeLayoutUI;
    layout->SetBkColor(0xFF808080);
    layout->SetChildPadding(p.childPadding);
    // Kept beside the tree so that the results can be read back in the order of p.items. The
    // pointers are used only while `host` below is alive.
    std::vector<CControlUI*> items;
    for (const Item& item : p.items) {
      auto* control = new CControlUI;
      control->ApplyAttributeText(item.attributes);
      control->SetBkColor(item.color);
      layout->Add(control);
      items.push_back(control);
    }
    root->Add(layout);
    ManagerHost host(ManagerHost::Options{.rect = RECT{100, 100, 100 + kClientWidth, 100 + kClientHeight},
                                          .onCreate = [root](CWindowManagerUI& m) { m.AttachRoot(root); }});
    // The window has to be laid out and painted before the positions and the surface are read
    // below.
    pump();
    // Written without escaping, which is enough because the values are numbers apart from the two
    // fixed words for the kind.
    std::string json = std::string("{\"kind\": \"") + (p.vertical ? "vertical" : "relative") + "\", \"area\": [" +
                       std::to_string(p.area.left) + ", " + std::to_string(p.area.top) + ", " +
                       std::to_string(p.area.right) + ", " + std::to_string(p.area.bottom) +
                       "], \"cp\": " + std::to_string(p.childPadding) + ", \"base\": " + std::to_string(kLayoutBase) +
                       ", \"layoutColor\": " + std::to_string(0xFF808080u) + ", \"items\": [";
    std::string placedJson;
    placed->clear();
    // The sizes, limits and padding are read back from the controls and not taken from the markup.
    // At 144 DPI the script therefore receives them already scaled and needs to know nothing of
    // the DPI: it checks the placing, not the scaling. A height of 0 marks a flexible item.
    for (size_t i = 0; i < items.size(); ++i) {
      CControlUI* c = items[i];
      const CUIRect pad = c->GetPadding();
      json += std::string(i ? ", " : "") + "{\"h\": " + std::to_string(c->GetFixedHeight()) +
              ", \"w\": " + std::to_string(c->GetFixedWidth()) + ", \"minh\": " + std::to_string(c->GetMinHeight()) +
              ", \"maxh\": " + std::to_string(c->GetMaxHeight()) + ", \"minw\": " + std::to_string(c->GetMinWidth()) +
              ", \"maxw\": " + std::to_string(c->GetMaxWidth()) + ", \"pad\": [" + std::to_string(pad.left) + ", " +
              std::to_string(pad.top) + ", " + std::to_string(pad.right) + ", " + std::to_string(pad.bottom) +
              "], \"gravity\": " + std::to_string(c->GetLayoutGravity()) +
              ", \"color\": " + std::to_string(p.items[i].color) + "}";
      // The position as the layout set it, which in a vertical layout may reach past the area: the
      // script clips such an item for the picture but compares its rectangle unclipped.
      const CUIRect r = c->GetPos();
      placed->push_back(r);
      placedJson += std::string(i ? ", " : "") + "[" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
                    std::to_string(r.right) + ", " + std::to_string(r.bottom) + "]";
    }
    json += "], \"placed\": [" + placedJson + "]}";
    // Both files keep their names from run to run, so each run overwrites those of the one before.
    // They are closed before the script starts, so that it reads them complete.
    const std::string specPath = dir_.file("spec.json");
    FILE* f = fopen(specPath.c_str(), "wb");
    fwrite(json.data(), 1, json.size(), f);
    fclose(f);
    auto surface = win::readSurface(host.window());
    // Any answer other than an empty string fails the caller's comparison and appears in its
    // message.
    if (!surface) return "no surface";
    const std::string surfacePath = dir_.file("surface.raw");
    f = fopen(surfacePath.c_str(), "wb");
    fwrite(surface->pixels.data(), 1, surface->pixels.size(), f);
    fclose(f);
    // The order of the paths is the script's argv[1] and argv[2]. The script uses np and sys
    // without importing them, so numpyCheck has to provide both. It compares the rectangles first
    // and the pixels only when those agree, so a misplaced item is reported by its numbers and not
    // as a count of pixels.
    return numpyCheck(kReference, {specPath, surfacePath});
  }

  vantel::testing::TempDir dir_{"layouts-"};
};

// The sizes are compared first, which keeps the loop from indexing past the end of `b`.
bool sameRects(const std::vector<RECT>& a, const std::vector<RECT>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].left != b[i].left || a[i].top != b[i].top || a[i].right != b[i].right || a[i].bottom != b[i].bottom)
      return false;
  return true;
}

// Text for a failure message, for example "(0,0,200,20) (0,25,200,55) ".
std::string describe(const std::vector<RECT>& rects) {
  std::string s;
  for (const RECT& r : rects)
    s += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ") ";
  return s;
}

// Each case is checked twice over at 96 DPI, by the script and by numbers worked out by hand, so
// that a mistake shared by the layout and the Python rules would still show.
TEST_F(Layouts, PlacementsMatchTheHandWorkedNumbersAndThePicturesAt96And144Dpi) {
  // In the first case the fixed part is 20 + 30 + two gaps of 5 = 60. The last flexible item does
  // not get 100 - 60 = 40: it takes what is left below y = 60, which is 40, less the fixed part
  // not yet used up. Only item heights and paddings are taken off that part, so the 10 for the
  // gaps remains and the item is 30 high, ending at 90. In the second case int(101 / 2) = 50 goes
  // to the first item and the last takes the remaining 51.
  const std::vector<Placement> cases = {
      {"20, 30 and a flexible item with child padding 5 in 100: tops 0, 25, 60",
       true,
       RECT{0, 0, 200, 100},
       5,
       {{u"height=\"20\"", 0xFF0000C0}, {u"height=\"30\"", 0xFF00C000}, {u"", 0xFFC00000}},
       {RECT{0, 0, 200, 20}, RECT{0, 25, 200, 55}, RECT{0, 60, 200, 90}}},
      {"two flexible items in 101: 50 and 51",
       true,
       RECT{10, 10, 110, 111},
       0,
       {{u"", 0xFF0000C0}, {u"", 0xFF00C000}},
       {RECT{10, 10, 110, 60}, RECT{10, 60, 110, 111}}},
      {"a flexible item with maximum height 10 under 40 fixed",
       true,
       RECT{0, 0, 100, 100},
       0,
       {{u"height=\"40\"", 0xFF0000C0}, {u"maxheight=\"10\"", 0xFF00C000}},
       {RECT{0, 0, 100, 40}, RECT{0, 40, 100, 50}}},
      {"fixed heights beyond the area leave a flexible item 0 high",
       true,
       RECT{0, 0, 100, 100},
       0,
       {{u"height=\"80\"", 0xFF0000C0}, {u"height=\"50\"", 0xFF00C000}, {u"", 0xFFC00000}},
       {RECT{0, 0, 100, 80}, RECT{0, 80, 100, 130}, RECT{0, 130, 100, 130}}},
      {"padding 5 on every side: 90 wide at x + 5",
       true,
       RECT{0, 0, 100, 100},
       0,
       {{u"padding=\"5,5,5,5\" height=\"20\"", 0xFF0000C0}},
       {RECT{5, 5, 95, 25}}},
      {"relative: right and bottom with padding 5",
       false,
       RECT{0, 0, 300, 200},
       0,
       {{u"width=\"100\" height=\"40\" layout_gravity=\"right|bottom\" padding=\"5,5,5,5\"", 0xFF0000C0}},
       {RECT{195, 155, 295, 195}}},
      {"relative: no size, left and top, padding 5: clipped",
       false,
       RECT{0, 0, 300, 200},
       0,
       {{u"layout_gravity=\"left|top\" padding=\"5,5,5,5\"", 0xFF0000C0}},
       {RECT{5, 5, 300, 200}}},
      {"relative: 400 wide on the left, clipped; 101 wide centred at 99; two overlapping",
       false,
       RECT{0, 0, 300, 200},
       0,
       {{u"width=\"400\" height=\"20\"", 0xFF0000C0},
        {u"width=\"101\" height=\"20\" layout_gravity=\"hcenter|vcenter\"", 0xFF00C000},
        {u"width=\"30\" height=\"30\" layout_gravity=\"right|bottom\"", 0xFFC00000},
        {u"width=\"50\" height=\"50\" layout_gravity=\"right|bottom\"", 0xFF00C0C0}},
       {RECT{0, 0, 300, 20}, RECT{99, 90, 200, 110}, RECT{270, 170, 300, 200}, RECT{250, 150, 300, 200}}},
  };
  for (const Placement& p : cases) {
    std::vector<RECT> placed;
    EXPECT_EQ(run(p, 96, &placed), "") << p.what << " at 96";
    // Checked apart from run(), whose answer covers only the agreement with the script.
    EXPECT_TRUE(sameRects(placed, p.at96)) << p.what << ": " << describe(placed);
    EXPECT_EQ(run(p, 144, &placed), "") << p.what << " at 144";
  }
}

// Measures without a window or a manager; the layout needs only its children for this.
TEST(VerticalLayoutMeasure, OnlyFlexibleItemsGiveTheirHeightsWithoutTheGaps) {
  // Flexible items count no gaps: the gap count comes from the fixed items,
  // of which there are none, so one child padding is taken off.
  CVerticalLayoutUI layout;
  layout.SetChildPadding(4);
  // Height 0 is what makes an item flexible, so this adds two of them.
  for (int h : {0, 0}) {
    auto* item = new CControlUI;
    item->SetFixedHeight(h);
    layout.Add(item);
  }
  // No height is counted, and the gaps come to (0 - 1) * 4 = -4.
  EXPECT_EQ(layout.MeasureContent(100, 100).cy, -4);
  // A fixed item of 20 and a flexible one: the flexible one measures 0.
  auto* fixed = new CControlUI;
  fixed->SetFixedHeight(20);
  fixed->SetFixedWidth(30);
  layout.Add(fixed);
  // One fixed item makes (1 - 1) * 4 = 0 for the gaps, so the height is its 20 alone, though the
  // layout now holds three items. The width is that of the only item that has one.
  const CUISize size = layout.MeasureContent(100, 100);
  EXPECT_EQ(size.cy, 20);
  EXPECT_EQ(size.cx, 30);
}

// Children summed past the 32-bit range: 2047 children of 2^20 (the
// largest markup number) still measure exactly, 2048 saturate at INT_MAX
// where the running total overflowed; placing them overflows nothing (the
// sanitizer build would report it).
TEST(VerticalLayoutMeasure, SumsOfManyLargeChildrenSaturate) {
  // 2047 * 2^20 = 2146435072 is 1048575 below INT_MAX, while 2048 * 2^20 = 2^31 is one above it,
  // so the two counts lie on either side of the limit.
  constexpr int kSide = 1 << 20;
  for (const int children : {2047, 2048}) {
    SCOPED_TRACE(children);
    CVerticalLayoutUI column;
    CHorizontalLayoutUI row;
    for (int i = 0; i < children; ++i) {
      // Each layout gets an item of its own, since a control belongs to one parent. The item is
      // large both ways, so the same loop serves the column and the row.
      for (CContainerUI* layout : {static_cast<CContainerUI*>(&column), static_cast<CContainerUI*>(&row)}) {
        auto* item = new CControlUI;
        item->SetFixedHeight(kSide);
        item->SetFixedWidth(kSide);
        layout->Add(item);
      }
    }
    // Widened before the multiplication; in int the product for 2048 children would itself
    // overflow.
    const int64_t sum = int64_t{children} * kSide;
    const int expected = sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
    EXPECT_EQ(column.MeasureContent(100, 100).cy, expected);
    EXPECT_EQ(row.MeasureContent(100, 100).cx, expected);
    // Measuring uses the full 2^20, but placing holds a height to the item's maximum, 999999 by
    // default. The top of the 2048th child is then 2047 * 999999 = 2046997953, still below
    // INT_MAX, which is why the last top can be required to lie strictly beyond the one before it.
    column.SetPos(RECT{0, 0, 100, 100});
    row.SetPos(RECT{0, 0, 100, 100});
    // (Placed heights stop at the items' largest size; positions only grow.)
    EXPECT_GT(column.GetItemAt(children - 1)->GetPos().top, column.GetItemAt(children - 2)->GetPos().top);
    EXPECT_GT(row.GetItemAt(children - 1)->GetPos().left, row.GetItemAt(children - 2)->GetPos().left);
  }
}

// The same sums in the other layouts that stack their children: 2047
// children of 2^20 end exactly at their sum, 2048 at INT_MAX, and the sums
// on the way overflow nothing (the sanitizer build would report it).
TEST(LayoutSums, ManyLargeChildrenEndAtTheirSumOrSaturate) {
  constexpr int kSide = 1 << 20;
  struct Case {
    const char* name;
    // Answers a new layout that the caller owns; the loop below puts it into a unique_ptr.
    std::function<CContainerUI*()> make;
    // The far edge of the children along the layout's axis once placed.
    std::function<int(CContainerUI&)> end;
  };
  // Places the layout in an area far smaller than its children, then reads the last one. It needs
  // at least one child, because the index is the count less one.
  const auto lastBottom = [](CContainerUI& c) {
    c.SetPos(RECT{0, 0, 100, 100});
    return c.GetItemAt(c.GetCount() - 1)->GetPos().bottom;
  };
  const auto lastRight = [](CContainerUI& c) {
    c.SetPos(RECT{0, 0, 100, 100});
    return c.GetItemAt(c.GetCount() - 1)->GetPos().right;
  };
  const Case cases[] = {
      {"tile of one column",
       [] {
         auto* tile = new CTileLayoutUI;
         // With a single column the tiles stack, so the bottom of the last one is the sum of the
         // heights.
         tile->SetColumns(1);
         return static_cast<CContainerUI*>(tile);
       },
       lastBottom},
      {"horizontal tab list", [] { return static_cast<CContainerUI*>(new CTabListUI); }, lastRight},
      {"vertical tab list",
       [] {
         auto* strip = new CTabListUI;
         // Turns the strip's axis, so its end is read at the bottom and not at the right.
         strip->SetVertical(true);
         return static_cast<CContainerUI*>(strip);
       },
       lastBottom},
      {"list body", [] { return static_cast<CContainerUI*>(new CListBodyUI(nullptr)); }, lastBottom},
      {"list header", [] { return static_cast<CContainerUI*>(new CListHeaderUI); },
       [](CContainerUI& c) { return c.EstimateSize(CUISize(100, 100)).cx; }},
  };
  for (const Case& c : cases) {
    for (const int children : {2047, 2048}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << children << " children");
      // A new layout for each count, so the 2048 run does not start with the 2047 children of the
      // run before.
      std::unique_ptr<CContainerUI> layout(c.make());
      for (int i = 0; i < children; ++i) {
        auto* item = new CControlUI;
        item->SetFixedHeight(kSide);
        item->SetFixedWidth(kSide);
        // (The list's rows are held to their maximum, 999999 by default.)
        item->SetMaxHeight(kSide);
        // The width is raised like the height, since the horizontal cases sum widths. With 999999
        // in force 2047 children would end at 2046997953 and not at 2047 * 2^20.
        item->SetMaxWidth(kSide);
        layout->Add(item);
      }
      const int64_t sum = int64_t{children} * kSide;
      // With the maxima raised the end is known exactly, so it is compared for equality, not
      // merely for growth.
      EXPECT_EQ(c.end(*layout), sum > INT_MAX ? INT_MAX : static_cast<int>(sum));
    }
  }
}

}  // namespace
}  // namespace UiLib::testing

namespace UiLib::testing {
namespace {

// 300 pixels of items in a 200-high layout with a vertical bar: range 100,
// and position 40 moves every item up by 40.
TEST_F(Layouts, ItemsTallerThanTheLayoutScrollByTheBarsPosition) {
  // The root has no inset here, so the layout gets the whole 300 x 200 client. No DPI is set
  // either: the numbers below are those of 96 DPI.
  auto* root = new CContainerUI;
  auto* layout = new CVerticalLayoutUI;
  layout->SetAttribute(u"vscrollbar", u"true");
  std::vector<CControlUI*> items;
  for (int i = 0; i < 3; ++i) {
    items.push_back(new CControlUI);
    items.back()->SetFixedHeight(100);
    layout->Add(items.back());
  }
  root->Add(layout);
  ManagerHost host(ManagerHost::Options{.rect = RECT{100, 100, 100 + kClientWidth, 100 + kClientHeight},
                                        .onCreate = [root](CWindowManagerUI& m) { m.AttachRoot(root); }});
  pump();
  // 3 * 100 needed less the 200 that are visible.
  EXPECT_EQ(layout->GetScrollRange().cy, 100);
  EXPECT_EQ(layout->GetNeededHeight(), 300);
  // Moves the items at once, without a pump: their unscrolled tops 0, 100 and 200 become -40, 60
  // and 160.
  layout->SetScrollPos(CUISize(0, 40));
  EXPECT_EQ(items[0]->GetPos().top, -40);
  EXPECT_EQ(items[1]->GetPos().top, 60);
  EXPECT_EQ(items[2]->GetPos().top, 160);
  // A new layout pass keeps the position.
  layout->NeedUpdate();
  pump();
  EXPECT_EQ(items[2]->GetPos().top, 160);
  // The items end at 300 - 16 = 284, leaving the strip at the right to the vertical bar.
  EXPECT_EQ(items[0]->GetPos().right, kClientWidth - 16);
}

}  // namespace
}  // namespace UiLib::testing
