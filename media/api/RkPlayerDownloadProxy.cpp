/*
 * Plays media through the download proxy library: it starts a library task for an asset and hands
 * back an asset whose URL comes from the library. The library is fetched on first need by
 * InitializeProxyIfNeeded, which the task-creating methods call first; most of the others do
 * nothing while m_proxy is null. A positive play id names a task, zero or less means there is
 * none. The main task is in m_playId, pending definition switches are in m_switchTasks and audio
 * or subtitle tracks in m_trackPlayIds; pause, resume and stop go through all three.
 */
#include "media/api/RkPlayerDownloadProxy.h"

#include "media/api/IRkArray.h"
#include "media/api/IRkAssetResourceLoader.h"
#include "media/api/IRkAudioMediaAsset.h"
#include "media/api/IRkDLProxyFactory.h"
#include "media/api/IRkDownloadParamData.h"
#include "media/api/IRkMediaAssetFactory.h"
#include "media/api/IRkMediaComposition.h"
#include "media/api/IRkMediaCompositionTrack.h"
#include "media/api/IRkMediaCompositionTrackClip.h"
#include "media/api/IRkOptionalParam.h"
#include "media/api/IRkSubtitleMediaAsset.h"
#include "media/api/IRkUrlMediaAsset.h"
#include "media/api/RkDownloadProxyManager.h"
#include "media/api/RkDownloadProxyTaskParams.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/RkSdkGlobalSettings.h"
#include "media/api/RkSdkLog.h"
#include "media/common/RkMD5.h"
#include "support/TextConv.h"

namespace {

constexpr int32_t kUrlAsset = 1;
constexpr int32_t kComposition = 2;
constexpr int32_t kAudioTrack = 5;
constexpr int32_t kSubtitleTrack = 6;
constexpr int32_t kLocalFileUrl = 2;
constexpr int32_t kUseProxyOption = 903;
constexpr int32_t kPlayStateInactive = 100;
constexpr int32_t kPlayStateActive = 101;

#define PROXY_LOG(level, operation, ...) \
  RK_SDK_LOG(level, m_logTag.c_str(), u"RkPlayerDownloadProxy::" operation, __VA_ARGS__)

// The states the library knows; anything else reaches it as -1.
int32_t knownPlayState(int32_t state) {
  switch (state) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case kPlayStateInactive:
    case kPlayStateActive: return state;
    default: return -1;
  }
}

IRkDownloadParamData* paramsOf(IRkUrlMediaAsset* asset) { return asset->GetDownloadParamData(); }

}  // namespace

// Derives a stable key for an asset that brings no key of its own: the MD5 of the URL's UTF-8
// bytes as 32 hex characters. The same URL gives the same key, and one changed character, even in
// the query, gives another. A null URL gives an empty string.
std::u16string RkPlayerDownloadProxy::MakeKeyIdFromUrl(const char16_t* url) {
  if (!url) return {};
  const std::string bytes = support::utf16ToUtf8(url);
  RkMD5 md5;
  char digest[16];
  md5.EncryptMD5(bytes.data(), digest, static_cast<unsigned int>(bytes.size()));
  // 16 digest bytes make exactly 32 characters, leaving no room for a terminator; the result is
  // therefore built from a range and not from a C string.
  char hex[32];
  md5.AsciiToHex(digest, 16, hex);
  return std::u16string(hex, hex + 32);
}

RkPlayerDownloadProxy::~RkPlayerDownloadProxy() {
  // The library makes no further call on the play listener once each stop
  // has returned, so the embedded listener may go with this object.
  StopDownload();
}

void RkPlayerDownloadProxy::SetProxyCode(int32_t code) {
  if (m_proxy) m_proxy->SetProxyCode(ToProxyCode(code));
}

// Needs a running main task; without one the change is dropped and not remembered for a later
// task.
void RkPlayerDownloadProxy::SetIsActive(bool active) {
  if (!m_proxy || m_playId <= 0) return;
  PROXY_LOG(INFO, "SetIsActive", u"SetIsActive:%ls", active ? u"true" : u"false");
  m_proxy->SetPlayState(m_playId, active ? kPlayStateActive : kPlayStateInactive);
}

