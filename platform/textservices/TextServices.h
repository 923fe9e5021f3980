// Windowless text services: an edit engine without a window of its own that
// a host object serves with a device context, scroll bars, caret, timers,
// capture and notifications. The interfaces keep the platform's slot order
// and ids; the engine behind CreateTextServices is our own plain-text one
// (one font, one colour), limited to what the toolkit's rich edit sends.
// "msftedit.dll" and "riched20.dll" export CreateTextServices as built-in
// modules once registerTextServicesModules has run.
#pragma once

#include <cstdint>

#include "platform/com/Unknown.h"
#include "platform/gdi/Gdi.h"

namespace platform::textservices {

using com::BOOL;
using com::HRESULT;
using com::LONG;
using com::REFIID;
using com::ULONG;
using gdi::COLORREF;
using gdi::HDC;
using LRESULT = intptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using HCURSOR = void*;
using HBITMAP = void*;
using HIMC = void*;
using RECT = com::RECT;
struct POINT {
  LONG x;
  LONG y;
};
struct SIZEL {
  LONG cx;
  LONG cy;
};

inline constexpr com::IID IID_ITextServices{
    0x8D33F740, 0xCF58, 0x11CE, {0xA8, 0x9D, 0x00, 0xAA, 0x00, 0x6C, 0xAD, 0xC5}};
inline constexpr com::IID IID_ITextHost{0xC5BDD8D0, 0xD26E, 0x11CE, {0xA8, 0x9E, 0x00, 0xAA, 0x00, 0x6C, 0xAD, 0xC5}};

// Character and paragraph formats (the fields the engine reads come first;
// the records grow on 64-bit, none crosses a process).
struct CHARFORMAT2W {
  UINT cbSize;
  DWORD dwMask;
  DWORD dwEffects;
  LONG yHeight;  // twips
  LONG yOffset;
  COLORREF crTextColor;
  uint8_t bCharSet;
  uint8_t bPitchAndFamily;
  char16_t szFaceName[32];
};
inline constexpr DWORD CFE_BOLD = 0x1, CFE_ITALIC = 0x2, CFE_UNDERLINE = 0x4;

struct PARAFORMAT2 {
  UINT cbSize;
  DWORD dwMask;
  uint16_t wNumbering;
  uint16_t wEffects;
  LONG dxStartIndent;
  LONG dxRightIndent;
  LONG dxOffset;
  uint16_t wAlignment;
  int16_t cTabCount;
  LONG rgxTabs[32];
};
inline constexpr uint16_t PFA_LEFT = 1, PFA_RIGHT = 2, PFA_CENTER = 3;

// Property bits the host answers with TxGetPropertyBits.
inline constexpr DWORD TXTBIT_RICHTEXT = 0x1, TXTBIT_MULTILINE = 0x2, TXTBIT_READONLY = 0x4, TXTBIT_USEPASSWORD = 0x10,
                       TXTBIT_HIDESELECTION = 0x20, TXTBIT_SAVESELECTION = 0x40, TXTBIT_AUTOWORDSEL = 0x80,
                       TXTBIT_WORDWRAP = 0x400, TXTBIT_ALLOWBEEP = 0x800, TXTBIT_CLIENTRECTCHANGE = 0x1000,
                       TXTBIT_EXTENTCHANGE = 0x2000, TXTBIT_BACKSTYLECHANGE = 0x4000, TXTBIT_MAXLENGTHCHANGE = 0x8000,
                       TXTBIT_CHARFORMATCHANGE = 0x20000;
inline constexpr int TXTBACK_TRANSPARENT = 0, TXTBACK_OPAQUE = 1;
inline constexpr DWORD TXTNS_FITTOCONTENT = 1;
inline constexpr DWORD DVASPECT_CONTENT = 1;

// Edit styles (TxGetScrollBars answers the scroll ones).
inline constexpr DWORD ES_CENTER = 0x1, ES_RIGHT = 0x2, ES_MULTILINE = 0x4, ES_PASSWORD = 0x20, ES_AUTOVSCROLL = 0x40,
                       ES_AUTOHSCROLL = 0x80, ES_NOHIDESEL = 0x100, ES_READONLY = 0x800, ES_NUMBER = 0x2000,
                       ES_DISABLENOSCROLL = 0x2000, WS_HSCROLL = 0x100000, WS_VSCROLL = 0x200000;
inline constexpr int SB_HORZ = 0, SB_VERT = 1, SB_BOTH = 3;
inline constexpr int SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_THUMBPOSITION = 4,
                     SB_THUMBTRACK = 5, SB_TOP = 6, SB_BOTTOM = 7;

// Messages and their records.
inline constexpr UINT EM_GETLINECOUNT = 0xBA, EM_LINEINDEX = 0xBB, EM_REPLACESEL = 0xC2, EM_EXGETSEL = 0x434,
                      EM_EXSETSEL = 0x437, EM_GETSELTEXT = 0x43E, EM_HIDESELECTION = 0x43F, EM_SETEVENTMASK = 0x445,
                      EM_GETTEXTEX = 0x45E, EM_GETTEXTLENGTHEX = 0x45F, EM_SETLANGOPTIONS = 0x478;
struct CHARRANGE {
  LONG cpMin;
  LONG cpMax;
};
struct GETTEXTLENGTHEX {
  DWORD flags;
  UINT codepage;
};
struct GETTEXTEX {
  DWORD cb;
  DWORD flags;
  UINT codepage;
  const char* lpDefaultChar;
  BOOL* lpUsedDefChar;
};
inline constexpr UINT kCodePageUtf16 = 1200;

// Notifications (TxNotify) and the event mask that lets the optional ones through.
inline constexpr DWORD EN_CHANGE = 0x300, EN_MAXTEXT = 0x501, EN_SELCHANGE = 0x702;
inline constexpr DWORD ENM_CHANGE = 0x1, ENM_SELCHANGE = 0x80000;
struct NMHDR {
  uintptr_t hwndFrom;
  uintptr_t idFrom;
  UINT code;
};
struct SELCHANGE {
  NMHDR nmhdr;
  CHARRANGE chrg;
  uint16_t seltyp;
};

class ITextHost : public com::IUnknown {
 public:
  virtual HDC TxGetDC() = 0;
  virtual int TxReleaseDC(HDC dc) = 0;
  virtual BOOL TxShowScrollBar(int bar, BOOL show) = 0;
  virtual BOOL TxEnableScrollBar(int bars, int arrows) = 0;
  virtual BOOL TxSetScrollRange(int bar, LONG minimum, int maximum, BOOL redraw) = 0;
  virtual BOOL TxSetScrollPos(int bar, int position, BOOL redraw) = 0;
  virtual void TxInvalidateRect(const RECT* rect, BOOL mode) = 0;
  virtual void TxViewChange(BOOL update) = 0;
  virtual BOOL TxCreateCaret(HBITMAP bitmap, int width, int height) = 0;
  virtual BOOL TxShowCaret(BOOL show) = 0;
  virtual BOOL TxSetCaretPos(int x, int y) = 0;
  virtual BOOL TxSetTimer(UINT id, UINT timeout) = 0;
  virtual void TxKillTimer(UINT id) = 0;
  virtual void TxScrollWindowEx(int dx, int dy, const RECT* scroll, const RECT* clip, void* region, RECT* update,
                                UINT flags) = 0;
  virtual void TxSetCapture(BOOL capture) = 0;
  virtual void TxSetFocus() = 0;
  virtual void TxSetCursor(HCURSOR cursor, BOOL text) = 0;
  virtual BOOL TxScreenToClient(POINT* point) = 0;
  virtual BOOL TxClientToScreen(POINT* point) = 0;
  virtual HRESULT TxActivate(LONG* oldState) = 0;
  virtual HRESULT TxDeactivate(LONG newState) = 0;
  virtual HRESULT TxGetClientRect(RECT* client) = 0;
  virtual HRESULT TxGetViewInset(RECT* inset) = 0;
  virtual HRESULT TxGetCharFormat(const CHARFORMAT2W** format) = 0;
  virtual HRESULT TxGetParaFormat(const PARAFORMAT2** format) = 0;
  virtual COLORREF TxGetSysColor(int index) = 0;
  virtual HRESULT TxGetBackStyle(int* style) = 0;
  virtual HRESULT TxGetMaxLength(DWORD* length) = 0;
  virtual HRESULT TxGetScrollBars(DWORD* bars) = 0;
  virtual HRESULT TxGetPasswordChar(char16_t* character) = 0;
  virtual HRESULT TxGetAcceleratorPos(LONG* position) = 0;
  virtual HRESULT TxGetExtent(SIZEL* extent) = 0;
  virtual HRESULT OnTxCharFormatChange(const CHARFORMAT2W* format) = 0;
  virtual HRESULT OnTxParaFormatChange(const PARAFORMAT2* format) = 0;
  virtual HRESULT TxGetPropertyBits(DWORD mask, DWORD* bits) = 0;
  virtual HRESULT TxNotify(DWORD code, void* data) = 0;
  virtual HIMC TxImmGetContext() = 0;
  virtual void TxImmReleaseContext(HIMC context) = 0;
  virtual HRESULT TxGetSelectionBarWidth(LONG* width) = 0;

