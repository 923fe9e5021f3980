/*
 * Turns calls from the add-on into log lines and requests for the messenger. Each export checks
 * its tag first; the reporting ones then build a JSON item, shape it for the launch scene and pass
 * a common request to the IPC client. An open result is mapped to a file-type state, which goes to
 * the installed window and picks the row of report keys, sent through the id/key export. The one
 * piece of state kept here is the window pointer.
 */
#include "apps/docviewer/exports/HostCallbacks.h"

#include <json/value.h>

#include <atomic>
#include <cstring>

#include "apps/docviewer/exports/ViewerWindowAccess.h"
#include "apps/docviewer/ipc_client/HostRequest.h"
#include "apps/docviewer/ipc_client/IpcSettings.h"
#include "apps/docviewer/ipc_client/PagrinIpcClient.h"
#include "apps/docviewer/log/ViewerLog.h"
#include "apps/docviewer/office_view/AppUtils.h"
#include "apps/docviewer/office_view/JsonHelpers.h"
#include "apps/docviewer/office_view/UrlCodec.h"

namespace docviewer {

namespace {

constexpr int32_t kStartupReportId = 1685;
constexpr int32_t kStartupReportSentAs = 1788;
constexpr int32_t kOpenResultReportId = 1861;
constexpr int32_t kReportSceneBare = 3;

// Atomic because the exports read it from script threads while the window installs or removes
// itself. It does not own the window.
std::atomic<ViewerWindowAccess*> g_window{nullptr};

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

PagrinHostIpcCommonApiRequest MakeHostRequest(PagrinIpcClient& client) {
  PagrinHostIpcCommonApiRequest request;
  request.taskId = 0;
  request.appId = client.GetChannelName();
  return request;
}

// {"dataArray":[item]} unless the launch scene wants the bare item.
std::string ReportBody(PagrinIpcClient& client, const Json::Value& item) {
  // For the item {"key":5}, scene 3 sends just that, and other scenes send
  // {"dataArray":[{"key":5}]}.
  if (client.LaunchScene() == kReportSceneBare) return JsonToString(item);
  Json::Value wrapped(Json::objectValue);
  wrapped["dataArray"] = Json::Value(Json::arrayValue);
  wrapped["dataArray"].append(item);
  return JsonToString(wrapped);
}

}  // namespace

void SetViewerWindowAccess(ViewerWindowAccess* window) { g_window.store(window); }
ViewerWindowAccess* GetViewerWindowAccess() { return g_window.load(); }

bool IsAcceptedTag(const char* tag) {
  const std::string& expected = defaultChannelName();
  // Equal lengths are settled first, so the loop below can index both strings by the same i.
  if (!tag || std::strlen(tag) != expected.size()) return false;
  for (size_t i = 0; i < expected.size(); ++i)
    if (lowerAscii(tag[i]) != lowerAscii(expected[i])) return false;
  return true;
}

// Several results share state 1, and a result not listed gives 0, which callers treat as an
// unknown type. The states also index the report table in OpenFileRespCallback, so a new state
// needs a row there.
int MapOpenFileResult(int32_t result) {
  switch (result) {
    case 1:
    case 20481:
    case 20482:
    case 20483:
    case 20484: return 1;
    case 258: return 2;
    case 130: return 3;
    case 66: return 4;
    case 257: return 5;
    case 129: return 6;
    case 65: return 7;
    default: return 0;
  }
}

void SendClientWndInfos(const EventPayload& payload) {
  PagrinIpcClient& client = PagrinIpcClient::GetInstance();
  PagrinHostIpcCommonApiRequest request = MakeHostRequest(client);
  request.reqData = payload.windowInfo;
  request.jsapiName = "clientWndInfos";
  client.SendRequest(&request, 0);
}

}  // namespace docviewer

using namespace docviewer;

extern "C" void LogCallback(const char* tag, const char* text) {
  if (!IsAcceptedTag(tag)) return;
  // The add-on's text is expanded like any format, with no arguments.
  WriteLog(kLogInfo, "", text ? text : "");
}

