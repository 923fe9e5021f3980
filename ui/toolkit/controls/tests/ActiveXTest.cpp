// The ActiveX host with a recording object registered in the class
// registry: nothing made for an unknown ProgID, creation at the first
// layout while delayed, what the host tells the object, and every
// reference it took given back when the control goes; a site the object
// keeps past the control answers E_UNEXPECTED.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/com/OleInterfaces.h"
#include "ui/toolkit/controls/ActiveXUI.h"
#include "ui/toolkit/controls/VerticalLayoutUI.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace UiLib::testing {
namespace {

namespace com = platform::com;

// The last test spells this same class id as a string in braces, so the two must be changed
// together.
constexpr com::GUID kFakeClass{0x2F1B6E10, 0x5A3C, 0x4E7D, {0x9B, 0x21, 0x6C, 0x0D, 0x44, 0x81, 0x3A, 0x57}};

// Lives inside the factory, which is a member of the fixture. The reference count is only a number
// that tests read: reaching 0 deletes nothing, so refs and calls can still be checked after the
// control has gone.
class FakeObject : public com::IOleObject {
 public:
  com::HRESULT QueryInterface(com::REFIID iid, void** out) override {
    *out = nullptr;
    if (iid == com::IID_IUnknown || iid == com::IID_IOleObject || iid == com::IID_IOleControl)
      *out = static_cast<com::IOleObject*>(this);
    else
      return com::E_NOINTERFACE;
    // The caller owns this reference. The exact counts in the tests hold only if each successful
    // query is matched by one Release; a refused query leaves null in out and the count alone.
    AddRef();
    return com::S_OK;
  }
  com::ULONG AddRef() override { return ++refs; }
  com::ULONG Release() override { return --refs; }
  com::HRESULT SetClientSite(com::IOleClientSite* s) override {
    calls.push_back(s ? "SetClientSite(site)" : "SetClientSite(null)");
    // A reference is taken only when a test asks for it. The later call with null leaves kept as
    // it is, so the site can still be called after the host has let go of the object.
    if (s && keepSite) {
      s->AddRef();
      kept = s;
    }
    return com::S_OK;
  }
  com::HRESULT GetClientSite(com::IOleClientSite**) override { return com::E_NOTIMPL; }
  com::HRESULT SetHostNames(com::LPCOLESTR app, com::LPCOLESTR) override {
    // A null or different application name is recorded as "?", which fails the comparison of the
    // call list without reading through a null pointer.
    calls.push_back(std::string("SetHostNames(") + (app && std::u16string(app) == u"UIActiveX" ? "UIActiveX" : "?") +
                    ")");
    return com::S_OK;
  }
  com::HRESULT Close(com::DWORD option) override {
    calls.push_back("Close(" + std::to_string(option) + ")");
    return com::S_OK;
  }
  com::HRESULT SetMoniker(com::DWORD, com::IMoniker*) override { return com::E_NOTIMPL; }
  com::HRESULT GetMoniker(com::DWORD, com::DWORD, com::IMoniker**) override { return com::E_NOTIMPL; }
  com::HRESULT InitFromData(com::IDataObject*, com::BOOL, com::DWORD) override { return com::E_NOTIMPL; }
  com::HRESULT GetClipboardData(com::DWORD, com::IDataObject**) override { return com::E_NOTIMPL; }
  com::HRESULT DoVerb(com::LONG verb, com::MSG*, com::IOleClientSite*, com::LONG, com::HWND,
                      const com::RECT* r) override {
    // Of the rectangle only the width is recorded, so left 0 and right 300 give "300". The
    // rectangle is read unchecked: the host has to pass one.
    calls.push_back("DoVerb(" + std::to_string(verb) + "," + std::to_string(r->right - r->left) + ")");
    return com::S_OK;
  }
  com::HRESULT EnumVerbs(com::IEnumOLEVERB**) override { return com::E_NOTIMPL; }
  com::HRESULT Update() override { return com::S_OK; }
  com::HRESULT IsUpToDate() override { return com::S_OK; }
  com::HRESULT GetUserClassID(com::GUID*) override { return com::E_NOTIMPL; }
  com::HRESULT GetUserType(com::DWORD, char16_t**) override { return com::E_NOTIMPL; }
  com::HRESULT SetExtent(com::DWORD, com::SIZEL*) override { return com::S_OK; }
  com::HRESULT GetExtent(com::DWORD, com::SIZEL*) override { return com::E_NOTIMPL; }
  com::HRESULT Advise(com::IAdviseSink*, com::DWORD*) override { return com::E_NOTIMPL; }
  com::HRESULT Unadvise(com::DWORD) override { return com::E_NOTIMPL; }
  com::HRESULT EnumAdvise(com::IEnumSTATDATA**) override { return com::E_NOTIMPL; }
  com::HRESULT GetMiscStatus(com::DWORD, com::DWORD* status) override {
    *status = 0;
    return com::S_OK;
  }
  com::HRESULT SetColorScheme(com::LOGPALETTE*) override { return com::E_NOTIMPL; }

