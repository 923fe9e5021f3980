/*
 * Forwards log lines and reports to functions of the running program through four process-wide
 * atomic pointers. They start null, so a forward made before BindHostCallbacks does nothing, and
 * each binding overwrites all four.
 */
#include "addons/docviewer/node_binding/HostBridge.h"

#include <atomic>

#include "platform/module/Module.h"

namespace pagrins {

namespace {

using LogFn = void (*)(const char*, const char*);
using IdKeyFn = void (*)(const char*, int32_t, int32_t, int32_t);
using KvFn = void (*)(const char*, int32_t, const char*);
using OpenFn = void (*)(const char*, int32_t, int32_t);

// Process-wide and shared by every JS thread: each address is published
// whole, so a thread sees either the old or the new one.
std::atomic<LogFn> g_log{nullptr};
std::atomic<IdKeyFn> g_idKey{nullptr};
std::atomic<KvFn> g_kv{nullptr};
std::atomic<OpenFn> g_open{nullptr};

template <class F>
F lookUp(const char* name) {
  // The cast is unchecked: F has to match the export's real signature, since the lookup knows only
  // the name.
  return reinterpret_cast<F>(platform::module::GetProcAddress(platform::module::programModule(), name));
}

}  // namespace

const char* HostTag() { return PAGRINS_HOST_TAG; }

void BindHostCallbacks() {
  g_log.store(lookUp<LogFn>("LogCallback"));
  g_idKey.store(lookUp<IdKeyFn>("IDKeyReportCallback"));
  g_kv.store(lookUp<KvFn>("KVReportCallback"));
  g_open.store(lookUp<OpenFn>("OpenFileRespCallback"));
}

void WriteHostLog(const char* text) {
  // One load serves both the test and the call, so a rebinding on another thread cannot change the
  // pointer between them.
  if (LogFn f = g_log.load()) f(HostTag(), text);
}

void ReportHostIdKey(int32_t id, int32_t key, int32_t value) {
  if (IdKeyFn f = g_idKey.load()) f(HostTag(), id, key, value);
}

void ReportHostKV(int32_t key, const char* text) {
  if (KvFn f = g_kv.load()) f(HostTag(), key, text);
}

void ReportOpenFileResp(int32_t result, int32_t flag) {
  if (OpenFn f = g_open.load()) f(HostTag(), result, flag);
}

}  // namespace pagrins
