// The toolkit's text entry: a container without a native window of its own
// that hosts the windowless text services through CTxtWinHost, feeds them
// the window messages that concern it, lets them draw inside its text
// rectangle and keeps the toolkit's scroll bars in step. It adds a hint
// text, Enter rules that turn Enter into a "return" notification,
// "textchanged" notifications and the accessibility data of a text field.
#pragma once

#include "ui/toolkit/controls/ContainerUI.h"
#include "ui/toolkit/theme/ThemeColorValue.h"
#include "ui/toolkit/theme/ThemeFontRef.h"

namespace UiLib {

class CTxtWinHost;

class CRichEditUI : public CContainerUI {
 public:
  // Edit style bits.
  static constexpr uint32_t kCenter = 0x1, kRightAlign = 0x2, kMultiLine = 0x4, kPassword = 0x20, kAutoVScroll = 0x40,
                            kAutoHScroll = 0x80, kReadOnly = 0x800, kNumber = 0x2000, kDisableNoScroll = 0x2000,
                            kHScroll = 0x100000, kVScroll = 0x200000;
  static constexpr int kHintInactive = 0, kHintInputEmpty = 1;

  CRichEditUI();
  ~CRichEditUI() override;

  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  uint32_t GetControlFlags() const override;
  void GetAccessibleNodeData(AxNodeData* data) override;
  CUIString GetText() const override;
  void SetText(const char16_t* text) override;
  void SetPos(RECT rect) override;
  CUISize MeasureContent(int cx, int cy) override;
  void DoInit() override;
  void DoEvent(TEventRecordUI& event) override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;
  void DoPaint(HDC dc, const RECT& paint) override;
  void PaintText(HDC dc) override;
  // The scroll steps go to the text services, which move the bars.
  void LineUp() override;
  void LineDown() override;
  void PageUp() override;
  void PageDown() override;
  void HomeUp() override;
  void EndDown() override;
  void LineLeft() override;
  void LineRight() override;
  void PageLeft() override;
  void PageRight() override;
  void HomeLeft() override;
  void EndRight() override;
  // The bars move and the text services follow them.
  void SetScrollPos(CUISize pos) override;
  LRESULT MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

  virtual bool IsInputFocused() const { return IsFocused(); }
  // S_FALSE without host; Enter may become a "return" notification first.
  virtual int32_t SendToTextServices(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual bool OnTextViewChanged() { return true; }
  virtual void OnTextServicesNotify(uint32_t code, void* data);
  // Shows or hides the caret: the painted one blinks on timer kCaretTimer.
  virtual bool ShowPaintedCaret(bool show);
  virtual void OnTextChangedHook() {}

  static constexpr UINT_PTR kCaretTimer = 12345;
  static constexpr UINT kCaretBlinkMs = 500;
  bool IsPaintedCaret() const { return paintedCaret_; }
  void SetPaintedCaret(bool on) { paintedCaret_ = on; }
  void SetPaintedCaretColor(const ThemeColorValue& color) { caretColor_ = color; }
  bool SetPaintedCaretSize(int width, int height);
  // Where the text services put the caret (painted caret only).
  void SetPaintedCaretPos(int x, int y);
  bool IsPaintedCaretVisible() const { return caretPhase_; }
  // The painted caret's blink: its phase flips and the control repaints.
  void ToggleCaretBlink();

  bool GetAlwaysAcceptReturn() const { return alwaysAcceptReturn_; }
  void SetAlwaysAcceptReturn(bool on) { alwaysAcceptReturn_ = on; }
  bool GetWantTab() const { return wantTab_; }
  void SetWantTab(bool on) { wantTab_ = on; }
  void SetWantReturn(bool on) { wantReturn_ = on; }
  void SetWantCtrlReturn(bool on) { wantCtrlReturn_ = on; }
  bool IsRichText() const { return rich_; }
  void SetRichText(bool on);
  bool IsReadOnly() const { return readOnly_; }
  const ThemeFontRef& GetFont() const { return font_; }
  void SetFont(const ThemeFontRef& font);
  HFONT GetFontHandle() const;
  uint32_t GetEditStyle() const { return style_; }
  uint32_t GetTextColorArgb() const { return textColor_.GetColor(); }
  void SetTextColor(const ThemeColorValue& color);
  int GetMaxLength() const { return maxLength_; }
  void SetMaxLength(int length);
  int GetTextLength() const;
  // The selection's character offsets, start not after end (0, 0 without host).
  void GetSelection(int& start, int& end) const;
  void SelectAll();
  void ReplaceSelection(const char16_t* text);
  CUIString GetSelectedText() const;
  // Asks the text services for selection-change notices (and no others).
  void EnableSelectionEvents();
  int GetLineCount() const;
  int GetLineStart(int line) const;
  void SetHintText(const char16_t* text);
  void SetHintTextColor(const ThemeColorValue& color);
  void SetHintDisplayMode(int mode);
  CTxtWinHost* GetHost() const { return host_; }

 private:
  bool sendMouseToHost(UINT message, WPARAM wParam, LPARAM lParam);
  void onSetFocus();
  void onKillFocus();
  void textChanged(WPARAM wParam);
  // The text's height laid out in `width` pixels (0 without host).
  int naturalHeight(int width) const;

  CTxtWinHost* host_ = nullptr;
  bool wantTab_ = true, wantReturn_ = true, wantCtrlReturn_ = true, rich_ = true, readOnly_ = false;
  bool alwaysAcceptReturn_ = false, leftDownInside_ = false;
  ThemeColorValue textColor_;
  ThemeFontRef font_;
  int maxLength_ = 32767;
  uint32_t style_ = kMultiLine;
  int hintMode_ = kHintInactive;
  CUIString hintText_;
  ThemeColorValue hintColor_;
  RECT hintPadding_{};
  bool paintedCaret_ = false, caretPhase_ = false, barForced_ = false;
  ThemeColorValue caretColor_{0xFF000000u};
  int caretX_ = 0, caretY_ = 0, caretWidth_ = 0, caretHeight_ = 0;
};

}  // namespace UiLib
