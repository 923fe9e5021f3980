// The event record the window manager hands to a control's Event operation,
// and the event codes it sends.
#pragma once

#include <cstdint>

#include "ui/toolkit/manager/PlatformTypes.h"

namespace UiLib {

class CControlUI;

enum EventTypeUI : int {
  kEventKeyDown = 3,
  kEventKeyUp = 4,
  kEventChar = 5,
  kEventMouseMove = 10,  // the mouse range begins
  kEventMouseLeave = 11,
  kEventMouseEnter = 12,
  kEventMouseHover = 13,
  kEventButtonDown = 14,
  kEventButtonUp = 15,
  kEventPressCancelled = 16,
  kEventRightButtonDown = 17,
  kEventDoubleClick = 18,
  kEventContextMenu = 19,
  kEventScrollWheel = 20,
  kEventTouchDown = 21,
  kEventTouchMove = 22,
  kEventTouchUp = 23,
  kEventTouchDownMore = 24,
  kEventTouchUpMore = 25,  // the mouse range ends
  kEventKillFocus = 27,
  kEventSetFocus = 28,
  kEventWindowSize = 29,
  kEventSetCursor = 30,
  kEventTimer = 31,
};

inline bool IsMouseEvent(int type) { return type >= kEventMouseMove && type <= kEventTouchUpMore; }

// Key-state flags (GetKeyStateFlags), the MK_ flags of mouse messages.
enum KeyStateUI : uint16_t {
  kKeyStateLeftButton = 0x01,
  kKeyStateRightButton = 0x02,
  kKeyStateShift = 0x04,
  kKeyStateControl = 0x08,
  kKeyStateAlt = 0x20,
};

struct TEventRecordUI {
  int type = 0;
  CControlUI* sender = nullptr;
  DWORD timestamp = 0;
  POINT mousePoint;
  char16_t key = 0;
  uint16_t keyState = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// What the lParam of a touch event points to, during the event only.
struct TTouchRecordUI {
  int x = 0;  // client pixels
  int y = 0;
  DWORD id = 0;
  uint16_t reserved = 0;
  DWORD time = 0;
};

}  // namespace UiLib
