// A list row that is a container of arbitrary controls; the tree node
// derives from it. It selects on release of a press that began on it.
#pragma once

#include "ui/toolkit/controls/ContainerUI.h"
#include "ui/toolkit/controls/ListInterfaces.h"

namespace UiLib {

class CListContainerElementUI : public CContainerUI, public IListItemUI {
 public:
  static constexpr uint32_t kHot = 0x8, kPushed = 0x10, kPressed = 0x40;

  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  void SetVisible(bool visible = true) override;
  void SetEnabled(bool enabled = true) override;
  bool Activate() override;
  void GetAccessibleNodeData(AxNodeData* data) override;
  CControlUI* GetNodeParent() override;
  void DoEvent(TEventRecordUI& event) override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;
  void DoPaint(HDC dc, const RECT& paint) override;
  virtual bool OnDoubleClickHook() { return false; }
  virtual void OnReturnAction() { OnDoubleClickHook(); }
  virtual void DrawItemBk(HDC dc, const RECT& rect);
  virtual void DrawKeyboardHighlight(HDC dc, const RECT& rect);

  int GetIndex() const override { return index_; }
  void SetIndex(int index) override { index_ = index; }
  IListOwnerUI* GetOwner() override { return owner_; }
  void SetOwner(CControlUI* owner) override;
  bool IsSelected() const override { return selected_; }
  bool Select(bool select = true) override;
  bool IsExpanded() const override { return false; }
  bool Expand(bool) override { return false; }
  void DrawItemText(HDC, const RECT&) override {}

  uint32_t GetPointerState() const { return state_; }

 protected:
  // Repaints the row clipped to its ancestors' content.
  void invalidateVisiblePart();

  int index_ = -1;
  bool selected_ = false;
  uint32_t state_ = 0;
  IListOwnerUI* owner_ = nullptr;
  bool noSelectOnClick_ = false;
};

}  // namespace UiLib
