// A stand-in for the outside download-proxy library, written from the
// interfaces the SDK calls (media/api/IRkDLProxyFactory.h). It records every
// call, answers from settings the tests make through its control face, keeps
// the typed values of its maps and arrays and counts the live ones, and calls
// the SDK's listeners from threads of its own, never for a task whose stop
// has returned.
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "media/api/IRkDLProxyFactory.h"
#include "media/api/testing/FakeDownloadProxyControl.h"
#include "support/TextConv.h"
#include "tools/fake_download_proxy/testing/LoaderHttpServer.h"

#define FAKE_EXPORT __attribute__((visibility("default")))

using rk_lorvex::testing::FakeDLCall;
using rk_lorvex::testing::FakeTaskParam;

namespace rkdlproxy {
// The objects the library makes and takes back: the fake's records.
class IRkDLInitParam {
 public:
  int32_t id = 0;
};
class IRkDLPlayTaskParam {
 public:
  // Holds "task#N", the key of the copy in State::tasks. The copy outlives this object, so tests
  // can still look the task up after the SDK has destroyed the parameter.
  std::string ref;
};
}  // namespace rkdlproxy

namespace {

std::string utf8(const char16_t* text) { return text ? support::utf16ToUtf8(text) : std::string("null"); }

// Counts FakeArray and FakeMap objects only, raised by their constructors and lowered by their
// destructors. Parameters and version infos are not in it, and reset leaves it alone.
std::atomic<int32_t> g_liveObjects{0};

class FakeArray final : public rkdlproxy::IRkDLArray {
 public:
  FakeArray() { ++g_liveObjects; }
  ~FakeArray() { --g_liveObjects; }
  void AddString(const char16_t* text) override {
    // The text is copied. A null text still takes up a slot, as an item that is no text and has a
    // null object, so later indexes do not shift.
    m_items.push_back({text != nullptr, text ? std::u16string(text) : std::u16string(), nullptr});
  }
  void AddObject(void* object) override { m_items.push_back({false, {}, object}); }
  // Returns 0 on success and 1 otherwise, then leaving *text untouched. The pointer belongs to the
  // array: adding an item can move the stored texts, so use it before the next add.
  int32_t GetStringAt(uint32_t index, const char16_t** text) override {
    if (!text || index >= m_items.size() || !m_items[index].isText) return 1;
    *text = m_items[index].text.c_str();
    return 0;
  }
  uint32_t GetCount() override { return static_cast<uint32_t>(m_items.size()); }

  struct Item {
    bool isText;
    std::u16string text;
    void* object;
  };
  const std::vector<Item>& items() const { return m_items; }

 private:
  std::vector<Item> m_items;
};

class FakeMap final : public rkdlproxy::IRkDLMap {
 public:
  FakeMap() { ++g_liveObjects; }
  ~FakeMap() { --g_liveObjects; }
  // The type goes in front of the value, so true and the integer 1 stay apart as "bool:1" and
  // "int:1".
  void SetBool(const char16_t* key, bool value) override { put(key, "bool:" + std::to_string(value ? 1 : 0)); }
  void SetInt(const char16_t* key, int32_t value) override { put(key, "int:" + std::to_string(value)); }
  void SetInt64(const char16_t* key, int64_t value) override { put(key, "int64:" + std::to_string(value)); }
  // Writes to two stores: m_entries keeps the typed text of every set for the tests, m_strings the
  // latest value of each key for GetString and GetKeys. A null key goes into the first only.
  void SetString(const char16_t* key, const char16_t* value) override {
    put(key, "string:" + utf8(value));
    if (key) m_strings[key] = value ? value : u"";
  }
  // The SDK gives back what it set right after the call: keep a description.
  void SetObject(const char16_t* key, void* object) override {
    // The cast is unchecked: the object must be an array made by CreateArray, and the objects in
    // it must be maps. Null gives "object:null".
    put(key, "object:" + describeArray(static_cast<FakeArray*>(object)));
  }
  // Finds only keys set through SetString; a key set only with SetInt gives 1, as a null argument
  // does. The pointer lasts until the key is set again or the map goes.
  int32_t GetString(const char16_t* key, const char16_t** value) override {
    if (!key || !value) return 1;
    auto found = m_strings.find(key);
    if (found == m_strings.end()) return 1;
    *value = found->second.c_str();
    return 0;
  }
  // A new array of the text keys; the caller gives it back with DestroyArray.
  void GetKeys(rkdlproxy::IRkDLArray** keys) override {
    if (!keys) return;
    auto* array = new FakeArray();
    // The keys come out in the order of the sorted map, not in the order they were set.
    for (const auto& [key, value] : m_strings) array->AddString(key.c_str());
    *keys = array;
  }

