// The system web browser as a toolkit control, hosted through the ActiveX
// host: it keeps the browser's IWebBrowser2, navigates to its home page,
// listens to the browser's events, installs itself as the document's UI
// handler after each completed navigation, keeps script errors from showing
// a dialog and offers key messages to the browser while the focus is in it.
// The browser only ever gets the delegate's pointers (WebBrowserUIDelegate.h).
#pragma once

#include "platform/com/BrowserInterfaces.h"
#include "platform/com/CommandTargetInterfaces.h"
#include "platform/com/DocHostInterfaces.h"
#include "ui/toolkit/controls/ActiveXUI.h"
#include "ui/toolkit/manager/NotifyUI.h"

namespace UiLib {

class CWebBrowserUIDelegate;

class CWebBrowserUI : public CActiveXUI,
                      public platform::com::IDocHostUIHandler,
                      public platform::com::IServiceProvider,
                      public platform::com::IOleCommandTarget,
                      public platform::com::IDispatch,
                      public ITranslateAccelerator {
 public:
  CWebBrowserUI();
  ~CWebBrowserUI() override;

  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;
  void ReleaseControl() override;
  bool DoCreateControl() override;

  void SetHomePage(const char16_t* url) { homePage_ = url ? url : u""; }
  const CUIString& GetHomePage() const { return homePage_; }
  void SetAutoNavigation(bool on) { autoNavigate_ = on; }
  bool IsAutoNavigation() const { return autoNavigate_; }
  // Nothing without a URL or a browser.
  void Navigate2(const char16_t* url);
  // Advises the delegate to the browser's event connection point, or
  // unadvises the stored cookie.
  platform::com::HRESULT ConnectEvents(bool connect);
  platform::com::IWebBrowser2* GetWebBrowser2() const { return browser_; }
  platform::com::IDocHostUIHandler* GetDelegateHandler() const;

  // IUnknown: the count has no effect on lifetime (the parent owns the
  // control).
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

  // ITranslateAccelerator: key messages go to the browser's active object
  // only while the keyboard focus is in the host window or below it.
  LRESULT TranslateAccelerator(MSG* message) override;

 private:
  void installUiHandler();

  CWebBrowserUIDelegate* delegate_;
  platform::com::IWebBrowser2* browser_ = nullptr;
  platform::com::ULONG refs_ = 0;
  platform::com::DWORD cookie_ = 0;
  CUIString homePage_;
  bool autoNavigate_ = false;
};

}  // namespace UiLib