// Only has an effect before the library is fetched, because InitializeProxy reads the type once to
// choose the instance.
void RkPlayerDownloadProxy::SetProxyServiceType(int32_t serviceType) {
  if (m_proxy) {
    PROXY_LOG(ERROR, "SetProxyServiceType", u"SetProxyServiceType, already initialized!");
    return;
  }
  PROXY_LOG(INFO, "SetProxyServiceType", u"set proxy service type: %d", serviceType);
  m_serviceType = serviceType;
}

// Stored in the embedded listener whose address the library was given, so a change also reaches
// tasks that are already running.
void RkPlayerDownloadProxy::SetSecondaryListener(IRkDownloadProxySecondaryListener* listener) {
  m_playListener.secondaryListener = listener;
}

void RkPlayerDownloadProxy::SetInnerListener(IRkPlayerDownloadProxyInnerListener* listener) {
  m_playListener.innerListener = listener;
}

void RkPlayerDownloadProxy::SetLogTag(const char16_t* tag) {
  if (tag) m_logTag = tag;
}

// Covers the main task, pending switches and tracks alike. Ids of zero or less are skipped in
// PauseDownloadInternal.
void RkPlayerDownloadProxy::PauseDownload() {
  if (!m_proxy) return;
  PauseDownloadInternal(m_playId);
  for (const RkSwitchDefinitionTask& task : m_switchTasks) PauseDownloadInternal(task.playId);
  for (int32_t playId : m_trackPlayIds) PauseDownloadInternal(playId);
}

void RkPlayerDownloadProxy::ResumeDownload() {
  if (!m_proxy) return;
  ResumeDownloadInternal(m_playId);
  for (const RkSwitchDefinitionTask& task : m_switchTasks) ResumeDownloadInternal(task.playId);
  for (int32_t playId : m_trackPlayIds) ResumeDownloadInternal(playId);
}

// May fetch the library as a side effect, and after a failed attempt answers false from then on.
// IsProxyInUse asks the same settings but only looks at whether the library is already there.
bool RkPlayerDownloadProxy::IsProxyEnabled() {
  return RkSdkGlobalSettings::Get().useP2pProxy && m_useProxy && InitializeProxyIfNeeded();
}

bool RkPlayerDownloadProxy::IsProxyInUse() {
  return RkSdkGlobalSettings::Get().useP2pProxy && m_useProxy && m_proxy != nullptr;
}

// Options with another key are ignored. Switching the proxy off keeps m_proxy: new tasks are
// refused, while pause, resume and stop still reach the running ones.
void RkPlayerDownloadProxy::SetOptionalParam(IRkOptionalParam* param) {
  if (!param || param->GetKey() != kUseProxyOption) return;
  m_useProxy = param->GetBoolParam().value;
}

// The state is filtered first: 5, 100 and 101 pass as they are, 7 reaches the library as -1.
void RkPlayerDownloadProxy::SetProxyPlayState(int32_t state) {
  if (!m_proxy) return;
  PROXY_LOG(INFO, "SetProxyPlayState", u"set proxy play state:%d", state);
  m_proxy->SetPlayState(m_playId, knownPlayState(state));
}

// Both the missing library and a null answer become an empty string, so callers need no null
// check.
const char16_t* RkPlayerDownloadProxy::GetPlayTaskText() {
  if (!m_proxy) return u"";
  const char16_t* text = m_proxy->GetPlayTaskText(m_playId);
  return text ? text : u"";
}

// Replaces the main task. `out` is written only on some paths: with a null asset, no library, an
// asset type the library does not play or a failed URL start it stays as it was, so the caller
// must set it beforehand and be ready to play the original asset.
void RkPlayerDownloadProxy::CreatePlayTask(IRkMediaAsset* asset, IRkMediaAsset** out) {
  PROXY_LOG(INFO, "CreatePlayTask", u"CreatePlayTask enter");
  if (!asset) {
    PROXY_LOG(ERROR, "CreatePlayTask", u"CreatePlayTask, in_media_asset is null!");
    return;
  }
  if (!InitializeProxyIfNeeded()) return;
  // The old task is stopped before the new one starts, while m_playId still holds its id.
  StopCurrentPlayingTask();
  const int32_t playId = CreateAssetPlayTask(asset, out);
  if (playId > 0) m_playId = playId;
  PROXY_LOG(INFO, "CreatePlayTask", u"CreatePlayTask leave, play id=%d", m_playId);
}

