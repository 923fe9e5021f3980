// The document window on the window stand-in with a test skin: its first
// size and place, the system close it ignores, the page calls for Escape,
// the full-screen states read from its controls, the size after a DPI
// change, remembered moves and the geometry file written when it goes; the
// toolbar's commands through injected clicks, the open-with popup against a
// recording program and the title icon read from the surface.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>
#include <utility>

#include "apps/docviewer/event_center/EventServiceCenter.h"
#include "apps/docviewer/office_view/startup/DocumentWindowHost.h"
#include "apps/docviewer/tests/DocumentWindowSkin.h"
#include "apps/docviewer/tests/OpenWithRecorder.h"
#include "apps/docviewer/window/PagrinWnd.h"
#include "base/loop/MessageLoop.h"
#include "apps/docviewer/window/RectToastWnd.h"
#include "platform/window/Injection.h"
#include "platform/window/Monitors.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowMessages.h"
#include "platform/window/SurfaceReader.h"
#include "platform/window/WindowPainting.h"
#include "platform/window/testing/RecordingWindow.h"
#include "support/TextConv.h"
#include "support/testing/TempDir.h"
#include "ui/testing/TestEnvironment.h"
#include "ui/testing/TestSkin.h"
#include "ui/toolkit/controls/ButtonUI.h"
#include "ui/toolkit/kit/dialog/CommonDialog.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace pagrin {
namespace {

namespace win = platform::window;

class DocumentWindow : public UiLib::testing::ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    win::setMonitorsForTesting({{win::RECT{0, 0, 1920, 1080}, win::RECT{0, 0, 1920, 1040}}});
    UiLib::testing::setTestDpi(96);
    ASSERT_EQ(testing::AddDocumentWindowSkin(skin_), "");
    ASSERT_EQ(skin_.install(), "");
  }
  void TearDown() override {
    if (win::IsWindow(window_)) win::DestroyWindow(window_);
    pump();
    win::setMonitorsForTesting({});
    ManagerTest::TearDown();
  }

  PagrinWnd* open(docviewer::LaunchConfig config = {}) {
    if (config.cachePath.empty()) config.cachePath = support::utf8ToUtf16(dir_.path());
    if (config.fileName.empty()) config.fileName = u"/docs/a.pdf";
    std::filesystem::create_directories(dir_.file("font"));
    PagrinWnd::Hooks hooks;
    hooks.reportIdKey = [this](int id, int key, int value) { reports_.push_back({id, key, value}); };
    hooks.callPage = [this](int command) { pageCalls_.push_back(command); };
    hooks.sendWindowGeometry = [this](int x, int y, int w, int h) { sent_.push_back({x, y, w, h}); };
    hooks.sendRequest = [this](const std::string& name, int task, const std::string& data, int event) {
      requests_.push_back(name + "|" + std::to_string(task) + "|" + data + "|" + std::to_string(event));
    };
    hooks.channelName = [] { return std::string("app42"); };
    hooks.postToUiDelayed = [this](std::function<void()> task, int delayMs) {
      delayed_.emplace_back(std::move(task), delayMs);
    };
    auto* wnd = new PagrinWnd(hooks);
    wnd->CreateFromConfig(config);
    title_ = config.pagrinTitle;
    pump();
    window_ = wnd->GetHWND();
    return wnd;
  }
  static std::vector<int> rectOf(UiLib::HWND window) {
    win::RECT r{};
    win::GetWindowRect(window, &r);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
  }
  bool visible(PagrinWnd* wnd, const char16_t* name) {
    UiLib::CControlUI* control = wnd->GetManager().FindControlByName(name);
    return control && control->IsVisible();
  }

  UiLib::testing::TestSkin skin_;
  vantel::testing::TempDir dir_{"pagrin-wnd-"};
  UiLib::HWND window_ = 0;
  std::u16string title_;
  std::vector<std::vector<int>> reports_, sent_;
  std::vector<int> pageCalls_;
  std::vector<std::string> requests_;
  std::vector<std::pair<std::function<void()>, int>> delayed_;

  // A left click injected at the middle of the named control.
  void clickOn(PagrinWnd* wnd, const char16_t* name) { clickOn(wnd->GetManager().FindControlByName(name)); }
  void clickOn(UiLib::CControlUI* control) {
    ASSERT_NE(control, nullptr);
    const auto& r = control->GetPos();
    win::POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    win::ClientToScreen(window_, &p);
    win::injectMouseMove(p.x, p.y);
    pump();
    win::injectMouseButton(win::MouseButton::Left, true, p.x, p.y);
    pump();
    win::injectMouseButton(win::MouseButton::Left, false, p.x, p.y);
    pump();
  }
};

