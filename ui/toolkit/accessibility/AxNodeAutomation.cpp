// The node's UI Automation side: the bridge from its MSAA object, the
// provider of the two patterns it offers (Invoke and Scroll) and no
// properties of its own.
#include "ui/toolkit/accessibility/AxNode.h"
#include "ui/toolkit/accessibility/AxNodeDelegate.h"
#include "ui/toolkit/accessibility/AxTables.h"

namespace UiLib {

using namespace platform::com;

namespace {

// What one small scroll step moves, in pixels.
constexpr int kSmallScrollStep = 40;

// Gives the new offset for one axis. From 300 with a viewport of 200, a large increment gives 500
// and a small decrement 260. The result is not limited to the scroll range here; an amount that
// asks for no movement returns the position unchanged.
int scrolledTo(int position, int viewport, ScrollAmount amount) {
  switch (amount) {
    case ScrollAmount_LargeDecrement: return position - viewport;
    case ScrollAmount_SmallDecrement: return position - kSmallScrollStep;
    case ScrollAmount_LargeIncrement: return position + viewport;
    case ScrollAmount_SmallIncrement: return position + kSmallScrollStep;
    default: return position;
  }
}

// Position 50 of a maximum of 200 is 25 percent. An axis that cannot scroll gives 0 and avoids a
// division by zero.
double percentOf(int position, int maximum) { return maximum <= 0 ? 0.0 : 100.0 * position / maximum; }

// The maximum is how far the content can move, so the full content length is viewport plus
// maximum: 200 visible with 600 to scroll gives 200 / 800, or 25 percent. With nothing to scroll,
// all of it is in view.
double viewSize(int viewport, int maximum) { return maximum < 1 ? 100.0 : 100.0 * viewport / (viewport + maximum); }

}  // namespace

// Decides whether GetPatternProvider offers the Invoke pattern. The cases are role numbers as
// stored in the node data, before any mapping to MSAA roles. A detached node is not invokable.
bool AxNode::IsInvokable() {
  if (!GetOwner()) return false;
  switch (Data().role) {
    case 4:
    case 9:
    case 36:
    case 37:
    case 38:
    case 39:
    case 40:
    case 44:
    case 56:
    case 57:
    case 62: return true;
    default: return false;
  }
}

// One axis with room to move is enough; the per-axis queries below tell clients which one.
bool AxNode::IsScrollable() {
  if (!GetOwner()) return false;
  const AxNodeData data = Data();
  return data.GetInt(kAxScrollYMax) > 0 || data.GetInt(kAxScrollXMax) > 0;
}

// ---- IAccessibleEx ----

HRESULT AxNode::GetObjectForChild(LONG, IAccessibleEx** out) {
  if (out) *out = nullptr;
  return S_OK;
}

// Answers without an owner, since it only pairs this object with CHILDID_SELF. The returned
// pointer carries its own reference.
HRESULT AxNode::GetIAccessiblePair(IAccessible** object, LONG* child) {
  if (!object || !child) return E_POINTER;
  *object = static_cast<IAccessible2*>(this);
  AddRef();
  *child = CHILDID_SELF;
  return S_OK;
}

HRESULT AxNode::GetRuntimeId(SAFEARRAY** id) {
  if (!id) return E_POINTER;
  *id = nullptr;
  if (const HRESULT hr = Check()) return hr;
  SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 2);
  if (!array) return E_OUTOFMEMORY;
  // UiaAppendRuntimeId asks UI Automation to put its own prefix in front, so the owner's id only
  // has to tell elements apart within that prefix.
  const LONG parts[] = {UiaAppendRuntimeId, owner_->GetUniqueId()};
  // SafeArrayPutElement copies each value, so the local array may go out of scope. The caller owns
  // the SAFEARRAY.
  for (LONG i = 0; i < 2; ++i) SafeArrayPutElement(array, &i, &parts[i]);
  *id = array;
  return S_OK;
}

