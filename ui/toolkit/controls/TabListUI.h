// A strip of tabs laid out in a row (or a column), with exactly one
// current item, keyboard and wheel navigation, and the shared record its
// items paint from.
#pragma once

#include "ui/toolkit/controls/ContainerUI.h"
#include "ui/toolkit/controls/TabListInterfaces.h"

namespace UiLib {

class CTabListUI : public CContainerUI, public ITabListOwnerUI {
 public:
  CTabListUI();
  ~CTabListUI() override;

  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  uint32_t GetControlFlags() const override;
  void GetAccessibleNodeData(AxNodeData* data) override;
  void SetPos(RECT rect) override;
  void DoInit() override;
  void DoEvent(TEventRecordUI& event) override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;
  CUISize EstimateSize(CUISize available) override;

  bool SetItemIndex(CControlUI* control, int index) override;
  bool Add(CControlUI* control) override;
  bool AddAt(CControlUI* control, int index) override;
  bool Remove(CControlUI* control) override;
  bool RemoveAt(int index) override;
  void RemoveAll() override;

  TTabListInfoRecordUI* GetListInfo() override { return &info_; }
  int GetCurSel() const override { return curSel_; }
  bool SelectItem(int index, bool takeFocus = false) override;

  bool IsVertical() const { return vertical_; }
  void SetVertical(bool vertical);

 protected:
  void LayoutHorizontal(const CUIRect& content);
  void LayoutVertical(const CUIRect& content);

 private:
  void renumber(int from, int to);

  TTabListInfoRecordUI info_;
  int curSel_ = -1;
  bool vertical_ = false;
};

}  // namespace UiLib
