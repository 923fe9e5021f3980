// The ActiveX host with the fake ActiveX module: its windowless control
// activated windowless and given only the messages that are its own, its
// windowed control in a child window that follows the control, the site's
// container, frame and list, and every reference the host took given back.
// Made through the class registry (the module opened by the test, so that
// its counts can be read) and through "modulename" (the module loaded by the
// host, which must unload once nothing of it is alive).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/com/ContainerInterfaces.h"
#include "platform/com/OleInPlaceInterfaces.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowInput.h"
#include "tools/fake_activex/FakeActiveX.h"
#include "ui/toolkit/controls/ActiveXCtrl.h"
#include "ui/toolkit/controls/ActiveXUI.h"
#include "ui/toolkit/controls/ActiveXWnd.h"
#include "ui/toolkit/controls/VerticalLayoutUI.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace UiLib::testing {
namespace {

namespace com = platform::com;
namespace win = platform::window;
namespace fake = fake_activex;

constexpr char kFakeLibrary[] = FAKE_ACTIVEX_LIBRARY;
constexpr int kVkA = 0x41;

// The fake module's control entries through a handle of the test's own.
class FakeModule {
 public:
  explicit FakeModule(int flags = RTLD_NOW) : handle_(::dlopen(kFakeLibrary, flags)) {}
  ~FakeModule() {
    if (handle_) ::dlclose(handle_);
  }
  FakeModule(const FakeModule&) = delete;
  FakeModule& operator=(const FakeModule&) = delete;

  // Whether the module is in the process, without loading it.
  static bool loaded() { return FakeModule(RTLD_NOW | RTLD_NOLOAD).handle_ != nullptr; }

  explicit operator bool() const { return handle_ != nullptr; }
  template <typename Fn>
  Fn entry(const char* name) const {
    return reinterpret_cast<Fn>(::dlsym(handle_, name));
  }
  fake::Counts counts() const {
    fake::Counts c{};
    entry<fake::GetCountsFn>(fake::kGetCounts)(&c);
    return c;
  }
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    const int n = entry<fake::CallCountFn>(fake::kCallCount)();
    for (int i = 0; i < n; ++i) out.emplace_back(entry<fake::CallAtFn>(fake::kCallAt)(i));
    return out;
  }
  // The recorded calls that start with `prefix`.
  std::vector<std::string> callsStarting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& c : calls())
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
  void clearCalls() const { entry<fake::ClearCallsFn>(fake::kClearCalls)(); }
  HWND childWindow() const { return entry<fake::ChildWindowFn>(fake::kChildWindow)(); }
  com::DllGetClassObjectFn classObject() const { return entry<com::DllGetClassObjectFn>("DllGetClassObject"); }

 private:
  void* handle_;
};

class ActiveXHostTest : public ManagerTest {
 protected:
  void TearDown() override {
    host_.reset();
    ManagerTest::TearDown();
  }

  // A 300 x 200 window whose layout holds the control 200 x 100 at (10, 20)
  // and a plain control below it.
  CActiveXUI* open(const char16_t* attributes) {
    control_ = new CActiveXUI;
    control_->ApplyAttributeText(attributes);
    control_->ApplyAttributeText(u"width=\"200\" height=\"100\" padding=\"10,20,0,0\"");
    auto* root = new CVerticalLayoutUI;
    root->Add(control_);
    root->Add(new CControlUI);
    host_ = std::make_unique<ManagerHost>(ManagerHost::Options{
        .rect = {0, 0, 300, 200}, .onCreate = [root](CWindowManagerUI& m) { m.AttachRoot(root); }});
    return control_;
  }

  CActiveXUI* control_ = nullptr;
  std::unique_ptr<ManagerHost> host_;
};

// The fake's classes in the class registry, their module held by the test.
class RegisteredFakeTest : public ActiveXHostTest {
 protected:
  void SetUp() override {
    ActiveXHostTest::SetUp();
    ASSERT_TRUE(module_);
    module_.clearCalls();
    for (const auto& [clsid, progId] : {std::pair{fake::kWindowlessClass, fake::kWindowlessProgId},
                                        std::pair{fake::kWindowedClass, fake::kWindowedProgId}}) {
      com::IClassFactory* factory = nullptr;
      ASSERT_EQ(module_.classObject()(clsid, com::IID_IClassFactory, reinterpret_cast<void**>(&factory)), com::S_OK);
      com::RegisterClassFactory(clsid, factory);
      com::RegisterProgID(progId, clsid);
      factory->Release();
    }
  }
  void TearDown() override {
    ActiveXHostTest::TearDown();
    com::ClearClassRegistry();
    const fake::Counts c = module_.counts();
    EXPECT_EQ(c.objects, 0);
    EXPECT_EQ(c.factoryRefs, 0);
  }

