/*
 * Gives a window a default accessibility object for its client area. The factory accepts only the
 * client object id and an existing window, then hands out the requested interface with one
 * reference. Name, focus and rectangle are asked of the window on each call, so nothing is cached.
 * The object reports no parent, children or selection, and where a method checks the child id,
 * only the object itself is valid.
 */
#include "platform/accessibility/StdAccessible.h"

#include <atomic>
#include <vector>

#include "platform/window/MessageQueue.h"
#include "platform/window/Window.h"
#include "platform/window/WindowInput.h"
#include "platform/window/WindowConstants.h"

namespace platform::accessibility {

namespace {

using namespace platform::com;

bool isSelf(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

class StdClientObject final : public IAccessible {
 public:
  explicit StdClientObject(HWND window) : window_(window) {}

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // The three ids give the same pointer, which keeps COM's rule of one IUnknown identity per
    // object.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IAccessible) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    // The count is kept in a local because the object may be gone by the return.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return E_NOTIMPL;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, char16_t**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

  HRESULT get_accParent(IDispatch** parent) override {
    if (!parent) return E_POINTER;
    *parent = nullptr;
    return S_FALSE;
  }
  HRESULT get_accChildCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT get_accChild(VARIANT, IDispatch** out) override {
    if (out) *out = nullptr;
    return E_INVALIDARG;
  }
  HRESULT get_accName(VARIANT child, BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    if (!isSelf(child)) return E_INVALIDARG;
    const auto length = static_cast<size_t>(window::SendMessageW(window_, window::WM_GETTEXTLENGTH, 0, 0));
    if (length == 0) return S_FALSE;
    // One extra unit holds the terminator, which WM_GETTEXT counts in the size it is given but not
    // in its result: a title of 4 units needs a buffer of 5 and copies 4.
    std::vector<char16_t> title(length + 1, u'\0');
    const auto copied = static_cast<uint32_t>(window::SendMessageW(window_, window::WM_GETTEXT, title.size(),
                                                                   reinterpret_cast<window::LPARAM>(title.data())));
    // The copied count, not the earlier length, sizes the string, since the text may change
    // between the two messages.
    if (copied == 0) return S_FALSE;
    *name = SysAllocStringLen(title.data(), copied);
    return S_OK;
  }
  HRESULT get_accValue(VARIANT child, BSTR* value) override { return noText(child, value); }
  HRESULT get_accDescription(VARIANT child, BSTR* text) override { return noText(child, text); }
  HRESULT get_accRole(VARIANT child, VARIANT* role) override {
    if (!role) return E_POINTER;
    VariantInit(role);
    if (!isSelf(child)) return E_INVALIDARG;
    *role = MakeI4(ROLE_SYSTEM_CLIENT);
    return S_OK;
  }
  HRESULT get_accState(VARIANT child, VARIANT* state) override {
    if (!state) return E_POINTER;
    VariantInit(state);
    if (!isSelf(child)) return E_INVALIDARG;
    *state = MakeI4(STATE_SYSTEM_FOCUSABLE | (window::GetFocus() == window_ ? STATE_SYSTEM_FOCUSED : 0));
    return S_OK;
  }
  HRESULT get_accHelp(VARIANT child, BSTR* help) override { return noText(child, help); }
  HRESULT get_accHelpTopic(BSTR* file, VARIANT, LONG* topic) override {
    if (file) *file = nullptr;
    if (topic) *topic = 0;
    return S_FALSE;
  }
  HRESULT get_accKeyboardShortcut(VARIANT child, BSTR* text) override { return noText(child, text); }
  HRESULT get_accFocus(VARIANT* focus) override {
    if (!focus) return E_POINTER;
    VariantInit(focus);
    if (window::GetFocus() != window_) return S_FALSE;
    *focus = MakeI4(CHILDID_SELF);
    return S_OK;
  }
  HRESULT get_accSelection(VARIANT* selection) override {
    if (!selection) return E_POINTER;
    VariantInit(selection);
    return S_FALSE;
  }
  HRESULT get_accDefaultAction(VARIANT child, BSTR* text) override { return noText(child, text); }
  HRESULT accSelect(LONG, VARIANT) override { return S_FALSE; }
  HRESULT accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) override {
    if (!left || !top || !width || !height) return E_POINTER;
    *left = *top = *width = *height = 0;
    // The outputs are already zero here, so a refused child or a failed rectangle leaves no stale
    // numbers.
    if (!isSelf(child)) return E_INVALIDARG;
    window::Rect rect;
    if (!window::GetWindowRect(window_, &rect)) return S_FALSE;
    *left = rect.left;
    *top = rect.top;
    *width = rect.right - rect.left;
    *height = rect.bottom - rect.top;
    return S_OK;
  }
  HRESULT accNavigate(LONG, VARIANT, VARIANT* end) override {
    if (!end) return E_POINTER;
    VariantInit(end);
    return S_FALSE;
  }
  HRESULT accHitTest(LONG x, LONG y, VARIANT* hit) override {
    if (!hit) return E_POINTER;
    VariantInit(hit);
    window::Rect rect;
    // The right and bottom edges are outside: with left 10 and right 110, x = 109 can hit and x =
    // 110 misses.
    if (!window::GetWindowRect(window_, &rect) || x < rect.left || x >= rect.right || y < rect.top || y >= rect.bottom)
      return S_FALSE;
    *hit = MakeI4(CHILDID_SELF);
    return S_OK;
  }
  HRESULT accDoDefaultAction(VARIANT) override { return DISP_E_MEMBERNOTFOUND; }
  HRESULT put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 private:
  // Private, so that Release alone ends the object and it cannot live on the stack.
  ~StdClientObject() = default;

  // Shared by the text properties this object lacks: S_FALSE with a null string says there is
  // none, while another child is an invalid argument.
  static HRESULT noText(const VARIANT& child, BSTR* text) {
    if (!text) return E_POINTER;
    *text = nullptr;
    return isSelf(child) ? S_FALSE : E_INVALIDARG;
  }

  HWND window_;
  // Starts at 1 for the creator, who must release it.
  std::atomic<ULONG> references_{1};
};

}  // namespace

HRESULT CreateStdAccessibleObject(HWND window, LONG objectId, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (objectId != OBJID_CLIENT || !window::IsWindow(window)) return E_INVALIDARG;
  auto* object = new StdClientObject(window);
  const HRESULT hr = object->QueryInterface(iid, out);
  // The count goes from 1 to 2 on a successful query, then back to 1 for the caller; a refused
  // interface leaves it at 1 and this release deletes the object.
  object->Release();
  return hr;
}

}  // namespace platform::accessibility
