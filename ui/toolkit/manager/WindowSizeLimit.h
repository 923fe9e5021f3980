// The largest window the toolkit makes. No skin needs a window larger than
// all the screens together, nor one past kMaxWindowSide on a side whatever
// the screens report: sizes that come from markup (a window's size and track
// sizes, a root control's fixed or measured size) are clamped to it, so that
// a hostile skin cannot make a window's surfaces, masks and regions grow
// without bound (100000 x 100000 asked for a 40 GB mask).
#pragma once

#include "ui/toolkit/core/UISize.h"

namespace UiLib {

inline constexpr int kMaxWindowSide = 16384;

// The virtual screen's size, each side within 1..kMaxWindowSide.
CUISize MaxWindowSize();

// `size` with each side clamped to 0..MaxWindowSize().
CUISize ClampWindowSize(CUISize size);

}  // namespace UiLib
