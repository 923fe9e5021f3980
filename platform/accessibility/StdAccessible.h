// CreateStdAccessibleObject: the system's own accessible object of a
// window's part, which a window's provider falls back on for what it does
// not know itself. Only the client area (OBJID_CLIENT) is offered: its name
// is the window's title, its location the window's rectangle on the desktop,
// its role the client's; it has no parent and no children.
#pragma once

#include "platform/com/AccessibleInterfaces.h"

namespace platform::accessibility {

// S_OK with the interface `iid` of a new object (one reference for the
// caller); E_INVALIDARG for another object id or a window that does not
// exist; E_NOINTERFACE for an interface the object does not answer.
com::HRESULT CreateStdAccessibleObject(com::HWND window, com::LONG objectId, com::REFIID iid, void** out);

}  // namespace platform::accessibility