// Also runs from the destructor, possibly without a library ever fetched; the helpers test m_proxy
// themselves, so that case passes through without a call.
void RkPlayerDownloadProxy::StopDownload() {
  PROXY_LOG(INFO, "StopDownload", u"stop download, play id=%d", m_playId);
  StopCurrentPlayingTask();
  for (const RkSwitchDefinitionTask& task : m_switchTasks) StopDownloadInternal(task.playId);
  for (int32_t playId : m_trackPlayIds) StopDownloadInternal(playId);
}

// The new task runs beside the main one, which keeps playing until FinishSwitchDefinition is
// called with the same opaque value. Several switches may be pending at once.
void RkPlayerDownloadProxy::CreateSwitchDefinitionTask(IRkMediaAsset* asset, int64_t opaque, IRkMediaAsset** out) {
  PROXY_LOG(INFO, "CreateSwitchDefinitionTask", u"CreateSwitchDefinitionTask enter");
  if (!InitializeProxyIfNeeded() || !asset) return;
  const int32_t playId = CreateAssetPlayTask(asset, out);
  if (playId > 0) m_switchTasks.push_back({playId, opaque});
}

// Makes the finished switch's task the main one. With main task 5 and pending tasks 6 (opaque 10)
// and 7 (opaque 11), finishing 11 stops 6 and then 5, and m_playId becomes 7. If no task has the
// opaque value, all pending tasks are stopped and 5 goes on.
void RkPlayerDownloadProxy::FinishSwitchDefinition(int64_t opaque) {
  PROXY_LOG(INFO, "FinishSwitchDefinition", u"FinishSwitchDefinition enter, opaque=%lld",
            static_cast<long long>(opaque));
  if (!m_proxy) return;
  // The last task of that switch is kept; every other one is stopped.
  int32_t retained = 0;
  // Searched from the back, so if one opaque value was used twice the newer task wins.
  for (auto task = m_switchTasks.rbegin(); task != m_switchTasks.rend(); ++task) {
    if (task->opaque == opaque) {
      retained = task->playId;
      break;
    }
  }
  for (const RkSwitchDefinitionTask& task : m_switchTasks) {
    // Without a match retained is still 0, which no listed task has since only positive ids are
    // added; each of them is then stopped.
    if (task.playId != retained) m_proxy->StopPlay(task.playId);
  }
  m_switchTasks.clear();
  if (retained > 0) {
    m_proxy->StopPlay(m_playId);
    m_playId = retained;
  }
  PROXY_LOG(INFO, "FinishSwitchDefinition", u"FinishSwitchDefinition leave, opaque=%lld, play id=%d",
            static_cast<long long>(opaque), m_playId);
}

// Gives an external audio or subtitle track its own task, independent of the main one. Returns the
// play id that the track pause and resume methods take, or a value below 1 when no task was
// started; `out` is then left alone.
int32_t RkPlayerDownloadProxy::CreateTrackDownloadTask(IRkMediaAsset* asset, IRkMediaAsset** out) {
  PROXY_LOG(INFO, "CreateTrackDownloadTask", u"CreateTrackDownloadTask enter");
  // The library is asked for last, so a call with null arguments does not trigger its first fetch.
  if (!asset || !out || !InitializeProxyIfNeeded()) return -1;
  auto* track = dynamic_cast<IRkUrlMediaAsset*>(asset);
  const int32_t type = asset->GetMediaAssetType();
  if (!track || track->GetUrlType() == kLocalFileUrl || (type != kAudioTrack && type != kSubtitleTrack)) return -1;
  const int32_t playId = StartUrlPlay(track);
  if (playId < 1) {
    PROXY_LOG(INFO, "CreateTrackDownloadTask", u"start track play failed, play id=%d", playId);
  } else {
    GetTrackProxyUrl(playId, track, out);
    // Recorded so that the pause, resume and stop of the whole player reach this track too.
    m_trackPlayIds.push_back(playId);
    PROXY_LOG(INFO, "CreateTrackDownloadTask", u"start track play success, play id=%d", playId);
  }
  PROXY_LOG(INFO, "CreateTrackDownloadTask", u"CreateTrackDownloadTask leave, play id=%d", playId);
  return playId;
}

