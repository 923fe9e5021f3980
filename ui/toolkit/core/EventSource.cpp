/*
 * Keeps heap copies of delegates as untyped pointers, so each use casts back to CDelegateBase and
 * the destructor deletes them one by one.
 */
#include "ui/toolkit/core/EventSource.h"

namespace UiLib {

CEventSourceUI::~CEventSourceUI() {
  for (int i = 0; i < delegates_.GetSize(); ++i) delete static_cast<CDelegateBase*>(delegates_[i]);
}

void CEventSourceUI::Add(const CDelegateBase& delegate) {
  for (int i = 0; i < delegates_.GetSize(); ++i)
    if (static_cast<CDelegateBase*>(delegates_[i])->Equals(delegate)) return;
  CDelegateBase* copy = delegate.Copy();
  // A copy the list did not take is still owned here.
  if (!delegates_.Add(copy)) delete copy;
}

bool CEventSourceUI::Invoke(void* argument) {
  for (int i = 0; i < delegates_.GetSize(); ++i)
    if (!static_cast<CDelegateBase*>(delegates_[i])->Invoke(argument)) return false;
  return true;
}

}  // namespace UiLib
