// Deferred placement: several SetWindowPos calls gathered and carried out
// together at EndDeferWindowPos, in the order they were added (a later entry
// for a window placed after an earlier one sees that one already moved).
#pragma once

#include "platform/window/WindowExport.h"
#include "platform/window/WindowTypes.h"

namespace platform::window {

struct DeferredPlacement;
using HDWP = DeferredPlacement*;

// `expected` is how many windows the caller means to place (a hint only).
PLATFORM_WINDOW_EXPORT HDWP BeginDeferWindowPos(int expected);
// Adds one placement; answers the batch, or null (the batch is then freed, as
// the caller may no longer use it) for an unknown window or a null batch.
PLATFORM_WINDOW_EXPORT HDWP DeferWindowPos(HDWP batch, HWND window, HWND insertAfter, int x, int y, int width,
                                           int height, UINT flags);
// Places every window of the batch and frees it; false when a placement
// failed (the others are carried out all the same) or for a null batch.
PLATFORM_WINDOW_EXPORT bool EndDeferWindowPos(HDWP batch);

}  // namespace platform::window