void RkPlayerDownloadProxy::PauseTrackDownloadTask(int32_t playId) {
  if (!m_proxy) {
    PROXY_LOG(ERROR, "PauseTrackDownloadTask", u"PauseTrackDownloadTask, proxy_ is nullptr");
    return;
  }
  PauseDownloadInternal(playId);
}

void RkPlayerDownloadProxy::ResumeTrackDownloadTask(int32_t playId) {
  if (!m_proxy) {
    PROXY_LOG(ERROR, "ResumeTrackDownloadTask", u"ResumeTrackDownloadTask, proxy_ is nullptr");
    return;
  }
  ResumeDownloadInternal(playId);
}

// Gives the running main task new URLs and parameters without restarting it; the play id stays the
// same and no new asset is returned.
void RkPlayerDownloadProxy::UpdateMediaAsset(IRkMediaAsset* asset) {
  PROXY_LOG(INFO, "UpdateMediaAsset", u"UpdateMediaAsset, play id=%d", m_playId);
  if (!m_proxy || m_playId <= 0 || !asset) return;
  const int32_t type = asset->GetMediaAssetType();
  if (type == kUrlAsset) {
    auto* url = dynamic_cast<IRkUrlMediaAsset*>(asset);
    if (!url) return;
    IRkDownloadParamData* params = paramsOf(url);
    // The key must be chosen just as in StartUrlPlay: the parameter object's own key if there is
    // one, else the URL's digest.
    const std::u16string keyId = params ? std::u16string(params->GetPlayKeyId()) : MakeKeyIdFromUrl(url->GetUrl());
    rkdlproxy::IRkDLPlayTaskParam* task = BuildPlayTaskParam(url->GetUrl(), url->GetBackupUrls(), params,
                                                             params ? params->GetDataType() : 0, url->GetUrlHeader());
    // The library counts clips from 1, and a single URL is its clip 1.
    m_proxy->SetClipInfo(m_playId, 1, keyId.c_str(), task);
    // The parameters are needed only for the call, so they are destroyed as soon as it returns.
    DestroyTaskParam(task);
  } else if (type == kComposition) {
    auto* composition = dynamic_cast<IRkMediaComposition*>(asset);
    IRkArray* clips = composition ? GetFirstTrackClips(composition) : nullptr;
    if (!clips) return;
    for (int32_t index = 0; index < clips->GetCount(); ++index) {
      IRkRoot* element = nullptr;
      // A skipped element still uses up its number, so the clips after it keep their place: the
      // element at index 2 is clip 3 even if index 1 was skipped.
      if (clips->GetInterface(static_cast<uint32_t>(index), &element) != 0 || !element) continue;
      if (auto* clip = dynamic_cast<IRkMediaCompositionTrackClip*>(element)) SetClipInfo(m_playId, index + 1, clip);
      // GetInterface handed over a reference, which is returned whether or not the element was a
      // clip.
      element->Release();
    }
    clips->Release();
  }
}

bool RkPlayerDownloadProxy::InitializeProxyIfNeeded() {
  // One failed fetch is final for this object: later calls return here without trying again. A
  // refusal by the settings below is not counted, so the proxy can still start once they change.
  if (m_initFailCount >= 1) return false;
  if (!RkSdkGlobalSettings::Get().useP2pProxy) {
    PROXY_LOG(ERROR, "InitializeProxyIfNeeded", u"config set don't use p2p proxy");
    return false;
  }
  // Tested before m_proxy, so an option that turned the proxy off also holds when the library is
  // already loaded.
  if (!m_useProxy) return false;
  if (m_proxy) return true;
  InitializeProxy();
  if (!m_proxy) {
    ++m_initFailCount;
    PROXY_LOG(ERROR, "InitializeProxyIfNeeded", u"initialize proxy failed, try count = %d", m_initFailCount);
    return false;
  }
  PROXY_LOG(INFO, "InitializeProxyIfNeeded", u"initialize proxy success");
  return true;
}

