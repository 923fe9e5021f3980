/*
 * Answers every call with a null context or false and ignores the arguments, so programs see
 * windows that have no input context.
 */
#include "platform/window/Imm.h"

namespace platform::window {

HIMC ImmGetContext(HWND) { return nullptr; }

bool ImmReleaseContext(HWND, HIMC) { return false; }

HIMC ImmAssociateContext(HWND, HIMC) { return nullptr; }

bool ImmNotifyIME(HIMC, DWORD, DWORD, DWORD) { return false; }

bool ImmSetCompositionWindow(HIMC, const COMPOSITIONFORM*) { return false; }

bool ImmSetCompositionFontW(HIMC, const void*) { return false; }

}  // namespace platform::window