  std::string describe() const {
    std::string text = "{";
    for (size_t index = 0; index < m_entries.size(); ++index) {
      if (index) text += ", ";
      text += m_entries[index].first + "=" + m_entries[index].second;
    }
    return text + "}";
  }
  const std::vector<std::pair<std::string, std::string>>& entries() const { return m_entries; }

 private:
  // An array holding the text x and a map with a set to the integer 1 gives "[x, {a=int:1}]".
  // Arrays inside that map were turned into text when they were set, so the descent ends there.
  static std::string describeArray(FakeArray* array) {
    if (!array) return "null";
    std::string text = "[";
    for (size_t index = 0; index < array->items().size(); ++index) {
      const FakeArray::Item& item = array->items()[index];
      if (index) text += ", ";
      if (item.isText)
        text += support::utf16ToUtf8(item.text);
      else
        text += item.object ? static_cast<FakeMap*>(item.object)->describe() : "null";
    }
    return text + "]";
  }
  // Every set is kept in order, so a key set twice shows twice.
  void put(const char16_t* key, std::string value) { m_entries.emplace_back(utf8(key), std::move(value)); }

  std::vector<std::pair<std::string, std::string>> m_entries;
  std::map<std::u16string, std::u16string> m_strings;
};

class FakeVersionInfo final : public rkdlproxy::IRkDLVersionInfo {
 public:
  explicit FakeVersionInfo(std::u16string text) : m_text(std::move(text)) {}
  const char16_t* GetText() override { return m_text.c_str(); }
  void Destroy() override;

 private:
  std::u16string m_text;
};

// Everything the fake knows, for the whole process. Never destroyed: threads
// of the fake may still run while the process exits.
struct State {
  // Guards the fields down to logListener, and loaderServers. Do not take callbackMutex while
  // holding it: a listener runs under callbackMutex and may call the proxy, whose record() takes
  // this mutex, so the opposite order could deadlock.
  std::mutex mutex;
  std::vector<FakeDLCall> calls;
  std::map<std::string, FakeTaskParam> tasks;
  // One counter for init and play task parameters together: an init parameter made first gets
  // number 1, and the play task after it becomes task#2.
  int32_t nextTaskParam = 1;
  // Shared by plays, clip plays and preloads, so an id names one task across all the maps below.
  // It starts at 1 because an id of 0 or less counts as a failed start.
  int32_t nextPlayId = 1;
  int32_t initResult = 0;
  // When not 0, each start returns this value instead of an id. Use a negative number: a positive
  // one would be taken for a started task.
  int32_t startFailure = 0;
  std::u16string playUrl = u"http://127.0.0.1/proxy";
  // A deque, because push_back leaves the existing strings where they are; in a vector, growth
  // could move short texts and break pointers already handed out.
  std::deque<std::u16string> answers;  // texts handed out stay valid
  bool hasVersion = true;
  std::u16string versionText = u"fake-download-proxy 1.0";
  rkdlproxy::IRkDLProxyLogListener* logListener = nullptr;

  // Listeners of running tasks; a callback runs with `callbackMutex` held,
  // and a stop takes it, so no call follows a stop.
  std::mutex callbackMutex;
  // Holds clip plays too. A listener must not stop a task from inside its callback: the stop would
  // wait for callbackMutex, which its own thread holds.
  std::map<int32_t, rkdlproxy::IRkPlayListener*> playListeners;
  std::map<int32_t, rkdlproxy::IRkPreLoadListener*> preloadListeners;
  std::map<int32_t, std::thread> streams;
  // A total over all preload streams that reset does not clear, so compare two readings rather
  // than expect a count from 0.
  std::atomic<int32_t> streamCalls{0};
  std::map<int32_t, std::thread> playStreams;
  std::atomic<int32_t> playStreamRounds{0};

