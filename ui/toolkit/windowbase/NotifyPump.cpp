/*
 * Finds the handler for a notification in static tables and calls it. LoopDispatch() first tries
 * the pump registered under the notification's virtual window name, then this pump's own maps.
 * dispatchMaps() goes from the class's map to its bases, and the first map with a matching entry
 * ends the walk. virtualWindows_ holds plain pointers, so a pump must be removed before it is
 * destroyed.
 */
#include "ui/toolkit/windowbase/NotifyPump.h"

#include "ui/toolkit/manager/ControlUI.h"

namespace UiLib {

namespace {

const NotifyMapEntry kPumpEntries[] = {{u"", u"", kNotifyEnd, nullptr, nullptr}};
const NotifyMap kPumpMap{nullptr, kPumpEntries};

// Taken by value, so lowering the case leaves the caller's strings alone.
bool equalNoCase(CUIString a, CUIString b) {
  a.MakeLower();
  b.MakeLower();
  return a == b.GetData();
}

// An exact sender match wins at once; else the last entry for any sender.
const NotifyMapEntry* findEntry(const NotifyMapEntry* entry, const TNotifyRecordUI& notification) {
  // No sender gives an empty name, which equals an empty control, so then the first such entry
  // wins.
  const CUIString sender = notification.sender ? notification.sender->GetName() : CUIString();
  const NotifyMapEntry* anySender = nullptr;
  for (; entry->signature != kNotifyEnd; ++entry) {
    if (notification.type != entry->type) continue;
    if (sender == entry->control) return entry;
    if (!*entry->control) anySender = entry;
  }
  return anySender;
}

}  // namespace

const NotifyMap* CNotifyPump::GetThisMessageMap() { return &kPumpMap; }
const NotifyMap* CNotifyPump::GetMessageMap() const { return &kPumpMap; }

bool CNotifyPump::AddVirtualWnd(const char16_t* name, CNotifyPump* pump) {
  if (!name || !*name || !pump || virtualWindows_.Find(name, false)) return false;
  return virtualWindows_.Insert(name, pump);
}

bool CNotifyPump::RemoveVirtualWnd(const char16_t* name) {
  if (!name || !virtualWindows_.Find(name, false)) return false;
  return virtualWindows_.Remove(name);
}

bool CNotifyPump::LoopDispatch(TNotifyRecordUI& notification) {
  if (!notification.virtualWindow.IsEmpty()) {
    for (int i = 0; i < virtualWindows_.GetSize(); ++i) {
      const CUIString key = virtualWindows_.GetAt(i);
      if (!equalNoCase(key, notification.virtualWindow)) continue;
      auto* pump = static_cast<CNotifyPump*>(virtualWindows_.Find(key, false));
      // Calls dispatchMaps(), so the target's own virtual windows are not searched. If it
      // declines, this pump's maps follow.
      if (pump && pump->dispatchMaps(notification)) return true;
    }
  }
  return dispatchMaps(notification);
}

bool CNotifyPump::dispatchMaps(TNotifyRecordUI& notification) {
  for (const NotifyMap* map = GetMessageMap(); map; map = map->base ? map->base() : nullptr) {
    const NotifyMapEntry* entry = findEntry(map->entries, notification);
    if (!entry) continue;
    if (entry->signature == kNotifyWParamLParam && entry->byParams) {
      entry->byParams(this, notification.wParam, notification.lParam);
      return true;
    }
    if (entry->signature == kNotifyRecord && entry->byRecord) {
      entry->byRecord(this, notification);
      return true;
    }
    // A matching entry without the handler its signature needs hides the base maps.
    return false;
  }
  return false;
}

}  // namespace UiLib
