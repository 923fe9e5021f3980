/*
 * Maps the markup's button names to dialog button ids and gives the fragments' preferred sizes,
 * scaled for the current DPI.
 */
#include "ui/toolkit/kit/dialog/DialogFragment.h"

#include "ui/toolkit/core/DPI.h"

namespace Plenko {

DialogButtonId ButtonIdOfName(const char16_t* name) {
  // The comparison is with whole names, so a control named otherwise gives kButtonNone, which the
  // dialog ignores.
  const UiLib::CUIString text(name);
  if (text == u"primary_button") return kButtonPrimary;
  if (text == u"cancel_button") return kButtonCancel;
  if (text == u"secondary_button") return kButtonSecondary;
  return kButtonNone;
}

UiLib::CUISize DialogBaseFragment::GetPreferredSize() {
  const UiLib::CDPI& dpi = UiLib::CDPI::GetInstance();
  return UiLib::CUISize(dpi.ScaleX(260), dpi.ScaleY(160));
}

UiLib::CUISize DialogTextFragment::GetPreferredSize() {
  const UiLib::CDPI& dpi = UiLib::CDPI::GetInstance();
  return UiLib::CUISize(dpi.ScaleX(260), dpi.ScaleY(140));
}

}  // namespace Plenko
