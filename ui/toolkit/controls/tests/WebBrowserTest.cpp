// The web browser control with the fake system browser registered under the
// browser's class id: home-page navigation, the UI handler installed after a
// completed navigation, script errors kept from showing a dialog, the
// browser's events, accelerators only while the focus is in the host window,
// the delegate's answers, and a browser that keeps the delegate's pointers
// after the control is gone (run under ASan: a late call that reached the
// control would be a use after free).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/BrowserInterfaces.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/CommandTargetInterfaces.h"
#include "platform/com/DocHostInterfaces.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowInput.h"
#include "ui/toolkit/controls/VerticalLayoutUI.h"
#include "ui/toolkit/controls/WebBrowserUI.h"
#include "ui/toolkit/controls/testing/FakeWebBrowserControl.h"
#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace UiLib::testing {
namespace {

namespace com = platform::com;
namespace win = platform::window;

// Registers a fake browser's class factory under the browser's class id and checks the control and
// its delegate through the text log of calls that the fake keeps. open() creates a control from an
// attribute string, hosts it and pumps, so browser creation and any home-page navigation are in
// the log when it returns. Tests then work from either side: through the control and its window
// manager, or as the browser would, through the sink and UI handler the fake was given. Log
// entries are matched whole by has() and by their beginning by starting(). Destroying the hosts
// ends the controls, and must come before the fake's live objects are counted.
bool has(const std::vector<std::string>& calls, const std::string& call) {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Keeps order and duplicates, so a test can check how often and in which sequence calls came.
// Searching backwards from position 0 can match only at the start of an entry.
std::vector<std::string> starting(const std::vector<std::string>& calls, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& c : calls)
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

class WebBrowserTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    fake_ = openFakeWebBrowser(FAKE_WEBBROWSER_PATH);
    ASSERT_NE(fake_, nullptr) << dlerror();
    // The fake comes from a loaded library, not from the fixture, so calls and settings left by an
    // earlier test have to be cleared.
    fake_->Reset();
    // Opening the same path again gives the library that is already loaded, so browsers made by
    // this factory write to the log that fake_ reads.
    auto entry =
        reinterpret_cast<com::DllGetClassObjectFn>(dlsym(dlopen(FAKE_WEBBROWSER_PATH, RTLD_NOW), "DllGetClassObject"));
    ASSERT_NE(entry, nullptr);
    com::IClassFactory* factory = nullptr;
    ASSERT_EQ(entry(com::CLSID_WebBrowser, com::IID_IClassFactory, reinterpret_cast<void**>(&factory)), com::S_OK);
    com::RegisterClassFactory(com::CLSID_WebBrowser, factory);
  }
  void TearDown() override {
    // The controls go first, while the registry and the fake are still set up; Reset comes after
    // them so that their closing calls are cleared too.
    hosts_.clear();
    com::ClearClassRegistry();
    fake_->Reset();
    ManagerTest::TearDown();
  }
  CWebBrowserUI* open(const char16_t* attributes) {
    auto* control = new CWebBrowserUI;
    // The attributes are applied before the control joins a window, so autonavi and homepage are
    // known by the time the browser is created.
    control->ApplyAttributeText(attributes);
    auto* root = new CVerticalLayoutUI;
    root->Add(control);
    hosts_.push_back(std::make_unique<ManagerHost>(ManagerHost::Options{
        .rect = {0, 0, 300, 200}, .onCreate = [root](CWindowManagerUI& m) { m.AttachRoot(root); }}));
    pump();
    return control;
  }
  // The first host is the one with the control, also when a test adds more windows behind it.
  CWindowManagerUI& manager() { return hosts_.front()->manager(); }

  FakeWebBrowserControl* fake_ = nullptr;
  std::vector<std::unique_ptr<ManagerHost>> hosts_;
};

