/*
 * Gives each clip its id and looks after its backup URLs and download parameters. The backup URLs
 * are kept as the clip's own strings and copied into a new SDK array on request, while the
 * parameters are a held object, dropped with the clip.
 */
#include "media/api/RkMediaCompositionTrackClip.h"

#include <mutex>

#include "media/api/IRkArray.h"
#include "media/api/IRkDownloadParamData.h"
#include "media/api/IRkUtilsFactory.h"
#include "media/api/RkHeldObject.h"
#include "media/api/RkLorvexEntryPoints.h"

namespace {

// Clips may be made on any thread; ids are unique in the process and never reused.
int32_t nextClipId() {
  // The lock covers reading and raising the number together, so two threads can't take the same
  // id. The first is 1.
  static std::mutex mutex;
  static int32_t next = 1;
  std::lock_guard<std::mutex> lock(mutex);
  return next++;
}

}  // namespace

RkMediaCompositionTrackClip::RkMediaCompositionTrackClip(const char16_t* url) : m_url(url), m_clipId(nextClipId()) {}

RkMediaCompositionTrackClip::~RkMediaCompositionTrackClip() { rkDropObject(m_downloadParams); }

// Null is stored as an empty string, because a std::u16string can't be built from a null pointer.
void RkMediaCompositionTrackClip::AddBackupUrl(const char16_t* url) { m_backupUrls.emplace_back(url ? url : u""); }

void RkMediaCompositionTrackClip::GetBackupUrls(IRkArray** out) {
  // With no backup URLs `out` is not written, so the caller sets it to null beforehand.
  if (!out || m_backupUrls.empty()) return;
  IRkArray* urls = RkGetUtilsFactory()->CreateArray();
  if (urls) {
    for (const std::u16string& url : m_backupUrls) urls->AddString(url.c_str());
  }
  *out = urls;
}

void RkMediaCompositionTrackClip::SetDownloadParamData(IRkDownloadParamData* params) {
  rkHoldObject(m_downloadParams, params);
}
