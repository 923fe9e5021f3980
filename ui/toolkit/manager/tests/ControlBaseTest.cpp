// The control base: which changes repaint and which re-lay out, hidden
// controls, wrap content, the tree relations, tooltips, handler lists, the
// base event handling, the life cycle and the scaled setters.
#include "platform/window/WindowInput.h"
#include "platform/window/WindowPainting.h"
#include "ui/toolkit/core/DPI.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace UiLib::testing {
namespace {

namespace win = platform::window;

// A container that counts the layout requests it gets.
class CountingContainer : public TestContainer {
 public:
  using TestContainer::TestContainer;
  // The count goes up before the real request runs, so the layout itself still happens and the
  // tests see a working tree.
  void NeedUpdate() override {
    ++layoutRequests;
    TestContainer::NeedUpdate();
  }
  int layoutRequests = 0;
};

// Copies each type into a string of its own, since the record arrives by reference and belongs to
// the sender.
struct TypeRecorder : INotifyUI {
  std::vector<std::u16string> types;
  void Notify(TNotifyRecordUI& n) override { types.push_back(n.type.GetData()); }
};

// Each test works on one child at (10, 10, 60, 40) inside a counting root, hosted by a window with
// its manager. What a change causes is read from two places: the window's update region for
// repaints and root's counter for layout requests.
class ControlBase : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    root = new CountingContainer(u"root");
    child = new RecordingControl(u"child");
    root->Add(child, RECT{10, 10, 60, 40});
    // The tree is built before the host, because onCreate attaches root through this and needs the
    // pointer to be set by then.
    host = std::make_unique<ManagerHost>(
        ManagerHost::Options{.onCreate = [this](CWindowManagerUI& m) { m.AttachRoot(root); }});
    // Lets the first layout and paint finish. The requests they made are then wiped from the
    // counter, so a test starts from an idle window and a count of 0.
    pump();
    root->layoutRequests = 0;
  }
  void TearDown() override {
    // The host goes first, while what the base fixture set up is still in place. root and child
    // are plain pointers and are not deleted here.
    host.reset();
    ManagerTest::TearDown();
  }
  // With a null rectangle the call only tells whether an update region exists; false keeps it from
  // erasing the background.
  bool windowInvalid() { return win::GetUpdateRect(host->window(), nullptr, false); }

  CountingContainer* root = nullptr;
  RecordingControl* child = nullptr;
  std::unique_ptr<ManagerHost> host;
};

// The rows share one child and run in order, so each starts from the state the earlier ones left.
// The same colour repaints nothing only because the row above has just set it, and the last row
// relies on the float flag set before it. Moving a row can change its expected answers.
TEST_F(ControlBase, ChangesRepaintOrReLayOutAsTheirKindSays) {
  struct Case {
    const char* what;
    std::function<void()> change;
    bool repaints;
    bool asksParent;
  };
  const std::vector<Case> cases = {
      {"background colour", [&] { child->SetBkColor(0xFF102030); }, true, false},
      {"the same colour again", [&] { child->SetBkColor(0xFF102030); }, false, false},
      {"border size", [&] { child->SetBorderSize(2); }, true, false},
      {"enabled", [&] { child->SetEnabled(false); }, true, false},
      {"focus-rectangle flag", [&] { child->SetPaintFocusRect(false); }, true, false},
      {"text of a fixed-size control", [&] { child->SetText(u"hello"); }, true, false},
      {"padding", [&] { child->SetPadding(1, 2, 3, 4); }, true, true},
      {"fixed width", [&] { child->SetFixedWidth(30); }, true, true},
      {"the same fixed width again", [&] { child->SetFixedWidth(30); }, true, true},
      {"tooltip", [&] { child->SetToolTip(u"tip"); }, false, false},
      {"user data and tag",
       [&] {
         child->SetUserData(u"data");
         child->SetUserTag(7);
       },
       false, false},
      {"match parent and the relative record",
       [&] {
         child->SetMatchParent(true);
         child->SetRelativePos(10, 20, 30, 40);
       },
       false, false},
      {"min width below 0", [&] { child->SetMinWidth(-5); }, false, false},
      {"max height unchanged", [&] { child->SetMaxHeight(CControlUI::kMaxSize); }, false, false},
      {"min width", [&] { child->SetMinWidth(5); }, true, true},
      {"float", [&] { child->SetFloat(true); }, true, true},
      {"a size of a float control: its own layout", [&] { child->SetMaxWidth(70); }, true, false},
  };
  for (const Case& c : cases) {
    // Paints away what the previous row invalidated; otherwise that region would count as a
    // repaint of this row.
    pump();
    root->layoutRequests = 0;
    c.change();
    EXPECT_EQ(windowInvalid(), c.repaints) << c.what;
    // Only whether the parent was asked is compared, so a change may ask it more than once.
    EXPECT_EQ(root->layoutRequests > 0, c.asksParent) << c.what;
  }
  EXPECT_EQ(child->GetMinWidth(), 5);
  EXPECT_EQ(child->GetMaxHeight(), CControlUI::kMaxSize);
  EXPECT_EQ(child->GetRelativePos().zoomY, 40);
  EXPECT_TRUE(child->IsRelativePos());
}

