// A handler list: owned copies of delegates, run in the order they were added.
#pragma once

#include "ui/toolkit/core/Delegate.h"
#include "ui/toolkit/core/UIPtrArray.h"

namespace UiLib {

class CEventSourceUI {
 public:
  CEventSourceUI() = default;
  CEventSourceUI(const CEventSourceUI&) = delete;
  CEventSourceUI& operator=(const CEventSourceUI&) = delete;
  ~CEventSourceUI();

  // Appends a copy unless an equal delegate is listed; the caller keeps its own.
  void Add(const CDelegateBase& delegate);
  CEventSourceUI& operator+=(const CDelegateBase& delegate) {
    Add(delegate);
    return *this;
  }
  // Runs the delegates in list order until one answers false (then false);
  // true when all answered true or there are none. The count is read again
  // before every call, so a handler may add handlers while the list runs.
  bool Invoke(void* argument);
  int GetCount() const { return delegates_.GetSize(); }
  explicit operator bool() const { return delegates_.GetSize() > 0; }

 private:
  CUIPtrArray delegates_;
};

}  // namespace UiLib
