// The text host of a rich edit control: it loads the text services, creates
// them with itself as host and answers their calls from the control's
// window (the manager's) and the control's own toolkit scroll bars.
#pragma once

#include <cstdint>

#include "platform/textservices/TextServices.h"
#include "ui/toolkit/core/UIString.h"
#include "ui/toolkit/manager/PlatformTypes.h"

namespace UiLib {

class CRichEditUI;
namespace ts = platform::textservices;

class CTxtWinHost final : public ts::ITextHost {
 public:
  // What the host is made from: the edit style bits and the initial text.
  struct Creation {
    uint32_t style = 0;
    CUIString text;
  };
  // A host for the control, or null when the text services cannot be had
  // (a log line says why; the control then works without host).
  static CTxtWinHost* CreateHost(CRichEditUI* control, const Creation& creation);

  // Host-side setters.
  void SetFont(HFONT font);
  void SetTextColor(uint32_t argb);
  void SetMaxLength(int length);
  void SetRichText(bool on);
  void SetClientRect(const RECT& rect);
  const RECT& GetClientRect() const { return client_; }
  void SetTransparent();
  ts::HRESULT ActivateInPlace();
  bool IsCaptured() const { return (flags_ & kCaptured) != 0; }
  bool HandleSetCursor(POINT point);
  ts::ITextServices* GetTextServices() const { return services_; }
  char16_t GetPasswordChar() const { return password_; }
  int GetMaxLength() const { return int(maxLength_); }

  // IUnknown
  ts::HRESULT QueryInterface(ts::REFIID iid, void** out) override;
  ts::ULONG AddRef() override;
  ts::ULONG Release() override;

  // ITextHost
  ts::HDC TxGetDC() override;
  int TxReleaseDC(ts::HDC dc) override;
  ts::BOOL TxShowScrollBar(int bar, ts::BOOL show) override;
  ts::BOOL TxEnableScrollBar(int bars, int arrows) override;
  ts::BOOL TxSetScrollRange(int bar, ts::LONG minimum, int maximum, ts::BOOL redraw) override;
  ts::BOOL TxSetScrollPos(int bar, int position, ts::BOOL redraw) override;
  void TxInvalidateRect(const ts::RECT* rect, ts::BOOL mode) override;
  void TxViewChange(ts::BOOL update) override;
  ts::BOOL TxCreateCaret(ts::HBITMAP bitmap, int width, int height) override;
  ts::BOOL TxShowCaret(ts::BOOL show) override;
  ts::BOOL TxSetCaretPos(int x, int y) override;
  ts::BOOL TxSetTimer(ts::UINT id, ts::UINT timeout) override;
  void TxKillTimer(ts::UINT id) override;
  void TxScrollWindowEx(int, int, const ts::RECT*, const ts::RECT*, void*, ts::RECT*, ts::UINT) override {}
  void TxSetCapture(ts::BOOL capture) override;
  void TxSetFocus() override;
  void TxSetCursor(ts::HCURSOR cursor, ts::BOOL text) override;
  ts::BOOL TxScreenToClient(ts::POINT* point) override;
  ts::BOOL TxClientToScreen(ts::POINT* point) override;
  ts::HRESULT TxActivate(ts::LONG* oldState) override;
  ts::HRESULT TxDeactivate(ts::LONG newState) override;
  ts::HRESULT TxGetClientRect(ts::RECT* client) override;
  ts::HRESULT TxGetViewInset(ts::RECT* inset) override;
  ts::HRESULT TxGetCharFormat(const ts::CHARFORMAT2W** format) override;
  ts::HRESULT TxGetParaFormat(const ts::PARAFORMAT2** format) override;
  ts::COLORREF TxGetSysColor(int index) override;
  ts::HRESULT TxGetBackStyle(int* style) override;
  ts::HRESULT TxGetMaxLength(ts::DWORD* length) override;
  ts::HRESULT TxGetScrollBars(ts::DWORD* bars) override;
  ts::HRESULT TxGetPasswordChar(char16_t* character) override;
  ts::HRESULT TxGetAcceleratorPos(ts::LONG* position) override;
  ts::HRESULT TxGetExtent(ts::SIZEL* extent) override;
  ts::HRESULT OnTxCharFormatChange(const ts::CHARFORMAT2W*) override;
  ts::HRESULT OnTxParaFormatChange(const ts::PARAFORMAT2*) override;
  ts::HRESULT TxGetPropertyBits(ts::DWORD mask, ts::DWORD* bits) override;
  ts::HRESULT TxNotify(ts::DWORD code, void* data) override;
  ts::HIMC TxImmGetContext() override { return nullptr; }
  void TxImmReleaseContext(ts::HIMC) override {}
  ts::HRESULT TxGetSelectionBarWidth(ts::LONG* width) override;

  static uint32_t ColorRefFromArgb(uint32_t argb) {
    return ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
  }
  // Twips of a LOGFONTW height on the DC's vertical resolution.
  static int32_t TwipsFromFontHeight(int32_t height, int dpi);

 private:
  CTxtWinHost() = default;
  ~CTxtWinHost();
  bool Init(CRichEditUI* control, const Creation& creation);
  void InitDefaultCharFormat();
  void InitDefaultParaFormat();
  void ApplyFont(const platform::gdi::LOGFONTW& font);
  void PropertyChanged(ts::DWORD mask, ts::DWORD bits);

  enum Flags : uint32_t {
    kAutoWordSel = 0x1,
    kWordWrap = 0x2,
    kAllowBeep = 0x4,
    kRich = 0x8,
    kSaveSelection = 0x10,
    kInPlaceActive = 0x20,
    kTransparent = 0x40,
    kTimer = 0x80,
    kCaptured = 0x100,
  };

  CRichEditUI* control_ = nullptr;
  ts::ULONG references_ = 0;
  ts::ITextServices* services_ = nullptr;
  uint32_t style_ = 0;
  uint32_t flags_ = 0;
  ts::DWORD maxLength_ = 32767;
  RECT client_{};
  ts::SIZEL extent_{};
  ts::CHARFORMAT2W charFormat_{};
  ts::PARAFORMAT2 paraFormat_{};
  // A password field shows this in place of every character.
  char16_t password_ = u'*';
};

}  // namespace UiLib
