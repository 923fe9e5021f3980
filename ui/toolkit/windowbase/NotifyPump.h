// Notification maps: a static table per class that routes a notification by
// its type and sender name to a member handler, walked from the class's own
// map through its bases. A pump may also hand a notification to the pumps
// of named virtual windows first.
#pragma once

#include <cstdint>

#include "ui/toolkit/core/UIStringPtrMap.h"
#include "ui/toolkit/manager/NotifyUI.h"

namespace UiLib {

class CNotifyPump;

// How a map entry's handler is called.
inline constexpr uint32_t kNotifyEnd = 0;  // ends a table
inline constexpr uint32_t kNotifyWParamLParam = 1;
inline constexpr uint32_t kNotifyRecord = 2;

using NotifyParamsHandler = void (*)(CNotifyPump* pump, WPARAM wParam, LPARAM lParam);
using NotifyRecordHandler = void (*)(CNotifyPump* pump, TNotifyRecordUI& notification);

struct NotifyMapEntry {
  const char16_t* type;
  const char16_t* control;  // empty: any sender
  uint32_t signature;
  NotifyParamsHandler byParams;
  NotifyRecordHandler byRecord;
};

// Handlers of a class T deriving from CNotifyPump, for map entries:
// notifyRecord<T, &T::OnClick> or notifyParams<T, &T::OnValue>.
template <class T, void (T::*Handler)(TNotifyRecordUI&)>
void notifyRecord(CNotifyPump* pump, TNotifyRecordUI& notification) {
  (static_cast<T*>(pump)->*Handler)(notification);
}
template <class T, void (T::*Handler)(WPARAM, LPARAM)>
void notifyParams(CNotifyPump* pump, WPARAM wParam, LPARAM lParam) {
  (static_cast<T*>(pump)->*Handler)(wParam, lParam);
}

struct NotifyMap {
  const NotifyMap* (*base)();  // null for the root of a hierarchy
  const NotifyMapEntry* entries;
};

class CNotifyPump {
 public:
  virtual ~CNotifyPump() = default;
  virtual const NotifyMap* GetMessageMap() const;
  static const NotifyMap* GetThisMessageMap();

  // Notifications naming `name` as their virtual window go to `pump` first.
  bool AddVirtualWnd(const char16_t* name, CNotifyPump* pump);
  bool RemoveVirtualWnd(const char16_t* name);
  // The walk: virtual windows, then this pump's maps. True when an entry
  // handled the notification.
  bool LoopDispatch(TNotifyRecordUI& notification);

 private:
  bool dispatchMaps(TNotifyRecordUI& notification);

  CUIStringPtrMap virtualWindows_;
};

}  // namespace UiLib
