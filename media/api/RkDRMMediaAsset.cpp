/*
 * Builds the description text on request and keeps the DRM properties by key.
 */
#include "media/api/RkDRMMediaAsset.h"

#include "media/api/RkMediaDescriptionWriter.h"
#include "support/TextConv.h"

const char16_t* RkDRMMediaAsset::GetUrl() {
  m_description = support::utf8ToUtf16(rk_lorvex::writeDrmDescription(this));
  return m_description.c_str();
}

void RkDRMMediaAsset::SetDrmProperty(const char16_t* key, const char16_t* value) {
  // The first value wins: setting a key to "1" and then "2" leaves "1".
  if (key && value) m_drmProperties.try_emplace(key, value);
}

const char16_t* RkDRMMediaAsset::GetDrmProperty(const char16_t* key) {
  if (!key) return u"";
  const auto it = m_drmProperties.find(key);
  return it == m_drmProperties.end() ? u"" : it->second.c_str();
}