  // Play tasks of a host's own loader (data type 11): each is served to the
  // player over a loopback HTTP server fed by the loader callback.
  std::map<int32_t, std::unique_ptr<fake_dlproxy::LoaderHttpServer>> loaderServers;
};

constexpr int32_t kLoaderDataType = 11;

State& state() {
  static State* s = new State();
  return *s;
}

// Takes the state mutex, which is not recursive, so callers must not hold it; the methods below
// record first and lock afterwards.
void record(std::string name, std::vector<std::string> args) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.calls.push_back({std::move(name), std::move(args)});
}

// Stores a text for good and returns a pointer to the stored copy; not even reset trims the store.
// Locks the state mutex, so callers let go of it first.
const char16_t* keep(std::u16string text) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.answers.push_back(std::move(text));
  return s.answers.back().c_str();
}

// A forced failure uses up no id: with startFailure at -3 a start returns -3, and the next good
// one still gets the id that was due.
int32_t nextStartId() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.startFailure != 0 ? s.startFailure : s.nextPlayId++;
}

void FakeVersionInfo::Destroy() {
  record("VersionInfo::Destroy", {});
  delete this;
}

std::string taskRef(rkdlproxy::IRkDLPlayTaskParam* param) { return param ? param->ref : "null"; }

// A started task's listener, to be called until the task's stop; the id.
template <class Listener>
int32_t remember(std::map<int32_t, Listener*>& listeners, int32_t id, Listener* listener) {
  if (id > 0 && listener) {
    std::lock_guard lock(state().callbackMutex);
    listeners[id] = listener;
  }
  return id;
}

// The listener sees a thread that is not the caller's, yet the caller waits for it, so the work
// may capture locals by reference. Do not call this with callbackMutex held, because the task
// listener calls lock it on the new thread.
void runOnThread(const std::function<void()>& work) { std::thread(work).join(); }

// Keeps only its service type; tasks, listeners and settings live in State and are shared by all
// proxies. Deleting a proxy therefore stops no task.
class FakeProxy final : public rkdlproxy::IRkDLProxy {
 public:
  explicit FakeProxy(int32_t serviceType) : m_serviceType(serviceType) {}

