// How an element looks at a change of view: its position rectangle (whose
// size is the element's size) and its clip rectangle.
#pragma once

#include <cstdint>

#include "platform/pepper/c/PepperTypes.h"

namespace pp {

struct Rect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

class View {
 public:
  explicit View(PP_Resource view) : view_(view) {}

  // Zero rectangles when the runtime cannot say.
  Rect GetRect() const;
  Rect GetClipRect() const;
  PP_Resource pp_resource() const { return view_; }

 private:
  PP_Resource view_;
};

}  // namespace pp
