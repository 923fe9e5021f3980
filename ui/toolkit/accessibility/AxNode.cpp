/*
 * Answers MSAA and IAccessible2 calls by turning each one into questions to the owner delegate. A
 * typical call clears its out parameter, runs Check, resolves a child id through Addressed where
 * one matters, then converts the owner's answer into a BSTR, VARIANT or number. Child ids from
 * clients are one-based, with CHILDID_SELF for the node itself, while the owner counts children
 * from zero, so conversions by one recur throughout. Each node pointer handed out carries a
 * reference that the client must release. The alive flag and the owner pointer are the shared
 * state that every use of the owner depends on.
 */
#include "ui/toolkit/accessibility/AxNode.h"

#include "platform/window/WindowGeometry.h"
#include "ui/toolkit/accessibility/AxNodeDelegate.h"
#include "ui/toolkit/accessibility/AxTables.h"

namespace UiLib {

using namespace platform::com;

namespace {

// The explicit length keeps any embedded null characters and needs no terminator.
std::u16string toText(const CUIString& s) { return std::u16string(s.GetData(), size_t(s.GetLength())); }

}  // namespace

// On S_OK the caller owns the BSTR and frees it. The null result has two meanings that only the
// return code separates: S_FALSE for empty text, E_OUTOFMEMORY for a failed allocation.
HRESULT ReturnString(const std::u16string& text, BSTR* out) {
  *out = nullptr;
  if (text.empty()) return S_FALSE;
  *out = SysAllocStringLen(text.data(), uint32_t(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

AxNode::AxNode(AxNodeDelegate* owner) : owner_(owner) {}

AxNode::~AxNode() = default;

// S_OK is zero and S_FALSE is not, so callers that write "if (hr = Check()) return hr" leave early
// on S_FALSE as well as on errors. Past that line owner_ can be dereferenced. Detaching clears
// only the alive flag and leaves owner_ as it was, so a null test on owner_ alone doesn't show
// that the owner still exists.
HRESULT AxNode::Check() const {
  if (!owner_) return S_FALSE;
  if (!alive_) return RPC_E_DISCONNECTED;
  return S_OK;
}

// Callers must have passed Check first, because owner_ is used here without a test.
HRESULT AxNode::Addressed(const VARIANT& child, AxNodeDelegate** target) {
  *target = nullptr;
  if (child.vt != VT_I4) return E_INVALIDARG;
  if (child.lVal == CHILDID_SELF) {
    *target = owner_;
    return S_OK;
  }
  // Child id 3 asks the owner for index 2. Zero was handled above as CHILDID_SELF, and negative
  // ids never reach the owner.
  AxNode* node = child.lVal > 0 ? owner_->GetChildNode(child.lVal - 1) : nullptr;
  // GetOwner is null for a detached child too, so its stale owner pointer is not passed on.
  if (!node || !node->GetOwner()) return S_FALSE;
  *target = node->owner_;
  return S_OK;
}

// Needs a live owner: callers run Check or test GetOwner first. Code that reads several values
// should keep one copy, so that they all come from the same moment.
AxNodeData AxNode::Data() { return owner_->GetData(); }

// ---- IUnknown and IDispatch ----

HRESULT AxNode::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // These four share the IAccessible2 base, so a query for IUnknown gives the same pointer each
  // time, which COM uses to tell whether two interfaces belong to one object. The other interfaces
  // are separate bases at their own addresses, hence a static_cast for each before the pointer
  // becomes void*.
  if (iid == IID_IUnknown || iid == IID_IAccessible || iid == IID_IDispatch || iid == IID_IAccessible2)
    *out = static_cast<IAccessible2*>(this);
  else if (iid == IID_IServiceProvider)
    *out = static_cast<IServiceProvider*>(this);
  else if (iid == IID_IAccessibleText)
    *out = static_cast<IAccessibleText*>(this);
  else if (iid == IID_IAccessibleEx)
    *out = static_cast<IAccessibleEx*>(this);
  else if (iid == IID_IRawElementProviderSimple)
    *out = static_cast<IRawElementProviderSimple*>(this);
  else if (iid == IID_IScrollProvider)
    *out = static_cast<IScrollProvider*>(this);
  else if (iid == IID_IInvokeProvider)
    *out = static_cast<IInvokeProvider*>(this);
  else
    return E_NOINTERFACE;
  // Reached only when an interface was found; the reference belongs to the caller.
  AddRef();
  return S_OK;
}

ULONG AxNode::AddRef() { return ++references_; }

ULONG AxNode::Release() {
  // The count is kept in a local because the object may be gone by the time it is returned.
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT AxNode::GetTypeInfoCount(UINT* count) {
  if (count) *count = 0;
  return E_NOTIMPL;
}

HRESULT AxNode::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

// Late binding by name is not offered, but the ids are still zeroed so that a caller ignoring the
// result reads no leftovers.
HRESULT AxNode::GetIDsOfNames(REFIID, char16_t**, UINT count, LCID, DISPID* ids) {
  if (ids)
    for (UINT i = 0; i < count; ++i) ids[i] = 0;
  return E_NOTIMPL;
}

HRESULT AxNode::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) {
  if (!alive_) return RPC_E_DISCONNECTED;
  if (result) result->vt = VT_EMPTY;
  return E_NOTIMPL;
}

// ---- IAccessible ----

HRESULT AxNode::get_accParent(IDispatch** parent) {
  if (!parent) return E_POINTER;
  *parent = nullptr;
  if (!alive_) return RPC_E_DISCONNECTED;
  if (!owner_) return S_FALSE;
  AxNode* node = owner_->GetParentNode();
  if (!node) return S_FALSE;
  // QueryInterface adds the reference that the client receives with the pointer.
  return node->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(parent));
}

HRESULT AxNode::get_accChildCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = 0;
  if (const HRESULT hr = Check()) return hr;
  *count = owner_->GetChildCount();
  return S_OK;
}

HRESULT AxNode::get_accChild(VARIANT child, IDispatch** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (const HRESULT hr = Check()) return hr;
  // An id equal to the child count is valid because ids start at one: with 4 children, 4 is the
  // last and 5 is refused. Negative ids pass this test and end as S_FALSE below.
  if (child.vt != VT_I4 || child.lVal > owner_->GetChildCount()) return E_INVALIDARG;
  if (child.lVal == CHILDID_SELF) {
    *out = AsDispatch();
    AddRef();
    return S_OK;
  }
  AxNode* node = child.lVal > 0 ? owner_->GetChildNode(child.lVal - 1) : nullptr;
  if (!node) return S_FALSE;
  // A failed query is reported as S_FALSE, the same as a child that does not exist.
  return node->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(out)) == S_OK ? S_OK : S_FALSE;
}

