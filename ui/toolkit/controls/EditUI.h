// The edit control: a single-line text field painted like a label (text or
// hint, state images) that edits through a native edit window created over
// its text area while it is focused.
#pragma once

#include "ui/toolkit/controls/LabelUI.h"

namespace UiLib {

class CEditWnd;

class CEditUI : public CLabelUI {
 public:
  static constexpr uint32_t kStateFocused = 0x01, kStateDisabled = 0x04, kStateHot = 0x08;
  static constexpr int kDefaultMaxChar = 255;

  CEditUI();
  // Destroys a native window first, so that its last messages find no
  // half-deleted control.
  ~CEditUI() override;
  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  uint32_t GetControlFlags() const override;
  void GetAccessibleNodeData(AxNodeData* data) override;
  void SetText(const char16_t* text) override;
  void SetPos(RECT rect) override;
  void SetVisible(bool visible = true) override;
  void SetInternVisible(bool visible = true) override;
  void SetEnabled(bool enabled = true) override;
  void DoEvent(TEventRecordUI& event) override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;
  CUISize EstimateSize(CUISize available) override;
  void PaintStatusImage(HDC dc) override;
  void PaintText(HDC dc) override;

  void SetMaxChar(int count);
  int GetMaxChar() const { return maxChar_; }
  void SetReadOnly(bool readOnly);
  bool IsReadOnly() const { return readOnly_; }
  void SetNumberOnly(bool numberOnly);
  bool IsNumberOnly() const;
  void SetPasswordMode(bool password);
  bool IsPasswordMode() const { return password_; }
  char16_t GetPasswordChar() const { return passwordChar_; }
  void SetFocusSelectAll(bool selectAll) { focusSelectAll_ = selectAll; }
  bool IsFocusSelectAll() const { return focusSelectAll_; }
  void SetNormalImage(const char16_t* image);
  void SetHotImage(const char16_t* image);
  void SetFocusedImage(const char16_t* image);
  void SetDisabledImage(const char16_t* image);
  const CUIString& GetNormalImage() const { return normalImage_; }
  const CUIString& GetHotImage() const { return hotImage_; }
  const CUIString& GetFocusedImage() const { return focusedImage_; }
  const CUIString& GetDisabledImage() const { return disabledImage_; }
  void SetNativeEditBkColor(const ThemeColorValue& color) { nativeBkColor_ = color; }
  const ThemeColorValue& GetNativeEditBkColor() const { return nativeBkColor_; }
  void SetHintText(const char16_t* text);
  const CUIString& GetHintText() const { return hintText_; }
  void SetHintTextColor(const ThemeColorValue& color) { hintColor_ = color; }
  const ThemeColorValue& GetHintTextColor() const { return hintColor_; }
  // CEditWnd::Init ORs these bits into the window's style after creation, so they add to the basic
  // child and auto-scroll styles and cannot take any away.
  DWORD GetExtraStyles() const { return extraStyles_; }
  // The native window while one exists (focused), else null.
  CEditWnd* GetNativeWindow() const { return window_; }
  HWND GetNativeWindowHandle() const;

 private:
  // The native window writes text_ directly when the user types and clears window_ when it is
  // destroyed, which is why it needs access to private members.
  friend class CEditWnd;
  void createWindow();
  void selectAll();
  bool drawState(HDC dc, CUIString& image);

  // Not to be deleted through this pointer: the window object deletes itself in its
  // OnFinalMessage, which also sets this back to null. It can therefore become null whenever
  // messages are processed.
  CEditWnd* window_ = nullptr;
  // Sent as EM_LIMITTEXT each time a native window is set up. That message limits what the user
  // can enter and does not shorten text that is set by code.
  int maxChar_ = kDefaultMaxChar;
  bool readOnly_ = false;
  bool password_ = false;
  // Used only in password mode, where Init passes it to the native window through
  // EM_SETPASSWORDCHAR.
  char16_t passwordChar_ = u'*';
  uint32_t state_ = 0;
  CUIString normalImage_, hotImage_, focusedImage_, disabledImage_;
  // 0xFFFFFFFF doubles as the mark for "no colour": CEditWnd then leaves colouring to the default
  // handling. Other values are turned into a brush on the first colour request and kept for that
  // window's lifetime, so a later change shows in the next native window.
  ThemeColorValue nativeBkColor_{0xFFFFFFFF};
  DWORD extraStyles_ = 0;
  bool focusSelectAll_ = true;
  // Colours here are laid out as alpha, red, green, blue, so this default is an opaque mid grey.
  ThemeColorValue hintColor_{0xFF818181};
  CUIString hintText_;
};

}  // namespace UiLib
