// The outside download-proxy library ("QrdDownloadProxy.dll", entry
// "GetRkDownloadProxyFactory"): the interfaces the SDK calls, in slot order,
// with the slots it never calls kept in place so that every later slot sits
// where the library has it. Texts are zero-terminated UTF-16.
#pragma once

#include <cstdint>

namespace rkdlproxy {

// Objects the library makes and takes back; their insides are its own.
class IRkDLInitParam;
class IRkDLPlayTaskParam;
// Interfaces the SDK implements for the library.
class IRkDLProxyLogListener;
class IRkPlayListener;
class IRkPreLoadListener;
class RkProxyLoaderBaseCallback;
class IRkProxyLoaderRequest;

class IRkDLArray {
 public:
  virtual void AddString(const char16_t* text) = 0;
  virtual void AddObject(void* object) = 0;
  // 0 when the element is a text.
  virtual int32_t GetStringAt(uint32_t index, const char16_t** text) = 0;
  virtual uint32_t GetCount() = 0;

 protected:
  ~IRkDLArray() = default;
};

class IRkDLMap {
 public:
  virtual void SetBool(const char16_t* key, bool value) = 0;
  virtual void SetInt(const char16_t* key, int32_t value) = 0;
  virtual void SetInt64(const char16_t* key, int64_t value) = 0;
  virtual void SetString(const char16_t* key, const char16_t* value) = 0;
  virtual void SetObject(const char16_t* key, void* object) = 0;
  virtual int32_t GetString(const char16_t* key, const char16_t** value) = 0;
  virtual void GetKeys(IRkDLArray** keys) = 0;

 protected:
  ~IRkDLMap() = default;
};

class IRkDLVersionInfo {
 public:
  // May be null.
  virtual const char16_t* GetText() = 0;
  virtual void Destroy() = 0;

 protected:
  ~IRkDLVersionInfo() = default;
};

class IRkDLProxy {
 public:
  // 0 for success.
  virtual int32_t Init(IRkDLInitParam* param) = 0;
  virtual void SetLogListener(IRkDLProxyLogListener* listener) = 0;
  // A play id above 0 for success.
  virtual int32_t StartPlay(const char16_t* keyId, IRkDLPlayTaskParam* param, IRkPlayListener* listener) = 0;
  virtual int32_t StartClipPlay(const char16_t* keyId, int32_t clipCount, IRkPlayListener* listener) = 0;
  // Clip numbers count from 1.
  virtual void SetClipInfo(int32_t playId, int32_t clipNo, const char16_t* keyId, IRkDLPlayTaskParam* param) = 0;
  virtual const char16_t* GetPlayUrl(int32_t playId, int32_t urlType) = 0;
  virtual const char16_t* GetClipPlayUrl(int32_t playId, int32_t clipNo, int32_t urlType) = 0;
  virtual const char16_t* GetPlayTaskText(int32_t playId) = 0;
  virtual void StopPlay(int32_t playId) = 0;
  virtual void PausePlay(int32_t playId) = 0;
  virtual void ResumePlay(int32_t playId) = 0;
  // A null key id is allowed.
  virtual int32_t StartPreload(const char16_t* keyId, IRkDLPlayTaskParam* param, IRkPreLoadListener* listener) = 0;
  virtual void StopPreload(int32_t playId) = 0;
  virtual void SetPlayState(int32_t playId, int32_t state) = 0;
  virtual void SetUserData(const char16_t* key, const char16_t* value) = 0;
  virtual void SetProxyCode(int32_t code) = 0;
  virtual void SetPlayLoaderCallback(int32_t playId, RkProxyLoaderBaseCallback* callback) = 0;

 protected:
  ~IRkDLProxy() = default;
};

class IRkDLProxyFactory {
 public:
  // Null for failure.
  virtual IRkDLProxy* CreateDownloadProxy(int32_t serviceType) = 0;
  virtual void DestroyDownloadProxy(IRkDLProxy* proxy) = 0;
  virtual IRkDLInitParam* CreateInitParam(int32_t platform, const char16_t* appVersion, const char16_t* initText,
                                          const char16_t* configText1, const char16_t* configText2,
                                          const char16_t* configText3) = 0;
  virtual void DestroyInitParam(IRkDLInitParam* param) = 0;
  virtual IRkDLPlayTaskParam* CreatePlayTaskParam(IRkDLArray* urls, int32_t dataType, IRkDLMap* params) = 0;
  virtual void DestroyPlayTaskParam(IRkDLPlayTaskParam* param) = 0;
  // Null when the library has none.
  virtual IRkDLVersionInfo* CreateVersionInfo() = 0;
  // Never called by the SDK; it holds its slot.
  virtual void Unused() = 0;
  virtual IRkDLArray* CreateArray() = 0;
  virtual void DestroyArray(IRkDLArray* array) = 0;
  virtual IRkDLMap* CreateMap() = 0;
  virtual void DestroyMap(IRkDLMap* map) = 0;