HRESULT AxNode::get_accName(VARIANT child, BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  if (const HRESULT hr = Check()) return hr;
  AxNodeDelegate* target;
  if (const HRESULT hr = Addressed(child, &target)) return hr;
  return ReturnString(toText(target->GetData().GetString(kAxName)), name);
}

HRESULT AxNode::get_accValue(VARIANT child, BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (const HRESULT hr = Check()) return hr;
  AxNodeDelegate* target;
  if (const HRESULT hr = Addressed(child, &target)) return hr;
  // A password field's clear text goes to no client.
  if (target->GetData().HasStateBit(kAxStateProtected)) return S_FALSE;
  std::u16string text = toText(target->GetValue());
  // The stored value is used only when the owner gives no text of its own. If both are empty,
  // ReturnString answers S_FALSE.
  if (text.empty()) text = toText(target->GetData().GetString(kAxValue));
  return ReturnString(text, value);
}

HRESULT AxNode::get_accDescription(VARIANT child, BSTR* description) {
  if (!description) return E_POINTER;
  *description = nullptr;
  if (const HRESULT hr = Check()) return hr;
  AxNodeDelegate* target;
  if (const HRESULT hr = Addressed(child, &target)) return hr;
  return ReturnString(toText(target->GetData().GetString(kAxDescription)), description);
}

