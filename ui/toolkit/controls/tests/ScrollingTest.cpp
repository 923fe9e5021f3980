// The scroll bar and container scrolling through the window stand-in: the
// bar's geometry, its repeat timer and handle drag on the manual clock, its
// fallback frames in pixels; the scroll steps, bars per axis, shrinking
// content, auto-hidden bars, the touch pan, bringing items into view,
// floating bars, and a window scrolled by wheel turns against numpy.
#include "platform/window/Injection.h"
#include "platform/window/SurfaceReader.h"
#include "platform/window/Touch.h"
#include "platform/window/WindowConstants.h"
#include "support/testing/TempDir.h"
#include "ui/testing/PythonReference.h"
#include "ui/testing/TestEnvironment.h"
#include "ui/toolkit/controls/ScrollBarUI.h"
#include "ui/toolkit/manager/AxNodeData.h"
#include "ui/toolkit/controls/VerticalLayoutUI.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace UiLib::testing {
namespace {

namespace win = platform::window;

constexpr uint32_t kBack = 0xFF203040;
const uint32_t kItemColors[] = {0xFF0000C0, 0xFF00C000, 0xFFC00000, 0xFF00C0C0, 0xFFC000C0};

bool sameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string text(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

TEST(ScrollBarGeometry, TrackHandleAndButtonsByThePartsRules) {
  setTestDpi(96);
  struct Case {
    const char* what;
    bool horizontal;
    int thickness;
    RECT item;
    int range;
    int position;
    RECT button1, button2, handle;
  };
  const std::vector<Case> cases = {
      {"range 0: the handle spans the track", false, 16, RECT{0, 0, 16, 240}, 0, 0, RECT{0, 0, 16, 16},
       RECT{0, 224, 16, 240}, RECT{0, 16, 16, 224}},
      // max(240 * 200 / 340, 80) = 141.
      {"range 100, track 200, item 240, at 0", false, 20, RECT{0, 0, 20, 240}, 100, 0, RECT{0, 0, 20, 20},
       RECT{0, 220, 20, 240}, RECT{0, 20, 20, 161}},
      {"the same at 100", false, 20, RECT{0, 0, 20, 240}, 100, 100, RECT{0, 0, 20, 20}, RECT{0, 220, 20, 240},
       RECT{0, 79, 20, 220}},
      {"a long range keeps the minimum length", false, 16, RECT{0, 0, 16, 240}, 10000, 5000, RECT{0, 0, 16, 16},
       RECT{0, 224, 16, 240}, RECT{0, 80, 16, 160}},
      {"shorter than twice the thickness: half-height buttons, no handle", false, 16, RECT{0, 0, 16, 20}, 100, 0,
       RECT{0, 0, 16, 10}, RECT{0, 10, 16, 20}, RECT{0, 0, 0, 0}},
      {"horizontal, range 0", true, 16, RECT{0, 0, 240, 16}, 0, 0, RECT{0, 0, 16, 16}, RECT{224, 0, 240, 16},
       RECT{16, 0, 224, 16}},
  };
  for (const Case& c : cases) {
    CScrollBarUI bar;
    bar.SetHorizontal(c.horizontal);
    if (c.horizontal) {
      bar.SetFixedHeight(c.thickness);
    } else {
      bar.SetFixedWidth(c.thickness);
    }
    bar.SetScrollRange(c.range);
    bar.SetScrollPos(c.position);
    bar.SetPos(c.item);
    EXPECT_TRUE(sameRect(bar.GetButton1Rect(), c.button1)) << c.what << " " << text(bar.GetButton1Rect());
    EXPECT_TRUE(sameRect(bar.GetButton2Rect(), c.button2)) << c.what << " " << text(bar.GetButton2Rect());
    const RECT handle = bar.GetHandleRect();
    if (c.handle.right == 0) {
      EXPECT_TRUE(handle.right <= handle.left || handle.bottom <= handle.top) << c.what << " " << text(handle);
    } else {
      EXPECT_TRUE(sameRect(handle, c.handle)) << c.what << " " << text(handle);
    }
  }
  // "value" beyond "range" stops at the range.
  CScrollBarUI bar;
  bar.SetAttribute(u"range", u"50");
  bar.SetAttribute(u"value", u"80");
  EXPECT_EQ(bar.GetScrollPos(), 50);
  bar.SetScrollRange(-5);
  EXPECT_EQ(bar.GetScrollRange(), 0);
  EXPECT_EQ(bar.GetScrollPos(), 0);
}

struct Counter : INotifyUI {
  int scrolls = 0;
  void Notify(TNotifyRecordUI& n) override { scrolls += n.type == u"scroll"; }
};

class Scrolling : public ManagerTest {
 protected:
  void TearDown() override {
    host_.reset();
    setTestDpi(96);
    ManagerTest::TearDown();
  }
  // A vertical layout with a vertical bar over the 200 x 150 client, with
  // items of the given heights.
  CVerticalLayoutUI* open(const std::vector<int>& heights, const char16_t* attributes = u"vscrollbar=\"true\"",
                          std::function<void(CWindowManagerUI&)> configure = {}) {
    layout_ = new CVerticalLayoutUI;
    layout_->SetBkColor(kBack);
    layout_->ApplyAttributeText(attributes);
    for (size_t i = 0; i < heights.size(); ++i) {
      auto* item = new RecordingControl(u"item");
      item->SetFixedHeight(heights[i]);
      item->SetBkColor(kItemColors[i % 5]);
      item->forward = true;
      layout_->Add(item);
      items_.push_back(item);
    }
    // Under a root, as in a window: only controls with a parent are
    // initialised, and the layout registers its mouse filter then.
    auto* root = new CContainerUI;
    root->Add(layout_);
    host_ =
        std::make_unique<ManagerHost>(ManagerHost::Options{.onCreate = [this, root, configure](CWindowManagerUI& m) {
          if (configure) configure(m);
          m.AddNotifier(&counter_);
          m.AttachRoot(root);
        }});
    pump();
    return layout_;
  }
  CScrollBarUI* bar() const { return layout_->GetVerticalScrollBar(); }
  std::vector<int> tops() const {
    std::vector<int> t;
    for (auto* item : items_) t.push_back(item->GetPos().top);
    return t;
  }
  POINT centre(const RECT& r) const { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
  int lineStep() { return std::max(8, static_cast<int>(host_->manager().GetDefaultFontRecord()->metrics.tmHeight)); }
  std::string saveSurface(const char* name) {
    auto s = win::readSurface(host_->window());
    if (!s) return "";
    const std::string path = dir_.file(name);
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(s->pixels.data(), 1, s->pixels.size(), f);
    fclose(f);
    return path;
  }

  CVerticalLayoutUI* layout_ = nullptr;
  std::vector<RecordingControl*> items_;
  std::unique_ptr<ManagerHost> host_;
  Counter counter_;
  vantel::testing::TempDir dir_{"scrolling-"};
};

// An arrow button scrolls at the press, then on every 50 ms tick after the
// first five; the release stops it.
TEST_F(Scrolling, HoldingAnArrowRepeatsAfterFiveTicksAndTheReleaseStopsIt) {
  open({100, 100, 100, 100, 100, 100});
  ASSERT_TRUE(bar()->IsVisible());
  EXPECT_EQ(bar()->GetScrollRange(), 450);
  const int step = lineStep();
  const POINT down = centre(bar()->GetButton2Rect());
  press(*host_, down, win::MouseButton::Left, true);
  EXPECT_EQ(bar()->GetScrollPos(), step);
  EXPECT_TRUE(bar()->GetButton2State() & CScrollBarUI::kStatePushed);
  for (int tick = 1; tick <= 5; ++tick) {
    advance(50);
    EXPECT_EQ(bar()->GetScrollPos(), step) << tick;
  }
  advance(50);
  EXPECT_EQ(bar()->GetScrollPos(), 2 * step);
  advance(50);
  EXPECT_EQ(bar()->GetScrollPos(), 3 * step);
  EXPECT_EQ(tops()[0], -3 * step);
  press(*host_, down, win::MouseButton::Left, false);
  advance(500);
  EXPECT_EQ(bar()->GetScrollPos(), 3 * step);
  EXPECT_FALSE(bar()->GetButton2State() & CScrollBarUI::kStatePushed);
  // Disabling clears pushed and hot at once.
  move(*host_, centre(bar()->GetButton1Rect()));
  press(*host_, centre(bar()->GetButton1Rect()), win::MouseButton::Left, true);
  EXPECT_NE(bar()->GetButton1State(), 0u);
  bar()->SetEnabled(false);
  EXPECT_EQ(bar()->GetButton1State() | bar()->GetButton2State() | bar()->GetHandleState(), 0u);
  press(*host_, centre(bar()->GetButton1Rect()), win::MouseButton::Left, false);
}

// The handle's drag only records an offset; the owner moves on the ticks.
TEST_F(Scrolling, DraggingTheHandleMovesTheOwnerOnlyOnTicks) {
  open({100, 100, 100, 100, 100, 100});
  const RECT handle = bar()->GetHandleRect();
  const POINT grip = centre(handle);
  press(*host_, grip, win::MouseButton::Left, true);
  move(*host_, POINT{grip.x, grip.y + 20});
  EXPECT_EQ(bar()->GetScrollPos(), 0);
  advance(50);
  // free track = 150 - 2 x 16 - 80 = 38; 20 x 450 / 38 = 236.
  EXPECT_EQ(bar()->GetScrollPos(), 236);
  EXPECT_EQ(tops()[0], -236);
  press(*host_, POINT{grip.x, grip.y + 20}, win::MouseButton::Left, false);
  move(*host_, POINT{grip.x, grip.y + 40});
  advance(100);
  EXPECT_EQ(bar()->GetScrollPos(), 236);
}

TEST_F(Scrolling, StepsRangesAndNotifications) {
  open({100, 100, 100});
  CWindowManagerUI& m = host_->manager();
  // Line steps: the default font's height, at least the line size.
  ASSERT_TRUE(m.SetDefaultFont(u"DejaVu Sans", 16, false, false, false));
  const int big = static_cast<int>(m.GetDefaultFontRecord()->metrics.tmHeight);
  layout_->LineDown();
  EXPECT_EQ(bar()->GetScrollPos(), std::max(8, big));
  ASSERT_TRUE(m.SetDefaultFont(u"DejaVu Sans", 5, false, false, false));
  ASSERT_LT(m.GetDefaultFontRecord()->metrics.tmHeight, 8);
  layout_->HomeUp();
  layout_->LineDown();
  EXPECT_EQ(bar()->GetScrollPos(), 8);
  // Past the range: to the end; a call that moves nothing sends nothing.
  counter_.scrolls = 0;
  layout_->SetScrollPos(CUISize(0, 1000));
  EXPECT_EQ(bar()->GetScrollPos(), 150);
  EXPECT_EQ(counter_.scrolls, 1);
  layout_->SetScrollPos(CUISize(0, 1000));
  EXPECT_EQ(counter_.scrolls, 1);
  EXPECT_EQ(tops(), (std::vector<int>{-150, -50, 50}));
  // Page steps: the view's height.
  layout_->PageUp();
  EXPECT_EQ(bar()->GetScrollPos(), 0);
  // The accessibility record carries the vertical range.
  AxNodeData data;
  layout_->GetAccessibleNodeData(&data);
  EXPECT_EQ(data.GetInt(kAxScrollYMax), 150);
  EXPECT_FALSE(data.HasInt(kAxScrollXMax));
}

TEST_F(Scrolling, BarsShowPerAxisAndShrinkingContentIsPulledBack) {
  open({100, 100, 100}, u"vscrollbar=\"true\" hscrollbar=\"true\"");
  ASSERT_TRUE(layout_->HasHorizontalScrollBar());
  EXPECT_TRUE(bar()->IsVisible());
  EXPECT_FALSE(layout_->GetHorizontalScrollBar()->IsVisible());
  // Items take the width minus the bar.
  EXPECT_EQ(items_[0]->GetPos().right, 184);
  layout_->EndDown();
  EXPECT_EQ(tops()[2], 50);
  // The last item shrinks: the range follows, the position is clamped and
  // the layout runs again, so nothing is left scrolled away.
  items_[2]->SetFixedHeight(20);
  pump();
  EXPECT_EQ(bar()->GetScrollRange(), 70);
  EXPECT_EQ(bar()->GetScrollPos(), 70);
  EXPECT_EQ(items_[2]->GetPos().bottom, 150);
  // Fitting content hides the bar and gives the width back.
  items_[1]->SetFixedHeight(10);
  items_[0]->SetFixedHeight(10);
  pump();
  EXPECT_FALSE(bar()->IsVisible());
  EXPECT_EQ(tops(), (std::vector<int>{0, 10, 20}));
  EXPECT_EQ(items_[0]->GetPos().right, 200);
}

TEST_F(Scrolling, AFloatingBarLiesOverTheItems) {
  open({100, 100}, u"vscrollbarstyle=\"scrollbarfloat=&quot;true&quot;\"");
  // The attribute text takes plain quotes only: set the flag directly.
  bar()->SetScrollBarFloat(true);
  layout_->NeedUpdate();
  pump();
  EXPECT_TRUE(bar()->IsVisible());
  EXPECT_EQ(items_[0]->GetPos().right, 200);
  EXPECT_EQ(bar()->GetPos().left, 184);
}

TEST_F(Scrolling, ScrollToItemBringsATallItemsBottomIntoView) {
  open({40, 300, 40});
  layout_->ScrollToItem(1);
  // Item 1 spans 40..340; its bottom meets the view's bottom (150).
  EXPECT_EQ(items_[1]->GetPos().bottom, 150);
  EXPECT_EQ(bar()->GetScrollPos(), 190);
  layout_->ScrollToItem(0);
  EXPECT_EQ(bar()->GetScrollPos(), 0);
  layout_->ScrollToItem(9);  // no such item
  EXPECT_EQ(bar()->GetScrollPos(), 0);
}

// A finger pressed on an item and moved 21 pixels cancels the press; the
// content follows the finger.
TEST_F(Scrolling, ATouchPanBeyondTheThresholdCancelsThePress) {
  open({100, 100, 100});
  press(*host_, POINT{50, 120}, win::MouseButton::Left, true);
  ASSERT_FALSE(items_[1]->events.empty());
  const POINT start = screen(*host_, POINT{50, 120});
  ASSERT_TRUE(win::injectTouches({{start.x, start.y, 1, win::TOUCHEVENTF_DOWN}}));
  pump();
  ASSERT_TRUE(win::injectTouches({{start.x, start.y - 10, 1, win::TOUCHEVENTF_MOVE}}));
  pump();
  EXPECT_EQ(bar()->GetScrollPos(), 10);
  const auto cancelled = [&] {
    const auto t = items_[1]->types();
    return std::count(t.begin(), t.end(), kEventPressCancelled);
  };
  EXPECT_EQ(cancelled(), 0);
  ASSERT_TRUE(win::injectTouches({{start.x, start.y - 21, 1, win::TOUCHEVENTF_MOVE}}));
  pump();
  EXPECT_EQ(bar()->GetScrollPos(), 21);
  EXPECT_EQ(cancelled(), 1);
  ASSERT_TRUE(win::injectTouches({{start.x, start.y - 21, 1, win::TOUCHEVENTF_UP}}));
  pump();
  press(*host_, POINT{50, 120}, win::MouseButton::Left, false);
}

// numpy code: the picture of the layout from the items' tops, the bar
// region left out or, with `frames`, its fallback frames by the bar's rules.
const char* const kScrolledPicture = R"PY(
W, H = 200, 150
got = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(H, W, 4)
pos, step, count, content_right = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
colors = [0xFF0000C0, 0xFF00C000, 0xFFC00000]
def bgra(c):
    return [c & 255, (c >> 8) & 255, (c >> 16) & 255, 0]
want = np.zeros((H, W, 4), np.uint8)
want[:, :] = bgra(0xFF203040)
for i in range(count):
    top = i * step - pos
    want[max(top, 0):max(min(top + step, H), 0), 0:content_right] = bgra(colors[i % 3])
frames = len(sys.argv) > 6
if frames:
    # Buttons 16 high; handle max(150 * 118 / (150 + range), 80) long.
    rng = count * step - H
    length = max(150 * 118 // (150 + rng), 80)
    htop = (118 - length) * pos // rng + 16
    cyan = [0xFF, 0xE4, 0x85, 0]
    for l, t, r, b in ((184, 0, 200, 16), (184, 134, 200, 150), (184, htop, 200, htop + length)):
        want[t:t + 2, l:r] = cyan; want[b - 2:b, l:r] = cyan
        want[t:b, l:l + 2] = cyan; want[t:b, r - 2:r] = cyan
    region = slice(0, W)
else:
    region = slice(0, content_right)
d = np.argwhere((want[:, region] != got[:, region]).any(axis=2))
print('ok' if len(d) == 0 else '%d pixels differ, first (x, y) %s: got %s want %s' % (
    len(d), d[0][::-1], got[tuple(d[0])], want[tuple(d[0])]))
)PY";

TEST_F(Scrolling, WheelTurnsMoveEveryItemByTheLineStepAndTheSurfaceFollows) {
  open({100, 100, 100}, u"vscrollbar=\"true\" scroll_auto_hidden=\"false\"");
  const int step = lineStep();
  const POINT over = screen(*host_, POINT{60, 60});
  for (int turn = 1; turn <= 4; ++turn) {
    win::injectMouseWheel(-120, over.x, over.y);
    pump();
    const int pos = std::min(turn * step, 150);
    EXPECT_EQ(tops(), (std::vector<int>{-pos, 100 - pos, 200 - pos})) << turn;
    EXPECT_EQ(
        numpyCheck(kScrolledPicture, {saveSurface("wheel.raw"), std::to_string(pos), "100", "3", "184", "frames"}), "")
        << turn;
  }
  win::injectMouseWheel(120, over.x, over.y);
  pump();
  EXPECT_EQ(bar()->GetScrollPos(), 3 * step);
}

// Auto-hidden: the bar shows only while the mouse is over the container.
TEST_F(Scrolling, AutoHiddenBarsPaintOnlyWhileTheMouseIsOver) {
  open({100, 100, 100});
  move(*host_, POINT{60, 60});
  EXPECT_EQ(numpyCheck(kScrolledPicture, {saveSurface("over.raw"), "0", "100", "3", "184", "frames"}), "");
  // A move outside the layout (the window's moves reach the filter in
  // client coordinates).
  bool handled = false;
  layout_->MessageHandler(win::WM_MOUSEMOVE, 0, win::MAKELPARAM(500, 500), handled);
  EXPECT_FALSE(handled);
  pump();
  EXPECT_EQ(numpyCheck(kScrolledPicture, {saveSurface("away.raw"), "0", "100", "3", "184"}), "");
  // The bar's region shows the layout's colour only.
  auto s = win::readSurface(host_->window());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->at(185, 1), 0x00203040u);
}

}  // namespace
}  // namespace UiLib::testing