void RkPlayerDownloadProxy::InitializeProxy() {
  // -1 means that no type was set. The global default is then stored in m_serviceType, so later
  // log lines show the type really used.
  if (m_serviceType == -1) {
    m_serviceType = RkSdkGlobalSettings::Get().downloadProxyServiceType;
    PROXY_LOG(INFO, "InitializeProxy", u"play proxy not set unique service type, use config service type:%d",
              m_serviceType);
  }
  m_proxy = RkDownloadProxyManager::GetInstance().GetDownloadProxy(m_serviceType);
  if (!m_proxy) {
    PROXY_LOG(ERROR, "InitializeProxy", u"initialize download proxy failed, service type:%d", m_serviceType);
  } else {
    PROXY_LOG(INFO, "InitializeProxy", u"initialize download proxy success, service type:%d", m_serviceType);
  }
}

// Expects m_proxy to be set; its callers get here only after InitializeProxyIfNeeded succeeded.
// The library is handed the address of the embedded listener, which is why the destructor has to
// stop the tasks.
int32_t RkPlayerDownloadProxy::StartUrlPlay(IRkUrlMediaAsset* asset) {
  IRkDownloadParamData* params = paramsOf(asset);
  const std::u16string keyId = params ? std::u16string(params->GetPlayKeyId()) : MakeKeyIdFromUrl(asset->GetUrl());
  rkdlproxy::IRkDLPlayTaskParam* task = BuildPlayTaskParam(asset->GetUrl(), asset->GetBackupUrls(), params,
                                                           params ? params->GetDataType() : 0, asset->GetUrlHeader());
  const int32_t playId = m_proxy->StartPlay(keyId.c_str(), task, &m_playListener);
  DestroyTaskParam(task);
  return playId;
}

// Picks the start method by asset type. The casts guard against an object whose type number and
// interface disagree: it falls through to 0, which callers treat as no task.
int32_t RkPlayerDownloadProxy::CreateAssetPlayTask(IRkMediaAsset* asset, IRkMediaAsset** out) {
  switch (asset->GetMediaAssetType()) {
    case kUrlAsset:
      if (auto* url = dynamic_cast<IRkUrlMediaAsset*>(asset)) return CreateUrlMediaAssetPlayTask(url, out);
      break;
    case kComposition:
      if (auto* composition = dynamic_cast<IRkMediaComposition*>(asset))
        return CreateCompositionPlayTask(composition, out);
      break;
    default: break;
  }
  // Other assets (DRM, RTC, tracks) play without the library.
  return 0;
}

int32_t RkPlayerDownloadProxy::CreateUrlMediaAssetPlayTask(IRkUrlMediaAsset* asset, IRkMediaAsset** out) {
  PROXY_LOG(INFO, "CreateUrlMediaAssetPlayTask", u"CreateUrlMediaAssetPlayTask");
  // A local file needs no download, so the caller gets the same asset back with a reference added,
  // and -1 keeps it from being recorded as a task.
  if (asset->GetUrlType() == kLocalFileUrl) {
    PROXY_LOG(WARNING, "CreateUrlMediaAssetPlayTask", u"local url ,no need proxy");
    if (out) {
      asset->AddRef();
      *out = asset;
    }
    return -1;
  }
  const int32_t playId = StartUrlPlay(asset);
  if (playId < 1) {
    PROXY_LOG(INFO, "CreateUrlMediaAssetPlayTask", u"start play failed, play id=%d", playId);
    return playId;
  }
  // Asked for only after the start succeeded, since the URL belongs to the play id.
  const char16_t* proxyUrl = m_proxy->GetPlayUrl(playId, 0);
  if (out) *out = RkGetAssetFactory()->CreateUrlMediaAsset(proxyUrl);
  // The library asks the host's loader for the data through the loader's
  // callback base; a loader that lacks that base is not ours and has nothing to serve.
  if (auto* callback = dynamic_cast<rkdlproxy::RkProxyLoaderBaseCallback*>(asset->GetResourceLoader()))
    m_proxy->SetPlayLoaderCallback(playId, callback);
  PROXY_LOG(INFO, "CreateUrlMediaAssetPlayTask", u"start play success, play id=%d, proxy url=%ls", playId,
            proxyUrl ? proxyUrl : u"");
  return playId;
}