HRESULT AxNode::get_accRole(VARIANT child, VARIANT* result) {
  if (!result) return E_POINTER;
  VariantInit(result);
  if (const HRESULT hr = Check()) return hr;
  AxNodeDelegate* target;
  if (const HRESULT hr = Addressed(child, &target)) return hr;
  int number = target->GetRole();
  // kAxRoleFromData is the owner's way of saying it has no role of its own to report, so the role
  // in the node data applies. Either number then goes through the table that gives the MSAA role.
  if (number == kAxRoleFromData) number = target->GetData().role;
  *result = MakeI4(MsaaRoleFromRole(number));
  return S_OK;
}

// Can be called without Check, so it tests for a live owner itself and reports no states without
// one.
LONG AxNode::GetStateBits() { return GetOwner() ? StateBitsOf(Data()) : 0; }

// Static, so that get_accState can apply it to a child's data as well as to this node's. It makes
// no calls to an owner, so the record passed by reference is not refilled while it is being read.
LONG AxNode::StateBitsOf(const AxNodeData& data) {
  LONG bits = 0;
  if (data.HasStateBit(kAxStateFocusable)) bits |= STATE_SYSTEM_FOCUSABLE;
  if (data.HasStateBit(kAxStateFocused)) bits |= STATE_SYSTEM_FOCUSED;
  if (data.HasStateBit(kAxStateInvisible)) bits |= STATE_SYSTEM_INVISIBLE;
  if (data.HasStateBit(kAxStatePressed)) bits |= STATE_SYSTEM_PRESSED;
  // A selected item is reported as selectable too, so one data bit sets two MSAA bits.
  if (data.HasStateBit(kAxStateSelected)) bits |= STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_SELECTED;
  if (data.HasStateBit(kAxStateChecked)) bits |= STATE_SYSTEM_CHECKED;
  if (data.HasStateBit(kAxStateProtected)) bits |= STATE_SYSTEM_PROTECTED;
  return bits;
}

HRESULT AxNode::get_accState(VARIANT child, VARIANT* state) {
  if (!state) return E_POINTER;
  VariantInit(state);
  if (const HRESULT hr = Check()) return hr;
  AxNodeDelegate* target;
  if (const HRESULT hr = Addressed(child, &target)) return hr;
  *state = MakeI4(StateBitsOf(target->GetData()));
  return S_OK;
}

HRESULT AxNode::get_accHelp(VARIANT, BSTR* help) {
  if (help) *help = nullptr;
  return S_FALSE;
}

HRESULT AxNode::get_accHelpTopic(BSTR* file, VARIANT, LONG*) {
  if (file) *file = nullptr;
  return E_NOTIMPL;
}

HRESULT AxNode::get_accKeyboardShortcut(VARIANT, BSTR* shortcut) {
  if (shortcut) *shortcut = nullptr;
  return S_FALSE;
}

HRESULT AxNode::get_accDefaultAction(VARIANT, BSTR* action) {
  if (action) *action = nullptr;
  return S_FALSE;
}

// Three outcomes: S_FALSE with an empty variant when nothing has focus, CHILDID_SELF when this
// node has it, otherwise the focused node's own object.
HRESULT AxNode::get_accFocus(VARIANT* focus) {
  if (!focus) return E_POINTER;
  VariantInit(focus);
  if (const HRESULT hr = Check()) return hr;
  AxNode* node = owner_->GetFocusedNode();
  if (!node) return S_FALSE;
  if (node == this) {
    *focus = MakeI4(CHILDID_SELF);
    return S_OK;
  }
  focus->vt = VT_DISPATCH;
  focus->pdispVal = node->AsDispatch();
  // The variant now holds the pointer, and clearing it releases one reference, so one is added
  // here.
  node->AddRef();
  return S_OK;
}

