// How WM_GETOBJECT hands an object to the client that sent it:
// LresultFromObject turns an interface of the object into a result value
// (holding a reference of its own), ObjectFromLresult turns the value back
// into an interface, once. Client and window share the process here, so the
// value is a token into a table of held objects rather than marshalled bytes.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/window/WindowTypes.h"

namespace platform::accessibility {

// A positive value on success; E_NOINTERFACE (negative) when the object does
// not answer `iid`, E_INVALIDARG for no object.
window::LRESULT LresultFromObject(com::REFIID iid, window::WPARAM wParam, com::IUnknown* object);
// The interface `iid` of the object the value stands for, with a reference
// for the caller; the value is used up. E_INVALIDARG for a value that stands
// for nothing (or was used already).
com::HRESULT ObjectFromLresult(window::LRESULT result, com::REFIID iid, window::WPARAM wParam, void** out);

}  // namespace platform::accessibility