TEST_F(DocumentWindow, CreatedCentredWithTheFileNameAsTitleAndItsCounters) {
  docviewer::LaunchConfig config;
  config.version = static_cast<int32_t>(0x80000000u);
  config.launchScene = 1;
  PagrinWnd* wnd = open(config);
  EXPECT_EQ(rectOf(window_), (std::vector<int>{570, 150, 780, 780}));
  EXPECT_EQ(title_, u"a.pdf");
  EXPECT_TRUE(win::IsWindowVisible(window_));
  EXPECT_EQ(reports_, (std::vector<std::vector<int>>{{1861, 148, 1}, {1861, 0, 1}, {1861, 27, 1}}));
  // Scene 1: the scene buttons hidden.
  for (const char16_t* name : {u"btn_refresh", u"btn_farward", u"topMenubtn", u"btn_fav"})
    EXPECT_FALSE(visible(wnd, name)) << support::utf16ToUtf8(name);
  EXPECT_TRUE(visible(wnd, u"maxbtn"));
}

TEST_F(DocumentWindow, SceneTwoKeepsItsButtons) {
  docviewer::LaunchConfig config;
  config.launchScene = 2;
  PagrinWnd* wnd = open(config);
  for (const char16_t* name : {u"btn_refresh", u"btn_farward", u"topMenubtn", u"btn_fav"})
    EXPECT_TRUE(visible(wnd, name)) << support::utf16ToUtf8(name);
}

TEST_F(DocumentWindow, TheSystemCloseKeepsTheWindow) {
  open();
  win::SendMessageW(window_, win::WM_SYSCOMMAND, win::SC_CLOSE, 0);
  pump();
  EXPECT_TRUE(win::IsWindow(window_));
}

TEST_F(DocumentWindow, EscapeCallsThePageOnlyInFullScreenAndStatesShowOnTheControls) {
  PagrinWnd* wnd = open();
  win::SendMessageW(window_, win::WM_KEYDOWN, win::VK_ESCAPE, 0);
  EXPECT_TRUE(pageCalls_.empty());

  wnd->SetFullScreenState(999);
  pump();
  EXPECT_EQ(wnd->fullScreenState(), 999);
  EXPECT_TRUE(win::IsZoomed(window_));
  EXPECT_FALSE(visible(wnd, u"system_layout"));
  EXPECT_FALSE(visible(wnd, u"type_title"));
  // A moment later the web view is shown again and the window has the focus.
  ASSERT_EQ(delayed_.size(), 1u);
  EXPECT_EQ(delayed_[0].second, 100);
  win::SetFocus(0);
  delayed_[0].first();
  EXPECT_EQ(win::GetFocus(), window_);
  win::SendMessageW(window_, win::WM_KEYDOWN, win::VK_ESCAPE, 0);
  EXPECT_EQ(pageCalls_, (std::vector<int>{998}));
  // Hovering near the top asks the page for the title bar.
  win::SendMessageW(window_, win::WM_MOUSEMOVE, 0, (10 << 16) | 300);
  EXPECT_EQ(pageCalls_, (std::vector<int>{998, 997}));

  wnd->SetFullScreenState(997);
  EXPECT_TRUE(visible(wnd, u"system_layout"));
  EXPECT_TRUE(visible(wnd, u"type_title"));
  EXPECT_FALSE(visible(wnd, u"maxbtn"));
  EXPECT_FALSE(visible(wnd, u"restorebtn"));
  wnd->GetManager().FindControlByName(u"maxbtn")->SetVisible(true);
  wnd->SetFullScreenState(997);  // the second does nothing
  EXPECT_TRUE(visible(wnd, u"maxbtn"));

  wnd->SetFullScreenState(996);
  EXPECT_FALSE(visible(wnd, u"system_layout"));
  wnd->ExitFullScreen();
  pump();
  EXPECT_EQ(wnd->fullScreenState(), 998);
  EXPECT_FALSE(win::IsZoomed(window_));
  EXPECT_TRUE(visible(wnd, u"system_layout"));
  EXPECT_TRUE(visible(wnd, u"maxbtn"));
  EXPECT_FALSE(visible(wnd, u"restorebtn"));
  wnd->GetManager().FindControlByName(u"restorebtn")->SetVisible(true);
  wnd->ExitFullScreen();  // in normal state: nothing
  EXPECT_TRUE(visible(wnd, u"restorebtn"));
}