HRESULT AxNode::get_accSelection(VARIANT* selection) {
  if (!selection) return E_POINTER;
  VariantInit(selection);
  if (const HRESULT hr = Check()) return hr;
  int index = -1;
  // The data stores a zero-based index and the client gets a child id: index 2 is returned as 3. A
  // missing entry or a negative index means no selection.
  if (!Data().GetInt(kAxSelectedChild, &index) || index < 0) return S_FALSE;
  *selection = MakeI4(index + 1);
  return S_OK;
}

HRESULT AxNode::accSelect(LONG flags, VARIANT child) {
  if (const HRESULT hr = Check()) return hr;
  // The two accepted flags are 1 and 2, so values up to 3 pass and the extending, adding and
  // removing flags are refused. Valid requests change nothing and get S_FALSE.
  if (flags > (SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION) || child.vt != VT_I4 || child.lVal > 0) return E_INVALIDARG;
  return S_FALSE;
}

HRESULT AxNode::accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) {
  if (!left || !top || !width || !height) return E_POINTER;
  *left = *top = *width = *height = 0;
  if (const HRESULT hr = Check()) return hr;
  AxNodeDelegate* target;
  if (const HRESULT hr = Addressed(child, &target)) return hr;
  RECT bounds{};
  if (!target->GetScreenBounds(&bounds)) return S_FALSE;
  *left = bounds.left;
  *top = bounds.top;
  *width = bounds.right - bounds.left;
  *height = bounds.bottom - bounds.top;
  return S_OK;
}

HRESULT AxNode::accNavigate(LONG direction, VARIANT start, VARIANT* end) {
  if (!end) return E_POINTER;
  VariantInit(end);
  if (const HRESULT hr = Check()) return hr;
  if (start.vt != VT_I4) return E_INVALIDARG;
  // First and last child make sense only from the node itself, not from one of its children
  // addressed by id.
  if ((direction == NAVDIR_FIRSTCHILD || direction == NAVDIR_LASTCHILD) && start.lVal != CHILDID_SELF)
    return E_INVALIDARG;
  int index = -1;
  // From the node itself, the owner finds siblings and spatial neighbours, while first and last
  // child become an index resolved at the end.
  if (start.lVal == CHILDID_SELF) {
    AxNode* found = nullptr;
    switch (direction) {
      case NAVDIR_UP: found = owner_->Navigate(kAxUp); break;
      case NAVDIR_DOWN: found = owner_->Navigate(kAxDown); break;
      case NAVDIR_NEXT: found = owner_->Navigate(kAxNext); break;
      case NAVDIR_PREVIOUS: found = owner_->Navigate(kAxPrevious); break;
      // The owner numbers left and right the other way round.
      case NAVDIR_LEFT: found = owner_->Navigate(kAxLeft); break;
      case NAVDIR_RIGHT: found = owner_->Navigate(kAxRight); break;
      case NAVDIR_FIRSTCHILD: index = 0; break;
      case NAVDIR_LASTCHILD: index = owner_->GetChildCount() - 1; break;
      default: return S_FALSE;
    }
    // With no neighbour in that direction the result is S_OK and the variant stays empty.
    if (direction != NAVDIR_FIRSTCHILD && direction != NAVDIR_LASTCHILD) {
      if (found) {
        end->vt = VT_DISPATCH;
        end->pdispVal = found->AsDispatch();
        found->AddRef();
      }
      return S_OK;
    }
    // Last child of a node without children gives index -1.
    if (index < 0) return S_FALSE;
  } else {
    switch (direction) {
      case NAVDIR_NEXT:
      // A one-based id is already the zero-based index of the following child: from id 3, index 3
      // is the fourth child.
      case NAVDIR_DOWN: index = start.lVal; break;
      case NAVDIR_PREVIOUS:
      // Going back takes off two, one for the numbering and one for the step: from id 3, index 1
      // is the second child. From id 1 the index is -1 and the range check below answers S_FALSE.
      case NAVDIR_UP: index = start.lVal - 2; break;
      default: return S_FALSE;
    }
  }
  if (index < 0 || index >= owner_->GetChildCount()) return S_FALSE;
  AxNode* node = owner_->GetChildNode(index);
  if (!node) return S_FALSE;
  end->vt = VT_DISPATCH;
  end->pdispVal = node->AsDispatch();
  node->AddRef();
  return S_OK;
}