  FakeModule module_;
};

TEST_F(RegisteredFakeTest, TheWindowlessControlIsActivatedWindowlessAtItsFirstLayout) {
  CActiveXUI* control = open(u"clsid=\"FakeActiveX.Windowless\"");
  EXPECT_EQ(module_.counts().objects, 0);
  pump();
  ASSERT_EQ(module_.counts().objects, 1);
  EXPECT_EQ(control->GetHostWindow(), host_->window());
  ASSERT_NE(control->GetSite(), nullptr);
  EXPECT_TRUE(control->GetSite()->IsWindowless());
  EXPECT_TRUE(control->GetSite()->IsInPlaceActive());
  // The site before starting fresh (its misc status asks for it), the
  // windowless activation, then the position in HIMETRIC at 96 dpi.
  const std::vector<std::string> expected{
      "windowless SetClientSite site",
      "windowless InitNew site",
      "windowless SetHostNames UIActiveX",
      "windowless DoVerb -5 10,20,210,120 parent=window",
      "windowless SetObjectRects 10,20,210,120",
      "windowless OnInPlaceActivateEx 0",
      "windowless GetWindowContext 0 frame=window",
      "windowless SetSite site",
      "windowless SetExtent 1 5291,2645",
      "windowless SetObjectRects 10,20,210,120",
  };
  std::vector<std::string> calls = module_.calls();
  calls.resize(std::min(calls.size(), expected.size()));
  EXPECT_EQ(calls, expected);
  // Only the windowless control paints, into its rectangle.
  EXPECT_FALSE(module_.callsStarting("windowless Draw 1 10,20,210,120 dc").empty());
}

TEST_F(RegisteredFakeTest, TheWindowlessControlGetsMouseOnlyOverItsHitAreaAndKeysOnlyWhileFocused) {
  CActiveXUI* control = open(u"clsid=\"FakeActiveX.Windowless\"");
  pump();
  win::SetFocus(host_->window());
  pump();
  module_.clearCalls();
  // The fake hits the left half of its rectangle: x 10 to 109.
  struct Case {
    POINT at;
    bool reaches;
  };
  for (const Case& c : {Case{{50, 50}, true}, Case{{109, 119}, true}, Case{{110, 50}, false}, Case{{150, 60}, false},
                        Case{{5, 50}, false}, Case{{50, 150}, false}}) {
    module_.clearCalls();
    move(*host_, c.at);
    const std::string expected =
        "windowless OnWindowMessage 0x0200 " + std::to_string(c.at.x) + "," + std::to_string(c.at.y);
    EXPECT_EQ(module_.callsStarting("windowless OnWindowMessage 0x0200") == std::vector<std::string>{expected},
              c.reaches)
        << c.at.x << "," << c.at.y;
  }
  module_.clearCalls();
  click(*host_, POINT{40, 40});
  EXPECT_EQ(
      module_.callsStarting("windowless OnWindowMessage 0x020"),
      (std::vector<std::string>{"windowless OnWindowMessage 0x0201 40,40", "windowless OnWindowMessage 0x0202 40,40"}));

  // Keys: not while another control (or none) has the focus.
  module_.clearCalls();
  control->GetManager()->SetFocus(nullptr);
  win::injectKey(kVkA, true);
  win::injectKey(kVkA, false);
  pump();
  EXPECT_TRUE(module_.callsStarting("windowless OnWindowMessage 0x010").empty());
  control->SetFocus();
  pump();
  ASSERT_TRUE(control->IsFocused());
  win::injectKey(kVkA, true);
  win::injectKey(kVkA, false);
  pump();
  EXPECT_EQ(module_.callsStarting("windowless OnWindowMessage 0x0100").size(), 1u);
  EXPECT_EQ(module_.callsStarting("windowless OnWindowMessage 0x0101").size(), 1u);

  // While the object holds the capture, the mouse reaches it anywhere.
  ASSERT_EQ(control->GetSite()->SetCapture(1), com::S_OK);
  EXPECT_EQ(control->GetSite()->GetCapture(), com::S_OK);
  module_.clearCalls();
  move(*host_, POINT{250, 150});
  EXPECT_EQ(module_.callsStarting("windowless OnWindowMessage 0x0200"),
            std::vector<std::string>{"windowless OnWindowMessage 0x0200 250,150"});
  control->GetSite()->SetCapture(0);
  EXPECT_EQ(control->GetSite()->GetCapture(), com::S_FALSE);

  // A control that takes no mouse passes none on, even over the hit area.
  control->SetMouseEnabled(false);
  module_.clearCalls();
  move(*host_, POINT{60, 60});
  EXPECT_TRUE(module_.callsStarting("windowless OnWindowMessage 0x0200").empty());
}