// Returns the clips of the first AV track only; further tracks are ignored. The caller must
// release the array. Null means there was no track list, no first track, or no clip list on it.
IRkArray* RkPlayerDownloadProxy::GetFirstTrackClips(IRkMediaComposition* composition) {
  IRkArray* tracks = nullptr;
  composition->GetAllAVTracks(&tracks);
  if (!tracks) return nullptr;
  IRkArray* clips = nullptr;
  IRkRoot* element = nullptr;
  if (tracks->GetCount() > 0 && tracks->GetInterface(0, &element) == 0 && element) {
    if (auto* track = dynamic_cast<IRkMediaCompositionTrack*>(element)) track->GetAllClips(&clips);
    // The element and the track list can go before the clips are used, because the clip array is
    // held by a reference of its own.
    element->Release();
  }
  tracks->Release();
  return clips;
}

// Starts one task for the whole composition and builds a new composition in which each clip plays
// from its library URL. Without clips the original goes back with a reference added, and -1 is
// returned.
int32_t RkPlayerDownloadProxy::CreateCompositionPlayTask(IRkMediaComposition* composition, IRkMediaAsset** out) {
  PROXY_LOG(INFO, "CreateCompositionPlayTask", u"CreateCompositionPlayTask");
  IRkArray* clips = GetFirstTrackClips(composition);
  if (!clips) {
    if (out) {
      composition->AddRef();
      *out = composition;
    }
    return -1;
  }
  const int32_t count = clips->GetCount();
  // As for a single URL, the clips are set up whatever the start answered.
  const int32_t playId = m_proxy->StartClipPlay(composition->GetPlayKeyId(), count, &m_playListener);
  IRkMediaAssetFactory* assets = RkGetAssetFactory();
  IRkMediaComposition* rebuilt = assets->CreateMediaComposition();
  IRkMediaCompositionTrack* track = rebuilt ? rebuilt->AddAVTrack() : nullptr;
  for (int32_t index = 0; index < count; ++index) {
    IRkRoot* element = nullptr;
    if (clips->GetInterface(static_cast<uint32_t>(index), &element) != 0 || !element) continue;
    if (auto* clip = dynamic_cast<IRkMediaCompositionTrackClip*>(element)) {
      // The clip is described to the library before its URL is requested. Index 0 is clip 1 in
      // both calls, so the two numbers must change together.
      SetClipInfo(playId, index + 1, clip);
      const char16_t* clipUrl = m_proxy->GetClipPlayUrl(playId, index + 1, 0);
      if (IRkMediaCompositionTrackClip* proxied = assets->CreateMediaCompositionTrackClip(clipUrl)) {
        // Range and duration are copied because the new clip knows nothing but its URL; other
        // settings of the source clip are not carried over.
        const RkTimeRange range = clip->GetTimeRange();
        proxied->SetTimeRange(range.start, range.end);
        proxied->SetDurationMs(clip->GetDurationMs());
        if (track) track->AddClip(proxied);
        // Drops the creating reference. The clip was added to the track before this, so the track
        // has already had the chance to take its own.
        proxied->Release();
      }
    }
    element->Release();
  }
  // The new composition's creating reference passes to the caller through `out`; when nobody asked
  // for it, it is released here.
  if (out && rebuilt)
    *out = rebuilt;
  else if (rebuilt)
    rebuilt->Release();
  clips->Release();
  return playId;
}