 protected:
  ~IRkDLProxyFactory() = default;
};

// One data request of a loader task, made by the library and valid only
// during the PollingData call it is handed to.
class IRkProxyLoaderRequest {
 public:
  // Bytes asked for (may be negative).
  virtual int32_t GetRequestedLength() = 0;
  // Hands `length` bytes from `data` to the library.
  virtual void RespondWithData(const uint8_t* data, int32_t length) = 0;
  // Offset of the first byte asked for.
  virtual int64_t GetRequestedOffset() = 0;
  // May be null.
  virtual const char16_t* GetRequestText() = 0;

 protected:
  ~IRkProxyLoaderRequest() = default;
};

// The loader callback the SDK registers with the library for a task
// (IRkDLProxy::SetPlayLoaderCallback); the library asks it on its own threads,
// one call at a time per callback, and destroys it through the destructor.
class RkProxyLoaderBaseCallback {
 public:
  virtual ~RkProxyLoaderBaseCallback() = default;
  virtual int32_t OnStartTask(int32_t taskId) = 0;
  virtual int32_t OnStartRequest(int32_t taskId, int32_t word, int64_t startOffset, int64_t endOffset) = 0;
  virtual int32_t OnCloseRequest(int32_t taskId, int32_t word, int32_t word2) = 0;
  virtual int64_t GetFileSize(int32_t taskId, int32_t word) = 0;
  virtual const char16_t* GetContentType(int32_t word, const char16_t* url) = 0;
  virtual const char16_t* GetContentText(int32_t word, const char16_t* url) = 0;
  virtual int32_t PollingData(int32_t taskId, int32_t word, IRkProxyLoaderRequest* request) = 0;
};

// Receives the library's log lines: source file, line, tag and message, all
// narrow texts. Slots 1 to 4 carry detail the SDK does not keep.
class IRkDLProxyLogListener {
 public:
  virtual void OnLogReserved1(const char* file, int32_t line, const char* tag, const char* message) = 0;
  virtual void OnLogReserved2(const char* file, int32_t line, const char* tag, const char* message) = 0;
  virtual void OnLogReserved3(const char* file, int32_t line, const char* tag, const char* message) = 0;
  virtual void OnLogReserved4(const char* file, int32_t line, const char* tag, const char* message) = 0;
  virtual void OnLogInfo(const char* file, int32_t line, const char* tag, const char* message) = 0;
  virtual void OnLogDebug(const char* file, int32_t line, const char* tag, const char* message) = 0;
  virtual void OnLogWarning(const char* file, int32_t line, const char* tag, const char* message) = 0;
  virtual void OnLogError(const char* file, int32_t line, const char* tag, const char* message) = 0;

 protected:
  ~IRkDLProxyLogListener() = default;
};

// The per-play callbacks of the library, on its own threads.
class IRkPlayListener {
 public:
  virtual void OnDownloadProgressUpdate(int32_t playableMs, int32_t speed, int64_t downloaded, int64_t total,
                                        void* extra) = 0;
  virtual void OnDownloadFinish() = 0;
  virtual void OnProxyNotice(int32_t first, int32_t second, void* extra) = 0;
  virtual void OnPlayNotice(int32_t first, int32_t second, int32_t third, int32_t fourth) = 0;
  virtual void OnNoMoreData(int32_t kind, IRkDLMap* info) = 0;
  virtual void OnPlayCdnUrlUpdate(const char16_t* cdnUrl) = 0;
  virtual void OnPlayCdnInfoUpdate(const char16_t* cdnUrl, const char16_t* cdnIp, const char16_t* userIp,
                                   const char16_t* extra) = 0;
  virtual void OnMediaAssetExpired(IRkDLMap* info) = 0;
  virtual void OnDownloadStatusUpdate(int32_t status) = 0;
  virtual void OnDownloadProtocolUpdate(const char16_t* protocol, const char16_t* version) = 0;
  virtual int64_t GetPlayerBufferLength() = 0;
  virtual int64_t GetCurrentPositionMs() = 0;
  virtual int32_t GetCurrentClipIndex() = 0;
  virtual int64_t OnSecondaryRequest() = 0;
  virtual const char16_t* GetPlayText(int32_t what) = 0;
  virtual const char16_t* GetPlayTextEx(int32_t what, int32_t which) = 0;

 protected:
  ~IRkPlayListener() = default;
};

// The callbacks of one preload task, on the library's threads.
class IRkPreLoadListener {
 public:
  virtual void OnPrepareOK() = 0;
  virtual void OnPrepareError(int32_t kind, int32_t code) = 0;
  virtual void OnPrepareDownloadProgressUpdate(int32_t word1, int32_t word2, int32_t word3, int32_t word4,
                                               int32_t word5, int32_t word6) = 0;

 protected:
  ~IRkPreLoadListener() = default;
};

}  // namespace rkdlproxy

// The library's one entry point.
extern "C" {
typedef rkdlproxy::IRkDLProxyFactory* (*GetRkDownloadProxyFactoryFunction)();
}