  int32_t Init(rkdlproxy::IRkDLInitParam* param) override {
    record("Init", {std::to_string(m_serviceType), param ? "init#" + std::to_string(param->id) : "null"});
    std::lock_guard lock(state().mutex);
    return state().initResult;
  }
  void SetLogListener(rkdlproxy::IRkDLProxyLogListener* listener) override {
    record("SetLogListener", {listener ? "listener" : "null"});
    std::lock_guard lock(state().mutex);
    state().logListener = listener;
  }
  int32_t StartPlay(const char16_t* keyId, rkdlproxy::IRkDLPlayTaskParam* param,
                    rkdlproxy::IRkPlayListener* listener) override {
    const int32_t id = nextStartId();
    record("StartPlay", {utf8(keyId), taskRef(param), listener ? "listener" : "null", std::to_string(id)});
    // The server must be in place before the id is returned, since GetPlayUrl for that id answers
    // with the server's address. It then waits until SetPlayLoaderCallback gives it a callback.
    if (id > 0 && param) startLoaderServer(id, param->ref);
    return remember(state().playListeners, id, listener);
  }
  int32_t StartClipPlay(const char16_t* keyId, int32_t clipCount, rkdlproxy::IRkPlayListener* listener) override {
    const int32_t id = nextStartId();
    record("StartClipPlay",
           {utf8(keyId), std::to_string(clipCount), listener ? "listener" : "null", std::to_string(id)});
    return remember(state().playListeners, id, listener);
  }
  void SetClipInfo(int32_t playId, int32_t clipNo, const char16_t* keyId,
                   rkdlproxy::IRkDLPlayTaskParam* param) override {
    record("SetClipInfo", {std::to_string(playId), std::to_string(clipNo), utf8(keyId), taskRef(param)});
  }
  const char16_t* GetPlayUrl(int32_t playId, int32_t urlType) override {
    record("GetPlayUrl", {std::to_string(playId), std::to_string(urlType)});
    std::u16string url;
    {
      // The lock ends with this block because keep() takes the same mutex. A task without a loader
      // server gets the playUrl setting.
      std::lock_guard lock(state().mutex);
      auto server = state().loaderServers.find(playId);
      url = server != state().loaderServers.end() ? server->second->url() : state().playUrl;
    }
    return keep(url);
  }
  const char16_t* GetClipPlayUrl(int32_t playId, int32_t clipNo, int32_t urlType) override {
    record("GetClipPlayUrl", {std::to_string(playId), std::to_string(clipNo), std::to_string(urlType)});
    std::u16string url;
    {
      std::lock_guard lock(state().mutex);
      url = state().playUrl;
    }
    return keep(url + u"?clip=" + support::utf8ToUtf16(std::to_string(clipNo)));
  }
  const char16_t* GetPlayTaskText(int32_t playId) override {
    record("GetPlayTaskText", {std::to_string(playId)});
    return keep(u"task " + support::utf8ToUtf16(std::to_string(playId)));
  }
  void StopPlay(int32_t playId) override {
    record("StopPlay", {std::to_string(playId)});
    // The server is moved out under the lock and destroyed after it. Its destructor waits for
    // threads that may be inside a loader callback, and such a callback could itself call the
    // proxy and need this mutex.
    std::unique_ptr<fake_dlproxy::LoaderHttpServer> server;
    {
      std::lock_guard lock(state().mutex);
      if (auto found = state().loaderServers.find(playId); found != state().loaderServers.end()) {
        server = std::move(found->second);
        state().loaderServers.erase(found);
      }
    }
    server.reset();  // its threads end before the loader callback may go
    std::thread stream;
    {
      // Taking the lock waits for a running callback to finish; once the entry is erased, no later
      // one finds the listener.
      std::lock_guard lock(state().callbackMutex);
      state().playListeners.erase(playId);
      if (auto found = state().playStreams.find(playId); found != state().playStreams.end()) {
        stream = std::move(found->second);
        state().playStreams.erase(found);
      }
    }
    // Joined without callbackMutex, since the stream thread needs that mutex to see that its
    // listener is gone and return.
    if (stream.joinable()) stream.join();
  }
  void PausePlay(int32_t playId) override { record("PausePlay", {std::to_string(playId)}); }
  void ResumePlay(int32_t playId) override { record("ResumePlay", {std::to_string(playId)}); }
  int32_t StartPreload(const char16_t* keyId, rkdlproxy::IRkDLPlayTaskParam* param,
                       rkdlproxy::IRkPreLoadListener* listener) override {
    const int32_t id = nextStartId();
    record("StartPreload", {utf8(keyId), taskRef(param), listener ? "listener" : "null", std::to_string(id)});
    return remember(state().preloadListeners, id, listener);
  }
  // Keeps the order of StopPlay: drop the listener under the lock, join the stream outside it. An
  // unknown id is recorded and otherwise ignored.
  void StopPreload(int32_t playId) override {
    record("StopPreload", {std::to_string(playId)});
    std::thread stream;
    {
      std::lock_guard lock(state().callbackMutex);
      state().preloadListeners.erase(playId);
      if (auto found = state().streams.find(playId); found != state().streams.end()) {
        stream = std::move(found->second);
        state().streams.erase(found);
      }
    }
    if (stream.joinable()) stream.join();
  }
  void SetPlayState(int32_t playId, int32_t playState) override {
    record("SetPlayState", {std::to_string(playId), std::to_string(playState)});
  }
  void SetUserData(const char16_t* key, const char16_t* value) override {
    record("SetUserData", {utf8(key), utf8(value)});
  }
  void SetProxyCode(int32_t code) override { record("SetProxyCode", {std::to_string(code)}); }
  void SetPlayLoaderCallback(int32_t playId, rkdlproxy::RkProxyLoaderBaseCallback* callback) override {
    record("SetPlayLoaderCallback", {std::to_string(playId), rk_lorvex::testing::pointerText(callback)});
    std::lock_guard lock(state().mutex);
    if (auto found = state().loaderServers.find(playId); found != state().loaderServers.end())
      found->second->setCallback(callback);
  }