TEST_F(RegisteredFakeTest, TheWindowedControlLivesInAChildWindowThatFollowsTheControl) {
  CActiveXUI* control = open(u"clsid=\"FakeActiveX.Windowed\"");
  pump();
  ASSERT_EQ(module_.counts().objects, 1);
  const HWND host = control->GetHostWindow();
  ASSERT_NE(host, 0u);
  EXPECT_NE(host, host_->window());
  EXPECT_FALSE(control->GetSite()->IsWindowless());
  EXPECT_EQ(win::GetParent(host), host_->window());
  RECT r{};
  win::GetWindowRect(host, &r);
  POINT origin{0, 0};
  win::ClientToScreen(host_->window(), &origin);
  EXPECT_EQ((std::vector<int>{r.left - origin.x, r.top - origin.y, r.right - r.left, r.bottom - r.top}),
            (std::vector<int>{10, 20, 200, 100}));
  // The object is placed at its window's origin, and its own window there.
  EXPECT_FALSE(module_.callsStarting("windowed SetObjectRects 0,0,200,100").empty());
  const HWND child = module_.childWindow();
  ASSERT_NE(child, 0u);
  EXPECT_EQ(win::GetParent(child), host);
  EXPECT_TRUE(win::IsWindowVisible(child));

  // Focus on the child window UI-activates the object.
  module_.clearCalls();
  win::SetFocus(host);
  pump();
  EXPECT_TRUE(control->GetSite()->IsFocused());
  EXPECT_TRUE(control->GetSite()->IsUIActivated());
  EXPECT_EQ(module_.callsStarting("windowed DoVerb"),
            std::vector<std::string>{"windowed DoVerb -4 10,20,210,120 parent=window"});
  win::SetFocus(host_->window());
  pump();
  EXPECT_FALSE(control->GetSite()->IsFocused());

  control->SetVisible(false);
  pump();
  EXPECT_FALSE(win::IsWindowVisible(host));
  EXPECT_FALSE(win::IsWindowVisible(child));
  control->SetVisible(true);
  pump();
  EXPECT_TRUE(win::IsWindowVisible(host));
  EXPECT_TRUE(win::IsWindowVisible(child));
  // Hidden with its parent layout as well.
  control->GetParent()->SetVisible(false);
  pump();
  EXPECT_FALSE(win::IsWindowVisible(host));
  control->GetParent()->SetVisible(true);
  pump();
  EXPECT_TRUE(win::IsWindowVisible(host));
}

// The host window follows how the object went in place: the window's own
// once windowless, also after it deactivates (no child window is made for
// it then); the child window once windowed, and none after that one goes.
TEST_F(RegisteredFakeTest, TheHostWindowFollowsHowTheObjectWentInPlace) {
  CActiveXUI* control = open(u"clsid=\"FakeActiveX.Windowless\"");
  pump();
  CActiveXCtrl* site = control->GetSite();
  ASSERT_NE(site, nullptr);
  com::HWND window = 0;
  EXPECT_EQ(site->GetWindow(&window), com::S_OK);
  EXPECT_EQ(window, host_->window());

  ASSERT_EQ(site->OnInPlaceDeactivate(), com::S_OK);
  EXPECT_EQ(site->GetWindow(&window), com::S_OK);
  EXPECT_EQ(window, host_->window());
  EXPECT_EQ(site->GetChildWindow(), nullptr);
  EXPECT_EQ(site->InvalidateRect(nullptr, 0), com::S_OK);

  ASSERT_EQ(site->OnInPlaceActivate(), com::S_OK);
  EXPECT_FALSE(site->IsWindowless());
  ASSERT_NE(site->GetChildWindow(), nullptr);
  const HWND child = site->GetChildWindow()->GetHWND();
  EXPECT_EQ(win::GetParent(child), host_->window());
  EXPECT_EQ(site->GetWindow(&window), com::S_OK);
  EXPECT_EQ(window, child);
  EXPECT_EQ(control->GetHostWindow(), child);

  ASSERT_EQ(site->OnInPlaceDeactivate(), com::S_OK);
  EXPECT_EQ(site->GetChildWindow(), nullptr);
  EXPECT_EQ(site->InvalidateRect(nullptr, 0), com::E_FAIL);
  // Without a window of its own the control names the window's.
  EXPECT_EQ(control->GetHostWindow(), host_->window());
}