namespace UiLib::testing {
namespace {

// Without "groupchild", Down scrolls one line while the vertical bar shows.
TEST_F(Scrolling, TheDownKeyScrollsALineWithoutGroupChild) {
  open({100, 100, 100});
  host_->manager().SetFocus(items_[0]);
  pump();
  win::injectKey(win::VK_DOWN, true);
  win::injectKey(win::VK_DOWN, false);
  pump();
  EXPECT_EQ(bar()->GetScrollPos(), lineStep());
  win::injectKey(win::VK_END, true);
  pump();
  EXPECT_EQ(bar()->GetScrollPos(), 150);
}

class Separator : public ManagerTest {};

// A band at the bottom edge: dragged in preview, the height changes at the
// release and stops at the maximum; a press outside the band does nothing.
TEST_F(Separator, DraggingTheBottomBandStopsAtTheMaximumHeight) {
  auto* root = new CVerticalLayoutUI;
  auto* band = new CVerticalLayoutUI;
  band->SetFixedHeight(60);
  band->SetMaxHeight(90);
  band->SetAttribute(u"sepheight", u"10");
  band->SetBkColor(0xFF0000C0);
  root->Add(band);
  ManagerHost host(ManagerHost::Options{.onCreate = [root](CWindowManagerUI& m) { m.AttachRoot(root); }});
  pump();
  ASSERT_EQ(band->GetPos().bottom, 60);
  EXPECT_TRUE(band->GetControlFlags() & kControlSetCursor);
  // Outside the band: nothing.
  press(host, POINT{50, 30}, platform::window::MouseButton::Left, true);
  move(host, POINT{50, 80});
  press(host, POINT{50, 80}, platform::window::MouseButton::Left, false);
  EXPECT_EQ(band->GetPos().bottom, 60);
  // Inside it: 55 down by 50 would make 110; the maximum keeps 90.
  press(host, POINT{50, 55}, platform::window::MouseButton::Left, true);
  move(host, POINT{50, 75});
  EXPECT_EQ(band->GetPos().bottom, 60);  // preview only
  EXPECT_EQ(band->GetSepRect(true).bottom, 80);
  move(host, POINT{50, 105});
  EXPECT_EQ(band->GetSepRect(true).bottom, 90);
  press(host, POINT{50, 105}, platform::window::MouseButton::Left, false);
  EXPECT_EQ(band->GetPos().bottom, 90);
  EXPECT_EQ(band->GetFixedHeight(), 90);
}

}  // namespace
}  // namespace UiLib::testing