 private:
  // Only a task created with the loader data type gets a server. A server that is not valid is
  // dropped, and GetPlayUrl then falls back to the playUrl setting.
  static void startLoaderServer(int32_t playId, const std::string& taskRef) {
    std::lock_guard lock(state().mutex);
    auto task = state().tasks.find(taskRef);
    if (task == state().tasks.end() || task->second.dataType != kLoaderDataType) return;
    auto server = std::make_unique<fake_dlproxy::LoaderHttpServer>(playId);
    if (server->valid()) state().loaderServers[playId] = std::move(server);
  }

  const int32_t m_serviceType;
};

// The Destroy methods cast without a check to the fake's own classes, whose destructors keep the
// live count right, so they must be given only objects made here.
class FakeFactory final : public rkdlproxy::IRkDLProxyFactory {
 public:
  rkdlproxy::IRkDLProxy* CreateDownloadProxy(int32_t serviceType) override {
    record("CreateDownloadProxy", {std::to_string(serviceType)});
    return new FakeProxy(serviceType);
  }
  void DestroyDownloadProxy(rkdlproxy::IRkDLProxy* proxy) override {
    record("DestroyDownloadProxy", {});
    delete static_cast<FakeProxy*>(proxy);
  }
  rkdlproxy::IRkDLInitParam* CreateInitParam(int32_t platform, const char16_t* appVersion, const char16_t* initText,
                                             const char16_t* configText1, const char16_t* configText2,
                                             const char16_t* configText3) override {
    auto* param = new rkdlproxy::IRkDLInitParam();
    {
      std::lock_guard lock(state().mutex);
      param->id = state().nextTaskParam++;
    }
    record("CreateInitParam", {std::to_string(platform), utf8(appVersion), utf8(initText), utf8(configText1),
                               utf8(configText2), utf8(configText3)});
    return param;
  }
  void DestroyInitParam(rkdlproxy::IRkDLInitParam* param) override {
    record("DestroyInitParam", {});
    delete param;
  }
  rkdlproxy::IRkDLPlayTaskParam* CreatePlayTaskParam(rkdlproxy::IRkDLArray* urls, int32_t dataType,
                                                     rkdlproxy::IRkDLMap* params) override {
    // Copies the urls and typed entries as text, so the SDK may destroy the array and the map as
    // soon as this returns.
    FakeTaskParam task;
    task.dataType = dataType;
    if (auto* array = static_cast<FakeArray*>(urls)) {
      for (const FakeArray::Item& item : array->items())
        task.urls.push_back(item.isText ? support::utf16ToUtf8(item.text) : "null");
    }
    if (auto* map = static_cast<FakeMap*>(params)) task.entries = map->entries();
    auto* param = new rkdlproxy::IRkDLPlayTaskParam();
    {
      std::lock_guard lock(state().mutex);
      param->ref = "task#" + std::to_string(state().nextTaskParam++);
      state().tasks[param->ref] = task;
    }
    // Recorded after the task is stored, so a reference that a test reads from the calls can be
    // looked up at once.
    record("CreatePlayTaskParam", {param->ref});
    return param;
  }
  void DestroyPlayTaskParam(rkdlproxy::IRkDLPlayTaskParam* param) override {
    record("DestroyPlayTaskParam", {taskRef(param)});
    delete param;
  }
  rkdlproxy::IRkDLVersionInfo* CreateVersionInfo() override {
    record("CreateVersionInfo", {});
    std::lock_guard lock(state().mutex);
    return state().hasVersion ? new FakeVersionInfo(state().versionText) : nullptr;
  }
  void Unused() override { record("Unused", {}); }
  rkdlproxy::IRkDLArray* CreateArray() override {
    record("CreateArray", {});
    return new FakeArray();
  }
  void DestroyArray(rkdlproxy::IRkDLArray* array) override {
    record("DestroyArray", {});
    delete static_cast<FakeArray*>(array);
  }
  rkdlproxy::IRkDLMap* CreateMap() override {
    record("CreateMap", {});
    return new FakeMap();
  }
  void DestroyMap(rkdlproxy::IRkDLMap* map) override {
    record("DestroyMap", {});
    delete static_cast<FakeMap*>(map);
  }
};

