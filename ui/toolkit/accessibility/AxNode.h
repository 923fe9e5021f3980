// The COM object accessibility clients talk to for one control (or, as
// AxRootNode, a window's client area). It keeps no data: every answer comes
// from its owner and the node data the owner hands out at that moment. Its
// first reference is the owner's; once the owner goes, the node is detached
// and answers RPC_E_DISCONNECTED until the last client lets it go.
// MSAA and IAccessible2: AxNode.cpp; UI Automation: AxNodeAutomation.cpp;
// the text interface: AxNodeText.cpp.
#pragma once

#include <atomic>

#include "platform/com/AccessibleInterfaces.h"
#include "ui/toolkit/manager/AxNodeData.h"

namespace UiLib {

class AxNodeDelegate;

namespace com = platform::com;

class AxNode : public com::IAccessible2,
               public com::IEnumVARIANT,
               public com::IServiceProvider,
               public com::IAccessibleText,
               public com::IAccessibleEx,
               public com::IRawElementProviderSimple,
               public com::IInvokeProvider,
               public com::IScrollProvider {
 public:
  explicit AxNode(AxNodeDelegate* owner);
  AxNode(const AxNode&) = delete;
  AxNode& operator=(const AxNode&) = delete;

  // The owner goes: every later call answers as disconnected.
  void Detach() { alive_ = false; }
  bool IsAlive() const { return alive_; }
  AxNodeDelegate* GetOwner() const { return alive_ ? owner_ : nullptr; }
  com::IDispatch* AsDispatch() { return static_cast<com::IAccessible2*>(this); }
  com::IUnknown* AsUnknown() { return static_cast<com::IAccessible2*>(this); }

  // IUnknown
  com::HRESULT QueryInterface(com::REFIID iid, void** out) override;
  com::ULONG AddRef() override;
  com::ULONG Release() override;

  // IDispatch
  com::HRESULT GetTypeInfoCount(com::UINT* count) override;
  com::HRESULT GetTypeInfo(com::UINT index, com::LCID locale, com::ITypeInfo** info) override;
  com::HRESULT GetIDsOfNames(com::REFIID reserved, char16_t** names, com::UINT count, com::LCID locale,
                             com::DISPID* ids) override;
  com::HRESULT Invoke(com::DISPID member, com::REFIID reserved, com::LCID locale, com::WORD flags,
                      com::DISPPARAMS* params, com::VARIANT* result, com::EXCEPINFO* exception,
                      com::UINT* argumentError) override;

  // IAccessible
  com::HRESULT get_accParent(com::IDispatch** parent) override;
  com::HRESULT get_accChildCount(com::LONG* count) override;
  com::HRESULT get_accChild(com::VARIANT child, com::IDispatch** out) override;
  com::HRESULT get_accName(com::VARIANT child, com::BSTR* name) override;
  com::HRESULT get_accValue(com::VARIANT child, com::BSTR* value) override;
  com::HRESULT get_accDescription(com::VARIANT child, com::BSTR* description) override;
  com::HRESULT get_accRole(com::VARIANT child, com::VARIANT* role) override;
  com::HRESULT get_accState(com::VARIANT child, com::VARIANT* state) override;
  com::HRESULT get_accHelp(com::VARIANT child, com::BSTR* help) override;
  com::HRESULT get_accHelpTopic(com::BSTR* file, com::VARIANT child, com::LONG* topic) override;
  com::HRESULT get_accKeyboardShortcut(com::VARIANT child, com::BSTR* shortcut) override;
  com::HRESULT get_accFocus(com::VARIANT* focus) override;
  com::HRESULT get_accSelection(com::VARIANT* selection) override;
  com::HRESULT get_accDefaultAction(com::VARIANT child, com::BSTR* action) override;
  com::HRESULT accSelect(com::LONG flags, com::VARIANT child) override;
  com::HRESULT accLocation(com::LONG* left, com::LONG* top, com::LONG* width, com::LONG* height,
                           com::VARIANT child) override;
  com::HRESULT accNavigate(com::LONG direction, com::VARIANT start, com::VARIANT* end) override;
  com::HRESULT accHitTest(com::LONG x, com::LONG y, com::VARIANT* hit) override;
  com::HRESULT accDoDefaultAction(com::VARIANT child) override;
  com::HRESULT put_accName(com::VARIANT child, com::BSTR name) override;
  com::HRESULT put_accValue(com::VARIANT child, com::BSTR value) override;

  // IAccessible2
  com::HRESULT get_nRelations(com::LONG* count) override;
  com::HRESULT get_relation(com::LONG index, com::IAccessibleRelation** relation) override;
  com::HRESULT get_relations(com::LONG max, com::IAccessibleRelation** relations, com::LONG* count) override;
  com::HRESULT role(com::LONG* role) override;
  com::HRESULT scrollTo(com::IA2ScrollType type) override;
  com::HRESULT scrollToPoint(com::IA2CoordinateType type, com::LONG x, com::LONG y) override;
  com::HRESULT get_groupPosition(com::LONG* level, com::LONG* similarItems, com::LONG* position) override;
  com::HRESULT get_states(com::AccessibleStates* states) override;
  com::HRESULT get_extendedRole(com::BSTR* role) override;
  com::HRESULT get_localizedExtendedRole(com::BSTR* role) override;
  com::HRESULT get_nExtendedStates(com::LONG* count) override;
  com::HRESULT get_extendedStates(com::LONG max, com::BSTR** states, com::LONG* count) override;
  com::HRESULT get_localizedExtendedStates(com::LONG max, com::BSTR** states, com::LONG* count) override;
  com::HRESULT get_uniqueID(com::LONG* id) override;
  com::HRESULT get_windowHandle(com::HWND* window) override;
  com::HRESULT get_indexInParent(com::LONG* index) override;
  com::HRESULT get_locale(com::IA2Locale* locale) override;
  com::HRESULT get_attributes(com::BSTR* attributes) override;

  // IEnumVARIANT
  com::HRESULT Next(com::ULONG count, com::VARIANT* items, com::ULONG* fetched) override;
  com::HRESULT Skip(com::ULONG count) override;
  com::HRESULT Reset() override;
  com::HRESULT Clone(com::IEnumVARIANT** copy) override;

  // IServiceProvider
  com::HRESULT QueryService(com::REFIID service, com::REFIID iid, void** out) override;

  // IAccessibleText
  com::HRESULT addSelection(com::LONG start, com::LONG end) override;
  com::HRESULT get_attributes(com::LONG offset, com::LONG* start, com::LONG* end, com::BSTR* attributes) override;
  com::HRESULT get_caretOffset(com::LONG* offset) override;
  com::HRESULT get_characterExtents(com::LONG offset, com::IA2CoordinateType type, com::LONG* x, com::LONG* y,
                                    com::LONG* width, com::LONG* height) override;
  com::HRESULT get_nSelections(com::LONG* count) override;
  com::HRESULT get_offsetAtPoint(com::LONG x, com::LONG y, com::IA2CoordinateType type, com::LONG* offset) override;
  com::HRESULT get_selection(com::LONG index, com::LONG* start, com::LONG* end) override;
  com::HRESULT get_text(com::LONG start, com::LONG end, com::BSTR* text) override;
  com::HRESULT get_textBeforeOffset(com::LONG offset, com::IA2TextBoundaryType boundary, com::LONG* start,
                                    com::LONG* end, com::BSTR* text) override;
  com::HRESULT get_textAfterOffset(com::LONG offset, com::IA2TextBoundaryType boundary, com::LONG* start,
                                   com::LONG* end, com::BSTR* text) override;
  com::HRESULT get_textAtOffset(com::LONG offset, com::IA2TextBoundaryType boundary, com::LONG* start, com::LONG* end,
                                com::BSTR* text) override;
  com::HRESULT removeSelection(com::LONG index) override;
  com::HRESULT setCaretOffset(com::LONG offset) override;
  com::HRESULT setSelection(com::LONG index, com::LONG start, com::LONG end) override;
  com::HRESULT get_nCharacters(com::LONG* count) override;
  com::HRESULT scrollSubstringTo(com::LONG start, com::LONG end, com::IA2ScrollType type) override;
  com::HRESULT scrollSubstringToPoint(com::LONG start, com::LONG end, com::IA2CoordinateType type, com::LONG x,
                                      com::LONG y) override;
  com::HRESULT get_newText(com::IA2TextSegment* text) override;
  com::HRESULT get_oldText(com::IA2TextSegment* text) override;

  // IAccessibleEx
  com::HRESULT GetObjectForChild(com::LONG child, com::IAccessibleEx** out) override;
  com::HRESULT GetIAccessiblePair(com::IAccessible** object, com::LONG* child) override;
  com::HRESULT GetRuntimeId(com::SAFEARRAY** id) override;
  com::HRESULT ConvertReturnedElement(com::IRawElementProviderSimple* in, com::IAccessibleEx** out) override;

  // IRawElementProviderSimple
  com::HRESULT get_ProviderOptions(com::ProviderOptions* options) override;
  com::HRESULT GetPatternProvider(com::PATTERNID pattern, com::IUnknown** provider) override;
  com::HRESULT GetPropertyValue(com::PROPERTYID property, com::VARIANT* value) override;
  com::HRESULT get_HostRawElementProvider(com::IRawElementProviderSimple** host) override;

  // IInvokeProvider
  com::HRESULT Invoke() override;

  // IScrollProvider
  com::HRESULT Scroll(com::ScrollAmount horizontal, com::ScrollAmount vertical) override;
  com::HRESULT SetScrollPercent(double horizontal, double vertical) override;
  com::HRESULT get_HorizontalScrollPercent(double* percent) override;
  com::HRESULT get_VerticalScrollPercent(double* percent) override;
  com::HRESULT get_HorizontalViewSize(double* size) override;
  com::HRESULT get_VerticalViewSize(double* size) override;
  com::HRESULT get_HorizontallyScrollable(com::BOOL* scrollable) override;
  com::HRESULT get_VerticallyScrollable(com::BOOL* scrollable) override;

  // MSAA states of this node's data; IAccessible2 states likewise.
  com::LONG GetStateBits();
  static com::LONG StateBitsOf(const AxNodeData& data);
  com::AccessibleStates GetIa2States();
  bool IsInvokable();
  bool IsScrollable();

 protected:
  virtual ~AxNode();

  // S_FALSE without owner, RPC_E_DISCONNECTED once detached, else S_OK.
  com::HRESULT Check() const;
  // The owner a child id addresses: S_OK with it, E_INVALIDARG for an id
  // that is no VT_I4, S_FALSE for a child that does not exist. Answers
  // about a child come from the child's own data, never this node's.
  com::HRESULT Addressed(const com::VARIANT& child, AxNodeDelegate** target);
  // This node's data, copied (the owner refills its record on every call).
  AxNodeData Data();
  // The node's text for the text interface: empty for a password field.
  std::u16string Text();

 private:
  std::atomic<com::ULONG> references_{1};
  AxNodeDelegate* owner_;
  bool alive_ = true;
  int cursor_ = 0;
};

// A text as a new BSTR; empty: null and S_FALSE.
com::HRESULT ReturnString(const std::u16string& text, com::BSTR* out);

}  // namespace UiLib
