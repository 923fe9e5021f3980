// The skinned window base on the window stand-in, its markup packed into a
// test skin: hit tests as a table, the dispatch order, fitting to the root,
// placement on the screen, the round-corner region, the notification-map
// walk, the click handler's window buttons and the exit without a root.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/resource/Resource.h"
#include "platform/window/MessageBox.h"
#include "platform/window/Monitors.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "ui/testing/TestEnvironment.h"
#include "ui/testing/TestSkin.h"
#include "ui/toolkit/builder/MarkupBuilderUI.h"
#include "ui/toolkit/core/SkinResource.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"
#include "ui/toolkit/windowbase/WindowImplBase.h"

namespace UiLib::testing {
namespace {

namespace win = platform::window;

constexpr char kMain[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,200" caption="0,0,0,40" sizebox="4,4,4,4" roundcorner="20,20" mininfo="120,80">
  <VerticalLayout bkcolor="#FFFFFFFF">
    <Container height="40">
      <Label name="title" text="Title" float="true" pos="0,0,100,40"/>
      <Option name="option" float="true" pos="100,0,140,40"/>
      <Button name="closebtn" float="true" pos="140,0,180,40"/>
      <Button name="maxbtn" float="true" pos="180,0,220,40"/>
      <Button name="restorebtn" float="true" pos="180,0,220,40" visible="false"/>
    </Container>
    <Button name="other" height="40"/>
  </VerticalLayout>
</Window>)";

constexpr char kFixed[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Window centerwindow="false"><VerticalLayout width="%W%" height="%H%"/></Window>)";

int g_exitCode = -1;
void recordExit(int code) { g_exitCode = code; }

class TestWindow : public WindowImplBase {
 public:
  explicit TestWindow(const char16_t* skin) : skin_(skin) {}
  const char16_t* GetWindowClassName() const override { return u"VantelTestSkinWindow"; }
  const char16_t* GetSkinFolder() override { return u""; }
  const char16_t* GetSkinFile() override { return skin_.c_str(); }
  LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override {
    if (message == kCustom) {
      handled = true;
      return 77;
    }
    return WindowImplBase::HandleCustomMessage(message, wParam, lParam, handled);
  }
  void InitWindow() override { order.push_back("initwindow"); }
  void Close(UINT code) override {
    closeCodes.push_back(code);
    WindowImplBase::Close(code);
  }

  static constexpr UINT kCustom = 0x0400 + 9;
  std::u16string skin_;
  std::vector<std::string> order;
  std::vector<UINT> closeCodes;
};

// A derived map with its own "click" entry for "closebtn", and a handler by
// parameters for "other".
class MappedWindow : public TestWindow {
 public:
  using TestWindow::TestWindow;
  const NotifyMap* GetMessageMap() const override { return &kMap; }
  void OnOwnClose(TNotifyRecordUI&) { ++ownClose; }
  void OnOther(WPARAM wParam, LPARAM lParam) { others.push_back(int(wParam + lParam)); }

  int ownClose = 0;
  std::vector<int> others;

