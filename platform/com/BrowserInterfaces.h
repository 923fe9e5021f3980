// The system web browser object as its host drives it: IWebBrowser2 with its
// two bases, the id of its class and of its event interface, and the
// dispatch ids of the events a host listens to. The slots are the platform's
// in its order; each answers E_NOTIMPL unless an implementation overrides
// it, so that a stand-in serves only the calls it is asked for while the
// table keeps its layout.
#pragma once

#include <cstdint>

#include "platform/com/OleInterfaces.h"
#include "platform/com/Variant.h"

namespace platform::com {

// This is the id to hand to CoCreateInstance, which finds the class only while a factory is
// registered under it.
inline constexpr GUID CLSID_WebBrowser{0x8856F961, 0x340A, 0x11D0, {0xA9, 0x6B, 0x00, 0xC0, 0x4F, 0xD7, 0x05, 0xA2}};
inline constexpr IID IID_IWebBrowser2{0xD30C1661, 0xCDAF, 0x11D0, {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};
// The browser's outgoing events, a dispatch-only interface.
inline constexpr IID DIID_DWebBrowserEvents2{
    0x34A715A0, 0x6587, 0x11D0, {0x92, 0x4A, 0x00, 0x20, 0xAF, 0xC7, 0xAC, 0x4D}};

// The events have no table slots of their own: the browser calls Invoke on the host's sink with
// one of these ids, so the values must stay the platform's.
inline constexpr DISPID DISPID_STATUSTEXTCHANGE = 102;
inline constexpr DISPID DISPID_COMMANDSTATECHANGE = 105;
inline constexpr DISPID DISPID_BEFORENAVIGATE2 = 250;
inline constexpr DISPID DISPID_NAVIGATECOMPLETE2 = 252;
inline constexpr DISPID DISPID_NAVIGATEERROR = 271;
inline constexpr DISPID DISPID_NEWWINDOW3 = 273;

// The order of the virtual declarations is the table layout. Inserting, removing or moving one
// here shifts the later slots, including those of both derived interfaces, and callers would then
// reach the wrong method. An implementation should mark its methods with override, since a
// slightly different signature would hide the slot and leave E_NOTIMPL in it.
class IWebBrowser : public IDispatch {
 public:
  virtual HRESULT GoBack() { return E_NOTIMPL; }
  virtual HRESULT GoForward() { return E_NOTIMPL; }
  virtual HRESULT GoHome() { return E_NOTIMPL; }
  virtual HRESULT GoSearch() { return E_NOTIMPL; }
  // The arguments are the URL, flags, target frame, post data and headers, the same order as in
  // Navigate2, which takes its URL as a VARIANT instead.
  virtual HRESULT Navigate(BSTR, VARIANT*, VARIANT*, VARIANT*, VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT Refresh() { return E_NOTIMPL; }
  virtual HRESULT Refresh2(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT Stop() { return E_NOTIMPL; }
  // This default and the getters after it return without touching the out argument, so a caller
  // must check the result before it reads the value. By COM's rule an object handed out here
  // carries a reference that the caller releases.
  virtual HRESULT get_Application(IDispatch**) { return E_NOTIMPL; }
  virtual HRESULT get_Parent(IDispatch**) { return E_NOTIMPL; }
  virtual HRESULT get_Container(IDispatch**) { return E_NOTIMPL; }
  virtual HRESULT get_Document(IDispatch**) { return E_NOTIMPL; }
  // A true VARIANT_BOOL is -1, not 1, so test it against zero.
  virtual HRESULT get_TopLevelContainer(VARIANT_BOOL*) { return E_NOTIMPL; }
  // An override must allocate the text as a BSTR, because the caller frees it with SysFreeString.
  virtual HRESULT get_Type(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT get_Left(LONG*) { return E_NOTIMPL; }
  virtual HRESULT put_Left(LONG) { return E_NOTIMPL; }
  virtual HRESULT get_Top(LONG*) { return E_NOTIMPL; }
  virtual HRESULT put_Top(LONG) { return E_NOTIMPL; }
  virtual HRESULT get_Width(LONG*) { return E_NOTIMPL; }
  virtual HRESULT put_Width(LONG) { return E_NOTIMPL; }
  virtual HRESULT get_Height(LONG*) { return E_NOTIMPL; }
  virtual HRESULT put_Height(LONG) { return E_NOTIMPL; }
  virtual HRESULT get_LocationName(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT get_LocationURL(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT get_Busy(VARIANT_BOOL*) { return E_NOTIMPL; }

 protected:
  // Protected, so that nobody deletes the object through this interface; its lifetime belongs to
  // Release. Making it virtual here would risk adding entries to the table.
  ~IWebBrowser() = default;
};
// Single inheritance puts these slots straight after those of IWebBrowser, so a pointer to this
// interface also serves wherever the base is expected.
class IWebBrowserApp : public IWebBrowser {
 public:
  virtual HRESULT Quit() { return E_NOTIMPL; }
  virtual HRESULT ClientToWindow(int*, int*) { return E_NOTIMPL; }
  // The value comes in by value but still belongs to the caller under COM's rules, so an
  // implementation that keeps it must make its own copy.
  virtual HRESULT PutProperty(BSTR, VARIANT) { return E_NOTIMPL; }
  virtual HRESULT GetProperty(BSTR, VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT get_Name(BSTR*) { return E_NOTIMPL; }
  // The window handle travels as a pointer-sized integer, so that it is not cut short in a 64-bit
  // process.
  virtual HRESULT get_HWND(intptr_t*) { return E_NOTIMPL; }
  virtual HRESULT get_FullName(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT get_Path(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT get_Visible(VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT put_Visible(VARIANT_BOOL) { return E_NOTIMPL; }
  virtual HRESULT get_StatusBar(VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT put_StatusBar(VARIANT_BOOL) { return E_NOTIMPL; }
  virtual HRESULT get_StatusText(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT put_StatusText(BSTR) { return E_NOTIMPL; }
  // Unlike its neighbours this pair uses int, not VARIANT_BOOL; an override has to follow that to
  // land in the slot.
  virtual HRESULT get_ToolBar(int*) { return E_NOTIMPL; }
  virtual HRESULT put_ToolBar(int) { return E_NOTIMPL; }
  virtual HRESULT get_MenuBar(VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT put_MenuBar(VARIANT_BOOL) { return E_NOTIMPL; }
  virtual HRESULT get_FullScreen(VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT put_FullScreen(VARIANT_BOOL) { return E_NOTIMPL; }

 protected:
  ~IWebBrowserApp() = default;
};
// The last link of the chain, and the one IID_IWebBrowser2 names. New slots of the platform's
// interface could only follow at its end.
class IWebBrowser2 : public IWebBrowserApp {
 public:
  // With the URL in a VARIANT, a caller can pass forms other than a string, so an override should
  // look at the variant's type before it reads the value.
  virtual HRESULT Navigate2(VARIANT* /*url*/, VARIANT* /*flags*/, VARIANT* /*target*/, VARIANT* /*postData*/,
                            VARIANT* /*headers*/) {
    return E_NOTIMPL;
  }
  virtual HRESULT QueryStatusWB(DWORD, DWORD*) { return E_NOTIMPL; }
  // The first argument is an OLECMDID command and the second says how to run it, for instance with
  // or without a prompt. QueryStatusWB reports whether such a command is available.
  virtual HRESULT ExecWB(DWORD, DWORD, VARIANT*, VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT ShowBrowserBar(VARIANT*, VARIANT*, VARIANT*) { return E_NOTIMPL; }
  // The LONG stands for the platform's READYSTATE enumeration, which runs from 0 (uninitialized)
  // to 4 (complete).
  virtual HRESULT get_ReadyState(LONG*) { return E_NOTIMPL; }
  virtual HRESULT get_Offline(VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT put_Offline(VARIANT_BOOL) { return E_NOTIMPL; }
  virtual HRESULT get_Silent(VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT put_Silent(VARIANT_BOOL) { return E_NOTIMPL; }
  virtual HRESULT get_RegisterAsBrowser(VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT put_RegisterAsBrowser(VARIANT_BOOL) { return E_NOTIMPL; }
  virtual HRESULT get_RegisterAsDropTarget(VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT put_RegisterAsDropTarget(VARIANT_BOOL) { return E_NOTIMPL; }
  virtual HRESULT get_TheaterMode(VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT put_TheaterMode(VARIANT_BOOL) { return E_NOTIMPL; }
  virtual HRESULT get_AddressBar(VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT put_AddressBar(VARIANT_BOOL) { return E_NOTIMPL; }
  virtual HRESULT get_Resizable(VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT put_Resizable(VARIANT_BOOL) { return E_NOTIMPL; }

 protected:
  ~IWebBrowser2() = default;
};
}  // namespace platform::com