TEST_F(ControlBase, AHiddenControlNeitherRepaintsNorMarksItselfButStillAsksForALayout) {
  child->SetVisible(false);
  // Hiding may itself repaint and ask for a layout, so both traces are cleared before the real
  // checks.
  pump();
  root->layoutRequests = 0;
  child->SetBkColor(0xFF445566);
  child->Invalidate();
  EXPECT_FALSE(windowInvalid());
  child->NeedUpdate();
  EXPECT_FALSE(child->IsUpdateNeeded());
  // The hidden child dropped the request altogether: it neither marked itself nor passed it on.
  EXPECT_EQ(root->layoutRequests, 0);
  child->SetFixedHeight(12);  // a size change still asks the parent
  EXPECT_EQ(root->layoutRequests, 1);
  child->SetVisible(true);
  EXPECT_TRUE(windowInvalid());
  // The colour set while hidden was stored, only its repaint was skipped.
  EXPECT_EQ(child->GetBkColor().GetColor(), 0xFF445566u);
}

TEST_F(ControlBase, WrapContentWidthsKeepTheFixedValueAndForwardTheirLayoutToTheParent) {
  child->SetFixedWidth(40);
  // -1 switches the width to wrap content, a mode kept apart from the stored number.
  child->SetFixedWidth(-1);
  EXPECT_EQ(child->GetFixedWidth(), 40);  // the mode changed, the size stayed
  pump();
  root->layoutRequests = 0;
  // In wrap mode the request goes up to root and the child stays unmarked, the reverse of the
  // flexible case below.
  child->NeedUpdate();
  EXPECT_EQ(root->layoutRequests, 1);
  EXPECT_FALSE(child->IsUpdateNeeded());
  child->SetFixedWidth(0);  // flexible
  // The counter is reset before the pump here, so the 0 below also covers requests made while
  // pumping.
  root->layoutRequests = 0;
  pump();
  child->NeedUpdate();
  EXPECT_EQ(root->layoutRequests, 0);
  EXPECT_TRUE(child->IsUpdateNeeded());
  // Without a parent, a wrap-content control marks itself.
  RecordingControl alone;
  // One wrapping dimension is enough; the width is left at its default.
  alone.SetFixedHeight(-1);
  alone.NeedUpdate();
  EXPECT_TRUE(alone.IsUpdateNeeded());
  // The measure keeps min over max; an invisible control measures nothing.
  RecordingControl label;
  label.SetFixedWidth(-1);
  label.SetMaxWidth(80);
  label.SetMinWidth(100);
  // The limits contradict each other: applying max 80 last would give 80, so 100 shows that min
  // has the final word.
  EXPECT_EQ(label.MeasureWrapSize(500, 20).cx, 100);
  label.SetVisible(false);
  EXPECT_EQ(label.MeasureWrapSize(500, 20).cx, 0);
}

