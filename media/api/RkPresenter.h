// IRkPresenter over a core player's own presenter, which lives as long as
// that core player; the adapter that owns this wrapper deletes it first.
#pragma once

#include "media/api/IRkPresenter.h"

class IRkWindowsPresenter;

class RkPresenter final : public IRkPresenter {
 public:
  explicit RkPresenter(IRkWindowsPresenter* presenter) : m_presenter(presenter) {}
  void Resize() override;
  bool RePaint() override;

 private:
  IRkWindowsPresenter* const m_presenter;
};
