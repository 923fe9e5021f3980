// The fake ActiveX module libfake_activex.so ("fake_activex.dll"): a
// windowless control and a windowed one (whose window is a stand-in child
// window), handed out through DllGetClassObject. Tests reach its control
// entries below by dlopen of the same file: the calls the objects received
// with their arguments, and the references alive. When $FAKE_ACTIVEX_LOG
// names a file, every recorded call is appended to it as a line, and
// "unload" when the module goes.
#pragma once

#include <cstdint>

#include "platform/com/ComTypes.h"

namespace fake_activex {

// {6E0C1A20-4B7D-4C1E-9A3F-2D5B8E7C1001}, ProgID "FakeActiveX.Windowless".
inline constexpr platform::com::GUID kWindowlessClass{
    0x6E0C1A20, 0x4B7D, 0x4C1E, {0x9A, 0x3F, 0x2D, 0x5B, 0x8E, 0x7C, 0x10, 0x01}};
// {6E0C1A20-4B7D-4C1E-9A3F-2D5B8E7C1002}, ProgID "FakeActiveX.Windowed".
inline constexpr platform::com::GUID kWindowedClass{
    0x6E0C1A20, 0x4B7D, 0x4C1E, {0x9A, 0x3F, 0x2D, 0x5B, 0x8E, 0x7C, 0x10, 0x02}};
inline constexpr char16_t kWindowlessProgId[] = u"FakeActiveX.Windowless";
inline constexpr char16_t kWindowedProgId[] = u"FakeActiveX.Windowed";
// The class of the windowed control's own child window.
inline constexpr char16_t kChildWindowClass[] = u"FakeActiveXWindow";

// A windowless control hits only the left half of its rectangle.

struct Counts {
  int32_t objects;       // controls alive
  int32_t objectRefs;    // references on them, summed
  int32_t factoryRefs;   // references on the class factories handed out
  int32_t serverLocks;   // IClassFactory::LockServer
  int32_t hostRefs;      // references the controls hold on their host's objects
  int32_t childWindows;  // the windowed controls' child windows alive
};

// The control entries, by name.
using GetCountsFn = void (*)(Counts* counts);
using CallCountFn = int32_t (*)();
// The recorded call at `index` (oldest first), "" past the end.
using CallAtFn = const char* (*)(int32_t index);
using ClearCallsFn = void (*)();
// The last windowed control's child window, 0 when there is none.
using ChildWindowFn = uint32_t (*)();
inline constexpr char kGetCounts[] = "FakeActiveX_GetCounts";
inline constexpr char kCallCount[] = "FakeActiveX_CallCount";
inline constexpr char kCallAt[] = "FakeActiveX_CallAt";
inline constexpr char kClearCalls[] = "FakeActiveX_ClearCalls";
inline constexpr char kChildWindow[] = "FakeActiveX_ChildWindow";

}  // namespace fake_activex
