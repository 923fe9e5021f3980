// A runtime for Pepper plug-ins in tests and in the test host: the interface
// tables a plug-in asks for (core, messaging 1.0 and 1.2, console, vars,
// dictionaries, views, instance), a variable store that any thread may use,
// view resources, and a main-thread queue that runs only when told to, so
// that a test decides when posted work happens. One browser per process at a
// time; the thread that constructs it is the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/pepper/c/PepperBrowser.h"

namespace platform::pepper::testing {

// A copy of a variable's value, dictionaries included, that outlives it.
struct VarTree {
  PP_VarType type = PP_VARTYPE_UNDEFINED;
  bool boolValue = false;
  int32_t intValue = 0;
  double doubleValue = 0;
  std::string text;
  std::vector<std::pair<std::string, VarTree>> entries;  // by key
};

class TestBrowser {
 public:
  // What the plug-in sends out, on the thread that sends it. `via` is the
  // interface name used.
  struct Observer {
    virtual ~Observer() = default;
    virtual void posted(PP_Instance, const VarTree&, const char* /*via*/) {}
    virtual void console(PP_Instance, PP_LogLevel, const VarTree&) {}
  };

  TestBrowser();
  // Queued callbacks are run with PP_ERROR_ABORTED, so that their data is freed.
  ~TestBrowser();
  TestBrowser(const TestBrowser&) = delete;
  TestBrowser& operator=(const TestBrowser&) = delete;

  // The getter to hand to a plug-in's PPP_InitializeModule.
  static PPB_GetInterface getter();
  const void* getInterface(const char* name) const;
  // Interfaces to refuse from now on, as a runtime without them would.
  void withhold(const std::string& name);
  // Offers a table of the caller's own under `name` (a host's 3D context,
  // say), or replaces one; the table must stay valid while offered. A null
  // table takes the caller's own back (a built-in one answers again).
  void provide(const std::string& name, const void* table);
  void setObserver(Observer* observer);

  // Variables the test makes hold one reference, which the test releases.
  PP_Var makeString(std::string_view utf8);
  PP_Var makeDictionary();
  bool setEntry(const PP_Var& dictionary, std::string_view key, const PP_Var& value);
  PP_Var build(const VarTree& tree);
  VarTree snapshot(const PP_Var& var) const;
  void addRef(const PP_Var& var);
  void release(const PP_Var& var);
  // Strings and dictionaries alive: a plug-in that releases what it takes
  // leaves only what the test holds.
  size_t liveVars() const;

  // A view resource with one reference.
  PP_Resource makeView(const PP_Rect& rect, const PP_Rect& clip);
  // A resource of the caller's own kind (a host's 3D context, say) with one
  // reference; the runtime keeps `object` until the last reference goes.
  PP_Resource addResource(std::shared_ptr<void> object);
  // The object of such a resource, or null (a view, a released resource).
  std::shared_ptr<void> resourceObject(PP_Resource resource) const;
  void releaseResource(PP_Resource resource);
  size_t liveResources() const;

  // The core's time ticks in seconds; the steady clock until a test or host
  // hands in its own source, so that nothing has to wait for real time.
  void setTimeTicks(std::function<double()> source);
  double timeTicks() const;

  // Runs queued main-thread callbacks in order, those they queue included,
  // until none is left or `maxTasks` have run; none while held. The count run.
  size_t runPending(size_t maxTasks = 100000);
  void hold();
  void unhold();
  size_t pending() const;
  bool isMainThread() const { return std::this_thread::get_id() == mainThread_; }

  // The C tables' entries (TestBrowser.cpp).
  struct Thunks;

 private:
  struct Value {
    PP_VarType type;
    int refs;
    std::string text;
    std::map<std::string, PP_Var> entries;
  };
  struct Resource {
    int refs;
    PP_Rect rect;
    PP_Rect clip;
    std::shared_ptr<void> object;  // null for a view
  };
  struct Task {
    PP_CompletionCallback callback;
    int32_t result;
  };

  static TestBrowser* current();
  VarTree snapshotLocked(const PP_Var& var, int depth) const;
  void addRefLocked(const PP_Var& var);
  // Drops a reference; a value whose last one goes releases its entries.
  void releaseLocked(const PP_Var& var);
  Value* dictionaryLocked(const PP_Var& var);
  const Value* stringLocked(const PP_Var& var) const;
  bool setEntryLocked(const PP_Var& dictionary, const std::string& key, const PP_Var& value);
  PP_Var newValueLocked(PP_VarType type, std::string text);
  void queue(PP_CompletionCallback callback, int32_t result);
  void notifyPosted(PP_Instance instance, PP_Var message, const char* via);

  const std::thread::id mainThread_;
  mutable std::mutex varMutex_;
  std::map<int64_t, Value> values_;
  int64_t nextValue_ = 1;
  std::map<PP_Resource, Resource> resources_;
  PP_Resource nextResource_ = 1;

  mutable std::mutex queueMutex_;
  std::deque<Task> tasks_;
  bool held_ = false;

  mutable std::mutex configMutex_;
  std::set<std::string> withheld_;
  std::map<std::string, const void*> provided_;
  Observer* observer_ = nullptr;
  std::function<double()> timeTicks_;
};

}  // namespace platform::pepper::testing