class Control final : public rk_lorvex::testing::FakeDownloadProxyControl {
 public:
  // Clears the calls and the forced results only. Running tasks, listeners, ids, stored texts, the
  // play url and the stream counters stay, so pointers and ids handed out before remain good.
  void reset() override {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.calls.clear();
    s.initResult = 0;
    s.startFailure = 0;
    s.hasVersion = true;
  }
  std::vector<FakeDLCall> calls() override {
    std::lock_guard lock(state().mutex);
    return state().calls;
  }
  std::vector<FakeDLCall> callsNamed(const std::string& name) override {
    std::vector<FakeDLCall> found;
    for (FakeDLCall& call : calls()) {
      if (call.name == name) found.push_back(std::move(call));
    }
    return found;
  }
  FakeTaskParam taskParam(const std::string& ref) override {
    std::lock_guard lock(state().mutex);
    auto found = state().tasks.find(ref);
    return found == state().tasks.end() ? FakeTaskParam{} : found->second;
  }
  void setInitResult(int32_t result) override {
    std::lock_guard lock(state().mutex);
    state().initResult = result;
  }
  void setStartFailure(int32_t id) override {
    std::lock_guard lock(state().mutex);
    state().startFailure = id;
  }
  void setPlayUrl(const std::u16string& url) override {
    std::lock_guard lock(state().mutex);
    state().playUrl = url;
  }
  int32_t liveObjects() override { return g_liveObjects; }
  void setVersionText(const char16_t* text) override {
    std::lock_guard lock(state().mutex);
    state().hasVersion = text != nullptr;
    state().versionText = text ? text : u"";
  }
  void callLogListener(int32_t slot, const char* file, int32_t line, const char* tag, const char* message) override {
    rkdlproxy::IRkDLProxyLogListener* listener = nullptr;
    {
      std::lock_guard lock(state().mutex);
      // Only the pointer is read under the lock; the call runs without it, so the listener may
      // call the proxy.
      listener = state().logListener;
    }
    if (!listener) return;
    if (slot < 1 || slot > 8) return;
    // The lambda copies the char pointers, not the texts, which is enough because runOnThread
    // waits for it to end.
    runOnThread([=] {
      switch (slot) {
        case 1: listener->OnLogReserved1(file, line, tag, message); break;
        case 2: listener->OnLogReserved2(file, line, tag, message); break;
        case 3: listener->OnLogReserved3(file, line, tag, message); break;
        case 4: listener->OnLogReserved4(file, line, tag, message); break;
        case 5: listener->OnLogInfo(file, line, tag, message); break;
        case 6: listener->OnLogDebug(file, line, tag, message); break;
        case 7: listener->OnLogWarning(file, line, tag, message); break;
        default: listener->OnLogError(file, line, tag, message); break;
      }
    });
  }
  bool callPlayListener(int32_t playId) override {
    bool called = false;
    runOnThread([&] {
      std::lock_guard lock(state().callbackMutex);
      auto found = state().playListeners.find(playId);
      if (found == state().playListeners.end()) return;
      found->second->OnDownloadFinish();
      called = true;
    });
    return called;
  }
  bool callPreloadListener(int32_t playId) override {
    bool called = false;
    runOnThread([&] {
      std::lock_guard lock(state().callbackMutex);
      auto found = state().preloadListeners.find(playId);
      if (found == state().preloadListeners.end()) return;
      found->second->OnPrepareOK();
      found->second->OnPrepareError(3, 7);
      found->second->OnPrepareDownloadProgressUpdate(1, 2, 3, 4, 5, 6);
      called = true;
    });
    return called;
  }
  void startPreloadStream(int32_t playId) override {
    std::lock_guard lock(state().callbackMutex);
    if (!state().preloadListeners.count(playId) || state().streams.count(playId)) return;
    // The lock is still held here, so the new thread cannot look for its listener until its handle
    // is stored, and a stop finds the handle to join. The check above also matters: assigning over
    // a joinable thread would end the process.
    state().streams[playId] = std::thread([playId] {
      for (;;) {
        {
          std::lock_guard callbackLock(state().callbackMutex);
          auto found = state().preloadListeners.find(playId);
          if (found == state().preloadListeners.end()) return;
          found->second->OnPrepareDownloadProgressUpdate(1, 2, 3, 4, 5, 6);
          ++state().streamCalls;
        }
        // Yields with the lock released, which gives a stop the chance to take it.
        std::this_thread::yield();
      }
    });
  }
  int32_t preloadStreamCalls() override { return state().streamCalls; }

