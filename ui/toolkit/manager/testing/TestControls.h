// Controls for tests of the window manager: a control that records the events
// it gets and paints one colour over its rectangle, and a container that
// places its items where a test says, finds, paints and tab-walks them as a
// container does.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/toolkit/manager/ControlUI.h"
#include "ui/toolkit/manager/TabGroupUI.h"

namespace UiLib::testing {

// The events of several controls in the order they came.
struct EventLog {
  struct Entry {
    std::u16string control;
    int type = 0;
    TEventRecordUI event;
  };
  std::vector<Entry> entries;

  // "A:11 B:12 B:10"
  std::string trace() const;
  void clear() { entries.clear(); }
};

// Fills the rectangle (logical coordinates of the DC) with one BGRA value
// through a DIB of its own and BitBlt, as a control would draw.
void fillRect(HDC dc, const RECT& rect, uint32_t bgra);

class RecordingControl : public CControlUI {
 public:
  // `bgra` 0 paints nothing.
  explicit RecordingControl(const char16_t* name = u"", uint32_t bgra = 0, EventLog* log = nullptr);

  const char16_t* GetClass() const override { return u"RecordingControlUI"; }
  uint32_t GetControlFlags() const override { return flags; }
  void DoEvent(TEventRecordUI& event) override;
  void DoPaint(HDC dc, const RECT& paint) override;

  // What GetControlFlags answers.
  uint32_t flags = 0;
  // Events also go to the base handling (and on to the parent).
  bool forward = false;
  uint32_t color;
  EventLog* log;
  std::vector<TEventRecordUI> events;
  std::vector<int> types() const;
  int paints = 0;
  std::vector<HDC> paintDcs;
  // Runs inside DoPaint before the fill (a test's probe).
  std::function<void(HDC, const RECT&)> onPaint;
};

class TestContainer : public RecordingControl, public ITabGroupUI {
 public:
  explicit TestContainer(const char16_t* name = u"", uint32_t bgra = 0, EventLog* log = nullptr);
  ~TestContainer() override;

  const char16_t* GetClass() const override { return u"TestContainerUI"; }
  void* GetInterface(const char16_t* name) override;
  uint32_t GetControlFlags() const override;
  void SetManager(CWindowManagerUI* manager, CControlUI* parent, bool init = true) override;
  void DoUninit() override;
  CControlUI* FindControl(FindControlProc proc, void* data, uint32_t flags) override;
  void SetPos(RECT rect) override;
  void DoPaint(HDC dc, const RECT& paint) override;
  void SetVisible(bool visible = true) override;

  // Owned from now on; placed at `where` (client coordinates) by SetPos.
  void Add(CControlUI* item, RECT where);
  // Hands the item to the manager's delayed cleanup, as a container with
  // delayed destroy does; false when it is not an item.
  bool Remove(CControlUI* item);
  int GetCount() const { return static_cast<int>(items_.size()); }

  bool IsGroupChild() const override { return groupChild; }
  int GetFirstTabStopIndex() override;
  CControlUI* GetItemAt(int index) const override;

  bool groupChild = false;
  bool tabFindChild = true;

 private:
  std::vector<CControlUI*> items_;
  std::vector<RECT> places_;
};

}  // namespace UiLib::testing
