// The tab strip's items: the plain item on a plain control, the one-text
// item that paints itself from the strip's record, and the item that is a
// container of arbitrary controls.
#pragma once

#include "ui/toolkit/controls/ContainerUI.h"
#include "ui/toolkit/controls/TabListInterfaces.h"

namespace UiLib {

// The base of the label item, and usable alone. The strip reaches it through AsTabListItem, which
// needs both the "ListItem" answer from GetInterface and the ITabListItemUI base.
class CTabListElementUI : public CControlUI, public ITabListItemUI {
 public:
  // Bits combined in state_. Disabling the item clears them all.
  static constexpr uint32_t kHot = 0x8, kPushed = 0x10, kCaptured = 0x40;

  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  uint32_t GetControlFlags() const override;
  void SetVisible(bool visible = true) override;
  void SetEnabled(bool enabled = true) override;
  bool Activate() override;
  void GetAccessibleNodeData(AxNodeData* data) override;
  void DoEvent(TEventRecordUI& event) override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;

  int GetIndex() const override { return index_; }
  void SetIndex(int index) override { index_ = index; }
  ITabListOwnerUI* GetOwner() override { return owner_; }
  void SetOwner(CControlUI* owner) override;
  bool IsSelected() const override { return selected_; }
  bool Select(bool select = true) override;
  // The plain item has no text to draw; the label overrides this.
  void DrawItemText(HDC, const RECT&) override {}

  void DrawItemBk(HDC dc, const RECT& rect);
  uint32_t GetPointerState() const { return state_; }

 protected:
  // Repaints the part of the item its ancestors leave visible.
  void invalidateVisiblePart();

  // Must equal the item's position in the strip, because Select passes it to the strip's
  // SelectItem. The strip renumbers items after inserts, moves and removals.
  int index_ = -1;
  // The item's side of the strip's current index; the two change together through Select and
  // SelectItem.
  bool selected_ = false;
  uint32_t state_ = 0;
  // Not owned. Null until a strip takes the item in.
  ITabListOwnerUI* owner_ = nullptr;
};

// Adds no data: its size, text and colours come from the control's text and the strip's record.
class CTabListLabelElementUI : public CTabListElementUI {
 public:
  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  void DoEvent(TEventRecordUI& event) override;
  CUISize EstimateSize(CUISize available) override;
  void DoPaint(HDC dc, const RECT& paint) override;
  void DrawItemText(HDC dc, const RECT& rect) override;
};

// Repeats the plain item's selection code because it derives from CContainerUI instead. A change
// to the handshake with the strip has to be made in both.
class CTabListContainerElementUI : public CContainerUI, public ITabListItemUI {
 public:
  static constexpr uint32_t kHot = 0x8, kPushed = 0x10, kCaptured = 0x40;

  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  uint32_t GetControlFlags() const override;
  void SetVisible(bool visible = true) override;
  void SetEnabled(bool enabled = true) override;
  bool Activate() override;
  void GetAccessibleNodeData(AxNodeData* data) override;
  void DoEvent(TEventRecordUI& event) override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;
  void DoPaint(HDC dc, const RECT& paint) override;
  // Called on a double click and, by default, on Return. DoEvent doesn't use the result.
  virtual bool OnDoubleClickHook() { return false; }
  virtual void OnReturnAction() { OnDoubleClickHook(); }
  void DrawItemBk(HDC dc, const RECT& rect);

  int GetIndex() const override { return index_; }
  void SetIndex(int index) override { index_ = index; }
  ITabListOwnerUI* GetOwner() override { return owner_; }
  void SetOwner(CControlUI* owner) override;
  bool IsSelected() const override { return selected_; }
  bool Select(bool select = true) override;
  void DrawItemText(HDC, const RECT&) override {}

  uint32_t GetPointerState() const { return state_; }
  // A click sends "itemclick" but leaves the selection alone.
  void SetNoSelectOnClick(bool on) { noSelectOnClick_ = on; }

 private:
  void invalidateVisiblePart();

  int index_ = -1;
  bool selected_ = false;
  // Here a press sets kPushed and kCaptured; kCaptured lasts until the release, the pointer
  // leaving or the item being disabled.
  uint32_t state_ = 0;
  ITabListOwnerUI* owner_ = nullptr;
  bool noSelectOnClick_ = false;
};

}  // namespace UiLib
