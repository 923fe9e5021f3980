/*
 * Passes each callback from the download library to whichever listener the player has set,
 * changing arguments where the two sides differ. The library's maps are converted into SDK maps
 * that live for the length of one call. Questions the library asks get a fixed answer, except for
 * the buffer length, which comes from the player. Secondary requests go to a listener of their
 * own.
 */
#include "media/api/RkDownloadProxyListenerImpl.h"

#include "media/api/IRkDownloadProxySecondaryListener.h"
#include "media/api/IRkMap.h"
#include "media/api/IRkPlayerDownloadProxyInnerListener.h"
#include "media/api/RkDownloadProxyManager.h"

void RkDownloadProxyListenerImpl::OnDownloadProgressUpdate(int32_t playableMs, int32_t speed, int64_t downloaded,
                                                           int64_t total, void*) {
  // The library's extra object is not an SDK map: the player gets none.
  if (IRkPlayerDownloadProxyInnerListener* inner = innerListener)
    inner->OnDownloadProgressUpdate(playableMs, speed, downloaded, total, nullptr);
}

void RkDownloadProxyListenerImpl::OnDownloadFinish() {
  if (IRkPlayerDownloadProxyInnerListener* inner = innerListener) inner->OnDownloadFinish();
}

void RkDownloadProxyListenerImpl::OnProxyNotice(int32_t first, int32_t second, void*) {
  if (IRkPlayerDownloadProxyInnerListener* inner = innerListener) inner->OnProxyNotice(first, second, nullptr);
}

// This notice ends here; the player is not told.
void RkDownloadProxyListenerImpl::OnPlayNotice(int32_t, int32_t, int32_t, int32_t) {}

void RkDownloadProxyListenerImpl::OnNoMoreData(int32_t kind, rkdlproxy::IRkDLMap* info) {
  IRkPlayerDownloadProxyInnerListener* inner = innerListener;
  if (!inner) return;
  // Only the first kind carries information the player reads.
  IRkMap* map = (info && kind == 1) ? ConvertProxyParamMap(info) : nullptr;
  // Kinds 1 to 5 pass unchanged and anything else becomes 0: kind 3 arrives as 3 with a null map,
  // kind 7 as 0 with a null map.
  inner->OnNoMoreData(kind >= 1 && kind <= 5 ? kind : 0, map);
  // This drops the reference made by the conversion, so a listener that wants the map after the
  // call must hold its own.
  if (map) map->Release();
}

void RkDownloadProxyListenerImpl::OnPlayCdnUrlUpdate(const char16_t* cdnUrl) {
  if (IRkPlayerDownloadProxyInnerListener* inner = innerListener) inner->OnPlayCdnUrlUpdate(cdnUrl);
}

void RkDownloadProxyListenerImpl::OnPlayCdnInfoUpdate(const char16_t* cdnUrl, const char16_t* cdnIp,
                                                      const char16_t* userIp, const char16_t* extra) {
  if (IRkPlayerDownloadProxyInnerListener* inner = innerListener)
    inner->OnPlayCdnInfoUpdate(cdnUrl, cdnIp, userIp, extra);
}

void RkDownloadProxyListenerImpl::OnMediaAssetExpired(rkdlproxy::IRkDLMap* info) {
  IRkPlayerDownloadProxyInnerListener* inner = innerListener;
  if (!inner) return;
  // The result is null for null info or a map without keys; the player still gets the expiry call,
  // with a null map.
  IRkMap* map = ConvertProxyParamMap(info);
  inner->OnMediaAssetExpired(map);
  if (map) map->Release();
}

void RkDownloadProxyListenerImpl::OnDownloadStatusUpdate(int32_t status) {
  if (IRkPlayerDownloadProxyInnerListener* inner = innerListener) inner->OnDownloadStatusUpdate(status);
}

void RkDownloadProxyListenerImpl::OnDownloadProtocolUpdate(const char16_t* protocol, const char16_t* version) {
  if (IRkPlayerDownloadProxyInnerListener* inner = innerListener) inner->OnDownloadProtocolUpdate(protocol, version);
}

int64_t RkDownloadProxyListenerImpl::GetPlayerBufferLength() {
  IRkPlayerDownloadProxyInnerListener* inner = innerListener;
  // Without a listener the library is told that nothing is buffered.
  return inner ? inner->GetPlayerBufferLength() : 0;
}

// The library is told 0 for the position and the clip; the player is still
// asked, so that it sees the question.
int64_t RkDownloadProxyListenerImpl::GetCurrentPositionMs() {
  if (IRkPlayerDownloadProxyInnerListener* inner = innerListener) inner->GetCurrentPositionMs();
  return 0;
}

int32_t RkDownloadProxyListenerImpl::GetCurrentClipIndex() {
  if (IRkPlayerDownloadProxyInnerListener* inner = innerListener) inner->GetCurrentClipIndex();
  return 0;
}

int64_t RkDownloadProxyListenerImpl::OnSecondaryRequest() {
  // The listener's own result does not reach the library, which gets 0 with or without a listener.
  if (IRkDownloadProxySecondaryListener* secondary = secondaryListener) secondary->OnProxyRequest();
  return 0;
}

// Both text queries answer with an empty literal, so the library gets a valid pointer that it need
// not free.
const char16_t* RkDownloadProxyListenerImpl::GetPlayText(int32_t) { return u""; }

const char16_t* RkDownloadProxyListenerImpl::GetPlayTextEx(int32_t, int32_t) { return u""; }