 private:
  static const NotifyMap* base() { return WindowImplBase::GetThisMessageMap(); }
  static inline const NotifyMapEntry kEntries[] = {
      {u"click", u"closebtn", kNotifyRecord, nullptr, &notifyRecord<MappedWindow, &MappedWindow::OnOwnClose>},
      {u"ping", u"", kNotifyWParamLParam, &notifyParams<MappedWindow, &MappedWindow::OnOther>, nullptr},
      {u"", u"", kNotifyEnd, nullptr, nullptr},
  };
  static inline const NotifyMap kMap{&MappedWindow::base, kEntries};
};

class WindowBase : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    setTestDpi(96);
    ASSERT_EQ(skin_.addXml("main.xml", kMain), "");
    std::string fixed = kFixed;
    fixed.replace(fixed.find("%W%"), 3, "250");
    fixed.replace(fixed.find("%H%"), 3, "120");
    ASSERT_EQ(skin_.addXml("fixed.xml", fixed), "");
    std::string zero = kFixed;
    zero.replace(zero.find("%W%"), 3, "0");
    zero.replace(zero.find("%H%"), 3, "120");
    ASSERT_EQ(skin_.addXml("zero.xml", zero), "");
    skin_.add("broken.xml", "<Window><");
    ASSERT_EQ(skin_.install(), "");
    g_exitCode = -1;
    WindowImplBase::SetExitHook(&recordExit);
  }
  void TearDown() override {
    WindowImplBase::SetExitHook(nullptr);
    ManagerTest::TearDown();
  }
  static HWND create(WindowImplBase& window, int width = 300, int height = 200) {
    const HWND hwnd = window.Create(0, u"test", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 0, width, height);
    pump();
    return hwnd;
  }
  static RECT windowRect(HWND hwnd) {
    RECT r{};
    win::GetWindowRect(hwnd, &r);
    return r;
  }
  static LPARAM screenPoint(HWND hwnd, int x, int y) {
    const RECT r = windowRect(hwnd);
    return LPARAM((uint16_t(r.left + x)) | (uint32_t(uint16_t(r.top + y)) << 16));
  }

  TestSkin skin_;
};