TEST_F(ControlBase, TreeRelationsTooltipsAndInterfaces) {
  auto* inner = new TestContainer(u"inner");
  auto* leaf = new RecordingControl(u"leaf");
  // The leaf joins inner before inner joins root, so the name lookup at the end also shows that
  // attaching a subtree registers its descendants.
  inner->Add(leaf, RECT{0, 0, 5, 5});
  root->Add(inner, RECT{0, 0, 10, 10});
  struct Case {
    CControlUI* control;
    const CControlUI* of;
    bool includeSelf;
    bool answer;
  };
  const std::vector<Case> cases = {
      {leaf, leaf, false, false}, {leaf, leaf, true, true},   {leaf, inner, false, true},
      {leaf, root, false, true},  {root, leaf, false, false}, {child, inner, false, false},
  };
  // includeSelf matters only when both pointers are the same control; a parent is no descendant of
  // its child, and neighbours are unrelated.
  for (const Case& c : cases) EXPECT_EQ(c.control->IsDescendantOf(c.of, c.includeSelf), c.answer);
  // The search begins at the control itself and climbs: "Control" is answered by leaf, while
  // "Container" stops at inner, the nearest one, before reaching root.
  EXPECT_EQ(leaf->GetInterfaceInAncestors(u"Container"), static_cast<CControlUI*>(inner));
  EXPECT_EQ(leaf->GetInterfaceInAncestors(u"Control"), static_cast<CControlUI*>(leaf));
  EXPECT_EQ(leaf->GetInterfaceInAncestors(u"Nothing"), nullptr);
  leaf->SetToolTip(u"one<n>two<n>three");
  EXPECT_EQ(leaf->GetToolTip(), u"one\r\ntwo\r\nthree");
  EXPECT_EQ(host->manager().FindControlByName(u"leaf"), leaf);
}

TEST_F(ControlBase, AHandlerThatConsumesAnEventKeepsItFromTheControlAndItsParent) {
  child->forward = true;  // what the base does not handle goes on to the parent
  struct Stop {
    int seen = 0;
    bool onEvent(void* e) {
      ++seen;
      // False consumes the event and ends its path, here for mouse moves only; true lets it go on
      // to the control.
      return static_cast<TEventRecordUI*>(e)->type != kEventMouseMove;
    }
  } stop;
  child->EventHandlers += MakeDelegate(&stop, &Stop::onEvent);
  // Drops what root received while the window came up, so the list holds only events forwarded by
  // child.
  root->events.clear();
  TEventRecordUI move;
  move.type = kEventMouseMove;
  child->Event(move);
  EXPECT_TRUE(child->events.empty());
  EXPECT_TRUE(root->events.empty());
  TEventRecordUI down;
  down.type = kEventButtonDown;
  child->Event(down);
  EXPECT_EQ(child->types(), (std::vector<int>{kEventButtonDown}));
  EXPECT_EQ(root->types(), (std::vector<int>{kEventButtonDown}));  // unhandled: on to the parent
  // The handler saw both events, so consuming the first did not detach it.
  EXPECT_EQ(stop.seen, 2);
}

TEST_F(ControlBase, TheBaseTurnsTimersAndMenusIntoNotificationsAndSetsTheArrowCursor) {
  TypeRecorder receiver;
  host->manager().AddNotifier(&receiver);
  child->forward = true;
  struct Case {
    int type;
    bool menuUsed;
    std::vector<std::u16string> notifications;
    bool reachesParent;
  };
  // The two context menu rows differ only in the flag: with it the base sends "menu" and ends the
  // event there, without it the event travels to the parent and no notification is sent.
  const std::vector<Case> cases = {
      {kEventTimer, false, {u"timer"}, false}, {kEventContextMenu, true, {u"menu"}, false},
      {kEventContextMenu, false, {}, true},    {kEventSetFocus, false, {}, false},
      {kEventKeyDown, false, {}, true},
  };
  for (const Case& c : cases) {
    receiver.types.clear();
    root->events.clear();
    child->SetContextMenuUsed(c.menuUsed);
    TEventRecordUI e;
    e.type = c.type;
    child->Event(e);
    EXPECT_EQ(receiver.types, c.notifications) << c.type;
    EXPECT_EQ(!root->events.empty(), c.reachesParent) << c.type;
  }
  // The focus event was sent straight to the control, without the manager's SetFocus, and still
  // set its focused state.
  EXPECT_TRUE(child->IsFocused());
  // Clears the cursor first, so an arrow found afterwards must come from the event.
  win::SetCursor(nullptr);
  TEventRecordUI cursor;
  cursor.type = kEventSetCursor;
  child->Event(cursor);
  EXPECT_EQ(win::GetCursor(), win::LoadCursorW(nullptr, win::IDC_ARROW));
}