// Takes screen coordinates at every level; each call converts them to client coordinates for its
// own owner.
HRESULT AxNode::accHitTest(LONG x, LONG y, VARIANT* hit) {
  if (!hit) return E_POINTER;
  VariantInit(hit);
  if (const HRESULT hr = Check()) return hr;
  const HWND window = owner_->GetWindow();
  RECT rect{};
  // Right and bottom edges are outside: with a window from 0 to 100, x = 99 can hit and x = 100
  // cannot.
  if (!platform::window::GetWindowRect(window, &rect) || x < rect.left || x >= rect.right || y < rect.top ||
      y >= rect.bottom)
    return S_FALSE;
  POINT client{x, y};
  platform::window::ScreenToClient(window, &client);
  AxNode* node = owner_->HitTest(client.x, client.y);
  if (!node) return S_FALSE;
  if (node == this) {
    *hit = MakeI4(CHILDID_SELF);
    return S_OK;
  }
  // Down the tree until a node finds only itself.
  const HRESULT hr = node->accHitTest(x, y, hit);
  // CHILDID_SELF is relative to the node that answered, so it must be replaced by that node's
  // object before it goes up a level. If a panel finds a button and the button finds itself, the
  // panel's call stores the button, and the callers above see VT_DISPATCH and pass it on
  // unchanged.
  if (hr == S_OK && hit->vt == VT_I4 && hit->lVal == CHILDID_SELF) {
    hit->vt = VT_DISPATCH;
    hit->pdispVal = node->AsDispatch();
    node->AddRef();
  }
  return hr;
}

HRESULT AxNode::accDoDefaultAction(VARIANT) {
  if (const HRESULT hr = Check()) return hr;
  AxActionData action;
  action.action = kAxActionDefault;
  return owner_->DoAction(action) ? S_OK : S_FALSE;
}

HRESULT AxNode::put_accName(VARIANT, BSTR) { return E_NOTIMPL; }

HRESULT AxNode::put_accValue(VARIANT, BSTR value) {
  if (const HRESULT hr = Check()) return hr;
  AxActionData action;
  action.action = kAxActionSetValue;
  // A null BSTR is a valid empty string in COM: SysStringLen gives 0 for it, and the literal
  // stands in for the pointer.
  action.value = CUIString(std::u16string(value ? value : u"", SysStringLen(value)).c_str());
  return owner_->DoAction(action) ? S_OK : S_FALSE;
}

// ---- IAccessible2 ----

HRESULT AxNode::get_nRelations(LONG*) { return E_NOTIMPL; }
HRESULT AxNode::get_relation(LONG, IAccessibleRelation**) { return E_NOTIMPL; }
HRESULT AxNode::get_relations(LONG, IAccessibleRelation**, LONG*) { return E_NOTIMPL; }

HRESULT AxNode::role(LONG* result) {
  if (!result) return E_POINTER;
  *result = 0;
  if (const HRESULT hr = Check()) return hr;
  *result = MsaaRoleFromRole(Data().role);
  return S_OK;
}