TEST_F(WebBrowserTest, NavigatesToTheHomePageOnlyWhenAskedAndGivenOne) {
  struct Case {
    const char16_t* attributes;
    std::vector<std::string> navigations;
  };
  // Navigation needs both autonavi set to true and a homepage that is not empty. Leaving autonavi
  // out counts as false, as the last case shows.
  const Case cases[] = {
      {u"autonavi=\"true\" homepage=\"\"", {}},
      {u"autonavi=\"true\"", {}},
      {u"autonavi=\"true\" homepage=\"https://fake.page/home\"", {"Navigate2(https://fake.page/home)"}},
      {u"autonavi=\"false\" homepage=\"https://fake.page/home\"", {}},
      {u"homepage=\"https://fake.page/home\"", {}},
  };
  for (const Case& c : cases) {
    // Copies each char16_t into a char, which is enough because the attribute strings are plain
    // ASCII.
    SCOPED_TRACE(std::string(c.attributes, c.attributes + std::char_traits<char16_t>::length(c.attributes)));
    CWebBrowserUI* control = open(c.attributes);
    ASSERT_NE(control->GetWebBrowser2(), nullptr);
    // The host's object, the site's view object and the control's browser
    // interface, nothing more.
    EXPECT_EQ(fake_->References(), 3u);
    const auto calls = fake_->Calls();
    EXPECT_EQ(starting(calls, "Navigate2"), c.navigations);
    // Expected in each case, with or without a navigation: the control listens to the browser's
    // events from creation on.
    EXPECT_TRUE(has(calls, "Advise"));
    // A navigation completes once the control listens; each completed one
    // gets the control's handler installed on the new document.
    EXPECT_EQ(has(calls, "SetUIHandler(handler)"), !c.navigations.empty());
    EXPECT_EQ(has(calls, "Invoke(252)=0x00000000"), !c.navigations.empty());
    // Ends the control before the count, which must fall from the three references above to no
    // live object; the reset then gives the next case an empty log.
    hosts_.clear();
    EXPECT_EQ(fake_->LiveObjects(), 0);
    fake_->Reset();
  }
}

TEST_F(WebBrowserTest, NavigateHandsTheUrlOverAsAStringAndNothingElse) {
  CWebBrowserUI* control = open(u"");
  // Removes the calls made during creation, so what remains comes from the three navigations
  // below.
  fake_->ClearCalls();
  control->Navigate2(u"https://fake.page/two");
  control->Navigate2(u"");
  control->Navigate2(nullptr);
  // Three calls leave one entry: the empty and the null URL are dropped before they reach the
  // browser.
  EXPECT_EQ(starting(fake_->Calls(), "Navigate2"), std::vector<std::string>{"Navigate2(https://fake.page/two)"});
}

TEST_F(WebBrowserTest, AScriptErrorIsAnsweredHandledAndShowsNoDialog) {
  // The fake raises a script error for this page, so the whole exchange is already logged when
  // open() returns.
  open(u"autonavi=\"true\" homepage=\"https://fake.page/scripterror\"");
  const auto calls = fake_->Calls();
  // The -1 is VARIANT_TRUE, the COM form of true, handed back through the out argument along with
  // S_OK.
  EXPECT_TRUE(has(calls, "Exec(showscripterror)=0x00000000 out=bool:-1")) << ::testing::PrintToString(calls);
  EXPECT_FALSE(has(calls, "dialog"));
  // The error's details are read by name with the system default locale.
  EXPECT_EQ(
      starting(calls, "GetIDsOfNames"),
      (std::vector<std::string>{"GetIDsOfNames(errorLine,locale=2048)", "GetIDsOfNames(errorCharacter,locale=2048)",
                                "GetIDsOfNames(errorCode,locale=2048)", "GetIDsOfNames(errorMessage,locale=2048)",
                                "GetIDsOfNames(errorUrl,locale=2048)"}));
  // One read for each of the five names looked up above.
  EXPECT_EQ(starting(calls, "get(").size(), 5u);
  EXPECT_TRUE(has(calls, "get(errorUrl,flags=2)"));
  // A second error on the same page: the same answer.
  EXPECT_EQ(fake_->RaiseScriptError(), com::S_OK);
  EXPECT_FALSE(has(fake_->Calls(), "dialog"));
}

