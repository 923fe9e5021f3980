#include "addons/docviewer/node_binding/NodePagrinViewerCommon.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "addons/docviewer/node_binding/ConverterLibrary.h"
#include "addons/docviewer/node_binding/HostBridge.h"
#include "addons/docviewer/node_binding/NapiSupport.h"
#include "addons/docviewer/utils/FileUtils.h"
#include "addons/docviewer/utils/TextUtils.h"

namespace pagrins {

namespace {

constexpr int kPwdVerifyNotReady = 16388;  // 0x4004
// The converter's verdict on a file it cannot read, given here for a path
// that is not a regular file.
constexpr int kPwdVerifyUnreadable = 16387;  // 0x4003
constexpr size_t kPdfProbeBytes = 50;

// A page that loaded the converter relies on it: the object holds one use
// of the library until it is collected, so that another environment's
// objects going away cannot free it under this one.
struct CommonObject {
  bool holdsUse = false;
};

void Finalize(napi_env, void* data, void*) {
  auto* common = static_cast<CommonObject*>(data);
  if (common->holdsUse) ReleaseConverterUse();
  delete common;
}

bool LoadForObject(const CallInfo& info, const std::string& folder) {
  const bool loaded = LoadConverterLibrary(folder);
  auto* common = static_cast<CommonObject*>(UnwrapObject(info));
  if (loaded && common && !common->holdsUse) {
    AddConverterUse();
    common->holdsUse = true;
  }
  return loaded;
}

napi_value Construct(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  if (!RequireNew(info)) return nullptr;
  BindHostCallbacks();
  WrapObject(info, new CommonObject, Finalize);
  return info.self();
}

napi_value DoInit(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  WriteHostLog("doInit in");
  (void)info.String(0);
  const std::string extract = info.String(1);
  const bool loaded = LoadForObject(info, extract);
  WriteHostLog("doInit out");
  return info.Boolean(loaded);
}

// Reads the four strings of the converter checks and loads the library from
// the extract folder (argument 3).
struct FileCheck {
  std::string path, password, cache, extract;
  explicit FileCheck(const CallInfo& info)
      : path(info.String(0)), password(info.String(1)), cache(info.String(2)), extract(info.String(3)) {
    LoadForObject(info, extract);
  }
};

napi_value GetOfficeFileType(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  FileCheck check(info);
  GetOfficeFileTypeFn f = ConverterGetOfficeFileType();
  // Only a regular file goes to the converter: it would wait for ever on a
  // FIFO and read a device without end.
  if (!f || !IsRegularFile(check.path)) return info.Number(0);
  return info.Number(f(check.path.c_str(), check.password.c_str(), check.cache.c_str()));
}

napi_value XlsPwdVerify(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  FileCheck check(info);
  XlsPwdVerifyFn f = ConverterXlsPwdVerify();
  if (!f) return info.Number(kPwdVerifyNotReady);
  if (!IsRegularFile(check.path)) return info.Number(kPwdVerifyUnreadable);
  return info.Number(f(check.path.c_str(), check.password.c_str(), check.cache.c_str()));
}

napi_value GetPdfFileType(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  const std::string path = info.String(0);
  (void)info.String(1);
  (void)info.String(2);
  (void)info.String(3);
  // A path a NUL or a cut sequence would turn into another is not opened.
  if (!IsWholeText(path)) return info.Number(0);
  // Only a regular file is read: a FIFO would block the page's thread until
  // a writer came, and a folder or a device is no PDF.
  const support::UniqueFd file = OpenRegularFile(ToUtf8(ToWide(path)));
  if (!file) return info.Number(0);
  char head[kPdfProbeBytes];
  size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = ::read(file.get(), head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return info.Number(got == kPdfProbeBytes && std::memcmp(head, "%PDF-", 5) == 0 ? 1 : 0);
}

napi_value JsWriteHLog(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  if (info.count() < 1) return info.Undefined();
  WriteHostLog(info.String(0).c_str());
  return info.Undefined();
}

napi_value JsReportIdKey(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  if (info.count() < 3) return info.Undefined();
  const int32_t id = info.Int32(0), key = info.Int32(1), value = info.Int32(2);
  ReportHostIdKey(id, key, value);
  return info.Undefined();
}

napi_value JsReportKV(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  if (info.count() < 2) return info.Undefined();
  const int32_t key = info.Int32(0);
  ReportHostKV(key, info.String(1).c_str());
  return info.Undefined();
}

napi_value JsOpenFileResp(napi_env env, napi_callback_info raw) {
  CallInfo info(env, raw);
  if (info.count() < 2) return info.Undefined();
  const int32_t type = info.Int32(0), error = info.Int32(1);
  ReportOpenFileResp(type, error);
  return info.Undefined();
}

}  // namespace

void DefineNodePagrinViewerCommon(napi_env env, napi_value exports) {
  DefineClass(env, exports, "NodePagrinViewerCommon", Construct,
              {{"doInit", DoInit},
               {"getOfficeFileType", GetOfficeFileType},
               {"XlsPwdVerify", XlsPwdVerify},
               {"getPdfFileType", GetPdfFileType},
               {"jsWriteHLog", JsWriteHLog},
               {"jsReportIdKey", JsReportIdKey},
               {"jsReportKV", JsReportKV},
               {"JsOpenFileResp", JsOpenFileResp}});
}

}  // namespace pagrins
