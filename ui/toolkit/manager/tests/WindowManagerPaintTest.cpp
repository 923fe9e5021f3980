// The window manager's painting read back from the window's surface and
// compared with numpy pictures built from the controls' rectangles: double
// buffering, the paint layer, update frames, the saved background, opacity,
// layered windows, offscreen-only painting and WM_PRINTCLIENT.
#include "platform/module/Module.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowPainting.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"
#include "ui/toolkit/manager/testing/PaintReference.h"

namespace UiLib::testing {
namespace {

namespace win = platform::window;
namespace gdi = platform::gdi;

// The expected pictures start from this client size, and the layered test checks the window's own
// size against it. Only the resize test leaves it, for 180 x 120.
constexpr int kWidth = 200;
constexpr int kHeight = 150;
constexpr RECT kClient{0, 0, kWidth, kHeight};
// The frame is compared with all four bytes, so its fourth byte differs from that of the opaque
// controls around it.
constexpr uint32_t kUpdateFrame = 0x00DC0000;  // B 0, G 0, R 220, the fourth byte 0

// A test that watches the first paint installs its hooks between open() and the first pump(),
// because nothing is painted until the messages are pumped.
class WindowManagerPaint : public ManagerTest {
 protected:
  // The configure step runs before the root is attached, so modes such as the paint layer or the
  // layered window are already set when the tree joins the manager. Root and configure are
  // captured by value, because the callback goes into the host's options and must not refer to
  // this call's parameters.
  std::unique_ptr<ManagerHost> open(TestContainer* root, std::function<void(CWindowManagerUI&)> configure = {}) {
    return std::make_unique<ManagerHost>(ManagerHost::Options{.onCreate = [root, configure](CWindowManagerUI& m) {
      if (configure) configure(m);
      m.AttachRoot(root);
    }});
  }
  static win::SurfaceSnapshot surface(const ManagerHost& host) {
    auto snapshot = win::readSurface(host.window());
    // A fatal ASSERT cannot be used in a function that returns a value. A failed read is therefore
    // recorded here, and the caller gets an empty snapshot instead of a dereferenced empty result.
    EXPECT_TRUE(snapshot);
    return snapshot ? *snapshot : win::SurfaceSnapshot{};
  }
  // Writes one colour over the window's client area, as whatever was shown
  // before the window painted.
  static void showUnder(const ManagerHost& host, uint32_t color, RECT area = kClient) {
    // This draws straight to the window, past the manager. Nothing is invalidated, so the manager
    // can only know these pixels by reading them from the window.
    HDC dc = gdi::GetDC(host.window());
    fillRect(dc, area, color);
    gdi::ReleaseDC(host.window(), dc);
  }
};

TEST_F(WindowManagerPaint, ThePictureIsTheControlsInTreeOrderAndReachesTheSurfaceInOneCopy) {
  auto* root = new TestContainer(u"root", 0xFF203040);
  auto* first = new RecordingControl(u"first", 0xFF0000FF);
  auto* second = new RecordingControl(u"second", 0x80FF8000);
  auto* clipped = new RecordingControl(u"clipped", 0xFF10E010);
  auto* hidden = new RecordingControl(u"hidden", 0xFFFFFFFF);
  hidden->SetVisible(false);
  root->Add(first, RECT{10, 10, 60, 60});
  root->Add(second, RECT{50, 40, 120, 100});
  root->Add(clipped, RECT{180, 130, 250, 200});
  root->Add(hidden, RECT{0, 0, 200, 150});
  auto host = open(root);
  // While the tree paints, the surface still shows nothing new: the first
  // and the last control of each pass see the count of earlier passes. (The
  // first show paints twice: the layout inside the first paint invalidates
  // what it places.)
  std::vector<uint32_t> countersDuringPaint;
  // The probe reads the window's surface, not the DC being painted. A count that rose between the
  // root and the last visible control would mean that part of the tree had been shown early.
  auto probe = [&](HDC, const RECT&) { countersDuringPaint.push_back(surface(*host).frameCounter); };
  root->onPaint = probe;
  clipped->onPaint = probe;
  pump();
  // Two passes with two probes each give the four counts 0, 0, 1, 1, so the list below makes sense
  // only if the root was painted exactly twice.
  ASSERT_EQ(root->paints, 2);
  EXPECT_EQ(countersDuringPaint, (std::vector<uint32_t>{0, 0, 1, 1}));
  const win::SurfaceSnapshot shown = surface(*host);
  EXPECT_EQ(shown.frameCounter, 2u);
  EXPECT_EQ(PaintReference(kWidth, kHeight)
                .fill(kClient, 0xFF203040)
                .fill(RECT{10, 10, 60, 60}, 0xFF0000FF)
                .fill(RECT{50, 40, 120, 100}, 0x80FF8000)
                .fill(RECT{180, 130, 250, 200}, 0xFF10E010)
                .compare(shown),
            "equal");
  EXPECT_EQ(hidden->paints, 0);
  // A repaint of one control: still one copy, after the tree painted.
  countersDuringPaint.clear();
  // The new colour serves only to invalidate. The recording controls go on painting the colour
  // given to their constructor, as the later tests show by expecting an unchanged picture after
  // the same call.
  clipped->SetBkColor(0xFF000001);  // any change repaints the control's area
  pump();
  // The root's probe fires as well as the clipped control's, so a repaint of one control still
  // walks down from the root. Both see the two earlier copies, and the third follows afterwards.
  EXPECT_EQ(countersDuringPaint, (std::vector<uint32_t>{2, 2}));
  EXPECT_EQ(surface(*host).frameCounter, 3u);
  // The painted area is the control's rectangle cut to the client area: it starts at 180 and ends
  // at 150, although the control itself reaches down to 200.
  EXPECT_EQ(root->GetPaintRect().left, 180);
  EXPECT_EQ(root->GetPaintRect().bottom, 150);
}

// The two controls overlap in 50..90, and the layer control leaves a margin of 10 pixels
// unpainted. In that margin the blue control or the root must show through, which works only if a
// layer pass starts from the kept tree and not from an empty or old picture.
TEST_F(WindowManagerPaint, ThePaintLayerRepaintsOnlyItsControlsOverTheKeptTree) {
  auto* root = new TestContainer(u"root", 0xFF204060);
  auto* normal = new RecordingControl(u"normal", 0xFF0000C0);
  auto* layer = new RecordingControl(u"layer");
  layer->SetLeafLayer(true);
  root->Add(normal, RECT{10, 10, 90, 90});
  root->Add(layer, RECT{50, 50, 130, 130});
  auto host = open(root, [](CWindowManagerUI& m) { m.SetPaintLayerEnabled(true); });
  CWindowManagerUI& m = host->manager();
  // The layer control paints a ring-less square inside its rectangle: what
  // lies around it is the tree under it.
  int layerPasses = 0, treePasses = 0;
  // The control is painted in the tree pass too, and there it draws red. The layer pass must then
  // cover the same square with green, so any red left in the picture means that the layer pass was
  // missing or came too early.
  layer->onPaint = [&](HDC dc, const RECT&) {
    const bool onLayer = m.IsPaintLayerDC(dc);
    (onLayer ? layerPasses : treePasses)++;
    fillRect(dc, RECT{60, 60, 120, 120}, onLayer ? 0xFF00FF00 : 0xFFFF0000);
  };
  const auto expected = [] {
    return PaintReference(kWidth, kHeight)
        .fill(kClient, 0xFF204060)
        .fill(RECT{10, 10, 90, 90}, 0xFF0000C0)
        .fill(RECT{60, 60, 120, 120}, 0xFF00FF00);
  };
  // The first show has its own number of passes, so it is finished before the steps start to
  // count.
  pump();
  EXPECT_EQ(expected().compare(surface(*host)), "equal");
  // Paints of each step.
  struct Step {
    const char* what;
    std::function<void()> invalidate;
    // These are differences over one step, not totals. Invalidating an ordinary control costs one
    // tree pass and one layer pass, while the layer control alone leaves the root and the normal
    // control unpainted.
    int rootPaints, normalPaints, treePasses, layerPasses;
  };
  const std::vector<Step> steps = {
      {"the layer control alone", [&] { layer->Invalidate(); }, 0, 0, 0, 1},
      {"again", [&] { layer->Invalidate(); }, 0, 0, 0, 1},
      {"any other control: the whole tree once", [&] { normal->Invalidate(); }, 1, 1, 1, 1},
      {"the layer control after it", [&] { layer->Invalidate(); }, 0, 0, 0, 1},
  };
  for (const Step& s : steps) {
    // The counters run on through all steps, so each step compares them with their values from
    // just before it.
    const int root0 = root->paints, normal0 = normal->paints, tree0 = treePasses, layer0 = layerPasses;
    s.invalidate();
    pump();
    EXPECT_EQ(root->paints - root0, s.rootPaints) << s.what;
    EXPECT_EQ(normal->paints - normal0, s.normalPaints) << s.what;
    EXPECT_EQ(treePasses - tree0, s.treePasses) << s.what;
    EXPECT_EQ(layerPasses - layer0, s.layerPasses) << s.what;
    // The paint must clear the dirty mark, or the next step would start with a layer pass still
    // owed.
    EXPECT_FALSE(m.IsPaintLayerDirty()) << s.what;
    EXPECT_EQ(expected().compare(surface(*host)), "equal") << s.what;
  }
}

// The expected picture is carried from the first paint to the second, so it also checks that the
// first frame stays where the second paint does not reach.
TEST_F(WindowManagerPaint, ShowDirtyFramesEveryPaintedUpdateRectangleInRed) {
  auto* root = new TestContainer(u"root", 0xFF404040);
  auto* item = new RecordingControl(u"item", 0xFFC0C0C0);
  root->Add(item, RECT{20, 30, 80, 70});
  auto host = open(root, [](CWindowManagerUI& m) { m.SetShowUpdateRect(true); });
  pump();
  PaintReference expected(kWidth, kHeight);
  expected.fill(kClient, 0xFF404040).fill(RECT{20, 30, 80, 70}, 0xFFC0C0C0).frame(kClient, kUpdateFrame);
  EXPECT_EQ(expected.compare(surface(*host)), "equal");
  // Only the item's rectangle becomes invalid, so the next frame must surround 20..80 by 30..70
  // and not the whole client area.
  item->SetBkColor(0xFF000002);
  pump();
  // The item is filled again before the frame is drawn, in the order of the real paint. The red
  // frame along the client's edge remains, because this update does not touch it.
  expected.fill(RECT{20, 30, 80, 70}, 0xFFC0C0C0).frame(RECT{20, 30, 80, 70}, kUpdateFrame);
  EXPECT_EQ(expected.compare(surface(*host)), "equal");
}

// Three colours put under the window tell the sources apart: the first must be saved, the second
// must never appear, and the third must replace the first after the resize.
TEST_F(WindowManagerPaint, TheAlphaBackgroundIsTakenOnceAndAgainAfterAResize) {
  auto* root = new TestContainer(u"root");  // paints nothing: the background shows
  auto* item = new RecordingControl(u"item", 0xFFAABBCC);
  root->Add(item, RECT{10, 10, 50, 50});
  auto host = open(root);
  showUnder(*host, 0xFF112233);
  pump();
  EXPECT_EQ(PaintReference(kWidth, kHeight)
                .fill(kClient, 0xFF112233)
                .fill(RECT{10, 10, 50, 50}, 0xFFAABBCC)
                .compare(surface(*host)),
            "equal");
  // Something else shows now; the next paint still draws the saved copy.
  showUnder(*host, 0xFF445566);
  // Invalidating through the window itself, without erasing, changes no control and starts no
  // layout, so the saved copy has to survive it.
  win::InvalidateRect(host->window(), nullptr, false);
  pump();
  EXPECT_EQ(PaintReference(kWidth, kHeight)
                .fill(kClient, 0xFF112233)
                .fill(RECT{10, 10, 50, 50}, 0xFFAABBCC)
                .compare(surface(*host)),
            "equal");
  // A resize lays the root out again, which drops the saved copy: the next
  // paint saves what shows then.
  win::SetWindowPos(host->window(), 0, 0, 0, 180, 120, win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
  // The new area is passed explicitly, since the default is still the old 200 x 150. It is drawn
  // after the resize and before the pump, so that the next paint finds it there.
  showUnder(*host, 0xFF778899, RECT{0, 0, 180, 120});
  pump();
  // This proves that the layout ran at the new width, which is the event that drops the saved
  // copy.
  EXPECT_EQ(root->GetPos().right, 180);
  EXPECT_EQ(PaintReference(180, 120)
                .fill(RECT{0, 0, 180, 120}, 0xFF778899)
                .fill(RECT{10, 10, 50, 50}, 0xFFAABBCC)
                .compare(surface(*host)),
            "equal");
}

// The style follows the value as given, while the stored opacity is clamped. 255 itself still
// makes the window layered, but 300 is stored as 255 and removes the style, and -5 is stored as 0
// and removes it too.
TEST_F(WindowManagerPaint, OpacityAddsOrRemovesTheLayeredStyleAndSetsTheConstantAlpha) {
  auto host = open(new TestContainer(u"root"));
  pump();
  CWindowManagerUI& m = host->manager();
  auto layeredStyle = [&] {
    return (win::GetWindowLongPtrW(host->window(), win::GWL_EXSTYLE) & win::WS_EX_LAYERED) != 0;
  };
  struct Case {
    int value;
    bool hideExport;
    bool layered;
    int stored;
    int alpha;  // the window's constant alpha afterwards (-1: never set)
  };
  // The rows depend on their order, because the window keeps its constant alpha from one to the
  // next: 300 leaves the 128 of the row before it, and both -5 and 64 leave the 255 set by the
  // third row.
  const std::vector<Case> cases = {
      {128, false, true, 128, 128}, {300, false, false, 255, 128},  // not layered: the attributes stay as they were
      {255, false, true, 255, 255}, {-5, false, false, 0, 255},
      {64, true, true, 64, 255},  // the function is missing: nothing is set
  };
  for (const Case& c : cases) {
    // The export stays hidden until the reset after the loop, so the row that hides it has to be
    // the last. The style is still added there; only the alpha keeps its old value.
    if (c.hideExport) platform::module::hideExportForTesting("user32.dll", "SetLayeredWindowAttributes");
    m.SetOpacity(c.value);
    EXPECT_EQ(layeredStyle(), c.layered) << c.value;
    EXPECT_EQ(m.GetOpacity(), c.stored) << c.value;
    auto state = win::layeredState(host->window());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->attributesSet ? state->alpha : -1, c.alpha) << c.value;
    // The flags say something only once attributes have been set. LWA_ALPHA alone means that no
    // colour key is in use.
    if (state->attributesSet) {
      EXPECT_EQ(state->attributeFlags, win::LWA_ALPHA);
    }
  }
  // The override outlives the test's own objects, so it is taken back here for the tests that
  // follow.
  platform::module::resetOverridesForTesting();
}

TEST_F(WindowManagerPaint, ALayeredWindowShowsTheRootsPixelsWithTheirAlpha) {
  auto* root = new TestContainer(u"root", 0x80402010);
  auto* clear = new RecordingControl(u"clear", 0x00FFFFFF);
  auto* solid = new RecordingControl(u"solid", 0xFF00FF00);
  root->Add(clear, RECT{20, 20, 60, 60});
  root->Add(solid, RECT{100, 50, 150, 140});
  auto host = open(root, [](CWindowManagerUI& m) { m.SetLayered(); });
  pump();
  const auto expected = PaintReference(kWidth, kHeight)
                            .fill(kClient, 0x80402010)
                            .fill(RECT{20, 20, 60, 60}, 0x00FFFFFF)
                            .fill(RECT{100, 50, 150, 140}, 0xFF00FF00);
  EXPECT_EQ(expected.compare(surface(*host)), "equal");
  EXPECT_TRUE(win::GetWindowLongPtrW(host->window(), win::GWL_EXSTYLE) & win::WS_EX_LAYERED);
  auto state = win::layeredState(host->window());
  ASSERT_TRUE(state);
  // The number of updates during the first show is not fixed here, so the test asks for at least
  // one and later checks only the increase.
  const int updates = state->updates;
  EXPECT_GE(updates, 1);
  EXPECT_EQ(state->position.x, 100);
  EXPECT_EQ(state->position.y, 100);
  EXPECT_EQ(state->size.cx, kWidth);
  EXPECT_EQ(state->size.cy, kHeight);
  EXPECT_EQ(state->updateFlags, win::ULW_ALPHA);
  EXPECT_EQ(state->blendOp, gdi::AC_SRC_OVER);
  // With a constant alpha of 255 and AC_SRC_ALPHA, the transparency comes from the pixels' own
  // alpha alone.
  EXPECT_EQ(state->sourceConstantAlpha, 255);
  EXPECT_EQ(state->alphaFormat, gdi::AC_SRC_ALPHA);
  // A small invalid area repaints the whole client area into a fresh DIB.
  solid->SetBkColor(0xFF000003);
  pump();
  EXPECT_EQ(win::layeredState(host->window())->updates, updates + 1);
  // The changed control covers only 100..150 by 50..140, yet the paint rectangle must reach the
  // client's right and bottom edges.
  EXPECT_EQ(root->GetPaintRect().right, kWidth);
  EXPECT_EQ(root->GetPaintRect().bottom, kHeight);
  EXPECT_EQ(expected.compare(surface(*host)), "equal");
}

// The root is painted but the surface's frame counter stays at 0, so the picture exists only off
// the screen. The dirty rectangle tells a reader which part of it is new, here the whole client
// area.
TEST_F(WindowManagerPaint, OffscreenOnlyPaintingKeepsTheWindowUntouched) {
  auto* root = new TestContainer(u"root", 0xFF010203);
  auto host = open(root, [](CWindowManagerUI& m) { m.SetOffscreenOnly(true); });
  pump();
  EXPECT_GE(root->paints, 1);
  EXPECT_EQ(surface(*host).frameCounter, 0u);
  const CUIRect dirty = host->manager().GetOffscreenDirtyRect();
  EXPECT_EQ(dirty.right, kWidth);
  EXPECT_EQ(dirty.bottom, kHeight);
}

TEST_F(WindowManagerPaint, AControlThatNeedsALayoutIsPlacedAgainAtItsOwnPosition) {
  auto* root = new TestContainer(u"root");
  auto* item = new RecordingControl(u"item");
  root->Add(item, RECT{5, 5, 25, 25});
  auto host = open(root);
  pump();
  int placed = 0;
  struct Count {
    int* placed;
    bool onSize(void*) {
      ++*placed;
      return true;
    }
  } count{&placed};
  // The handler is added after the first pump, so the initial placement is not counted and exactly
  // one call must come from NeedUpdate().
  item->SizeHandlers += MakeDelegate(&count, &Count::onSize);
  item->NeedUpdate();
  EXPECT_TRUE(host->manager().IsLayoutOutdated());
  pump();
  EXPECT_EQ(placed, 1);
  EXPECT_FALSE(item->IsUpdateNeeded());
  EXPECT_EQ(item->GetPos().left, 5);
}

// A child window that paints itself, for WM_PRINTCLIENT with PRF_CHILDREN.
win::LRESULT printChild(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The child fills its own client rectangle from 0, 0. It lands at 30, 40 in the picture only if
  // the sender has shifted the DC's origin first.
  if (message == win::WM_PRINTCLIENT) {
    RECT client{};
    win::GetClientRect(window, &client);
    fillRect(reinterpret_cast<HDC>(wParam), client, 0xFFF0E0D0);
    return 0;
  }
  // The flags are kept as a window property for the test to read. The message then goes on to
  // DefWindowProcW, which turns WM_PRINT into the WM_PRINTCLIENT handled above.
  if (message == win::WM_PRINT) win::SetPropW(window, u"printFlags", reinterpret_cast<void*>(lParam));
  return win::DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(WindowManagerPaint, PrintClientPaintsTheTreeAndAsksTheChildWindowsAtTheirPlaces) {
  auto* root = new TestContainer(u"root", 0xFF102030);
  auto* item = new RecordingControl(u"item", 0xFF405060);
  root->Add(item, RECT{100, 100, 150, 140});
  auto host = open(root);
  pump();
  win::WNDCLASSW wc;
  wc.lpfnWndProc = &printChild;
  wc.lpszClassName = u"PrintChild";
  ASSERT_NE(win::RegisterClassW(&wc), 0);
  const HWND child = win::CreateWindowExW(0, u"PrintChild", nullptr, win::WS_CHILD | win::WS_VISIBLE, 30, 40, 20, 10,
                                          host->window(), nullptr, nullptr, nullptr);
  ASSERT_NE(child, 0u);
  HDC dc = gdi::CreateCompatibleDC(nullptr);
  gdi::BITMAPINFO info{};
  // The negative height makes the rows run from top to bottom, the order in which the pixels are
  // copied into the snapshot below.
  info.bmiHeader = gdi::BITMAPINFOHEADER{40, kWidth, -kHeight, 1, 32, gdi::BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = gdi::CreateDIBSection(dc, &info, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
  gdi::SelectObject(dc, bitmap);
  win::SendMessageW(host->window(), win::WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc),
                    win::PRF_CLIENT | win::PRF_CHILDREN);
  win::SurfaceSnapshot printed;
  printed.width = kWidth;
  printed.height = kHeight;
  // Rows of 32-bit pixels need no padding, so the picture is exactly 200 * 150 * 4 = 120000 bytes.
  // It is copied because the bits go away with the bitmap.
  printed.pixels.assign(static_cast<uint8_t*>(bits), static_cast<uint8_t*>(bits) + kWidth * kHeight * 4);
  EXPECT_EQ(PaintReference(kWidth, kHeight)
                .fill(kClient, 0xFF102030)
                .fill(RECT{100, 100, 150, 140}, 0xFF405060)
                .fill(RECT{30, 40, 50, 50}, 0xFFF0E0D0)
                .compare(printed),
            "equal");
  // The child must receive the sender's two flags with PRF_NONCLIENT added, so that its frame
  // would be printed as well.
  EXPECT_EQ(reinterpret_cast<LPARAM>(win::GetPropW(child, u"printFlags")),
            win::PRF_CLIENT | win::PRF_CHILDREN | win::PRF_NONCLIENT);
  // The point starts at 1, 1 so that a call that writes nothing cannot pass for a restored origin.
  POINT origin{1, 1};
  gdi::GetWindowOrgEx(dc, &origin);
  EXPECT_EQ(origin.x, 0);  // restored
  EXPECT_EQ(origin.y, 0);
  // The DC goes first, because a bitmap cannot be deleted while it is selected into a DC.
  gdi::DeleteDC(dc);
  gdi::DeleteObject(bitmap);
}

}  // namespace
}  // namespace UiLib::testing