namespace UiLib::testing {
namespace {

// A band at the top edge (separator height -10 over a layout whose top is
// 50): an upward move counts only once the pointer is at or above
// top - 10, a downward one only while it is not above the top. Small moves
// around both top - 10 and top + 10 tell the rule from its mirror image.
TEST(SeparatorTopBand, UpwardMovesCountOnlyAboveTheBand) {
  struct Case {
    const char* what;
    int press;
    std::vector<int> moves;
    int top;  // of the drag rectangle afterwards
  };
  const Case cases[] = {
      {"one up inside the band", 55, {54}, 50},        {"up to just below top - 10", 55, {42, 41}, 50},
      {"one more reaches top - 10", 55, {41, 40}, 49}, {"below top + 10, down then one up", 59, {62, 61}, 53},
      {"two up near top + 10", 59, {57}, 50},          {"down inside the band", 51, {53}, 52},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CVerticalLayoutUI layout;
    layout.SetSepHeight(-10);
    layout.SetPos(RECT{0, 50, 100, 110});
    TEventRecordUI event;
    event.type = kEventButtonDown;
    event.mousePoint = POINT{10, c.press};
    layout.DoEvent(event);
    for (int y : c.moves) {
      event.type = kEventMouseMove;
      event.mousePoint = POINT{10, y};
      layout.DoEvent(event);
    }
    EXPECT_EQ(layout.GetSepRect(true).top, c.top);
    EXPECT_EQ(layout.GetSepRect(true).bottom, c.top + 10);
  }
}

}  // namespace
}  // namespace UiLib::testing
