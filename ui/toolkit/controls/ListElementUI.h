// The plain list rows: the row base on a plain control, the one-text row
// and the multi-column text row with up to 8 clickable link areas. Each
// keeps its index, selection and pointer state, asks its owner for the
// shared record and paints itself from it.
#pragma once

#include <string>

#include "ui/toolkit/controls/ListInterfaces.h"

namespace UiLib {

class CListElementUI : public CControlUI, public IListItemUI {
 public:
  static constexpr uint32_t kHot = 0x8, kPushed = 0x10, kPressed = 0x40;

  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  uint32_t GetControlFlags() const override;
  void SetVisible(bool visible = true) override;
  void SetEnabled(bool enabled = true) override;
  bool Activate() override;
  void GetAccessibleNodeData(AxNodeData* data) override;
  CControlUI* GetNodeParent() override;
  void DoEvent(TEventRecordUI& event) override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;
  virtual void OnDoubleClickAction();
  virtual void OnReturnAction();

  int GetIndex() const override { return index_; }
  void SetIndex(int index) override { index_ = index; }
  IListOwnerUI* GetOwner() override { return owner_; }
  void SetOwner(CControlUI* owner) override;
  bool IsSelected() const override { return selected_; }
  bool Select(bool select = true) override;
  bool IsExpanded() const override { return false; }
  bool Expand(bool) override { return false; }
  void DrawItemText(HDC, const RECT&) override {}

  void DrawItemBk(HDC dc, const RECT& rect);
  uint32_t GetPointerState() const { return state_; }

 protected:
  int index_ = -1;
  bool selected_ = false;
  uint32_t state_ = 0;
  IListOwnerUI* owner_ = nullptr;
};

class CListLabelElementUI : public CListElementUI {
 public:
  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  void DoEvent(TEventRecordUI& event) override;
  CUISize EstimateSize(CUISize available) override;
  void DoPaint(HDC dc, const RECT& paint) override;
  void DrawItemText(HDC dc, const RECT& rect) override;

 protected:
  // The 2-pixel keyboard-highlight frame of a selected row.
  void paintKeyboardHighlight(HDC dc);
};

class CListTextElementUI : public CListLabelElementUI {
 public:
  static constexpr int kMaxLinks = 8;

  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  uint32_t GetControlFlags() const override;
  void SetOwner(CControlUI* owner) override;
  void DoEvent(TEventRecordUI& event) override;
  CUISize EstimateSize(CUISize available) override;
  void DrawItemText(HDC dc, const RECT& rect) override;

  // A column's own text, or null for a column it has none for.
  const char16_t* GetText(int column) const;
  void SetText(int column, const char16_t* text);
  using CListLabelElementUI::GetText;
  using CListLabelElementUI::SetText;
  int GetLinkCount() const { return linkCount_; }
  const CUIRect& GetLinkRect(int i) const { return links_[i]; }
  const CUIString& GetLinkText(int i) const { return linkTexts_[i]; }

 private:
  int linkAt(POINT p) const;

  IListUI* list_ = nullptr;
  std::u16string columns_[kListMaxColumns];
  int columnCount_ = 0;
  int linkCount_ = 0;
  CUIRect links_[kMaxLinks];
  CUIString linkTexts_[kMaxLinks];
  int hoverLink_ = -1;
};

}  // namespace UiLib