// The hit test: the title icon drags the window; in the normal state the
// toolkit's borders and caption; in full screen nothing but client area.
TEST_F(DocumentWindow, TheTitleIconDragsTheWindowAndFullScreenHasNoBorders) {
  PagrinWnd* wnd = open();
  const auto hitAt = [this](int clientX, int clientY) {
    win::POINT p{clientX, clientY};
    win::ClientToScreen(window_, &p);
    return win::SendMessageW(window_, win::WM_NCHITTEST, 0, ((p.y & 0xFFFF) << 16) | (p.x & 0xFFFF));
  };
  const UiLib::RECT icon = wnd->GetManager().FindControlByName(u"btn_App_Icon")->GetPos();
  const int iconX = (icon.left + icon.right) / 2, iconY = (icon.top + icon.bottom) / 2;
  win::RECT client{};
  win::GetClientRect(window_, &client);
  const int middleY = client.bottom / 2;
  EXPECT_EQ(hitAt(iconX, iconY), win::HTCAPTION);
  EXPECT_EQ(hitAt(1, middleY), win::HTLEFT);
  EXPECT_EQ(hitAt(client.right / 2, middleY), win::HTCLIENT);

  wnd->SetFullScreenState(999);
  pump();
  EXPECT_EQ(hitAt(1, middleY), win::HTCLIENT);
  EXPECT_EQ(hitAt(iconX, 5), win::HTCLIENT);  // the caption strip
  wnd->SetFullScreenState(997);               // the title bar, and its icon, shown
  EXPECT_EQ(hitAt(iconX, iconY), win::HTCAPTION);
  EXPECT_EQ(hitAt(client.right / 2, 5), win::HTCLIENT);
}

// The maximise button takes WS_POPUP away for the system's maximise; the
// window is a popup again afterwards, whoever asked for the maximise.
TEST_F(DocumentWindow, MaximisingLeavesTheWindowAPopup) {
  PagrinWnd* wnd = open();
  const auto popup = [this] {
    return (win::GetWindowLongPtrW(window_, win::GWL_STYLE) & static_cast<win::LONG_PTR>(win::WS_POPUP)) != 0;
  };
  ASSERT_TRUE(popup());
  clickOn(wnd, u"maxbtn");
  EXPECT_TRUE(win::IsZoomed(window_));
  EXPECT_TRUE(popup());
  win::SendMessageW(window_, win::WM_SYSCOMMAND, win::SC_RESTORE, 0);
  const auto style = win::GetWindowLongPtrW(window_, win::GWL_STYLE);
  win::SetWindowLongPtrW(window_, win::GWL_STYLE, style & ~static_cast<win::LONG_PTR>(win::WS_POPUP));
  win::SendMessageW(window_, win::WM_SYSCOMMAND, win::SC_MAXIMIZE, 0);
  EXPECT_TRUE(popup());
  // Another message whose wParam holds the same number is no maximise.
  win::SendMessageW(window_, win::WM_SYSCOMMAND, win::SC_RESTORE, 0);
  win::SetWindowLongPtrW(window_, win::GWL_STYLE,
                         win::GetWindowLongPtrW(window_, win::GWL_STYLE) & ~static_cast<win::LONG_PTR>(win::WS_POPUP));
  win::SendMessageW(window_, win::WM_TIMER, win::SC_MAXIMIZE, 0);
  EXPECT_FALSE(popup());
}

