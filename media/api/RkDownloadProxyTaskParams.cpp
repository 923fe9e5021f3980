#include "media/api/RkDownloadProxyTaskParams.h"

#include <climits>
#include <string>

#include "media/api/IRkArray.h"
#include "media/api/IRkDownloadParamData.h"
#include "media/api/IRkHollundVideoDownloadParamData.h"
#include "media/api/IRkHollundVideoLiveDownloadParamData.h"
#include "media/api/IRkHollundVideoVODDownloadParamData.h"
#include "media/api/IRkMap.h"
#include "media/api/IRkVODDownloadParamData.h"
#include "media/api/RkDownloadProxyManager.h"
#include "media/api/RkSdkLog.h"

namespace {

constexpr const char16_t* kTaskParamsTag = u"RkDownloadProxy";

void setText(rkdlproxy::IRkDLMap* map, const char16_t* key, const char16_t* text) {
  if (text && text[0] != 0) map->SetString(key, text);
}

// The library reads these values through its 32-bit setter. A value it cannot
// hold is left out rather than cut to its low bits, which would hand the
// library another, wrong time.
void setInt32(rkdlproxy::IRkDLMap* map, const char16_t* key, int64_t value) {
  if (value < INT32_MIN || value > INT32_MAX) {
    RK_SDK_LOG(ERROR, kTaskParamsTag, u"FillTaskParamMap", u"%ls out of range, value:%lld, left out", key,
               static_cast<long long>(value));
    return;
  }
  map->SetInt(key, static_cast<int32_t>(value));
}

void FillKeyIdParam(IRkDownloadParamData* params, rkdlproxy::IRkDLMap* map) {
  setText(map, u"dl_param_play_keyid", params->GetPlayKeyId());
}

void FillVodParams(IRkVODDownloadParamData* params, rkdlproxy::IRkDLMap* map) {
  FillKeyIdParam(params, map);
  setInt32(map, u"dl_param_play_start_time", params->GetPlayStartTime());
  setInt32(map, u"dl_param_play_end_time", params->GetPlayEndTime());
  setText(map, u"dl_param_file_md5", params->GetFileMd5());
  map->SetInt64(u"dl_param_file_size", params->GetFileSize());
  map->SetInt64(u"dl_param_file_duration", params->GetFileDuration());
  map->SetBool(u"dl_param_is_offline", params->GetIsOffline());
  map->SetInt64(u"dl_param_preload_size", params->GetPreloadSize());
  map->SetInt64(u"dl_param_preload_duration", params->GetPreloadDuration());
}

void FillServiceBaseParams(IRkHollundVideoDownloadParamData* params, rkdlproxy::IRkDLMap* map) {
  setText(map, u"dl_param_play_flowid", params->GetPlayFlowId());
  setInt32(map, u"dl_param_url_expire_time", params->GetUrlExpireTime());
}

void FillHollundVodParams(IRkHollundVideoVODDownloadParamData* params, rkdlproxy::IRkDLMap* map) {
  FillServiceBaseParams(params, map);
  FillVodParams(params, map);
  setText(map, u"dl_param_vid", params->GetVid());
  setText(map, u"dl_param_vinfo_base", params->GetVinfoBase());
  setText(map, u"dl_param_vinfo_link_vid", params->GetVinfoLinkVid());
  setText(map, u"dl_param_vinfo_m3u8", params->GetVinfoM3u8());
  setText(map, u"dl_param_vinfo_tm", params->GetVinfoTm());
  setText(map, u"dl_param_vinfo_fp2p", params->GetVinfoFp2p());
  setText(map, u"dl_param_vinfo_testid", params->GetVinfoTestId());
  setText(map, u"dl_param_play_definition", params->GetPlayDefinition());
  setText(map, u"dl_param_current_format", params->GetCurrentFormat());
  const std::string formatId = std::to_string(params->GetCurrentFormatId());
  map->SetString(u"dl_param_current_formatid", std::u16string(formatId.begin(), formatId.end()).c_str());
  map->SetBool(u"dl_param_source_is_charge", params->GetSourceIsCharge());
  map->SetBool(u"dl_param_cache_need_encrypt", params->GetCacheNeedEncrypt());
  setText(map, u"dl_param_save_path", params->GetSavePath());
  map->SetInt(u"dl_param_play_clip_count", params->GetPlayClipCount());
  map->SetInt(u"dl_param_play_clip_no", params->GetPlayClipNo());
}

void FillHollundLiveParams(IRkHollundVideoLiveDownloadParamData* params, rkdlproxy::IRkDLMap* map) {
  FillServiceBaseParams(params, map);
  setInt32(map, u"dl_param_expect_delay_time", params->GetExpectDelayTime());
  setText(map, u"dl_param_nonce", params->GetNonce());
  setText(map, u"dl_param_encrypt_stream_key", params->GetEncryptStreamKey());
  setText(map, u"dl_param_encrypt_stream_randoms", params->GetEncryptStreamRandoms());
}

// "dl_param_url_header": a one-element array holding the library map of the
// headers, or null when the headers have no entries.
void setHeaderEntry(rkdlproxy::IRkDLProxyFactory* factory, IRkMap* headers, rkdlproxy::IRkDLMap* params) {
  IRkArray* keys = nullptr;
  headers->GetKeys(&keys);
  rkdlproxy::IRkDLMap* headerMap = nullptr;
  if (keys && keys->GetCount() > 0) {
    headerMap = factory->CreateMap();
    for (int32_t index = 0; headerMap && index < keys->GetCount(); ++index) {
      const char16_t* name = nullptr;
      const char16_t* value = nullptr;
      if (keys->GetString(static_cast<uint32_t>(index), &name) != 0) continue;
      headers->GetString(name, &value);
      headerMap->SetString(name, value);
    }
  }
  if (keys) keys->Release();
  rkdlproxy::IRkDLArray* holder = factory->CreateArray();
  if (holder) {
    holder->AddObject(headerMap);
    params->SetObject(u"dl_param_url_header", holder);
    factory->DestroyArray(holder);
  }
  if (headerMap) factory->DestroyMap(headerMap);
}

}  // namespace