HRESULT AxNode::ConvertReturnedElement(IRawElementProviderSimple*, IAccessibleEx** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

// ---- IRawElementProviderSimple ----

HRESULT AxNode::get_ProviderOptions(ProviderOptions* options) {
  if (!options) return E_POINTER;
  // COM threading: the platform calls us on the window's own thread.
  *options = ProviderOptions(ProviderOptions_ServerSideProvider | ProviderOptions_UseComThreading);
  return S_OK;
}

// A pattern that is not offered is S_OK with a null provider, not an error. This covers a detached
// node too, because both tests return false for it.
HRESULT AxNode::GetPatternProvider(PATTERNID pattern, IUnknown** provider) {
  if (!provider) return E_POINTER;
  *provider = nullptr;
  if (pattern == UIA_InvokePatternId && IsInvokable()) {
    *provider = static_cast<IInvokeProvider*>(this);
  } else if (pattern == UIA_ScrollPatternId && IsScrollable()) {
    *provider = static_cast<IScrollProvider*>(this);
  } else {
    return S_OK;
  }
  // Shared by both patterns; the early return above keeps the count unchanged when nothing is
  // handed out.
  AddRef();
  return S_OK;
}

HRESULT AxNode::GetPropertyValue(PROPERTYID, VARIANT* value) {
  if (!value) return E_POINTER;
  // An empty variant with S_OK tells UI Automation that this provider has no value for the
  // property.
  VariantInit(value);
  return S_OK;
}

HRESULT AxNode::get_HostRawElementProvider(IRawElementProviderSimple** host) {
  if (!host) return E_POINTER;
  *host = nullptr;
  return S_OK;
}

// ---- IInvokeProvider ----

HRESULT AxNode::Invoke() {
  if (const HRESULT hr = Check()) return hr;
  AxActionData action;
  action.action = kAxActionDefault;
  return owner_->DoAction(action) ? S_OK : S_FALSE;
}

// ---- IScrollProvider ----

HRESULT AxNode::Scroll(ScrollAmount horizontal, ScrollAmount vertical) {
  if (const HRESULT hr = Check()) return hr;
  const AxNodeData data = Data();
  // Starts as zeros because the result of GetScreenBounds is not checked: if the owner fills in
  // nothing, a large step moves by 0 and a small one still by its fixed distance.
  RECT viewport{};
  owner_->GetScreenBounds(&viewport);
  AxActionData action;
  action.action = kAxActionScrollToPoint;
  // Both axes go out as one absolute target, so an axis with no requested movement sends its
  // current position again.
  action.x = scrolledTo(data.GetInt(kAxScrollX), viewport.right - viewport.left, horizontal);
  action.y = scrolledTo(data.GetInt(kAxScrollY), viewport.bottom - viewport.top, vertical);
  return owner_->DoAction(action) ? S_OK : E_FAIL;
}

HRESULT AxNode::SetScrollPercent(double horizontal, double vertical) {
  if (const HRESULT hr = Check()) return hr;
  const AxNodeData data = Data();
  const int maxX = data.GetInt(kAxScrollXMax), maxY = data.GetInt(kAxScrollYMax);
  // Nothing to scroll on either axis, so the owner is not asked. If only one axis is fixed, its
  // maximum of 0 makes its target 0.
  if (maxX == 0 && maxY == 0) return S_FALSE;
  AxActionData action;
  action.action = kAxActionScrollToPoint;
  // 50 percent of a maximum of 600 is 300; fractions are cut off, so 33.3 percent of 200 gives 66.
  action.x = static_cast<int>(maxX * horizontal / 100);
  action.y = static_cast<int>(maxY * vertical / 100);
  return owner_->DoAction(action) ? S_OK : E_FAIL;
}

// Reads position and maximum from one copy of the data so that the two belong together.
HRESULT AxNode::get_HorizontalScrollPercent(double* percent) {
  if (!percent) return E_POINTER;
  *percent = 0;
  if (const HRESULT hr = Check()) return hr;
  const AxNodeData data = Data();
  *percent = percentOf(data.GetInt(kAxScrollX), data.GetInt(kAxScrollXMax));
  return S_OK;
}

HRESULT AxNode::get_VerticalScrollPercent(double* percent) {
  if (!percent) return E_POINTER;
  *percent = 0;
  if (const HRESULT hr = Check()) return hr;
  const AxNodeData data = Data();
  *percent = percentOf(data.GetInt(kAxScrollY), data.GetInt(kAxScrollYMax));
  return S_OK;
}

// The visible length comes from the owner's current screen bounds and the range from the node
// data; viewSize combines them.
HRESULT AxNode::get_HorizontalViewSize(double* size) {
  if (!size) return E_POINTER;
  *size = 0;
  if (const HRESULT hr = Check()) return hr;
  RECT viewport{};
  owner_->GetScreenBounds(&viewport);
  *size = viewSize(viewport.right - viewport.left, Data().GetInt(kAxScrollXMax));
  return S_OK;
}

HRESULT AxNode::get_VerticalViewSize(double* size) {
  if (!size) return E_POINTER;
  *size = 0;
  if (const HRESULT hr = Check()) return hr;
  RECT viewport{};
  owner_->GetScreenBounds(&viewport);
  *size = viewSize(viewport.bottom - viewport.top, Data().GetInt(kAxScrollYMax));
  return S_OK;
}

// Looks at the horizontal axis alone, so it can be false on a node that still offers the Scroll
// pattern for its vertical axis.
HRESULT AxNode::get_HorizontallyScrollable(BOOL* scrollable) {
  if (!scrollable) return E_POINTER;
  *scrollable = 0;
  if (const HRESULT hr = Check()) return hr;
  *scrollable = Data().GetInt(kAxScrollXMax) > 0;
  return S_OK;
}

HRESULT AxNode::get_VerticallyScrollable(BOOL* scrollable) {
  if (!scrollable) return E_POINTER;
  *scrollable = 0;
  if (const HRESULT hr = Check()) return hr;
  *scrollable = Data().GetInt(kAxScrollYMax) > 0;
  return S_OK;
}

}  // namespace UiLib
