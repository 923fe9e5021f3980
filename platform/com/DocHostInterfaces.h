// What a hosted HTML document asks of its host: the UI handler (context
// menu, UI show and hide, accelerators, drop target, external object, URL
// and data filters) that the document takes through ICustomDoc, and the
// service lookup a browser makes on its site. Platform slot order.
#pragma once

#include "platform/com/CommandTargetInterfaces.h"
#include "platform/com/OleInPlaceInterfaces.h"

namespace platform::com {

class IDropTarget;

struct DOCHOSTUIINFO {
  ULONG cbSize;
  DWORD dwFlags;
  DWORD dwDoubleClick;
  char16_t* pchHostCss;
  char16_t* pchHostNS;
};

inline constexpr IID IID_IDocHostUIHandler{
    0xBD3F23C0, 0xD43E, 0x11CF, {0x89, 0x3B, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x1A}};
inline constexpr IID IID_ICustomDoc{0x3050F3F0, 0x98B5, 0x11CF, {0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B}};
// The command group of the document's requests to its host (script errors
// among them).
inline constexpr GUID CGID_DocHostCommandHandler{
    0xF38BC242, 0xB950, 0x11D1, {0x89, 0x18, 0x00, 0xC0, 0x4F, 0xC2, 0xC8, 0x36}};
// Service and interface id of a host's own download manager.
inline constexpr IID IID_IDownloadManager{0x988934A4, 0x064B, 0x11D3, {0xBB, 0x80, 0x00, 0x10, 0x4B, 0x35, 0xE7, 0xF9}};

class IDocHostUIHandler : public IUnknown {
 public:
  virtual HRESULT ShowContextMenu(DWORD id, POINT* point, IUnknown* commandTarget, IDispatch* object) = 0;
  virtual HRESULT GetHostInfo(DOCHOSTUIINFO* info) = 0;
  virtual HRESULT ShowUI(DWORD id, IOleInPlaceActiveObject* active, IOleCommandTarget* commandTarget,
                         IOleInPlaceFrame* frame, IOleInPlaceUIWindow* document) = 0;
  virtual HRESULT HideUI() = 0;
  virtual HRESULT UpdateUI() = 0;
  virtual HRESULT EnableModeless(BOOL enable) = 0;
  virtual HRESULT OnDocWindowActivate(BOOL activate) = 0;
  virtual HRESULT OnFrameWindowActivate(BOOL activate) = 0;
  virtual HRESULT ResizeBorder(const RECT* border, IOleInPlaceUIWindow* window, BOOL frameWindow) = 0;
  virtual HRESULT TranslateAccelerator(MSG* message, const GUID* group, DWORD command) = 0;
  virtual HRESULT GetOptionKeyPath(char16_t** key, DWORD reserved) = 0;
  virtual HRESULT GetDropTarget(IDropTarget* target, IDropTarget** replacement) = 0;
  virtual HRESULT GetExternal(IDispatch** external) = 0;
  virtual HRESULT TranslateUrl(DWORD translate, char16_t* url, char16_t** translated) = 0;
  virtual HRESULT FilterDataObject(IDataObject* data, IDataObject** replacement) = 0;

 protected:
  ~IDocHostUIHandler() = default;
};

class ICustomDoc : public IUnknown {
 public:
  virtual HRESULT SetUIHandler(IDocHostUIHandler* handler) = 0;

 protected:
  ~ICustomDoc() = default;
};

}  // namespace platform::com