  com::ULONG refs = 0;
  bool keepSite = false;
  com::IOleClientSite* kept = nullptr;
  std::vector<std::string> calls;
};

// Hands out its one embedded object every time, so two controls made from this class would share
// one count and one call list.
class FakeFactory : public com::IClassFactory {
 public:
  com::HRESULT QueryInterface(com::REFIID, void** out) override {
    *out = nullptr;
    return com::E_NOINTERFACE;
  }
  com::ULONG AddRef() override { return ++refs; }
  com::ULONG Release() override { return --refs; }
  com::HRESULT CreateInstance(com::IUnknown*, com::REFIID iid, void** out) override {
    // The new reference is the one QueryInterface adds, so a successful creation leaves the
    // object's count one higher. An interface the object refuses comes back as E_NOINTERFACE with
    // null.
    return object.QueryInterface(iid, out);
  }
  com::HRESULT LockServer(com::BOOL) override { return com::S_OK; }
  com::ULONG refs = 0;
  FakeObject object;
};

class ShowLog : public INotifyUI {
 public:
  void Notify(TNotifyRecordUI& n) override {
    if (n.type == u"showactivex") ++shown;
  }
  int shown = 0;
};

class ActiveXTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    // The class has to be registered before open(), because a control may look it up as soon as it
    // is created. The registry takes a reference on the factory, which the second test counts.
    com::RegisterClassFactory(kFakeClass, &factory_);
    com::RegisterProgID(u"Fake.Control", kFakeClass);
  }
  void TearDown() override {
    // The window goes first, so that the control gives the object back while class and factory are
    // still there. The registry is cleared next, before the fixture's members end, since it holds
    // a pointer to factory_.
    host_.reset();
    com::ClearClassRegistry();
    ManagerTest::TearDown();
  }
  CActiveXUI* open(const char16_t* attributes) {
    control_ = new CActiveXUI;
    // The attributes are in place before the control joins a window, so clsid and delaycreate are
    // known by the first layout.
    control_->ApplyAttributeText(attributes);
    auto* root = new CVerticalLayoutUI;
    root->Add(control_);
    host_ = std::make_unique<ManagerHost>(ManagerHost::Options{
        .rect = {0, 0, 300, 200}, .onCreate = [root](CWindowManagerUI& m) { m.AttachRoot(root); }});
    // Notifications sent before this line are not counted. The manager keeps the address of log_,
    // which is declared after host_ and would end before it; TearDown therefore resets host_
    // itself.
    host_->manager().AddNotifier(&log_);
    return control_;
  }

  FakeFactory factory_;
  // Belongs to the root's tree, so it dangles once host_ is reset.
  CActiveXUI* control_ = nullptr;
  std::unique_ptr<ManagerHost> host_;
  ShowLog log_;
};

TEST_F(ActiveXTest, AnUnknownProgIdLeavesTheControlEmpty) {
  CActiveXUI* control = open(u"clsid=\"No.Such.Control\" delaycreate=\"false\"");
  pump();
  void* out = nullptr;
  EXPECT_EQ(control->GetControl(com::IID_IUnknown, &out), com::E_PENDING);
  // A null out pointer is reported as such even though there is no object to hand out.
  EXPECT_EQ(control->GetControl(com::IID_IUnknown, nullptr), com::E_POINTER);
  EXPECT_EQ(log_.shown, 0);
  EXPECT_EQ(factory_.object.refs, 0u);
  EXPECT_TRUE(factory_.object.calls.empty());
}

TEST_F(ActiveXTest, ADelayedControlIsMadeAtItsFirstLayoutAndGivesEverythingBack) {
  CActiveXUI* control = open(u"clsid=\"Fake.Control\"");
  void* out = nullptr;
  // No message has been pumped, so no layout has run and the delayed object does not exist yet.
  EXPECT_EQ(control->GetControl(com::IID_IUnknown, &out), com::E_PENDING);
  pump();
  ASSERT_EQ(control->GetControl(com::IID_IUnknown, &out), com::S_OK);
  // GetControl handed out a reference of its own. Giving it back here leaves the count of 1 below
  // to the control alone.
  static_cast<com::IUnknown*>(out)->Release();
  EXPECT_EQ(log_.shown, 1);
  EXPECT_EQ(factory_.object.refs, 1u);
  // The order matters: the object knows its site and host names before it is activated. The 300 is
  // the width of the window rectangle set in open().
  EXPECT_EQ(factory_.object.calls,
            (std::vector<std::string>{"SetClientSite(site)", "SetHostNames(UIActiveX)", "DoVerb(-5,300)"}));
  host_.reset();
  EXPECT_EQ(factory_.object.refs, 0u);
  // The object is closed while it still has its site, and the site is taken away as the very last
  // call.
  EXPECT_EQ(factory_.object.calls.back(), "SetClientSite(null)");
  EXPECT_EQ(factory_.object.calls[factory_.object.calls.size() - 2], "Close(1)");
  EXPECT_EQ(factory_.refs, 1u);  // the registry's own
}

TEST_F(ActiveXTest, ASiteKeptPastTheControlAnswersUnexpected) {
  // Has to be set before open(), as the site is handed over when the object is created.
  factory_.object.keepSite = true;
  open(u"clsid=\"{2F1B6E10-5A3C-4E7D-9B21-6C0D44813A57}\" delaycreate=\"false\"");
  pump();
  ASSERT_NE(factory_.object.kept, nullptr);
  // Not in place yet, so there is no window to draw into.
  EXPECT_EQ(factory_.object.kept->ShowObject(), com::E_FAIL);
  host_.reset();
  // A late call from an object that held on to its site.
  EXPECT_EQ(factory_.object.kept->ShowObject(), com::E_UNEXPECTED);
  void* out = nullptr;
  EXPECT_EQ(factory_.object.kept->QueryInterface(com::IID_IOleObject, &out), com::E_NOINTERFACE);
  // The reference taken in SetClientSite is the last one left, so the control has kept none on its
  // site. After this call kept must not be used.
  EXPECT_EQ(factory_.object.kept->Release(), 0u);
}

}  // namespace
}  // namespace UiLib::testing