// A clip's task parameters carry no headers, and its key is that of its own
// parameter object only.
void RkPlayerDownloadProxy::SetClipInfo(int32_t playId, int32_t clipNo, IRkMediaCompositionTrackClip* clip) {
  // Stays null if the clip has no backup list, hence the test before the release at the end.
  IRkArray* backups = nullptr;
  clip->GetBackupUrls(&backups);
  IRkDownloadParamData* params = clip->GetDownloadParamData();
  rkdlproxy::IRkDLPlayTaskParam* task =
      BuildPlayTaskParam(clip->GetUrl(), backups, params, params ? params->GetDataType() : 0, nullptr);
  m_proxy->SetClipInfo(playId, clipNo, params ? params->GetPlayKeyId() : u"", task);
  DestroyTaskParam(task);
  // Released only after the call, since the task parameters were built from this list.
  if (backups) backups->Release();
}

// Builds the asset that plays the track from its library URL. `out` must not be null, which
// CreateTrackDownloadTask checks first.
void RkPlayerDownloadProxy::GetTrackProxyUrl(int32_t playId, IRkUrlMediaAsset* asset, IRkMediaAsset** out) {
  IRkDownloadParamData* params = paramsOf(asset);
  // A proxy URL type of 1 in the parameters asks the library for type 2; any other value, or no
  // parameter object, asks for 0.
  const int32_t urlType = params && params->GetProxyUrlType() == 1 ? 2 : 0;
  const char16_t* url = m_proxy->GetPlayUrl(playId, urlType);
  PROXY_LOG(INFO, "GetTrackProxyUrl", u"GetTrackProxyUrl, proxy url=%ls", url ? url : u"");
  IRkMediaAssetFactory* assets = RkGetAssetFactory();
  if (asset->GetMediaAssetType() == kSubtitleTrack) {
    auto* source = dynamic_cast<IRkSubtitleMediaAsset*>(asset);
    IRkSubtitleMediaAsset* subtitle = assets->CreateSubtitleMediaAsset(url);
    if (subtitle && source) {
      // The new asset is made from a URL alone, so the track's name and extra info are copied
      // over.
      subtitle->SetName(source->GetName());
      subtitle->SetExtraInfo(source->GetExtraInfo());
    }
    // If the asset could not be created `out` keeps its old value, although the task is running
    // and its id is still returned.
    if (subtitle) *out = subtitle;
  } else {
    auto* source = dynamic_cast<IRkAudioMediaAsset*>(asset);
    IRkAudioMediaAsset* audio = assets->CreateAudioMediaAsset(url);
    if (audio && source) audio->SetName(source->GetName());
    if (audio) *out = audio;
  }
}

// Only tells the library to stop. m_playId keeps its value, so a caller that needs a new main task
// must assign it.
void RkPlayerDownloadProxy::StopCurrentPlayingTask() {
  PROXY_LOG(INFO, "StopCurrentPlayingTask", u"StopCurrentPlayingTask, play_id_=%d", m_playId);
  if (m_proxy && m_playId > 0) m_proxy->StopPlay(m_playId);
}

// The id is tested here so that callers can pass m_playId or a list entry unchecked; the resume
// and stop helpers do the same.
void RkPlayerDownloadProxy::PauseDownloadInternal(int32_t playId) {
  PROXY_LOG(INFO, "PauseDownloadInternal", u"PauseDownloadInternal, play id:%d", playId);
  if (playId > 0 && m_proxy) m_proxy->PausePlay(playId);
}

void RkPlayerDownloadProxy::ResumeDownloadInternal(int32_t playId) {
  PROXY_LOG(INFO, "ResumeDownloadInternal", u"ResumeDownloadInternal, play id:%d", playId);
  if (playId > 0 && m_proxy) m_proxy->ResumePlay(playId);
}

void RkPlayerDownloadProxy::StopDownloadInternal(int32_t playId) {
  PROXY_LOG(INFO, "StopDownloadInternal", u"StopDownloadInternal, play id:%d", playId);
  if (playId > 0 && m_proxy) m_proxy->StopPlay(playId);
}

// Goes back through the library's factory and not through delete, so the library frees its own
// object. Without a factory or an object there is nothing to do.
void RkPlayerDownloadProxy::DestroyTaskParam(rkdlproxy::IRkDLPlayTaskParam* param) {
  rkdlproxy::IRkDLProxyFactory* factory = RkDownloadProxyManager::GetInstance().downloadProxyFactory;
  if (factory && param) factory->DestroyPlayTaskParam(param);
}

#undef PROXY_LOG