TEST_F(ControlBase, PositionsAreNormalisedAndFloatControlsRecordTheirPlace) {
  // Left lies beyond right and top beyond bottom. The far edges are pulled up to the near ones,
  // right 30 to 50 and bottom 10 to 20, which leaves an empty rectangle instead of a negative
  // size.
  child->SetPos(RECT{50, 20, 30, 10});
  EXPECT_EQ(child->GetPos().right, 50);
  EXPECT_EQ(child->GetPos().bottom, 20);
  EXPECT_EQ(child->GetWidth(), 0);
  // A float control at (110, 20, 160, 40) in a parent at (100, 0, 300, 200).
  struct Case {
    int storedX;
    int expectX;
  };
  // The sign of the stored x picks the edge it is measured from. With 10 the new x is 110 - 100 =
  // 10 from the parent's left; with -5 it is 160 - 300 = -140 from its right.
  for (const Case c : {Case{10, 10}, Case{-5, -140}}) {
    root->SetPos(RECT{100, 0, 300, 200});
    child->SetFloat(true);
    child->SetFixedXY(c.storedX, 20);
    child->SetPos(RECT{110, 20, 160, 40});
    EXPECT_EQ(child->GetFixedXY().cx, c.expectX);
    EXPECT_EQ(child->GetFixedXY().cy, 20);
    EXPECT_EQ(child->GetFixedWidth(), 50);
    EXPECT_EQ(child->GetFixedHeight(), 20);
  }
}

TEST_F(ControlBase, DestructionReleasesWhatTheManagerKeepsOfTheControl) {
  CWindowManagerUI& m = host->manager();
  // (20, 20) lies inside the child, which makes it the hover control.
  move(*host, POINT{20, 20});
  child->SetFocus();
  ASSERT_EQ(m.GetFocus(), child);
  ASSERT_EQ(m.GetHoverControl(), child);
  ASSERT_TRUE(m.SetTimer(child, 3, 100));
  bool destroyed = false;
  struct Flag {
    bool* destroyed;
    bool on(void*) {
      *destroyed = true;
      return true;
    }
  } flag{&destroyed};
  child->DestroyHandlers += MakeDelegate(&flag, &Flag::on);
  ASSERT_TRUE(root->Remove(child));
  // Remove takes the control out at once, but the object is still alive here. It is gone after the
  // pump, so from there on only the manager may be asked, not child.
  EXPECT_FALSE(child->IsInited());
  pump();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(m.GetFocus(), nullptr);
  EXPECT_EQ(m.GetHoverControl(), nullptr);
  EXPECT_EQ(m.GetTimerCount(), 0);
  EXPECT_EQ(m.FindControlByName(u"child"), nullptr);
  advance(200);  // the stopped timer sends nothing to the deleted control
}

TEST_F(ControlBase, AttachingInitsTheItemsOnceAndScaledSettersScale) {
  struct Inits {
    int count = 0;
    bool on(void*) {
      ++count;
      return true;
    }
  } inits;
  auto* item = new RecordingControl(u"item");
  item->InitHandlers += MakeDelegate(&inits, &Inits::on);
  EXPECT_FALSE(item->IsInited());
  root->Add(item, RECT{0, 0, 1, 1});
  EXPECT_TRUE(item->IsInited());
  EXPECT_EQ(inits.count, 1);
  EXPECT_EQ(item->GetManager(), &host->manager());
  EXPECT_EQ(item->GetParent(), root);

  platform::gdi::setScreenDpi(144, 144);
  // The scale is held in a singleton, so it is reset and initialised again to pick up the new
  // screen DPI. 144 / 96 gives 1.5, hence 10 to 15 and 4 to 6.
  CDPI::GetInstance().ResetForTesting();
  CDPI::GetInstance().Init();
  item->SetFixedWidthScaled(10);
  item->SetMinHeightScaled(4);
  item->SetPaddingScaled(2, 2, 4, 4);
  EXPECT_EQ(item->GetFixedWidth(), 15);
  EXPECT_EQ(item->GetMinHeight(), 6);
  EXPECT_EQ(item->GetPadding().right, 6);
  item->SetPointPairScaled(2, 4, 6, 8);
  // Index 1 is the second point, (6, 8), and its 8 becomes 12.
  EXPECT_EQ(item->GetScaledPoints(1).cy, 12);
  // Keeps the 1.5 scale from reaching tests that run later in the same process.
  CDPI::GetInstance().ResetForTesting();
}

}  // namespace
}  // namespace UiLib::testing
