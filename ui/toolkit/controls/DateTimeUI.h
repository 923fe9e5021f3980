// The date control: a label showing a date as YYYY-MM-DD that puts the
// system date picker over itself to edit it.
#pragma once

#include "platform/window/DateTimePicker.h"
#include "ui/toolkit/controls/LabelUI.h"

namespace UiLib {

class CDateTimeWnd;

class CDateTimeUI : public CLabelUI {
 public:
  // What the next UpdateText does.
  enum UpdateMode : int { kUpdateNone = 0, kUpdateShowDate = 1, kUpdateClear = 2, kUpdateCancelled = 3 };

  CDateTimeUI();
  // The picker goes first, so that its last messages find no half-deleted control.
  ~CDateTimeUI() override;
  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  void DoEvent(TEventRecordUI& event) override;

  const platform::window::SYSTEMTIME& GetTime() const { return time_; }
  void SetTime(const platform::window::SYSTEMTIME& time) { time_ = time; }
  int GetUpdateMode() const { return mode_; }
  void SetUpdateMode(int mode) { mode_ = mode; }
  void UpdateText();
  CDateTimeWnd* GetPicker() const { return picker_; }

 private:
  friend class CDateTimeWnd;
  void openPicker();

  platform::window::SYSTEMTIME time_;
  int mode_ = kUpdateNone;
  CDateTimeWnd* picker_ = nullptr;
};

}  // namespace UiLib