HRESULT AxNode::scrollTo(IA2ScrollType) { return E_NOTIMPL; }
HRESULT AxNode::scrollToPoint(IA2CoordinateType, LONG, LONG) { return E_NOTIMPL; }
HRESULT AxNode::get_groupPosition(LONG*, LONG*, LONG*) { return E_NOTIMPL; }

// Tests for an owner itself, like GetStateBits, and takes one copy of the data for both state
// bits.
AccessibleStates AxNode::GetIa2States() {
  if (!GetOwner()) return 0;
  const AxNodeData data = Data();
  AccessibleStates states = 0;
  if (data.HasStateBit(kAxStateMultiLine)) states |= IA2_STATE_MULTI_LINE;
  if (data.HasStateBit(kAxStateEditable)) states |= IA2_STATE_EDITABLE;
  return states;
}

HRESULT AxNode::get_states(AccessibleStates* states) {
  if (!states) return E_POINTER;
  *states = 0;
  if (const HRESULT hr = Check()) return hr;
  *states = GetIa2States();
  return S_OK;
}

HRESULT AxNode::get_extendedRole(BSTR*) { return E_NOTIMPL; }
HRESULT AxNode::get_localizedExtendedRole(BSTR*) { return E_NOTIMPL; }
HRESULT AxNode::get_nExtendedStates(LONG*) { return E_NOTIMPL; }
HRESULT AxNode::get_extendedStates(LONG, BSTR**, LONG*) { return E_NOTIMPL; }
HRESULT AxNode::get_localizedExtendedStates(LONG, BSTR**, LONG*) { return E_NOTIMPL; }

HRESULT AxNode::get_uniqueID(LONG* id) {
  if (!id) return E_POINTER;
  *id = 0;
  if (const HRESULT hr = Check()) return hr;
  *id = owner_->GetUniqueId();
  return S_OK;
}

HRESULT AxNode::get_windowHandle(HWND* window) {
  if (!window) return E_INVALIDARG;
  *window = 0;
  if (const HRESULT hr = Check()) return hr;
  *window = owner_->GetWindow();
  // A null window is reported as S_FALSE, so S_OK means the handle can be used.
  return *window ? S_OK : S_FALSE;
}

HRESULT AxNode::get_indexInParent(LONG*) { return E_NOTIMPL; }
HRESULT AxNode::get_locale(IA2Locale*) { return E_NOTIMPL; }

HRESULT AxNode::get_attributes(BSTR* attributes) {
  if (!attributes) return E_POINTER;
  *attributes = nullptr;
  if (const HRESULT hr = Check()) return hr;
  const AxNodeData data = Data();
  // Other nodes keep the null string and still get S_OK, meaning there are no attributes to
  // report.
  if (data.GetFlag(1) && data.role == kAxRoleTextField) *attributes = SysAllocString(u"text-model:a1;");
  return S_OK;
}

// ---- IEnumVARIANT ----

HRESULT AxNode::Next(ULONG, VARIANT*, ULONG* fetched) {
  if (fetched) *fetched = 0;
  return E_NOTIMPL;
}
HRESULT AxNode::Skip(ULONG) { return E_NOTIMPL; }

HRESULT AxNode::Reset() {
  // Needs no owner, only that the node has not been detached.
  if (!alive_) return RPC_E_DISCONNECTED;
  cursor_ = 0;
  return S_OK;
}

HRESULT AxNode::Clone(IEnumVARIANT** copy) {
  if (copy) *copy = nullptr;
  return E_NOTIMPL;
}

// ---- IServiceProvider ----

HRESULT AxNode::QueryService(REFIID service, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // Only the service id is checked here. The interface asked for may differ from it, and
  // QueryInterface decides on that one, clearing out and adding the reference.
  if (service == IID_IAccessible || service == IID_IAccessible2 || service == IID_IAccessibleText ||
      service == IID_IAccessibleEx)
    return QueryInterface(iid, out);
  *out = nullptr;
  return E_NOINTERFACE;
}

}  // namespace UiLib
