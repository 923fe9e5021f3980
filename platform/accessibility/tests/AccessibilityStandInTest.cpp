// The accessibility stand-in: win events as recorded, an object handed
// through a WM_GETOBJECT result exactly once with its reference, and the
// standard client object answering from the window itself.
#include <gtest/gtest.h>

#include "platform/accessibility/ObjectLresult.h"
#include "platform/accessibility/StdAccessible.h"
#include "platform/accessibility/WinEvents.h"
#include "platform/runtime/testing/TempRuntimeDir.h"
#include "platform/window/Window.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/testing/RecordingWindow.h"

namespace pa = platform::accessibility;
namespace pw = platform::window;
using namespace platform::com;

namespace {

// An object that counts its references and answers IUnknown and IDispatch.
class Counted final : public IDispatch {
 public:
  // A successful query adds a reference, so the counter shows how many holders the object has at
  // that moment.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  // Counts down without deleting, since the test keeps the object on its stack and reads the
  // counter afterwards.
  ULONG Release() override { return --references; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, char16_t**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  // Starts at one: the test's own reference.
  ULONG references = 1;
};

TEST(WinEvents, RecordsInOrderAndTellsTheListener) {
  pa::clearRecordedWinEvents();
  std::vector<pa::WinEvent> heard;
  pa::setWinEventListener([&](const pa::WinEvent& e) { heard.push_back(e); });
  pa::NotifyWinEvent(EVENT_OBJECT_HIDE, 7, 12, CHILDID_SELF);
  pa::NotifyWinEvent(EVENT_OBJECT_FOCUS, 7, 13, CHILDID_SELF);
  // The listener captures `heard` by reference, so it has to go before the test ends; a later
  // event would otherwise write into a dead vector.
  pa::setWinEventListener(nullptr);
  pa::NotifyWinEvent(EVENT_OBJECT_SHOW, 7, 12, CHILDID_SELF);
  // Raw event numbers pin the values of the named constants as well. Three events are recorded,
  // but only the two sent while the listener was set were heard.
  const std::vector<pa::WinEvent> expected{{0x8003, 7, 12, 0}, {0x8005, 7, 13, 0}, {0x8002, 7, 12, 0}};
  EXPECT_EQ(pa::recordedWinEvents(), expected);
  EXPECT_EQ(heard.size(), 2u);
  pa::clearRecordedWinEvents();
  EXPECT_TRUE(pa::recordedWinEvents().empty());
}

// The counter runs 1 at the start, 2 once the token exists, still 2 after the token is redeemed,
// and 1 after the caller's Release.
TEST(ObjectLresult, HandsTheObjectBackOnceWithItsReference) {
  Counted object;
  const pw::LRESULT token = pa::LresultFromObject(IID_IDispatch, 0, &object);
  ASSERT_GT(token, 0);
  EXPECT_EQ(object.references, 2u);  // the result holds one
  void* out = nullptr;
  ASSERT_EQ(pa::ObjectFromLresult(token, IID_IUnknown, 0, &out), S_OK);
  EXPECT_EQ(out, static_cast<IDispatch*>(&object));
  EXPECT_EQ(object.references, 2u);  // the result's reference became the caller's
  // Redeeming used the token up, so a second try fails and also nulls `out`, which still held the
  // object's address.
  EXPECT_EQ(pa::ObjectFromLresult(token, IID_IUnknown, 0, &out), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  object.Release();

  // Neither refusal may leave a reference behind, which is why the counter must still read 1
  // afterwards.
  EXPECT_EQ(pa::LresultFromObject(IID_IServiceProvider, 0, &object), E_NOINTERFACE);
  EXPECT_EQ(pa::LresultFromObject(IID_IUnknown, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(object.references, 1u);
}

class StdAccessible : public ::testing::Test {
 protected:
  // The window class has to exist before a test creates a "Recording" window; the runtime
  // directory, being a member, is already constructed by then.
  void SetUp() override { pw::testing::RecordingWindows::registerClass(); }
  platform::runtime::testing::TempRuntimeDir runtimeDir_;
};

TEST_F(StdAccessible, ClientObjectAnswersFromTheWindow) {
  const pw::HWND window = pw::CreateWindowExW(0, u"Recording", u"Hello window", pw::WS_POPUP, 30, 40, 200, 100, 0,
                                              nullptr, nullptr, nullptr);
  ASSERT_NE(window, 0u);
  IAccessible* object = nullptr;
  ASSERT_EQ(pa::CreateStdAccessibleObject(window, OBJID_CLIENT, IID_IAccessible, reinterpret_cast<void**>(&object)),
            S_OK);
  const VARIANT self = MakeI4(CHILDID_SELF);
  BSTR name = nullptr;
  ASSERT_EQ(object->get_accName(self, &name), S_OK);
  EXPECT_EQ(std::u16string(name, SysStringLen(name)), u"Hello window");
  // The string belongs to the caller, who frees it.
  SysFreeString(name);
  LONG x, y, w, h;
  ASSERT_EQ(object->accLocation(&x, &y, &w, &h, self), S_OK);
  EXPECT_EQ((std::vector<LONG>{x, y, w, h}), (std::vector<LONG>{30, 40, 200, 100}));
  VARIANT role;
  ASSERT_EQ(object->get_accRole(self, &role), S_OK);
  EXPECT_EQ(role.vt, VT_I4);
  EXPECT_EQ(role.lVal, ROLE_SYSTEM_CLIENT);
  // Starts as a non-null value so that the null check proves the call wrote to it.
  IDispatch* parent = reinterpret_cast<IDispatch*>(1);
  EXPECT_EQ(object->get_accParent(&parent), S_FALSE);
  EXPECT_EQ(parent, nullptr);
  // The window covers x 30 to 230 and y 40 to 140 on the desktop, so (35, 45) hits it and (5, 5)
  // misses; a miss answers S_FALSE with an empty variant.
  VARIANT hit;
  EXPECT_EQ(object->accHitTest(35, 45, &hit), S_OK);
  EXPECT_EQ(hit.lVal, CHILDID_SELF);
  EXPECT_EQ(object->accHitTest(5, 5, &hit), S_FALSE);
  EXPECT_EQ(hit.vt, VT_EMPTY);
  object->Release();

  void* other = nullptr;
  EXPECT_EQ(pa::CreateStdAccessibleObject(window, -3, IID_IAccessible, &other), E_INVALIDARG);
  EXPECT_EQ(pa::CreateStdAccessibleObject(window, OBJID_CLIENT, IID_IServiceProvider, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  // The same request that succeeded above must fail once the handle no longer names a window.
  pw::DestroyWindow(window);
  EXPECT_EQ(pa::CreateStdAccessibleObject(window, OBJID_CLIENT, IID_IAccessible, &other), E_INVALIDARG);
}

// Lower bound 0 and two elements give the upper bound 1, which makes index 2 the first one out of
// range.
TEST(SafeArray, VectorOfInt32KeepsItsBounds) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 2);
  ASSERT_NE(array, nullptr);
  const LONG values[] = {3, 77};
  for (LONG i = 0; i < 2; ++i) ASSERT_EQ(SafeArrayPutElement(array, &i, &values[i]), S_OK);
  const LONG outside = 2;
  EXPECT_EQ(SafeArrayPutElement(array, &outside, &values[0]), DISP_E_BADINDEX);
  // Start values differ from the expected results, so a call that writes nothing cannot pass.
  LONG lower = -1, upper = -1, got = 0;
  EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 1);
  const LONG second = 1;
  EXPECT_EQ(SafeArrayGetElement(array, &second, &got), S_OK);
  EXPECT_EQ(got, 77);
  SafeArrayDestroy(array);
  // A creation that is refused answers null rather than an error code, so callers have to check
  // the pointer.
  EXPECT_EQ(SafeArrayCreateVector(VT_BSTR, 0, 1), nullptr);
}

}  // namespace
