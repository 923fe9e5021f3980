/*
 * Reads an element's rectangles from the runtime's view resource. Both methods let the runtime
 * fill a local PP_Rect and convert it only on success, so a refused call cannot pass on a partly
 * written rectangle.
 */
#include "platform/pepper/View.h"

#include "platform/pepper/BrowserInterface.h"
#include "platform/pepper/c/PepperBrowser.h"

namespace pp {

namespace {

Rect fromPepper(const PP_Rect& r) { return Rect{r.point.x, r.point.y, r.size.width, r.size.height}; }

}  // namespace

Rect View::GetRect() const {
  PP_Rect rect{};
  const auto* table = browserInterface<PPB_View_1_0>(PPB_VIEW_INTERFACE_1_0);
  if (!table || table->GetRect(view_, &rect) == PP_FALSE) return Rect{};
  return fromPepper(rect);
}

Rect View::GetClipRect() const {
  PP_Rect rect{};
  const auto* table = browserInterface<PPB_View_1_0>(PPB_VIEW_INTERFACE_1_0);
  if (!table || table->GetClipRect(view_, &rect) == PP_FALSE) return Rect{};
  return fromPepper(rect);
}

}  // namespace pp
