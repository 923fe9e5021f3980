// What the browser holds of the web browser control: every COM pointer the
// browser gets belongs to this small companion. It answers the document's
// UI handler, the script-error command and the browser's events itself,
// reaching the control only for its browser while the control exists, and
// answers neutral defaults once the control is gone. The browser may keep
// its references as long as it likes; they never keep a destroyed control
// reachable.
#pragma once

#include <atomic>

#include "platform/com/CommandTargetInterfaces.h"
#include "platform/com/DocHostInterfaces.h"

namespace UiLib {

class CWebBrowserUI;

class CWebBrowserUIDelegate final : public platform::com::IDocHostUIHandler,
                                    public platform::com::IServiceProvider,
                                    public platform::com::IOleCommandTarget,
                                    public platform::com::IDispatch {
 public:
  explicit CWebBrowserUIDelegate(CWebBrowserUI* control) : control_(control) {}

  // The control is going: from now on only defaults are answered.
  void Detach() { control_ = nullptr; }

  // IUnknown: only the four interfaces above, and only while the control
  // exists (IUnknown itself included in "anything else"). The count alone
  // decides the delegate's life.
  platform::com::HRESULT QueryInterface(platform::com::REFIID iid, void** out) override;
  platform::com::ULONG AddRef() override;
  platform::com::ULONG Release() override;

  // IDocHostUIHandler
  platform::com::HRESULT ShowContextMenu(platform::com::DWORD id, platform::com::POINT* point,
                                         platform::com::IUnknown* commandTarget,
                                         platform::com::IDispatch* object) override;
  platform::com::HRESULT GetHostInfo(platform::com::DOCHOSTUIINFO* info) override;
  platform::com::HRESULT ShowUI(platform::com::DWORD id, platform::com::IOleInPlaceActiveObject* active,
                                platform::com::IOleCommandTarget* commandTarget, platform::com::IOleInPlaceFrame* frame,
                                platform::com::IOleInPlaceUIWindow* document) override;
  platform::com::HRESULT HideUI() override;
  platform::com::HRESULT UpdateUI() override;
  platform::com::HRESULT EnableModeless(platform::com::BOOL enable) override;
  platform::com::HRESULT OnDocWindowActivate(platform::com::BOOL activate) override;
  platform::com::HRESULT OnFrameWindowActivate(platform::com::BOOL activate) override;
  platform::com::HRESULT ResizeBorder(const platform::com::RECT* border, platform::com::IOleInPlaceUIWindow* window,
                                      platform::com::BOOL frameWindow) override;
  platform::com::HRESULT TranslateAccelerator(platform::com::MSG* message, const platform::com::GUID* group,
                                              platform::com::DWORD command) override;
  platform::com::HRESULT GetOptionKeyPath(char16_t** key, platform::com::DWORD reserved) override;
  platform::com::HRESULT GetDropTarget(platform::com::IDropTarget* target,
                                       platform::com::IDropTarget** replacement) override;
  platform::com::HRESULT GetExternal(platform::com::IDispatch** external) override;
  platform::com::HRESULT TranslateUrl(platform::com::DWORD translate, char16_t* url, char16_t** translated) override;
  platform::com::HRESULT FilterDataObject(platform::com::IDataObject* data,
                                          platform::com::IDataObject** replacement) override;

  // IServiceProvider: no download manager is offered, so every service is
  // E_NOINTERFACE (the browser then handles downloads itself).
  platform::com::HRESULT QueryService(platform::com::REFIID service, platform::com::REFIID iid, void** out) override;

  // IOleCommandTarget: only the document's script-error command is answered.
  platform::com::HRESULT QueryStatus(const platform::com::GUID* group, platform::com::ULONG count,
                                     platform::com::OLECMD* commands, platform::com::OLECMDTEXT* text) override;
  platform::com::HRESULT Exec(const platform::com::GUID* group, platform::com::DWORD command,
                              platform::com::DWORD options, platform::com::VARIANT* in,
                              platform::com::VARIANT* out) override;

  // IDispatch: the browser's events.
  platform::com::HRESULT GetTypeInfoCount(platform::com::UINT* count) override;
  platform::com::HRESULT GetTypeInfo(platform::com::UINT index, platform::com::LCID locale,
                                     platform::com::ITypeInfo** info) override;
  platform::com::HRESULT GetIDsOfNames(platform::com::REFIID reserved, char16_t** names, platform::com::UINT count,
                                       platform::com::LCID locale, platform::com::DISPID* ids) override;
  platform::com::HRESULT Invoke(platform::com::DISPID member, platform::com::REFIID iid, platform::com::LCID locale,
                                platform::com::WORD flags, platform::com::DISPPARAMS* params,
                                platform::com::VARIANT* result, platform::com::EXCEPINFO* exception,
                                platform::com::UINT* argumentError) override;

 private:
  ~CWebBrowserUIDelegate() = default;
  // Gives the browser's current document this delegate as its UI handler.
  void installUiHandler();

  CWebBrowserUI* control_;
  std::atomic<platform::com::ULONG> refs_{1};
};

}  // namespace UiLib