// Bringing the window forward switches to it first: a minimised window is
// restored even where the system refuses the foreground, and the web view's
// window is switched to before it is shown again after full screen.
TEST_F(DocumentWindow, TheWindowIsSwitchedToBeforeItIsRaised) {
  PagrinWnd* wnd = open();
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "foreground refused" : "foreground allowed");
    win::ShowWindow(window_, win::SW_MINIMIZE);
    pump();
    ASSERT_TRUE(win::IsIconic(window_));
    win::refuseForegroundForTesting(refused);
    wnd->BringDocumentWindowToFront();
    pump();
    win::refuseForegroundForTesting(false);
    EXPECT_FALSE(win::IsIconic(window_));
    EXPECT_EQ(win::GetFocus(), window_);
  }

  win::testing::RecordingWindows::registerClass(u"WebView");
  const UiLib::HWND browser =
      win::CreateWindowExW(0, u"WebView", u"", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 50, 50, 0, 0, nullptr, nullptr);
  ASSERT_NE(browser, 0u);
  wnd->SetBrowserWindow(browser);
  win::SetFocus(window_);
  pump();
  auto& recorded = win::testing::RecordingWindows::instance();
  recorded.clear();
  wnd->ShowBrowserAfterFullScreen();
  pump();
  std::vector<win::UINT> activations;
  for (const auto& m : recorded.log())
    if (m.window == browser && m.message == win::WM_ACTIVATE) activations.push_back(static_cast<win::UINT>(m.wParam));
  // Switched to, then the document window takes the focus back.
  ASSERT_EQ(activations.size(), 2u);
  EXPECT_NE(activations[0] & 0xFFFF, win::WA_INACTIVE);
  EXPECT_EQ(activations[1] & 0xFFFF, win::WA_INACTIVE);
  EXPECT_EQ(win::GetFocus(), window_);
  wnd->SetBrowserWindow(0);
  win::DestroyWindow(browser);
  pump();
}

// Without a cache path the window keeps nothing on disk: no geometry file
// is read or written and no cache pass runs (a cache root of "/" would put
// them in the file system's root).
TEST_F(DocumentWindow, WithoutACachePathNothingIsKeptOnDisk) {
  auto* wnd = new PagrinWnd({});
  docviewer::LaunchConfig config;
  config.fileName = u"/docs/a.pdf";
  wnd->CreateFromConfig(config);
  pump();
  window_ = wnd->GetHWND();
  EXPECT_EQ(wnd->cacheRoot(), u"");
  EXPECT_EQ(wnd->fontFolder(), u"");
  // The default square, centred: no remembered place was read.
  EXPECT_EQ(rectOf(window_), (std::vector<int>{570, 150, 780, 780}));
  wnd->SetSrcFileType(1);
  wnd->WaitForCachePass();
  win::DestroyWindow(window_);
  pump();
}

TEST_F(DocumentWindow, DpiChangeAndRememberedMovesAndTheFileWrittenAtTheEnd) {
  PagrinWnd* wnd = open();
  win::RECT suggested{100, 50, 600, 950};  // 500 x 900
  win::SendMessageW(window_, win::WM_DPICHANGED, (96 << 16) | 96, reinterpret_cast<win::LPARAM>(&suggested));
  pump();
  EXPECT_EQ(rectOf(window_), (std::vector<int>{100, 50, 600, 600}));

  win::SetWindowPos(window_, 0, 30, 40, 900, 700, win::SWP_NOZORDER);
  pump();
  win::SetWindowPos(window_, 0, 5, 5, 100, 500, win::SWP_NOZORDER);  // not remembered
  pump();
  const WindowGeometry g = wnd->windowGeometry();
  EXPECT_EQ((std::vector<int>{g.x, g.y, g.width, g.height}), (std::vector<int>{30, 40, 900, 700}));
  win::SendMessageW(window_, win::WM_EXITSIZEMOVE, 0, 0);
  EXPECT_EQ(sent_, (std::vector<std::vector<int>>{{30, 40, 900, 700}}));

  win::SendMessageW(window_, win::WM_CLOSE, 0, 0);
  pump();
  EXPECT_FALSE(win::IsWindow(window_));
  std::ifstream file(dir_.file("font/pagrin.cfg"));
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, R"({"h":700,"l":30,"t":40,"w":900})");

  // The next window starts there.
  open();
  EXPECT_EQ(rectOf(window_), (std::vector<int>{30, 40, 900, 700}));
}

