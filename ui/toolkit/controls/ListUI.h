// The selection list: a vertical run of rows in a scrolling body under an
// optional column header, one current row moved by mouse, keys and wheel,
// an optional expanded row, and the shared record every row paints from.
#pragma once

#include "ui/toolkit/controls/ListInterfaces.h"
#include "ui/toolkit/controls/VerticalLayoutUI.h"

namespace UiLib {

class CListBodyUI;
class CListHeaderUI;

class CListUI : public CVerticalLayoutUI, public IListUI {
 public:
  CListUI();
  ~CListUI() override;

  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  uint32_t GetControlFlags() const override;
  void GetAccessibleNodeData(AxNodeData* data) override;
  void SetPos(RECT rect) override;
  void SetFixedWidth(int cx) override;
  void SetFixedHeight(int cy) override;
  void DoEvent(TEventRecordUI& event) override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;

  // The rows, redirected to the body; header and header items go to the
  // header.
  CControlUI* GetItemAt(int index) const override;
  int GetItemIndex(CControlUI* control) const override;
  bool SetItemIndex(CControlUI* control, int index) override;
  int GetCount() const override;
  bool Add(CControlUI* control) override;
  bool AddAt(CControlUI* control, int index) override;
  bool Remove(CControlUI* control) override;
  bool RemoveAt(int index) override;
  void RemoveAll() override;

  int GetChildPadding() const override;
  void SetChildPadding(int padding) override;
  CUISize GetScrollPos() const override;
  CUISize GetScrollRange() const override;
  void SetScrollPos(CUISize pos) override;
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
  void EnableScrollBar(bool vertical = true, bool horizontal = false) override;
  CScrollBarUI* GetVerticalScrollBar() const override;
  CScrollBarUI* GetHorizontalScrollBar() const override;
  bool HasVerticalScrollBar() const override;
  void ScrollBy(int dx, int dy) override;
  void ScrollToItem(int index) override;
  // Called by the body with the scroll position it is about to take.
  virtual void OnBodyScrolled(int x, int y);
  virtual bool FocusSelectedItem();

  // IListUI.
  TListInfoRecordUI* GetListInfo() override { return &info_; }
  int GetCurSel() const override { return curSel_; }
  bool SelectItem(int index, bool takeFocus = false) override;
  CListHeaderUI* GetHeader() const override { return header_; }
  CContainerUI* GetList() const override;
  IListTextCallbackUI* GetTextCallback() const override { return callback_; }
  void SetTextCallback(IListTextCallbackUI* callback) override { callback_ = callback; }
  bool ExpandItem(int index, bool expand = true) override;
  int GetExpandedItem() const override { return expanded_; }

  bool IsScrollSelect() const { return scrollSelect_; }
  CListBodyUI* GetBody() const { return body_; }

 protected:
  // The column count from the header, at most the record's room.
  int headerColumns() const;
  // Renumbers the rows from `from` on.
  void renumber(int from);

  TListInfoRecordUI info_;
  CListHeaderUI* header_ = nullptr;
  CListBodyUI* body_ = nullptr;
  int curSel_ = -1;
  int expanded_ = -1;
  IListTextCallbackUI* callback_ = nullptr;
  bool scrollSelect_ = false;
  bool ignoreScrollWheel_ = false;
};

// The scrolling container of a list's rows.
class CListBodyUI : public CVerticalLayoutUI {
 public:
  explicit CListBodyUI(CListUI* owner) : owner_(owner) {}
  void SetPos(RECT rect) override;
  void DoEvent(TEventRecordUI& event) override;
  void SetScrollPos(CUISize pos) override;

  void SetBottomEmptyHeight(int height) { bottomEmptyHeight_ = height; }
  int GetBottomEmptyHeight() const { return bottomEmptyHeight_; }

 private:
  CListUI* owner_;
  int bottomEmptyHeight_ = 0;
};

}  // namespace UiLib