TEST_F(RegisteredFakeTest, TheWheelOverTheWindowedControlIsSwallowed) {
  open(u"clsid=\"FakeActiveX.Windowed\"");
  pump();
  const auto wheels = [this] {
    size_t n = 0;
    for (UINT m : host_->messages) n += m == win::WM_MOUSEWHEEL;
    return n;
  };
  // Beside the control the window gets the wheel ...
  const POINT beside = screen(*host_, POINT{250, 150});
  win::injectMouseWheel(120, beside.x, beside.y);
  pump();
  EXPECT_EQ(wheels(), 1u);
  // ... over it the object's window has it first and hands it up, and the
  // host's child window keeps it.
  module_.clearCalls();
  const POINT over = screen(*host_, POINT{60, 60});
  win::injectMouseWheel(120, over.x, over.y);
  pump();
  EXPECT_EQ(module_.callsStarting("window WM_MOUSEWHEEL").size(), 1u);
  EXPECT_EQ(wheels(), 1u);
}

TEST_F(RegisteredFakeTest, EveryReferenceTheHostTookIsGivenBack) {
  for (const char16_t* progId : {fake::kWindowlessProgId, fake::kWindowedProgId}) {
    const std::string kind = progId == fake::kWindowlessProgId ? "windowless " : "windowed ";
    SCOPED_TRACE(kind);
    module_.clearCalls();
    CActiveXUI* control = open((u"clsid=\"" + std::u16string(progId) + u"\"").c_str());
    pump();
    ASSERT_TRUE(control->IsCreated());
    fake::Counts c = module_.counts();
    EXPECT_EQ(c.objects, 1);
    EXPECT_GT(c.hostRefs, 0);
    module_.clearCalls();
    host_.reset();
    c = module_.counts();
    EXPECT_EQ((std::vector<int>{c.objects, c.objectRefs, c.hostRefs, c.childWindows}), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(module_.calls(),
              (std::vector<std::string>{kind + "SetSite null", kind + "Close 1", kind + "InPlaceDeactivate",
                                        kind + "SetClientSite null", kind + "Release 0"}));
  }
}

TEST_F(RegisteredFakeTest, TheSiteIsItsObjectsContainerAndHandsOutAFrame) {
  CActiveXUI* control = open(u"clsid=\"FakeActiveX.Windowless\"");
  pump();
  CActiveXCtrl* site = control->GetSite();
  ASSERT_NE(site, nullptr);

  com::IOleContainer* container = nullptr;
  ASSERT_EQ(site->GetContainer(&container), com::S_OK);
  com::IEnumUnknown* objects = nullptr;
  ASSERT_EQ(container->EnumObjects(com::OLECONTF_EMBEDDINGS, &objects), com::S_OK);
  com::IUnknown* item = nullptr;
  com::ULONG fetched = 0;
  ASSERT_EQ(objects->Next(1, &item, &fetched), com::S_OK);
  EXPECT_EQ(fetched, 1u);
  com::IUnknown* object = nullptr;
  control->GetControl(com::IID_IUnknown, reinterpret_cast<void**>(&object));
  EXPECT_EQ(item, object);
  item->Release();
  object->Release();
  EXPECT_EQ(objects->Next(1, &item, &fetched), com::S_FALSE);
  EXPECT_EQ(fetched, 0u);
  objects->Reset();
  ASSERT_EQ(objects->Next(1, &item, &fetched), com::S_OK);
  item->Release();
  EXPECT_EQ(objects->Clone(nullptr), com::E_NOTIMPL);
  objects->Release();
  EXPECT_EQ(container->LockContainer(1), com::S_OK);
  EXPECT_TRUE(site->IsLocked());
  container->Release();

  com::IOleInPlaceFrame* frame = nullptr;
  com::IOleInPlaceUIWindow* document = nullptr;
  com::RECT position{}, clip{};
  com::OLEINPLACEFRAMEINFO info{};
  EXPECT_EQ(site->GetWindowContext(&frame, &document, &position, nullptr, &info), com::E_POINTER);
  ASSERT_EQ(site->GetWindowContext(&frame, &document, &position, &clip, &info), com::S_OK);
  EXPECT_EQ(document, nullptr);
  EXPECT_EQ(info.hwndFrame, host_->window());
  EXPECT_EQ(info.cAccelEntries, 1u);
  EXPECT_EQ(position.left, 10);
  com::HWND frameWindow = 0;
  EXPECT_EQ(frame->GetWindow(&frameWindow), com::S_OK);
  EXPECT_EQ(frameWindow, host_->window());
  EXPECT_EQ(frame->RequestBorderSpace(nullptr), com::INPLACE_E_NOTOOLSPACE);
  EXPECT_EQ(frame->TranslateAccelerator(nullptr, 0), com::S_FALSE);

  // A frame and a site kept past the control answer without it.
  com::IOleClientSite* kept = nullptr;
  site->QueryInterface(com::IID_IOleClientSite, reinterpret_cast<void**>(&kept));
  host_.reset();
  EXPECT_EQ(frame->GetWindow(&frameWindow), com::E_UNEXPECTED);
  EXPECT_EQ(frame->Release(), 0u);
  com::IOleInPlaceSiteWindowless* inPlace = nullptr;
  ASSERT_EQ(kept->QueryInterface(com::IID_IOleInPlaceSiteWindowless, reinterpret_cast<void**>(&inPlace)), com::S_OK);
  com::HWND window = 0;
  EXPECT_EQ(inPlace->GetWindow(&window), com::E_UNEXPECTED);
  EXPECT_EQ(inPlace->OnInPlaceActivateEx(nullptr, com::ACTIVATE_WINDOWLESS), com::E_UNEXPECTED);
  EXPECT_EQ(inPlace->SetCapture(1), com::E_UNEXPECTED);
  EXPECT_EQ(inPlace->InvalidateRect(nullptr, 0), com::E_UNEXPECTED);
  inPlace->Release();
  EXPECT_EQ(kept->Release(), 0u);
}

// "modulename": the host loads the module itself.
using ModuleFakeTest = ActiveXHostTest;

TEST_F(ModuleFakeTest, TheModuleGoesOnceTheHostAndTheObjectAreGone) {
  ASSERT_FALSE(FakeModule::loaded());
  open(u"modulename=\"fake_activex.dll\" clsid=\"{6E0C1A20-4B7D-4C1E-9A3F-2D5B8E7C1001}\" delaycreate=\"false\"");
  pump();
  ASSERT_TRUE(control_->IsCreated());
  {
    FakeModule module(RTLD_NOW | RTLD_NOLOAD);
    ASSERT_TRUE(module);
    EXPECT_EQ(module.counts().objects, 1);
  }
  host_.reset();
  EXPECT_FALSE(FakeModule::loaded());
}

TEST_F(ModuleFakeTest, AnObjectHeldPastTheHostKeepsItsModuleLoaded) {
  open(u"modulename=\"fake_activex.dll\" clsid=\"{6E0C1A20-4B7D-4C1E-9A3F-2D5B8E7C1002}\" delaycreate=\"false\"");
  pump();
  com::IOleObject* object = nullptr;
  ASSERT_EQ(control_->GetControl(com::IID_IOleObject, reinterpret_cast<void**>(&object)), com::S_OK);
  host_.reset();
  {
    FakeModule module(RTLD_NOW | RTLD_NOLOAD);
    ASSERT_TRUE(module);
    const fake::Counts c = module.counts();
    EXPECT_EQ((std::vector<int>{c.objects, c.objectRefs, c.hostRefs}), (std::vector<int>{1, 1, 0}));
  }
  CActiveXUI::FreeUnusedModules();
  ASSERT_TRUE(FakeModule::loaded());
  // The object's code still runs: its module was kept.
  EXPECT_EQ(object->Release(), 0u);
  CActiveXUI::FreeUnusedModules();
  EXPECT_FALSE(FakeModule::loaded());
}

TEST_F(ModuleFakeTest, AModuleWithoutTheClassFallsBackOnTheRegistryAndIsFreed) {
  open(u"modulename=\"fake_activex.dll\" clsid=\"{2F1B6E10-5A3C-4E7D-9B21-6C0D44813A57}\" delaycreate=\"false\"");
  pump();
  EXPECT_TRUE(control_->IsCreated());
  void* out = nullptr;
  EXPECT_EQ(control_->GetControl(com::IID_IUnknown, &out), com::E_PENDING);
  EXPECT_FALSE(FakeModule::loaded());
}

}  // namespace
}  // namespace UiLib::testing