TEST_F(DocumentWindow, ToolbarRequestsAndTheirAnswers) {
  docviewer::LaunchConfig config;
  config.launchScene = 2;
  PagrinWnd* wnd = open(config);
  UiLib::CWindowManagerUI* manager = &wnd->GetManager();

  clickOn(wnd, u"btn_fav");
  EXPECT_EQ(requests_, (std::vector<std::string>{"addToFav|10001|app42  add to fav|10001"}));
  clickOn(wnd, u"btn_farward");
  EXPECT_EQ(requests_.back(), "forwardToFriends|10000|app42 forward to friend|10000");

  struct Case {
    int event;
    const char* answer;
    const char16_t* toast;
  };
  const Case cases[] = {
      {10001, R"({"respData":"success"})", u"Added to Favorites"},
      {10001, R"({"respData":"fail"})", nullptr},
      {10001, "not json", nullptr},
      {10001, nullptr, nullptr},
      {10000, R"({"respData":"success"})", u"Forwarded"},
      {10000, R"({"respData":"Success"})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer ? c.answer : "no answer");
    if (RectToastWnd* old = RectToastWnd::CurrentFor(manager)) old->Close(1);
    pump();
    const std::string answer = c.answer ? c.answer : "";
    wnd->OnAnswer(c.event, c.answer ? &answer : nullptr);
    pump();
    RectToastWnd* toast = RectToastWnd::CurrentFor(manager);
    if (!c.toast) {
      EXPECT_EQ(toast, nullptr);
      continue;
    }
    ASSERT_NE(toast, nullptr);
    UiLib::CControlUI* content = toast->GetManager().FindControlByName(u"content");
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(std::u16string(content->GetText().GetData()), c.toast);
    EXPECT_TRUE(win::IsWindowVisible(toast->GetHWND()));
  }
}

TEST_F(DocumentWindow, PinMinimiseAndTheFileType) {
  docviewer::LaunchConfig config;
  config.launchScene = 2;
  PagrinWnd* wnd = open(config);
  clickOn(wnd, u"topMenubtn");
  EXPECT_TRUE(wnd->topMost());
  EXPECT_TRUE(win::GetWindowLongPtrW(window_, win::GWL_EXSTYLE) & win::WS_EX_TOPMOST);
  clickOn(wnd, u"topMenubtn");
  EXPECT_FALSE(wnd->topMost());
  EXPECT_FALSE(win::GetWindowLongPtrW(window_, win::GWL_EXSTYLE) & win::WS_EX_TOPMOST);

  UiLib::CControlUI* pin = wnd->GetManager().FindControlByName(u"topMenubtn");
  EXPECT_EQ(std::u16string(pin->GetToolTip().GetData()), u"Sticky on Top");

  wnd->SetSrcFileType(9);
  wnd->WaitForCachePass();
  EXPECT_EQ(wnd->fileTypeState(), 9);
  EXPECT_TRUE(std::filesystem::exists(dir_.file("font/cache.cfg")));

  // The name compares ignoring case: a button named in capitals minimises.
  UiLib::CControlUI* minimise = wnd->GetManager().FindControlByName(u"minbtn");
  minimise->SetName(u"MINBTN");
  clickOn(minimise);
  EXPECT_TRUE(win::IsIconic(window_));
}

TEST_F(DocumentWindow, BroughtToTheFrontOrFocusedWhenTheForegroundIsRefused) {
  PagrinWnd* wnd = open();
  auto* other = new PagrinWnd({});
  docviewer::LaunchConfig config;
  config.cachePath = support::utf8ToUtf16(dir_.file("other"));
  config.fileName = u"/docs/b.pdf";
  other->CreateFromConfig(config);
  pump();
  const UiLib::HWND otherWindow = other->GetHWND();
  ASSERT_EQ(win::GetForegroundWindow(), otherWindow);

  // Refused: the window takes the focus, and no button goes down anywhere.
  win::refuseForegroundForTesting(true);
  wnd->BringDocumentWindowToFront();
  pump();
  win::refuseForegroundForTesting(false);
  EXPECT_EQ(win::GetFocus(), window_);
  EXPECT_EQ(win::GetKeyState(win::VK_LBUTTON) & 0x8000, 0);

  win::SetForegroundWindow(otherWindow);
  pump();
  wnd->BringDocumentWindowToFront();
  pump();
  EXPECT_EQ(win::GetForegroundWindow(), window_);
  win::DestroyWindow(otherWindow);
  pump();
}

TEST_F(DocumentWindow, TheMessengersCloseSendsNoNoticeAndStillWritesTheGeometry) {
  PagrinWnd* wnd = open();
  wnd->OnAnswer(PagrinWnd::kEventClose, nullptr);
  pump();
  EXPECT_FALSE(win::IsWindow(window_));
  EXPECT_TRUE(requests_.empty());
  EXPECT_TRUE(std::filesystem::exists(dir_.file("font/pagrin.cfg")));

  open();
  win::PostMessageW(window_, win::WM_CLOSE, 0, 0);
  pump();
  EXPECT_FALSE(win::IsWindow(window_));
  EXPECT_EQ(requests_, (std::vector<std::string>{"notifyServerClientClose|0|client say close ...|0"}));
}

TEST_F(DocumentWindow, TheTitleIconOfEachFileTypeOnTheSurface) {
  PagrinWnd* wnd = open();
  UiLib::CControlUI* icon = wnd->GetManager().FindControlByName(u"btn_App_Icon");
  ASSERT_NE(icon, nullptr);
  const UiLib::RECT r = icon->GetPos();
  auto shown = [&] {
    win::InvalidateRect(window_, nullptr, true);
    pump();
    const auto surface = win::readSurface(window_);
    return surface ? surface->at((r.left + r.right) / 2, (r.top + r.bottom) / 2) & 0xFFFFFF : 0xDEADu;
  };
  struct Case {
    int state;
    uint32_t colour;
  };
  // Word, then unknown types (also those past the table), then pdf.
  const Case cases[] = {{7, 0x0000FF}, {9, 0xFF0000}, {4, 0x0000FF}, {0, 0xFF0000}, {1, 0x00FF00}, {-3, 0xFF0000}};
  for (const Case& c : cases) {
    wnd->SetFileIcon(c.state);
    EXPECT_EQ(shown(), c.colour) << c.state;
  }
}

TEST_F(DocumentWindow, OpenWithThroughThePopupBelowItsButton) {
  testing::OpenWithRecorder recorder(dir_.path());
  ASSERT_TRUE(recorder.ok());
  for (const std::string name : {"a.docx", "with spaces; $(x) 'q'.docx"}) {
    SCOPED_TRACE(name);
    const std::string document = dir_.file(name);
    std::ofstream(document) << "content of " << name;
    docviewer::LaunchConfig config;
    config.launchScene = 2;
    config.fileName = support::utf8ToUtf16(document);
    PagrinWnd* wnd = open(config);
    wnd->SetSrcFileType(7);
    wnd->WaitForCachePass();
    pump();

    clickOn(wnd, u"btn_refresh");
    const UiLib::HWND popup = wnd->popupDialog();
    ASSERT_NE(popup, 0u);
    // Hung at the button's lower left corner, 240 wide for English.
    const UiLib::RECT& button = wnd->GetManager().FindControlByName(u"btn_refresh")->GetPos();
    win::POINT corner{button.left, button.bottom};
    win::ClientToScreen(window_, &corner);
    const std::vector<int> at = rectOf(popup);
    EXPECT_EQ(at[0], corner.x);
    EXPECT_EQ(at[1], corner.y);
    EXPECT_EQ(at[2], 240);
    auto* dialog = static_cast<Plenko::CommonDialog*>(
        reinterpret_cast<UiLib::CWindowWnd*>(win::GetWindowLongPtrW(popup, win::GWLP_USERDATA)));
    UiLib::CButtonUI* accept = dialog->GetButton(Plenko::kButtonPrimary);
    ASSERT_NE(accept, nullptr);
    EXPECT_EQ(std::u16string(accept->GetText().GetData()), u"Open using app on this device");

    // While it is up, a move of the window is not taken as the window's own.
    const WindowGeometry before = wnd->windowGeometry();
    win::SetWindowPos(window_, 0, 200, 100, 800, 800, win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    pump();
    EXPECT_EQ(wnd->windowGeometry().x, before.x);
    EXPECT_EQ(wnd->windowGeometry().width, before.width);

    // Accepting it copies the document beside the cache and starts the
    // program with the copy's path as its one argument.
    // The popup is smaller than its button: click the popup's middle.
    const std::vector<int> shown = rectOf(popup);
    win::POINT p{shown[0] + shown[2] / 2, shown[1] + shown[3] / 2};
    win::injectMouseMove(p.x, p.y);
    pump();
    win::injectMouseButton(win::MouseButton::Left, true, p.x, p.y);
    pump();
    win::injectMouseButton(win::MouseButton::Left, false, p.x, p.y);
    pump();
    EXPECT_EQ(wnd->popupDialog(), 0u);
    EXPECT_FALSE(win::IsWindow(popup));
    const std::string copy = dir_.path() + "/temp/" + name + ".docx";
    EXPECT_EQ(recorder.reported(), "1\n" + copy + "\ncontent of " + name);
    EXPECT_EQ(support::utf16ToUtf8(wnd->tempCopyPath), copy);

    // Gone with the window.
    win::SendMessageW(window_, win::WM_CLOSE, 0, 0);
    pump();
    EXPECT_FALSE(std::filesystem::exists(copy));
  }
}

// The UI strings come from the program's string tables in the language the
// configuration chose: "en" English, anything else Chinese; an id neither
// table has is empty.
TEST(UiStrings, FromTheStringTableOfTheChosenLanguage) {
  struct Case {
    int id;
    std::u16string language, expected;
  };
  const Case cases[] = {
      {1024, u"en", u"Vantel Document Viewer"},
      {1025, u"en", u"Forwarded"},
      {1026, u"en", u"Added to Favorites"},
      {3290, u"en", u"Open using app on this device"},
      {3488, u"en", u"Sticky on Top"},
      {3489, u"en", u"Sticky on Top cancelled"},
      {1025, u"", u"已发送"},
      {1026, u"zh", u"已收藏"},
      {3290, u"EN", u"本地应用打开"},
      {3488, u"en-US", u"置顶"},
      {3489, u"zh", u"取消置顶"},
      {1027, u"en", u""},
      {-1, u"en", u""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LoadUiString(c.id, c.language), c.expected) << c.id << " " << support::utf16ToUtf8(c.language);
}

// The program's face of the window: calls from other threads (the web
// runtime's, the add-on's) change nothing until the UI thread runs what they
// posted; the messenger's close reaches the window through the event center
// and the program hears that the window went; later calls find nothing.
TEST_F(DocumentWindow, OtherThreadsReachTheWindowOnlyThroughTheUiThread) {
  docviewer::EventServiceCenter& center = docviewer::EventServiceCenter::GetInstance();
  base::MessageLoop ui;
  center.SetUiRunner(ui.taskRunner());
  bool gone = false;
  docviewer::DocumentWindowHost::Options options;
  options.gone = [&gone] { gone = true; };
  docviewer::DocumentWindowHost host(std::move(options));
  docviewer::LaunchConfig config;
  config.cachePath = support::utf8ToUtf16(dir_.path());
  config.fileName = u"/docs/a.pdf";
  config.version = 7;
  std::filesystem::create_directories(dir_.file("font"));
  host.CreateFromConfig(config);
  pump();
  PagrinWnd* wnd = PagrinWnd::GetInstance();
  ASSERT_NE(wnd, nullptr);
  window_ = wnd->GetHWND();
  EXPECT_EQ(host.NativeWindow(), static_cast<int32_t>(window_));
  EXPECT_EQ(host.Version(), 7u);

  std::thread([&host] {
    host.SetFullScreenState(999);
    host.SetSrcFileType(7);
  }).join();
  EXPECT_EQ(wnd->fullScreenState(), 998);
  EXPECT_EQ(wnd->fileTypeState(), 0);
  EXPECT_TRUE(ui.RunPendingTasks());
  pump();
  EXPECT_EQ(wnd->fullScreenState(), 999);
  EXPECT_EQ(wnd->fileTypeState(), 7);
  wnd->WaitForCachePass();

  std::thread([&center] { center.PostEvent(docviewer::kEventCloseViewer); }).join();
  EXPECT_FALSE(gone);
  EXPECT_TRUE(ui.RunPendingTasks());
  pump();
  EXPECT_TRUE(gone);
  EXPECT_EQ(PagrinWnd::GetInstance(), nullptr);
  EXPECT_FALSE(win::IsWindow(window_));
  EXPECT_EQ(host.NativeWindow(), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_.file("font/pagrin.cfg")));

  std::thread([&host] { host.ExitFullScreen(); }).join();
  EXPECT_TRUE(ui.RunPendingTasks());
  center.SetUiRunner(nullptr);
}

}  // namespace
}  // namespace pagrin