TEST_F(WindowBase, HitTestsBordersCaptionAndClickableClasses) {
  TestWindow window(u"Plenko\\main.xml");
  const HWND hwnd = create(window);
  ASSERT_NE(hwnd, 0u);
  struct Case {
    int x, y;
    LRESULT expected;
    const char* where;
  };
  const Case cases[] = {
      {1, 1, win::HTTOPLEFT, "top left corner"},
      {150, 1, win::HTTOP, "top edge"},
      {298, 1, win::HTTOPRIGHT, "top right corner"},
      {1, 100, win::HTLEFT, "left edge"},
      {298, 100, win::HTRIGHT, "right edge"},
      {1, 198, win::HTBOTTOMLEFT, "bottom left corner"},
      {150, 198, win::HTBOTTOM, "bottom edge"},
      {298, 198, win::HTBOTTOMRIGHT, "bottom right corner"},
      {50, 20, win::HTCAPTION, "caption over a label"},
      {120, 20, win::HTCLIENT, "caption over an option"},
      {160, 20, win::HTCLIENT, "caption over a button"},
      {270, 20, win::HTCAPTION, "empty caption area"},
      {150, 60, win::HTCLIENT, "below the caption"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    EXPECT_EQ(win::SendMessageW(hwnd, win::WM_NCHITTEST, 0, screenPoint(hwnd, c.x, c.y)), c.expected);
  }
  // Maximised: no sizing borders, the caption still drags.
  win::ShowWindow(hwnd, win::SW_MAXIMIZE);
  pump();
  EXPECT_EQ(win::SendMessageW(hwnd, win::WM_NCHITTEST, 0, screenPoint(hwnd, 1, 1)), win::HTCAPTION);
  EXPECT_EQ(win::SendMessageW(hwnd, win::WM_NCHITTEST, 0, screenPoint(hwnd, 50, 20)), win::HTCAPTION);
  window.Close(0);
  pump();
}

TEST_F(WindowBase, CreationOrderDispatchOrderAndSystemCommands) {
  TestWindow window(u"Plenko\\main.xml");
  struct Recorder : INotifyUI {
    explicit Recorder(TestWindow& w) : window(w) {}
    void Notify(TNotifyRecordUI& n) override {
      if (n.type == u"windowinit") window.order.push_back("windowinit");
    }
    TestWindow& window;
  };
  const HWND hwnd = create(window);
  ASSERT_NE(hwnd, 0u);
  EXPECT_TRUE(window.IsCreated());
  EXPECT_EQ(window.order, std::vector<std::string>{"initwindow"});
  EXPECT_EQ(win::GetWindowLongPtrW(hwnd, win::GWL_STYLE) & win::WS_CAPTION, 0);
  EXPECT_NE(win::GetWindowLongPtrW(hwnd, win::GWL_STYLE) & win::WS_CLIPCHILDREN, 0);
  // The custom hook comes before the manager and the default procedure.
  EXPECT_EQ(win::SendMessageW(hwnd, TestWindow::kCustom, 0, 0), 77);
  // No frame: WM_NCCALCSIZE answers 0; Alt alone opens no menu.
  EXPECT_EQ(win::SendMessageW(hwnd, win::WM_NCCALCSIZE, 0, 0), 0);
  EXPECT_EQ(win::SendMessageW(hwnd, win::WM_SYSCOMMAND, win::SC_KEYMENU, 0), 0);
  EXPECT_TRUE(win::IsWindow(hwnd));
  // Return and Escape are not turned into a close by the window base.
  win::injectKey(27, true);
  win::injectKey(27, false);
  pump();
  EXPECT_TRUE(window.closeCodes.empty());
  // Maximise and restore through the system command swap the buttons.
  CControlUI* max = window.GetManager().FindControlByName(u"maxbtn");
  CControlUI* restore = window.GetManager().FindControlByName(u"restorebtn");
  ASSERT_TRUE(max && restore);
  win::SendMessageW(hwnd, win::WM_SYSCOMMAND, win::SC_MAXIMIZE, 0);
  pump();
  EXPECT_FALSE(max->IsVisible());
  EXPECT_TRUE(restore->IsVisible());
  win::SendMessageW(hwnd, win::WM_SYSCOMMAND, win::SC_MAXIMIZE, 0);  // no change: no swap
  EXPECT_TRUE(restore->IsVisible());
  win::SendMessageW(hwnd, win::WM_SYSCOMMAND, win::SC_RESTORE, 0);
  pump();
  EXPECT_TRUE(max->IsVisible());
  EXPECT_FALSE(restore->IsVisible());
  // SC_CLOSE closes through WM_CLOSE.
  win::SendMessageW(hwnd, win::WM_SYSCOMMAND, win::SC_CLOSE, 0);
  pump();
  EXPECT_FALSE(win::IsWindow(hwnd));
}

TEST_F(WindowBase, MaximisedSizeCoversTheWorkAreaPlusTwoPixels) {
  TestWindow window(u"Plenko\\main.xml");
  const HWND hwnd = create(window);
  win::MINMAXINFO info{};
  win::SendMessageW(hwnd, win::WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  win::MONITORINFO monitor{};
  win::GetMonitorInfoW(win::MonitorFromWindow(hwnd, win::MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& work = monitor.rcWork;
  EXPECT_EQ(info.ptMaxPosition.x, work.left - monitor.rcMonitor.left);
  EXPECT_EQ(info.ptMaxPosition.y, work.top - monitor.rcMonitor.top - 2);
  EXPECT_EQ(info.ptMaxTrackSize.x, work.right - work.left);
  EXPECT_EQ(info.ptMaxTrackSize.y, work.bottom - work.top + 2);
  EXPECT_EQ(info.ptMinTrackSize.x, 120);
  EXPECT_EQ(info.ptMinTrackSize.y, 80);
  window.Close(0);
  pump();
}

TEST_F(WindowBase, FitsToTheRootAndCentresOnTheScreen) {
  struct Case {
    const char16_t* skin;
    int createdWidth, createdHeight;
    int width, height;
    bool centred;
  };
  const Case cases[] = {
      {u"Plenko\\fixed.xml", 100, 100, 250, 120, false},  // fixed root size
      {u"Plenko\\zero.xml", 111, 99, 111, 99, false},     // a 0 axis keeps the created size
      {u"Plenko\\main.xml", 100, 100, 300, 200, true},    // the Window's "size", centred
  };
  for (const Case& c : cases) {
    TestWindow window(c.skin);
    const HWND hwnd = create(window, c.createdWidth, c.createdHeight);
    ASSERT_NE(hwnd, 0u);
    const RECT r = windowRect(hwnd);
    EXPECT_EQ(r.right - r.left, c.width);
    EXPECT_EQ(r.bottom - r.top, c.height);
    if (c.centred) {
      EXPECT_EQ(r.left, win::GetSystemMetrics(win::SM_CXSCREEN) / 2 - c.width / 2);
      EXPECT_EQ(r.top, win::GetSystemMetrics(win::SM_CYSCREEN) / 2 - c.height / 2);
    }
    window.Close(0);
    pump();
  }
}

TEST_F(WindowBase, RoundCornersCutTheWindowRegion) {
  TestWindow window(u"Plenko\\main.xml");
  const HWND hwnd = create(window);
  const RECT r = windowRect(hwnd);
  // The very corner is outside the window's region: injected input there
  // does not reach the window, input inside does.
  win::injectMouseMove(r.left + 25, r.top + 100);
  pump();
  EXPECT_EQ(window.GetManager().GetLastMousePoint().x, 25);
  win::injectMouseMove(r.left + 1, r.top + 1);
  pump();
  EXPECT_NE(window.GetManager().GetLastMousePoint().x, 1);
  EXPECT_NE(window.GetManager().GetLastMousePoint().y, 1);
  window.Close(0);
  pump();
}

TEST_F(WindowBase, NotificationMapsAndTheClickHandler) {
  MappedWindow window(u"Plenko\\main.xml");
  const HWND hwnd = create(window);
  ASSERT_NE(hwnd, 0u);
  CWindowManagerUI& manager = window.GetManager();
  // The derived entry for "closebtn" wins over the base's OnClick.
  manager.SendNotify(manager.FindControlByName(u"closebtn"), u"click");
  EXPECT_EQ(window.ownClose, 1);
  EXPECT_TRUE(window.closeCodes.empty());
  // Signature 1 passes wParam and lParam.
  manager.SendNotify(manager.FindControlByName(u"other"), u"ping", 3, 4);
  EXPECT_EQ(window.others, std::vector<int>{7});
  // A virtual window gets the notifications that name it first.
  MappedWindow pump2(u"");
  ASSERT_TRUE(window.AddVirtualWnd(u"Side", &pump2));
  TNotifyRecordUI named;
  named.type = u"ping";
  named.virtualWindow = u"side";
  named.wParam = 1;
  window.Notify(named);
  EXPECT_EQ(pump2.others, std::vector<int>{1});
  EXPECT_EQ(window.others, std::vector<int>{7});
  EXPECT_TRUE(window.RemoveVirtualWnd(u"Side"));
  // The base's OnClick: "maxbtn" maximises, "closebtn" closes with 1.
  TestWindow plain(u"Plenko\\main.xml");
  const HWND plainWindow = create(plain);
  plain.GetManager().SendNotify(plain.GetManager().FindControlByName(u"maxbtn"), u"click");
  pump();
  EXPECT_TRUE(win::IsZoomed(plainWindow));
  plain.GetManager().SendNotify(plain.GetManager().FindControlByName(u"closebtn"), u"click");
  pump();
  EXPECT_EQ(plain.closeCodes, std::vector<UINT>{1});
  EXPECT_FALSE(win::IsWindow(plainWindow));
  window.Close(0);
  pump();
}

TEST_F(WindowBase, NoRootEndsTheProcessWithCodeOne) {
  for (const char16_t* skin : {u"Plenko\\missing.xml", u"Plenko\\broken.xml"}) {
    g_exitCode = -1;
    TestWindow window(skin);
    const HWND hwnd = create(window);
    EXPECT_EQ(g_exitCode, 1);
    const std::vector<win::MessageBoxCall> boxes = win::recordedMessageBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().caption, u"UiLib");
    EXPECT_EQ(boxes.back().text, WindowImplBase::kLoadFailedText);
    EXPECT_FALSE(window.IsCreated());
    if (hwnd) win::DestroyWindow(hwnd);
    pump();
  }
}

}  // namespace
}  // namespace UiLib::testing

namespace UiLib::testing {
namespace {

namespace res = platform::resource;

// A window that takes its skin from one of the other sources and notes
// what creation ran.
class SourcedWindow : public TestWindow {
 public:
  SourcedWindow(const char16_t* skin, int type, const char16_t* zip, const char16_t* id)
      : TestWindow(skin), type_(type), zip_(zip), id_(id) {}
  int GetResourceType() const override { return type_; }
  const char16_t* GetZipFileName() const override { return zip_; }
  const char16_t* GetResourceID() const override { return id_; }
  void Notify(TNotifyRecordUI& n) override {
    if (n.type == u"windowinit") order.push_back("windowinit");
    TestWindow::Notify(n);
  }

 private:
  int type_;
  const char16_t* zip_;
  const char16_t* id_;
};

std::string narrowText(const CUIString& text) {
  std::string out;
  for (int i = 0; i < text.GetLength(); ++i) out += char(text[i]);
  return out;
}

// Each source's steps: a zip file is selected by name, a resource number
// builds the markup held under it, a "ZIPRES" resource is copied into the
// in-memory package and selected; the markup itself comes through the
// loader for the zip sources, which only record the package.
TEST_F(WindowBase, EachSkinSourceSelectsItsPackageAndBuildsTheWindow) {
  const std::string markup =
      "<Window size=\"210,110\" centerwindow=\"false\"><VerticalLayout name=\"numbered\"/></Window>";
  ASSERT_TRUE(res::addResource(nullptr, CMarkupBuilderUI::kMarkupResourceType, res::MAKEINTRESOURCEW(4242),
                               res::LANG_NEUTRAL, markup));
  const std::string package("PK\x03\x04 a packed skin\0 with a zero", 32);
  ASSERT_TRUE(res::addResource(nullptr, u"ZIPRES", u"SKINPACK", res::LANG_NEUTRAL, package));
  SetResourceZip(u"before.zip");
  struct Case {
    const char* what;
    int type;
    const char16_t* skin;
    const char16_t* zip;
    const char16_t* id;
    std::string selected;   // the package recorded afterwards
    const char16_t* named;  // a control the built tree has
  };
  const Case cases[] = {
      {"loader only", WindowImplBase::kSkinLoader, u"Plenko\\main.xml", u"ignored.zip", u"SKINPACK", "before.zip",
       u"maxbtn"},
      {"zip file", WindowImplBase::kSkinZipFile, u"Plenko\\main.xml", u"skin.zip", u"", "skin.zip", u"maxbtn"},
      {"resource number", WindowImplBase::kSkinResourceId, u" 4242", u"", u"", "skin.zip", u"numbered"},
      {"zip resource", WindowImplBase::kSkinZipResource, u"Plenko\\main.xml", u"", u"skinpack", "membuffer", u"maxbtn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_exitCode = -1;
    SourcedWindow window(c.skin, c.type, c.zip, c.id);
    const HWND hwnd = create(window);
    ASSERT_NE(hwnd, 0u);
    EXPECT_EQ(g_exitCode, -1);
    EXPECT_TRUE(window.IsCreated());
    EXPECT_EQ(window.order, (std::vector<std::string>{"initwindow", "windowinit"}));
    EXPECT_NE(window.GetManager().FindControlByName(c.named), nullptr);
    EXPECT_EQ(narrowText(GetResourceZip()), c.selected);
    if (c.type == WindowImplBase::kSkinResourceId) {
      const RECT r = windowRect(hwnd);
      EXPECT_EQ(r.right - r.left, 210);
      EXPECT_EQ(r.bottom - r.top, 110);
    }
    window.Close(0);
    pump();
  }
  // The package buffer holds a copy of the resource's bytes, zeros and all.
  const std::vector<unsigned char>& held = GetResourceMemZipBuffer();
  EXPECT_EQ(std::string(held.begin(), held.end()), package);
  EXPECT_EQ(GetResourceMemZipSize(), package.size());
}

// A "ZIPRES" resource that is missing, unnamed or empty leaves the window
// without a tree: no root, no InitWindow, no "windowinit", no exit, and the
// package selected before stays selected. A resource number without its
// markup ends the process like any missing markup, without a box naming it.
TEST_F(WindowBase, AZipResourceThatCannotBeHadLeavesTheWindowWithoutATree) {
  ASSERT_TRUE(res::addResource(nullptr, u"ZIPRES", u"EMPTYPACK", res::LANG_NEUTRAL, std::string()));
  ASSERT_TRUE(res::addResource(nullptr, u"OTHER", u"WRONGTYPE", res::LANG_NEUTRAL, "PK"));
  struct Case {
    const char* what;
    const char16_t* id;
  };
  const Case cases[] = {
      {"missing", u"NOSUCHPACK"}, {"no name", u""}, {"empty", u"EMPTYPACK"}, {"other type", u"WRONGTYPE"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetResourceZip(u"kept.zip");
    g_exitCode = -1;
    SourcedWindow window(u"Plenko\\main.xml", WindowImplBase::kSkinZipResource, u"", c.id);
    const HWND hwnd = create(window);
    ASSERT_NE(hwnd, 0u);
    EXPECT_TRUE(win::IsWindow(hwnd));
    EXPECT_EQ(g_exitCode, -1);
    EXPECT_EQ(window.GetManager().GetRoot(), nullptr);
    EXPECT_TRUE(window.order.empty());
    EXPECT_FALSE(window.IsCreated());
    EXPECT_EQ(narrowText(GetResourceZip()), "kept.zip");
    win::DestroyWindow(hwnd);
    pump();
  }
  const size_t boxes = win::recordedMessageBoxes().size();
  SourcedWindow numbered(u"4243", WindowImplBase::kSkinResourceId, u"", u"");
  const HWND hwnd = create(numbered);
  EXPECT_EQ(g_exitCode, 1);
  const std::vector<win::MessageBoxCall> shown = win::recordedMessageBoxes();
  ASSERT_EQ(shown.size(), boxes + 1);
  EXPECT_EQ(shown.back().text, WindowImplBase::kLoadFailedText);
  if (hwnd) win::DestroyWindow(hwnd);
  pump();
}

// A window fitted to a column of auto-height labels gets every label and
// the gaps between them; a row of auto-width labels likewise.
TEST_F(WindowBase, AWindowFitsAColumnOrRowOfAutoSizedLabelsWithTheirGaps) {
  ASSERT_EQ(skin_.addXml("column.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<Window centerwindow="false"><VerticalLayout width="200" height="wrap_content" childpadding="10">
  <Label name="a" text="First" height="wrap_content"/><Label name="b" text="Second" height="wrap_content"/>
  <Label name="c" text="Third" height="wrap_content"/></VerticalLayout></Window>)"),
            "");
  ASSERT_EQ(skin_.addXml("row.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<Window centerwindow="false"><HorizontalLayout width="wrap_content" height="40" childpadding="10">
  <Label name="a" text="First" width="wrap_content"/><Label name="b" text="Second" width="wrap_content"/>
  <Label name="c" text="Third" width="wrap_content"/></HorizontalLayout></Window>)"),
            "");
  ASSERT_EQ(skin_.install(), "");
  for (const bool column : {true, false}) {
    SCOPED_TRACE(column ? "column" : "row");
    TestWindow window(column ? u"Plenko\\column.xml" : u"Plenko\\row.xml");
    const HWND hwnd = create(window, 100, 100);
    ASSERT_NE(hwnd, 0u);
    RECT client{};
    win::GetClientRect(hwnd, &client);
    int sum = 0;
    for (const char16_t* name : {u"a", u"b", u"c"}) {
      CControlUI* label = window.GetManager().FindControlByName(name);
      ASSERT_NE(label, nullptr);
      const CUIRect& r = label->GetPos();
      EXPECT_GT(column ? r.GetHeight() : r.GetWidth(), 0);
      sum += column ? r.GetHeight() : r.GetWidth();
      // Every label lies inside the window.
      EXPECT_LE(column ? r.bottom : r.right, column ? client.bottom : client.right) << char(name[0]);
    }
    EXPECT_EQ(column ? client.bottom : client.right, sum + 2 * 10);
    window.Close(0);
    pump();
  }
}

}  // namespace
}  // namespace UiLib::testing