TEST_F(WebBrowserTest, CommandsOtherThanTheScriptErrorAreRefused) {
  open(u"");
  // The command target as the browser reaches it: through the sink it was
  // advised.
  ASSERT_NE(fake_->Sink(), nullptr);
  // The successful query hands over a reference, which the Release at the end of the test gives
  // back.
  com::IOleCommandTarget* commands = nullptr;
  ASSERT_EQ(fake_->Sink()->QueryInterface(com::IID_IOleCommandTarget, reinterpret_cast<void**>(&commands)), com::S_OK);
  const com::GUID other{0x12345678, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
  struct Case {
    const com::GUID* group;
    com::DWORD command;
    com::HRESULT answer;
  };
  // The group is checked before the command: the script error command under a null or foreign
  // group is answered with an unknown group, and only the right group with command 41 gets as far
  // as "not supported".
  const Case cases[] = {
      {nullptr, com::OLECMDID_SHOWSCRIPTERROR, com::OLECMDERR_E_UNKNOWNGROUP},
      {&other, com::OLECMDID_SHOWSCRIPTERROR, com::OLECMDERR_E_UNKNOWNGROUP},
      {&com::CGID_DocHostCommandHandler, 41, com::OLECMDERR_E_NOTSUPPORTED},
  };
  for (const Case& c : cases) {
    com::VARIANT out;
    com::VariantInit(&out);
    EXPECT_EQ(commands->Exec(c.group, c.command, 0, nullptr, &out), c.answer);
    // A refused command must leave the caller's result untouched, still empty as VariantInit made
    // it.
    EXPECT_EQ(out.vt, com::VT_EMPTY);
  }
  EXPECT_EQ(commands->QueryStatus(&com::CGID_DocHostCommandHandler, 0, nullptr, nullptr),
            com::OLECMDERR_E_NOTSUPPORTED);
  commands->Release();
}

TEST_F(WebBrowserTest, BrowserEventsAreAnsweredByIdAndRefusedWithAnInterfaceId) {
  open(u"");
  struct Case {
    com::DISPID id;
    com::HRESULT answer;
  };
  // Events the control knows are answered with S_OK; 999 stands for the ones it does not, which
  // get "member not found".
  const Case cases[] = {{102, com::S_OK},
                        {105, com::S_OK},
                        {250, com::S_OK},
                        {252, com::S_OK},
                        {271, com::S_OK},
                        {273, com::S_OK},
                        {999, com::DISP_E_MEMBERNOTFOUND}};
  for (const Case& c : cases) EXPECT_EQ(fake_->FireEvent(c.id, com::GUID_NULL), c.answer) << c.id;
  fake_->ClearCalls();
  // IDispatch::Invoke reserves its interface id, which has to be null. The check must come before
  // the event is handled, so the refused call installs no UI handler, while the same event with
  // GUID_NULL below does.
  EXPECT_EQ(fake_->FireEvent(com::DISPID_NAVIGATECOMPLETE2, com::IID_IDispatch), com::E_INVALIDARG);
  EXPECT_FALSE(has(fake_->Calls(), "SetUIHandler(handler)"));
  EXPECT_EQ(fake_->FireEvent(com::DISPID_NAVIGATECOMPLETE2, com::GUID_NULL), com::S_OK);
  EXPECT_TRUE(has(fake_->Calls(), "SetUIHandler(handler)"));
}

TEST_F(WebBrowserTest, TheDelegateAnswersOnlyItsOwnInterfacesAndTheHandlerTable) {
  open(u"autonavi=\"true\" homepage=\"https://fake.page/home\"");
  com::IDocHostUIHandler* handler = fake_->Handler();
  ASSERT_NE(handler, nullptr);
  // Starts as a non-null value so that the null check shows the refusal really wrote to the
  // pointer.
  void* out = reinterpret_cast<void*>(1);
  // Even IUnknown is refused, so code holding this handler cannot use it for the usual COM
  // identity comparison.
  EXPECT_EQ(handler->QueryInterface(com::IID_IUnknown, &out), com::E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(handler->QueryInterface(com::IID_IWebBrowser2, &out), com::E_NOINTERFACE);
  for (const com::IID& iid :
       {com::IID_IDocHostUIHandler, com::IID_IDispatch, com::IID_IServiceProvider, com::IID_IOleCommandTarget}) {
    ASSERT_EQ(handler->QueryInterface(iid, &out), com::S_OK);
    // Each successful query adds a reference that has to be returned. The cast works for all four
    // interfaces because every COM interface begins with the IUnknown methods.
    static_cast<com::IUnknown*>(out)->Release();
  }
  // No download manager is offered: the browser keeps its own handling.
  com::IServiceProvider* services = nullptr;
  ASSERT_EQ(handler->QueryInterface(com::IID_IServiceProvider, reinterpret_cast<void**>(&services)), com::S_OK);
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(services->QueryService(com::IID_IDownloadManager, com::IID_IDownloadManager, &out), com::E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  services->Release();

  // S_FALSE is a success code too, so these answers are compared by exact value; a SUCCEEDED test
  // could not tell it from S_OK.
  EXPECT_EQ(handler->ShowContextMenu(0, nullptr, nullptr, nullptr), com::S_FALSE);
  EXPECT_EQ(handler->GetHostInfo(nullptr), com::E_NOTIMPL);
  // ShowUI and HideUI answer S_OK only while the control exists; the test of late calls expects
  // S_FALSE from both.
  EXPECT_EQ(handler->ShowUI(0, nullptr, nullptr, nullptr, nullptr), com::S_OK);
  EXPECT_EQ(handler->HideUI(), com::S_OK);
  EXPECT_EQ(handler->UpdateUI(), com::S_OK);
  EXPECT_EQ(handler->EnableModeless(1), com::E_NOTIMPL);
  EXPECT_EQ(handler->ResizeBorder(nullptr, nullptr, 0), com::E_NOTIMPL);
  EXPECT_EQ(handler->TranslateAccelerator(nullptr, nullptr, 0), com::S_FALSE);
  EXPECT_EQ(handler->GetDropTarget(nullptr, nullptr), com::S_FALSE);
  EXPECT_EQ(handler->GetExternal(nullptr), com::S_FALSE);
  // A stale pointer shows that TranslateUrl clears its output even though it reports "not
  // implemented".
  char16_t* translated = const_cast<char16_t*>(u"stale");
  EXPECT_EQ(handler->TranslateUrl(0, nullptr, &translated), com::E_NOTIMPL);
  EXPECT_EQ(translated, nullptr);
}

TEST_F(WebBrowserTest, AcceleratorsReachTheBrowserOnlyWhileTheFocusIsInTheHostWindow) {
  CWebBrowserUI* control = open(u"");
  const HWND host = control->GetHostWindow();
  ASSERT_NE(host, 0u);
  // A child of the host window, and a window elsewhere.
  hosts_.push_back(std::make_unique<ManagerHost>(
      ManagerHost::Options{.rect = {10, 10, 50, 50}, .style = win::WS_CHILD | win::WS_VISIBLE, .parent = host}));
  hosts_.push_back(std::make_unique<ManagerHost>(ManagerHost::Options{.rect = {400, 0, 500, 100}}));
  // Index 0 is the control's own host, so the two windows just added are 1 and 2.
  const HWND child = hosts_[1]->window(), elsewhere = hosts_[2]->window();
  struct Case {
    HWND focus;
    UINT message;
    bool reaches;
  };
  // Both conditions are tested apart. A child of the host window counts as inside it, and a key
  // press elsewhere does not reach the browser. The other numbers probe the edges of the message
  // range: 0x109 is passed on, while 0x10A above it and 0xFF, just below WM_KEYDOWN at 0x100, are
  // not, even with the focus in the host.
  const Case cases[] = {
      {host, win::WM_KEYDOWN, true}, {child, win::WM_KEYDOWN, true},
      {host, 0x109, true},           {elsewhere, win::WM_KEYDOWN, false},
      {host, 0xFF, false},           {host, 0x10A, false},
      {host, 0x200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "focus " << c.focus << " message 0x" << std::hex << c.message);
    win::SetFocus(c.focus);
    // Cleared after the focus change, so the count below covers only the one accelerator call.
    fake_->ClearCalls();
    MSG message{};
    message.hwnd = c.focus;
    message.message = c.message;
    EXPECT_EQ(manager().TranslateAccelerator(&message), c.reaches);
    // Counting the calls as well shows that a false result came from never asking the browser, not
    // from its declining the key.
    EXPECT_EQ(starting(fake_->Calls(), "TranslateAccelerator").size(), c.reaches ? 1u : 0u);
  }
  // The browser's answer is the control's: not consumed, not swallowed.
  fake_->SetAcceleratorAnswer(com::S_FALSE);
  win::SetFocus(host);
  MSG key{};
  key.message = win::WM_KEYDOWN;
  EXPECT_FALSE(manager().TranslateAccelerator(&key));
}

TEST_F(WebBrowserTest, WithoutABrowserAcceleratorsAreNotImplementedAndNothingIsRegistered) {
  // Undoes the registration from SetUp before the control is created, so no browser can be made
  // for it.
  com::ClearClassRegistry();
  CWebBrowserUI* control = open(u"autonavi=\"true\" homepage=\"https://fake.page/home\"");
  EXPECT_EQ(control->GetWebBrowser2(), nullptr);
  MSG key{};
  key.message = win::WM_KEYDOWN;
  // The control itself reports E_NOTIMPL, which the manager turns into a plain "not handled" in
  // the next check.
  EXPECT_EQ(control->TranslateAccelerator(&key), com::E_NOTIMPL);
  EXPECT_FALSE(manager().TranslateAccelerator(&key));
  EXPECT_EQ(fake_->LiveObjects(), 0);
}

// The browser holds the delegate's pointers past the control's end.
TEST_F(WebBrowserTest, LateCallsAfterTheControlIsGoneAnswerDefaultsWithoutTouchingIt) {
  // Has to be set before open(), so that the fake already keeps the pointers it receives during
  // creation.
  fake_->SetKeepReferences(true);
  open(u"autonavi=\"true\" homepage=\"https://fake.page/home\"");
  com::IDocHostUIHandler* handler = fake_->Handler();
  ASSERT_NE(handler, nullptr);
  com::IOleCommandTarget* commands = nullptr;
  com::IServiceProvider* services = nullptr;
  // Both interfaces must be fetched while the control lives, because afterwards the handler
  // refuses every query made here, even for its own interface.
  ASSERT_EQ(handler->QueryInterface(com::IID_IOleCommandTarget, reinterpret_cast<void**>(&commands)), com::S_OK);
  ASSERT_EQ(handler->QueryInterface(com::IID_IServiceProvider, reinterpret_cast<void**>(&services)), com::S_OK);

  hosts_.clear();
  const auto calls = fake_->Calls();
  EXPECT_TRUE(has(calls, "Unadvise(1)"));
  EXPECT_TRUE(has(calls, "Close(1)"));
  // Clearing the client site is the last call the browser sees, after the event connection and the
  // object have been closed.
  EXPECT_EQ(calls.back(), "SetClientSite(null)");
  EXPECT_EQ(fake_->LiveObjects(), 0);    // the host released the browser
  ASSERT_EQ(fake_->Handler(), handler);  // but the browser kept the handler

  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(handler->QueryInterface(com::IID_IDocHostUIHandler, &out), com::E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(handler->ShowContextMenu(0, nullptr, nullptr, nullptr), com::S_FALSE);
  // The same call gave S_OK with a live control, so S_FALSE shows that the delegate has noticed
  // the control's end.
  EXPECT_EQ(handler->ShowUI(0, nullptr, nullptr, nullptr, nullptr), com::S_FALSE);
  EXPECT_EQ(handler->HideUI(), com::S_FALSE);
  EXPECT_EQ(handler->GetHostInfo(nullptr), com::E_NOTIMPL);
  EXPECT_EQ(handler->OnDocWindowActivate(1), com::E_NOTIMPL);
  EXPECT_EQ(handler->GetOptionKeyPath(nullptr, 0), com::E_NOTIMPL);
  EXPECT_EQ(handler->TranslateAccelerator(nullptr, nullptr, 0), com::S_FALSE);
  char16_t* translated = const_cast<char16_t*>(u"stale");
  EXPECT_EQ(handler->TranslateUrl(0, nullptr, &translated), com::E_NOTIMPL);
  EXPECT_EQ(translated, nullptr);
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(services->QueryService(com::IID_IDownloadManager, com::IID_IDownloadManager, &out), com::E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // With a live control a null group made Exec answer "unknown group"; here QueryStatus gives "not
  // supported" without looking at a group.
  EXPECT_EQ(commands->QueryStatus(nullptr, 0, nullptr, nullptr), com::OLECMDERR_E_NOTSUPPORTED);
  com::VARIANT result;
  com::VariantInit(&result);
  // This is the command a live control answers with S_OK and a true result; without one it is left
  // unhandled.
  EXPECT_EQ(commands->Exec(&com::CGID_DocHostCommandHandler, com::OLECMDID_SHOWSCRIPTERROR, 0, nullptr, &result),
            com::S_FALSE);
  // A late event on the kept sink.
  EXPECT_EQ(fake_->FireEvent(com::DISPID_NAVIGATECOMPLETE2, com::GUID_NULL), com::S_FALSE);
  // Gives back the two references taken by the queries above, leaving those the fake itself kept.
  commands->Release();
  services->Release();
  // Reset gives the kept references back; the delegate then goes (a leak
  // would show under LeakSanitizer).
}

}  // namespace
}  // namespace UiLib::testing
