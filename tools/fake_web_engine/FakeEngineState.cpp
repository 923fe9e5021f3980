/*
 * Keeps the fake's shared state and implements its browser objects, whose methods log the call and
 * answer with a fixed result instead of doing any browsing. The bridge entries add objects and
 * callbacks to the state, and the control commands look them up there from their own threads. The
 * state's mutex guards the object list, each browser has a mutex for its sink, and the log has a
 * third, so logging never waits for the other two.
 */
#include "tools/fake_web_engine/FakeEngineState.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "support/TextConv.h"

namespace fake_web_engine {

namespace {

std::mutex g_logMutex;

// On Linux the main thread's id equals the process id, and no other thread's does.
bool onMainThread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }

}  // namespace

// The path is read on each call. The line is complete before the lock is taken, and the file is
// opened, appended to and closed per line, so lines from different threads do not mix and earlier
// ones survive a crash of the process. If the file cannot be opened, the line is dropped.
void logCall(int object, const char* call, Json::Value args) {
  const char* path = std::getenv("FAKE_WEB_ENGINE_LOG");
  if (!path || !*path) return;
  Json::Value line(Json::objectValue);
  line["obj"] = object;
  line["call"] = call;
  line["args"] = std::move(args);
  line["main"] = onMainThread();
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  const std::string text = Json::writeString(builder, line) + "\n";
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (FILE* f = std::fopen(path, "a")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

// The null test is needed because neither the conversion nor a Json::Value built from a char
// pointer can be given null.
Json::Value text(const char16_t* s) { return s ? Json::Value(support::utf16ToUtf8(s)) : Json::Value(); }
Json::Value text(const char* s) { return s ? Json::Value(s) : Json::Value(); }

EngineState& state() {
  // Never destroyed: the host's threads may call in up to the process's end.
  static EngineState* const s = new EngineState;
  return *s;
}

FakeBrowser* browserNumbered(int number) {
  EngineState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Numbers start at 1 and indexes at 0: with two objects, 2 gives browsers[1], while 0 and 3 give
  // null.
  if (number < 1 || static_cast<size_t>(number) > s.browsers.size()) return nullptr;
  return s.browsers[static_cast<size_t>(number) - 1];
}

// Takes the state's mutex, which is not recursive, so a caller must not already hold it.
int numberOf(const web_engine::EngineBrowser* browser) {
  EngineState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (FakeBrowser* b : s.browsers)
    if (b == browser) return b->number();
  return 0;
}

// The lock is released before the caller uses the sink, so a host may call setCallBack from inside
// a callback without a deadlock.
web_engine::KYCefCallBackBase* FakeBrowser::sink() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sink;
}

// Deletes nothing; the object stays in the state's list and keeps its number and its sink.
void FakeBrowser::release(int flag) {
  Json::Value args(Json::arrayValue);
  args.append(flag);
  logCall(m_number, "release", args);
}

void FakeBrowser::setCallBack(web_engine::KYCefCallBackBase* sink) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sink = sink;
  }
  Json::Value args(Json::arrayValue);
  args.append(sink != nullptr);
  logCall(m_number, "setCallBack", args);
}

void FakeBrowser::goBack() { logCall(m_number, "goBack"); }
void FakeBrowser::goForward() { logCall(m_number, "goForward"); }

bool FakeBrowser::loadUrl(const char16_t* url) {
  Json::Value args(Json::arrayValue);
  args.append(text(url));
  logCall(m_number, "loadUrl", args);
  return true;
}

bool FakeBrowser::executeJavaScript(const char16_t* script) {
  Json::Value args(Json::arrayValue);
  args.append(text(script));
  logCall(m_number, "executeJavaScript", args);
  return true;
}

web_engine::WindowHandle FakeBrowser::getHwnd() {
  logCall(m_number, "getHwnd");
  // Derived from the number alone, so object 3 always reports 0x7F000003.
  return windowOf(m_number);
}

void FakeBrowser::close() { logCall(m_number, "close"); }
void FakeBrowser::reload() { logCall(m_number, "reload"); }
void FakeBrowser::reserved() { logCall(m_number, "reserved"); }

void FakeBrowser::setDragable(bool on) {
  Json::Value args(Json::arrayValue);
  args.append(on);
  logCall(m_number, "setDragable", args);
}

void FakeBrowser::setFocus(bool on) {
  Json::Value args(Json::arrayValue);
  args.append(on);
  logCall(m_number, "setFocus", args);
}

void FakeBrowser::setEnableSaveImg(bool on) {
  Json::Value args(Json::arrayValue);
  args.append(on);
  logCall(m_number, "setEnableSaveImg", args);
}

void FakeBrowser::ClearNavigationEntry() { logCall(m_number, "ClearNavigationEntry"); }

bool FakeBrowser::loadUrlWithHeaders(const char16_t* url, const char16_t* headers) {
  Json::Value args(Json::arrayValue);
  args.append(text(url));
  args.append(text(headers));
  logCall(m_number, "loadUrlWithHeaders", args);
  return true;
}

bool FakeBrowser::invoke(const char16_t* first, const char16_t* second, void* unused1, void* unused2) {
  Json::Value args(Json::arrayValue);
  args.append(text(first));
  args.append(text(second));
  // The two pointers are logged as one flag, true only when both are null.
  args.append(unused1 == nullptr && unused2 == nullptr);
  logCall(m_number, "invoke", args);
  return true;
}

}  // namespace fake_web_engine
