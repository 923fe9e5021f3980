// The toolkit's built-in control classes by markup name, in one place.
#pragma once

namespace UiLib {

class CControlUI;

// A new control for an exact (case-sensitive) class name, or null when the
// name is not built in. A class the toolkit names but has not built yet
// gets a placeholder container answering that name.
CControlUI* CreateBuiltInControl(const char16_t* className);

}  // namespace UiLib
