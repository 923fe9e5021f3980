// The control that holds other controls: it owns its items, passes the
// manager and visibility down, places them in its rectangle minus an inset,
// paints them clipped to that area and routes hit tests and keyboard
// navigation to them. Layouts derive from it and replace SetPos.
// Scrolling: ContainerScroll.cpp.
#pragma once

#include "ui/toolkit/core/UIPtrArray.h"
#include "ui/toolkit/manager/ControlUI.h"
#include "ui/toolkit/manager/NotifyUI.h"
#include "ui/toolkit/manager/TabGroupUI.h"

namespace UiLib {

class CScrollBarUI;

class IContainerUI {
 public:
  virtual CControlUI* GetItemAt(int index) const = 0;
  virtual int GetItemIndex(CControlUI* control) const = 0;
  virtual bool SetItemIndex(CControlUI* control, int index) = 0;
  virtual int GetCount() const = 0;
  virtual bool Add(CControlUI* control) = 0;
  virtual bool AddAt(CControlUI* control, int index) = 0;
  virtual bool Remove(CControlUI* control) = 0;
  virtual bool RemoveAt(int index) = 0;
  virtual void RemoveAll() = 0;

 protected:
  ~IContainerUI() = default;
};

class CContainerUI : public CControlUI, public IContainerUI, public IMessageFilterUI, public ITabGroupUI {
 public:
  CContainerUI();
  ~CContainerUI() override;

  // The item list.
  CControlUI* GetItemAt(int index) const override;
  int GetItemIndex(CControlUI* control) const override;
  bool SetItemIndex(CControlUI* control, int index) override;
  int GetCount() const override;
  bool Add(CControlUI* control) override;
  bool AddAt(CControlUI* control, int index) override;
  bool Remove(CControlUI* control) override;
  bool RemoveAt(int index) override;
  void RemoveAll() override;

  LRESULT MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  uint32_t GetControlFlags() const override;
  void SetManager(CWindowManagerUI* manager, CControlUI* parent, bool init = true) override;
  void GetAccessibleNodeData(AxNodeData* data) override;
  int GetNodeChildCount() override;
  CControlUI* GetNodeChildAt(int index) override;
  bool DoAccessibleAction(const AxActionData& action) override;
  void SetPos(RECT rect) override;
  CUISize MeasureContent(int cx, int cy) override;
  void Move(int dx, int dy) override;
  void ReapplyStyle() override;
  void SetVisible(bool visible = true) override;
  void SetInternVisible(bool visible = true) override;
  void SetMouseEnabled(bool enabled = true) override;
  CControlUI* FindControl(FindControlProc proc, void* data, uint32_t flags) override;
  void DoInit() override;
  void DoUninit() override;
  void DoEvent(TEventRecordUI& event) override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;
  void DoPaint(HDC dc, const RECT& paint) override;
  void ReleaseAxControl() override;

  virtual CUIRect GetInset() const;
  virtual void SetInset(int left, int top, int right, int bottom);
  virtual int GetChildPadding() const;
  virtual void SetChildPadding(int padding);
  virtual bool IsAutoDestroy() const;
  virtual void SetAutoDestroy(bool autoDestroy);
  virtual bool IsDelayedDestroy() const;
  virtual void SetDelayedDestroy(bool delayed);
  virtual bool IsMouseChildEnabled() const;
  virtual void SetMouseChildEnabled(bool enabled = true);
  bool IsGroupChild() const override;
  virtual void SetGroupChild(bool group);
  virtual bool IsTabFindChild() const;
  virtual void SetTabFindChild(bool find);
  virtual bool IsInvalidateOnFocus() const;
  virtual void SetInvalidateOnFocus(bool invalidate);
  virtual int FindSelectable(int start, bool forward = true) const;
  virtual CUISize GetScrollPos() const;
  virtual CUISize GetScrollRange() const;
  virtual void SetScrollPos(CUISize pos);
  int GetFirstTabStopIndex() override;
  virtual int GetLastTabStopIndex();
  virtual int GetPrevTabStopIndex();
  virtual int GetNextTabStopIndex();
  virtual int FindLeftItem();
  virtual int FindRightItem();
  virtual int FindUpItem();
  virtual int FindDownItem();
  virtual void LineUp();
  virtual void LineDown();
  virtual void PageUp();
  virtual void PageDown();
  virtual void HomeUp();
  virtual void EndDown();
  virtual void LineLeft();
  virtual void LineRight();
  virtual void PageLeft();
  virtual void PageRight();
  virtual void HomeLeft();
  virtual void EndRight();
  virtual void EnableScrollBar(bool vertical = true, bool horizontal = false);
  virtual void SetScrollAutoHidden(bool hidden);
  virtual CScrollBarUI* GetVerticalScrollBar() const;
  virtual CScrollBarUI* GetHorizontalScrollBar() const;
  virtual bool HasVerticalScrollBar() const;
  virtual bool HasHorizontalScrollBar() const;
  // The content follows a finger moved by (dx, dy).
  virtual void ScrollBy(int dx, int dy);
  virtual void ScrollToItem(int index);
  virtual void SetFloatPos(int index);
  // Shows, hides and ranges the scroll bars for content of the needed size.
  virtual void ProcessScrollBar(RECT rect, int neededWidth, int neededHeight);
  void SetLineSize(int size) { lineSize_ = size; }

 protected:
  // The item rectangle minus the inset and (with `withBars`) the visible
  // bars that are not floating.
  CUIRect contentRect(bool withBars = false) const;
  bool barShown(const CScrollBarUI* bar) const;
  // Paints the visible items that meet `paint`, clipped to the content
  // rectangle less the visible bars (floating items to the item rectangle).
  void paintItems(HDC dc, const RECT& paint);
  // Keys and the wheel; false when they mean no scrolling.
  bool scrollByKeys(const TEventRecordUI& event);
  // The touch pan; true when the event is done with.
  bool panByTouch(const TEventRecordUI& event);
  bool qualifiesAsTabStop(int index) const;
  // The container's own item, whatever GetItemAt answers: a list redirects
  // GetItemAt to its rows, while the container's layout, painting and hit
  // tests walk the items it holds.
  CControlUI* ownItemAt(int index) const { return static_cast<CControlUI*>(items_.GetAt(index)); }
  void releaseItem(CControlUI* control);

  CUIPtrArray items_;
  CUIRect inset_;
  int childPadding_ = 0;
  bool autoDestroy_ = true;
  bool delayedDestroy_ = true;
  bool mouseChildEnabled_ = true;
  bool tabFindChild_ = true;
  bool groupChild_ = false;
  bool invalidateOnFocus_ = false;
  bool mouseOver_ = false;
  bool scrollAutoHidden_ = true;
  CScrollBarUI* verticalBar_ = nullptr;
  CScrollBarUI* horizontalBar_ = nullptr;
  int lineSize_ = 8;
  bool touching_ = false;
  int trackedPointer_ = -1;
  POINT lastTouch_{-1, -1};
  POINT panDistance_{};
  int panThreshold_ = 20;
  bool scrollBarProcessing_ = false;
};

}  // namespace UiLib
