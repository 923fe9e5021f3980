// The OLE embedding interfaces a control host and its hosted object speak
// first: the object, the client site the host hands it, and the site link
// of IObjectWithSite, in the platform's slot order. Interfaces only named
// in a slot (monikers, data objects, advise sinks) stay opaque.
#pragma once

#include "platform/com/OleTypes.h"
#include "platform/com/Unknown.h"

namespace platform::com {

using DWORD = uint32_t;
using LPCOLESTR = const char16_t*;

// The slots use these only through pointers, so their layouts are not needed. LOGPALETTE must be
// declared as a struct, matching its kind on the platform.
class IMoniker;
class IDataObject;
class IEnumOLEVERB;
class IAdviseSink;
class IEnumSTATDATA;
class IOleContainer;
struct LOGPALETTE;

struct SIZEL {
  LONG cx;
  LONG cy;
};

inline constexpr IID IID_IOleObject{0x00000112, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IOleClientSite{0x00000118, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IObjectWithSite{0xFC4801A3, 0x2BA9, 0x11CF, {0xA2, 0x29, 0x00, 0xAA, 0x00, 0x3D, 0x73, 0x52}};
// Kept here although IOleControl itself is defined in OleControlInterfaces.h, so code can ask for
// or recognise that interface without including its header.
inline constexpr IID IID_IOleControl{0xB196B288, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

inline constexpr DWORD DVASPECT_CONTENT = 1;
inline constexpr DWORD OLECLOSE_NOSAVE = 1;
// The OLEMISC values are bits of the status that GetMiscStatus stores. A status of 0x20400
// contains 0x20000 and 0x400, so test for them with a mask.
inline constexpr DWORD OLEMISC_INVISIBLEATRUNTIME = 0x400;
inline constexpr DWORD OLEMISC_NOUIACTIVATE = 0x4000;
inline constexpr DWORD OLEMISC_SETCLIENTSITEFIRST = 0x20000;
// The predefined verbs handed to DoVerb are negative, apart from the primary verb 0; positive
// numbers are left to the object's own verbs.
inline constexpr LONG OLEIVERB_UIACTIVATE = -4;
inline constexpr LONG OLEIVERB_INPLACEACTIVATE = -5;

// The host implements this side and the object calls it, the reverse of IOleObject below.
class IOleClientSite : public IUnknown {
 public:
  virtual HRESULT SaveObject() = 0;
  virtual HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) = 0;
  virtual HRESULT GetContainer(IOleContainer** container) = 0;
  virtual HRESULT ShowObject() = 0;
  virtual HRESULT OnShowWindow(BOOL show) = 0;
  virtual HRESULT RequestNewObjectLayout() = 0;

 protected:
  ~IOleClientSite() = default;
};

class IOleObject : public IUnknown {
 public:
  // An object whose status has OLEMISC_SETCLIENTSITEFIRST needs this call before its state is
  // loaded or initialised. Passing null detaches the site, which breaks the reference cycle
  // between host and object.
  virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
  virtual HRESULT GetClientSite(IOleClientSite** site) = 0;
  virtual HRESULT SetHostNames(LPCOLESTR app, LPCOLESTR object) = 0;
  virtual HRESULT Close(DWORD saveOption) = 0;
  virtual HRESULT SetMoniker(DWORD which, IMoniker* moniker) = 0;
  virtual HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) = 0;
  virtual HRESULT InitFromData(IDataObject* data, BOOL creation, DWORD reserved) = 0;
  virtual HRESULT GetClipboardData(DWORD reserved, IDataObject** data) = 0;
  virtual HRESULT DoVerb(LONG verb, MSG* message, IOleClientSite* site, LONG index, HWND parent,
                         const RECT* position) = 0;
  virtual HRESULT EnumVerbs(IEnumOLEVERB** verbs) = 0;
  virtual HRESULT Update() = 0;
  virtual HRESULT IsUpToDate() = 0;
  virtual HRESULT GetUserClassID(GUID* clsid) = 0;
  virtual HRESULT GetUserType(DWORD form, char16_t** type) = 0;
  // Sizes are in HIMETRIC units, 2540 to the inch, not pixels: 96 pixels at 96 dpi become 2540.
  virtual HRESULT SetExtent(DWORD aspect, SIZEL* size) = 0;
  virtual HRESULT GetExtent(DWORD aspect, SIZEL* size) = 0;
  // The number stored in connection is what Unadvise later needs to end this subscription.
  virtual HRESULT Advise(IAdviseSink* sink, DWORD* connection) = 0;
  virtual HRESULT Unadvise(DWORD connection) = 0;
  virtual HRESULT EnumAdvise(IEnumSTATDATA** advise) = 0;
  virtual HRESULT GetMiscStatus(DWORD aspect, DWORD* status) = 0;
  virtual HRESULT SetColorScheme(LOGPALETTE* palette) = 0;

 protected:
  ~IOleObject() = default;
};

// A lighter link than SetClientSite: the site is given as a bare IUnknown, and GetSite asks it for
// whichever interface the caller names.
class IObjectWithSite : public IUnknown {
 public:
  virtual HRESULT SetSite(IUnknown* site) = 0;
  virtual HRESULT GetSite(REFIID iid, void** site) = 0;

 protected:
  ~IObjectWithSite() = default;
};

}  // namespace platform::com
