// The engine behind CreateTextServices: one plain text (UTF-16) with a
// selection, laid out in lines of the host's font (hard breaks at CR and at
// the vertical tab Shift+Enter stores; with word wrap, ICU line breaks
// inside the client width), edited by characters, keys and the mouse, drawn
// with GDI text, masked for a password, scrolled vertically by lines and
// horizontally by average character widths.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "platform/textservices/TextServices.h"

namespace platform::textservices {

class PlainTextServices final : public ITextServices {
 public:
  explicit PlainTextServices(ITextHost* host);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT TxSendMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  HRESULT TxDraw(DWORD aspect, LONG index, void* aspectInfo, void* targetDevice, HDC draw, HDC target,
                 const RECT* bounds, const RECT* metafileBounds, RECT* update, void* callback, uintptr_t continueData,
                 LONG view) override;
  HRESULT TxGetHScroll(LONG* minimum, LONG* maximum, LONG* position, LONG* page, BOOL* enabled) override;
  HRESULT TxGetVScroll(LONG* minimum, LONG* maximum, LONG* position, LONG* page, BOOL* enabled) override;
  HRESULT OnTxSetCursor(DWORD aspect, LONG index, void* aspectInfo, void* targetDevice, HDC draw, HDC target,
                        const RECT* client, int x, int y) override;
  HRESULT TxQueryHitPoint(DWORD, LONG, void*, void*, HDC, HDC, const RECT*, int, int, DWORD*) override;
  HRESULT OnTxInPlaceActivate(const RECT* client) override;
  HRESULT OnTxInPlaceDeactivate() override;
  HRESULT OnTxUIActivate() override { return com::S_OK; }
  HRESULT OnTxUIDeactivate() override { return com::S_OK; }
  HRESULT TxGetText(com::BSTR* text) override;
  HRESULT TxSetText(const char16_t* text) override;
  HRESULT TxGetCurTargetX(LONG*) override { return com::E_NOTIMPL; }
  HRESULT TxGetBaseLinePos(LONG*) override { return com::E_NOTIMPL; }
  HRESULT TxGetNaturalSize(DWORD aspect, HDC draw, HDC target, void* targetDevice, DWORD mode, const SIZEL* extent,
                           LONG* width, LONG* height) override;
  HRESULT TxGetDropTarget(void** target) override;
  HRESULT OnTxPropertyBitsChange(DWORD mask, DWORD bits) override;
  HRESULT TxGetCachedSize(DWORD*, DWORD*) override { return com::E_NOTIMPL; }

  // For tests: the character the surface shows for each character of the text.
  std::u16string shownText() const { return shown(0, int(text_.size())); }

 private:
  ~PlainTextServices();

  struct Line {
    int start;
    int length;  // without its break character
  };

  // Property bits and formats from the host.
  void readHost();
  // Lines for a width (0: no wrapping).
  std::vector<Line> layout(int width) const;
  void relayout();
  int lineHeight() const;
  int textWidth(int start, int count) const;
  std::u16string shown(int start, int count) const;
  // The character nearest to a client point.
  int offsetAt(int x, int y) const;
  int lineOf(int offset) const;

  void replaceSelection(const std::u16string& text, bool typed);
  void setSelection(int anchor, int active, bool notify = true);
  void moveCaret(int to, bool extend);
  void typeCharacter(char16_t c);
  void keyDown(int key);
  void scrollTo(int position);
  void scrollSideways(int position);
  // The widest line's pixels (measured once a layout) and the horizontal
  // line step.
  int widestLine() const;
  int averageCharWidth() const;
  void updateCaret();
  void notifyChange();

  std::atomic<ULONG> references_{1};
  ITextHost* host_;
  std::u16string text_;
  int anchor_ = 0, active_ = 0;
  DWORD bits_ = 0;
  DWORD eventMask_ = 0;
  DWORD maxLength_ = 32767;
  DWORD scrollBars_ = 0;
  DWORD style_ = 0;
  char16_t passwordChar_ = 0;
  bool focused_ = false;
  bool active_inplace_ = false;
  bool selecting_ = false;
  bool caretMade_ = false;
  gdi::HFONT font_ = nullptr;
  COLORREF color_ = 0;
  RECT client_{};
  std::vector<Line> lines_;
  mutable std::optional<int> widest_;  // of lines_, once measured
  int scroll_ = 0;  // pixels from the top
  int hscroll_ = 0;  // pixels from the left
};

}  // namespace platform::textservices