extern "C" void IDKeyReportCallback(const char* tag, int32_t id, int32_t key, int32_t value) {
  if (!IsAcceptedTag(tag)) return;
  PagrinIpcClient& client = PagrinIpcClient::GetInstance();
  PagrinHostIpcCommonApiRequest request = MakeHostRequest(client);
  // An empty channel name is replaced by the client's app id, so the request still names its
  // sender where one is known.
  if (request.appId.empty()) request.appId = client.AppId();
  Json::Value item(Json::objectValue);
  // Only 1685 is exchanged, for 1788; other ids go out unchanged.
  item["id"] = id == kStartupReportId ? kStartupReportSentAs : id;
  item["key"] = key;
  item["value"] = value;
  request.reqData = ReportBody(client, item);
  WriteLog(kLogInfo, "", request.reqData.c_str());
  request.jsapiName = "reportIdKeyData";
  client.SendRequest(&request, 0);
}

extern "C" void KVReportCallback(const char* tag, int32_t key, const char* text) {
  if (!IsAcceptedTag(tag)) return;
  ViewerWindowAccess* window = GetViewerWindowAccess();
  // Version 7 and the text "a,b" give "7,a,b". A null text leaves just the version and the comma.
  const std::string value = NumberToString(window ? window->Version() : 0) + "," + (text ? text : "");
  PagrinIpcClient& client = PagrinIpcClient::GetInstance();
  PagrinHostIpcCommonApiRequest request = MakeHostRequest(client);
  Json::Value item(Json::objectValue);
  item["key"] = key;
  // Scene 3 takes the text URL-encoded and under another key, "valuer"; the other scenes take it
  // plain under "value".
  if (client.LaunchScene() == kReportSceneBare) {
    item["valuer"] = UrlEncode(value);
  } else {
    item["value"] = value;
  }
  request.reqData = ReportBody(client, item);
  WriteLog(kLogInfo, "", request.reqData.c_str());
  request.jsapiName = "reportKVData";
  client.SendRequest(&request, 0);
}

extern "C" void OpenFileRespCallback(const char* tag, int32_t result, int32_t flag) {
  if (!IsAcceptedTag(tag)) return;
  const int state = MapOpenFileResult(result);
  // An unknown result is not passed on, so the window keeps the type it had.
  if (state != 0) {
    if (ViewerWindowAccess* window = GetViewerWindowAccess()) window->SetSrcFileType(state);
  }
  struct Reports {
    int32_t id;
    int32_t firstKey;
    int32_t flagKey;
    int32_t resultWithFlag;
    int32_t resultWithoutFlag;
  };
  // Per state: the kind's report id, its first key, its key with the flag,
  // and the open-result keys with and without the flag.
  static constexpr Reports kReports[] = {
      {1788, 28, 0, 13, 13},  // 0: unknown
      {1786, 0, 12, 11, 10},  // 1: pdf
      {1787, 0, 12, 9, 8},    // 2: xls
      {1785, 0, 12, 7, 6},    // 3: ppt
      {1788, 0, 12, 5, 4},    // 4: doc
      {1787, 1, 13, 9, 8},    // 5: xlsx
      {1785, 1, 13, 7, 6},    // 6: pptx
      {1788, 1, 13, 5, 4},    // 7: docx
  };
  // MapOpenFileResult answers 0 to 7, which matches the eight rows, so the index needs no check.
  const Reports& r = kReports[state];
  // Result 257 with a flag gives state 5 and three reports: 1787 key 1, 1787 key 13, 1861 key 9.
  // Without the flag there are two: 1787 key 1 and 1861 key 8.
  IDKeyReportCallback(tag, r.id, r.firstKey, 1);
  // The flag plays no part for an unknown result: it sends 1788 key 28, then 1861 key 13.
  if (state == 0) {
    IDKeyReportCallback(tag, kOpenResultReportId, r.resultWithFlag, 1);
    return;
  }
  if (flag != 0) {
    IDKeyReportCallback(tag, r.id, r.flagKey, 1);
    IDKeyReportCallback(tag, kOpenResultReportId, r.resultWithFlag, 1);
  } else {
    IDKeyReportCallback(tag, kOpenResultReportId, r.resultWithoutFlag, 1);
  }
}
