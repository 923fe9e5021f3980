/*
 * Writes the asset's description, converts it to UTF-16 and returns a pointer that the next call
 * invalidates.
 */
#include "media/api/RkRTCMediaAsset.h"

#include "media/api/RkMediaDescriptionWriter.h"
#include "support/TextConv.h"

const char16_t* RkRTCMediaAsset::GetUrl() {
  m_description = support::utf8ToUtf16(rk_lorvex::writeRtcDescription(this));
  return m_description.c_str();
}
