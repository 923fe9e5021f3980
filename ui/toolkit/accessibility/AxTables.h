// The accessibility number tables: role names of the "accessibilityrole"
// attribute to role numbers, role numbers to the roles MSAA clients know,
// and accessibility events to the win events they are announced as.
#pragma once

#include <cstdint>

namespace UiLib {

// Accessibility events controls raise.
enum AxEvent : int {
  kAxEventAlert = 1,
  kAxEventFocus = 6,
  kAxEventHide = 8,
  kAxEventShow = 26,
  kAxEventStateChanged = 27,
  kAxEventNameChanged = 28,
  kAxEventCaretMoved = 29,
  kAxEventValueChanged = 31,
};

// Actions a provider asks of a control.
enum AxAction : int { kAxActionDefault = 1, kAxActionScrollToPoint = 3, kAxActionSetValue = 4 };

// Means "the role of the node data" where a role is asked.
inline constexpr int kAxRoleFromData = 65;

// Exact, case-sensitive; empty gives kAxRoleFromData, an unknown name pane (43).
int RoleFromName(const char16_t* name);
int MsaaRoleFromRole(int role);
// 0 for a number that is no event.
uint32_t MsaaEventFromEvent(int event);

}  // namespace UiLib