  bool sendPlayReports(int32_t playId, const rk_lorvex::testing::FakePlayReports& reports,
                       std::vector<int64_t>* answers) override {
    bool called = false;
    runOnThread([&] {
      // One lock covers the whole sequence, so a stop falls before the first report or after the
      // last answer.
      std::lock_guard lock(state().callbackMutex);
      auto found = state().playListeners.find(playId);
      if (found == state().playListeners.end()) return;
      rkdlproxy::IRkPlayListener* listener = found->second;
      listener->OnDownloadProgressUpdate(reports.playableMs, reports.speed, reports.downloaded, reports.total, nullptr);
      listener->OnPlayCdnUrlUpdate(reports.cdnUrl.c_str());
      listener->OnPlayCdnInfoUpdate(reports.cdnUrl.c_str(), reports.cdnIp.c_str(), reports.userIp.c_str(), u"");
      listener->OnDownloadProtocolUpdate(reports.protocol.c_str(), reports.version.c_str());
      listener->OnDownloadStatusUpdate(reports.status);
      listener->OnDownloadFinish();
      // Lives on this thread's stack, so the listener must not keep it or give it back; it counts
      // as a live object until the work ends.
      FakeMap info;
      for (const auto& [key, value] : reports.noMoreData) info.SetString(key.c_str(), value.c_str());
      listener->OnNoMoreData(1, &info);
      const int64_t length = listener->GetPlayerBufferLength();
      const int64_t position = listener->GetCurrentPositionMs();
      const int64_t clip = listener->GetCurrentClipIndex();
      // Length, position and clip, in this order; when no listener is found, the caller's vector
      // stays as it was.
      if (answers) *answers = {length, position, clip};
      called = true;
    });
    return called;
  }
  void startPlayStream(int32_t playId) override {
    std::lock_guard lock(state().callbackMutex);
    if (!state().playListeners.count(playId) || state().playStreams.count(playId)) return;
    state().playStreams[playId] = std::thread([playId] {
      for (int32_t round = 1;; ++round) {
        {
          std::lock_guard callbackLock(state().callbackMutex);
          auto found = state().playListeners.find(playId);
          if (found == state().playListeners.end()) return;
          rkdlproxy::IRkPlayListener* listener = found->second;
          // Round 3 reports 3 ms playable, speed 0 and 3 of 1000 downloaded.
          listener->OnDownloadProgressUpdate(round, 0, round, 1000, nullptr);
          listener->GetPlayerBufferLength();
          listener->GetCurrentPositionMs();
          listener->GetCurrentClipIndex();
        }
        // Rises only once a round's calls are all done, so a test can wait for complete rounds.
        ++state().playStreamRounds;
        std::this_thread::yield();
      }
    });
  }
  int32_t playStreamRounds() override { return state().playStreamRounds; }
};

}  // namespace

// C linkage keeps the name plain for a lookup by string. Each call returns the same factory, which
// is never destroyed and so outlasts the fake's threads.
extern "C" FAKE_EXPORT rkdlproxy::IRkDLProxyFactory* GetRkDownloadProxyFactory() {
  static FakeFactory* factory = new FakeFactory();
  return factory;
}

extern "C" FAKE_EXPORT rk_lorvex::testing::FakeDownloadProxyControl* FakeDownloadProxyControl() {
  static Control* control = new Control();
  return control;
}