 protected:
  ~ITextHost() = default;
};

class ITextServices : public com::IUnknown {
 public:
  virtual HRESULT TxSendMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
  virtual HRESULT TxDraw(DWORD aspect, LONG index, void* aspectInfo, void* targetDevice, HDC draw, HDC target,
                         const RECT* bounds, const RECT* metafileBounds, RECT* update, void* callback,
                         uintptr_t continueData, LONG view) = 0;
  virtual HRESULT TxGetHScroll(LONG* minimum, LONG* maximum, LONG* position, LONG* page, BOOL* enabled) = 0;
  virtual HRESULT TxGetVScroll(LONG* minimum, LONG* maximum, LONG* position, LONG* page, BOOL* enabled) = 0;
  virtual HRESULT OnTxSetCursor(DWORD aspect, LONG index, void* aspectInfo, void* targetDevice, HDC draw, HDC target,
                                const RECT* client, int x, int y) = 0;
  virtual HRESULT TxQueryHitPoint(DWORD aspect, LONG index, void* aspectInfo, void* targetDevice, HDC draw, HDC target,
                                  const RECT* client, int x, int y, DWORD* hit) = 0;
  virtual HRESULT OnTxInPlaceActivate(const RECT* client) = 0;
  virtual HRESULT OnTxInPlaceDeactivate() = 0;
  virtual HRESULT OnTxUIActivate() = 0;
  virtual HRESULT OnTxUIDeactivate() = 0;
  virtual HRESULT TxGetText(com::BSTR* text) = 0;
  virtual HRESULT TxSetText(const char16_t* text) = 0;
  virtual HRESULT TxGetCurTargetX(LONG* x) = 0;
  virtual HRESULT TxGetBaseLinePos(LONG* position) = 0;
  virtual HRESULT TxGetNaturalSize(DWORD aspect, HDC draw, HDC target, void* targetDevice, DWORD mode,
                                   const SIZEL* extent, LONG* width, LONG* height) = 0;
  virtual HRESULT TxGetDropTarget(void** target) = 0;
  virtual HRESULT OnTxPropertyBitsChange(DWORD mask, DWORD bits) = 0;
  virtual HRESULT TxGetCachedSize(DWORD* width, DWORD* height) = 0;

 protected:
  ~ITextServices() = default;
};

// The export: a new engine for `host` (which must outlive it), one
// reference for the caller; `outer` must be null (no aggregation).
using CreateTextServicesFn = HRESULT (*)(com::IUnknown* outer, ITextHost* host, com::IUnknown** out);
HRESULT CreateTextServices(com::IUnknown* outer, ITextHost* host, com::IUnknown** out);

// Registers the two built-in modules (again: replaces them).
void registerTextServicesModules();

}  // namespace platform::textservices