int32_t ToProxyDataType(int32_t dataType) {
  if (dataType >= 0 && dataType <= 11) return dataType;
  return dataType == 16 ? 12 : 0;
}

int32_t ToProxyCode(int32_t code) { return (code >= 1 && code <= 6) || (code >= 9 && code <= 21) ? code : 0; }

void FillTaskParamMap(IRkDownloadParamData* params, rkdlproxy::IRkDLMap* map) {
  if (!params || !map) return;
  switch (params->GetParamType()) {
    case 0:
    case 2: FillKeyIdParam(params, map); break;
    case 1:
      if (auto* vod = dynamic_cast<IRkVODDownloadParamData*>(params)) FillVodParams(vod, map);
      break;
    case 3:
      if (auto* vod = dynamic_cast<IRkHollundVideoVODDownloadParamData*>(params)) FillHollundVodParams(vod, map);
      break;
    case 4:
      if (auto* live = dynamic_cast<IRkHollundVideoLiveDownloadParamData*>(params)) FillHollundLiveParams(live, map);
      break;
    default: break;
  }
}

rkdlproxy::IRkDLPlayTaskParam* BuildPlayTaskParam(const char16_t* url, IRkArray* backupUrls,
                                                  IRkDownloadParamData* params, int32_t dataType, IRkMap* headers) {
  rkdlproxy::IRkDLProxyFactory* factory = RkDownloadProxyManager::GetInstance().downloadProxyFactory;
  if (!factory) return nullptr;
  rkdlproxy::IRkDLArray* urls = factory->CreateArray();
  rkdlproxy::IRkDLMap* map = factory->CreateMap();
  rkdlproxy::IRkDLPlayTaskParam* task = nullptr;
  if (urls && map) {
    urls->AddString(url ? url : u"");
    const int32_t backupCount = backupUrls ? backupUrls->GetCount() : 0;
    for (int32_t index = 0; index < backupCount; ++index) {
      const char16_t* backup = nullptr;
      backupUrls->GetString(static_cast<uint32_t>(index), &backup);
      urls->AddString(backup);
    }
    FillTaskParamMap(params, map);
    if (headers) setHeaderEntry(factory, headers, map);
    task = factory->CreatePlayTaskParam(urls, ToProxyDataType(dataType), map);
  }
  if (urls) factory->DestroyArray(urls);
  if (map) factory->DestroyMap(map);
  return task;
}
