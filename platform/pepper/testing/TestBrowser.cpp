/*
 * Backs a plug-in's C interface calls with reference-counted values and resources held in memory.
 * getInterface hands out constant tables whose entries carry no context argument, so they reach
 * the one live TestBrowser through g_browser and forward to its methods. Values and resources sit
 * in maps by id under varMutex_, queued callbacks under queueMutex_, and interface settings,
 * observer and clock under configMutex_. Methods ending in Locked expect the caller to hold
 * varMutex_, which is not recursive. Queued callbacks, observers and the clock source are called
 * with none of these locks held, so they may call back in.
 */
#include "platform/pepper/testing/TestBrowser.h"

#include <atomic>
#include <chrono>
#include <stdexcept>

namespace platform::pepper::testing {

namespace {

// Atomic because table entries may run on any thread. It is null before construction and after
// destruction, and the entries that need a browser then return a neutral result.
std::atomic<TestBrowser*> g_browser{nullptr};

// Nested dictionaries deeper than this are cut off in snapshots (a
// dictionary may even hold itself).
constexpr int kMaxSnapshotDepth = 64;

// Only these types carry an id into values_. For other types the reference counting does nothing,
// so callers can pass any variable without checking.
bool referenced(const PP_Var& var) { return var.type == PP_VARTYPE_STRING || var.type == PP_VARTYPE_DICTIONARY; }

PP_Var undefinedVar() {
  PP_Var var{};
  var.type = PP_VARTYPE_UNDEFINED;
  return var;
}

}  // namespace

// Nested in TestBrowser so that plain static functions, which fit the C tables' function pointers,
// can reach its private state.
struct TestBrowser::Thunks {
  // Core.
  static void addRefResource(PP_Resource resource) {
    TestBrowser* b = current();
    if (!b) return;
    std::lock_guard lock(b->varMutex_);
    // An unknown or already released id is ignored; it does not bring the resource back.
    if (auto it = b->resources_.find(resource); it != b->resources_.end()) ++it->second.refs;
  }
  static void releaseResource(PP_Resource resource) {
    if (TestBrowser* b = current()) b->releaseResource(resource);
  }
  static double getTimeTicks() {
    TestBrowser* b = current();
    return b ? b->timeTicks() : 0.0;
  }
  // The delay is ignored: callbacks run in the order they were queued, whatever delay was asked
  // for, once runPending is called.
  static void callOnMainThread(int32_t, PP_CompletionCallback callback, int32_t result) {
    if (TestBrowser* b = current()) b->queue(callback, result);
  }
  static PP_Bool isMainThread() {
    TestBrowser* b = current();
    return b && b->isMainThread() ? PP_TRUE : PP_FALSE;
  }

  // Messaging and console.
  static void postMessage10(PP_Instance instance, PP_Var message) {
    // The interface name goes along so that an observer can tell which messaging version the
    // plug-in used.
    if (TestBrowser* b = current()) b->notifyPosted(instance, message, PPB_MESSAGING_INTERFACE_1_0);
  }
  static void postMessage12(PP_Instance instance, PP_Var message) {
    if (TestBrowser* b = current()) b->notifyPosted(instance, message, PPB_MESSAGING_INTERFACE_1_2);
  }
  static void consoleLog(PP_Instance instance, PP_LogLevel level, PP_Var value) {
    TestBrowser* b = current();
    if (!b) return;
    // The value is copied before the observer is looked up. snapshot takes and drops varMutex_ by
    // itself, so no two locks are held together here.
    const VarTree tree = b->snapshot(value);
    Observer* observer = nullptr;
    {
      std::lock_guard lock(b->configMutex_);
      observer = b->observer_;
    }
    // Called after configMutex_ is released, so the observer may itself call setObserver or other
    // methods that take that lock.
    if (observer) observer->console(instance, level, tree);
  }

  // Variables.
  static void varAddRef(PP_Var var) {
    if (TestBrowser* b = current()) b->addRef(var);
  }
  static void varRelease(PP_Var var) {
    if (TestBrowser* b = current()) b->release(var);
  }
  static PP_Var varFromUtf8(const char* data, uint32_t len) {
    TestBrowser* b = current();
    // Null data with length 0 gives an empty string; null data with a positive length gives an
    // undefined variable.
    if (!b || (!data && len)) return undefinedVar();
    return b->makeString(std::string_view(data ? data : "", len));
  }
  static const char* varToUtf8(PP_Var var, uint32_t* len) {
    TestBrowser* b = current();
    // Set first, so that every failing path below leaves a length of 0 beside the null pointer.
    if (len) *len = 0;
    if (!b || var.type != PP_VARTYPE_STRING) return nullptr;
    std::lock_guard lock(b->varMutex_);
    auto it = b->values_.find(var.value.as_id);
    if (it == b->values_.end() || it->second.type != PP_VARTYPE_STRING) return nullptr;
    // The length counts bytes without the terminator. Text with embedded zero bytes is longer than
    // strlen would report, so callers need this value.
    if (len) *len = static_cast<uint32_t>(it->second.text.size());
    // The text stays where it is while the string lives (map nodes are stable).
    return it->second.text.c_str();
  }

  // Dictionaries.
  static PP_Var dictCreate() {
    TestBrowser* b = current();
    return b ? b->makeDictionary() : undefinedVar();
  }
  static PP_Var dictGet(PP_Var dict, PP_Var key) {
    TestBrowser* b = current();
    if (!b) return undefinedVar();
    std::lock_guard lock(b->varMutex_);
    const Value* d = b->dictionaryLocked(dict);
    const Value* k = b->stringLocked(key);
    if (!d || !k) return undefinedVar();
    auto it = d->entries.find(k->text);
    if (it == d->entries.end()) return undefinedVar();
    // The caller receives a reference of its own, taken under the same lock as the lookup, so
    // another thread cannot release the value in between. The caller has to release it.
    b->addRefLocked(it->second);
    return it->second;
  }
  static PP_Bool dictSet(PP_Var dict, PP_Var key, PP_Var value) {
    TestBrowser* b = current();
    if (!b) return PP_FALSE;
    std::lock_guard lock(b->varMutex_);
    const Value* k = b->stringLocked(key);
    if (!k || !b->dictionaryLocked(dict)) return PP_FALSE;
    // k->text is passed by reference out of values_, so setEntryLocked must finish with the key
    // before it releases anything.
    return b->setEntryLocked(dict, k->text, value) ? PP_TRUE : PP_FALSE;
  }
  static void dictDelete(PP_Var dict, PP_Var key) {
    TestBrowser* b = current();
    if (!b) return;
    std::lock_guard lock(b->varMutex_);
    Value* d = b->dictionaryLocked(dict);
    const Value* k = b->stringLocked(key);
    if (!d || !k) return;
    auto it = d->entries.find(k->text);
    if (it == d->entries.end()) return;
    // Copied and unlinked before the release. Releasing can cascade, even to the dictionary itself
    // if the entry held its last reference, and the iterator and d would then be dangling.
    const PP_Var old = it->second;
    d->entries.erase(it);
    b->releaseLocked(old);
  }
  static PP_Bool dictHasKey(PP_Var dict, PP_Var key) {
    TestBrowser* b = current();
    if (!b) return PP_FALSE;
    std::lock_guard lock(b->varMutex_);
    const Value* d = b->dictionaryLocked(dict);
    const Value* k = b->stringLocked(key);
    return d && k && d->entries.count(k->text) ? PP_TRUE : PP_FALSE;
  }

  // Views and instances.
  static PP_Bool isView(PP_Resource resource) {
    TestBrowser* b = current();
    if (!b) return PP_FALSE;
    std::lock_guard lock(b->varMutex_);
    auto it = b->resources_.find(resource);
    // A null object is what marks a view, so a resource added through addResource counts as a
    // different kind only if its object is not null.
    return it != b->resources_.end() && !it->second.object ? PP_TRUE : PP_FALSE;
  }
  static PP_Bool getRect(PP_Resource view, PP_Rect* rect) { return viewRect(view, rect, false); }
  static PP_Bool getClipRect(PP_Resource view, PP_Rect* rect) { return viewRect(view, rect, true); }
  // Shared by getRect and getClipRect. On failure the caller's rectangle is left untouched.
  static PP_Bool viewRect(PP_Resource view, PP_Rect* rect, bool clip) {
    TestBrowser* b = current();
    if (!b || !rect) return PP_FALSE;
    std::lock_guard lock(b->varMutex_);
    auto it = b->resources_.find(view);
    if (it == b->resources_.end() || it->second.object) return PP_FALSE;
    *rect = clip ? it->second.clip : it->second.rect;
    return PP_TRUE;
  }
  // Binding is refused here; a test that needs it offers its own instance table through provide,
  // which takes precedence over this one.
  static PP_Bool bindGraphics(PP_Instance, PP_Resource) { return PP_FALSE; }
  static PP_Bool isFullFrame(PP_Instance) { return PP_FALSE; }
};

namespace {

const PPB_Core_1_0 kCore = {&TestBrowser::Thunks::addRefResource, &TestBrowser::Thunks::releaseResource,
                            &TestBrowser::Thunks::getTimeTicks, &TestBrowser::Thunks::callOnMainThread,
                            &TestBrowser::Thunks::isMainThread};
const PPB_Messaging_1_0 kMessaging10 = {&TestBrowser::Thunks::postMessage10};
const PPB_Messaging_1_2 kMessaging12 = {&TestBrowser::Thunks::postMessage12};
const PPB_Console_1_0 kConsole = {&TestBrowser::Thunks::consoleLog};
const PPB_Var_1_2 kVar = {&TestBrowser::Thunks::varAddRef, &TestBrowser::Thunks::varRelease,
                          &TestBrowser::Thunks::varFromUtf8, &TestBrowser::Thunks::varToUtf8};
const PPB_VarDictionary_1_0 kDictionary = {&TestBrowser::Thunks::dictCreate, &TestBrowser::Thunks::dictGet,
                                           &TestBrowser::Thunks::dictSet, &TestBrowser::Thunks::dictDelete,
                                           &TestBrowser::Thunks::dictHasKey};
const PPB_View_1_0 kView = {&TestBrowser::Thunks::isView, &TestBrowser::Thunks::getRect,
                            &TestBrowser::Thunks::getClipRect};
const PPB_Instance_1_0 kInstance = {&TestBrowser::Thunks::bindGraphics, &TestBrowser::Thunks::isFullFrame};

// Has the plain C signature that getter hands out. The browser is looked up on each call, so the
// pointer stays usable from one TestBrowser to the next.
const void* getInterfaceThunk(const char* name) {
  TestBrowser* b = g_browser.load();
  return b ? b->getInterface(name) : nullptr;
}

}  // namespace

TestBrowser::TestBrowser() : mainThread_(std::this_thread::get_id()) {
  TestBrowser* expected = nullptr;
  // Registers only if no other browser is registered. When this throws, the destructor does not
  // run, so the first browser's registration stays in place.
  if (!g_browser.compare_exchange_strong(expected, this)) {
    throw std::logic_error("one TestBrowser per process at a time");
  }
}

TestBrowser::~TestBrowser() {
  // Callbacks nobody ran still own their data: run them as aborted. They may
  // queue more; those are aborted too.
  for (;;) {
    // The whole queue is taken under the lock and run outside it, because a callback that queues
    // more needs queueMutex_. Each pass handles what the previous one added, and hold has no
    // effect here.
    std::deque<Task> tasks;
    {
      std::lock_guard lock(queueMutex_);
      tasks.swap(tasks_);
    }
    if (tasks.empty()) break;
    for (const Task& task : tasks) task.callback.func(task.callback.user_data, PP_ERROR_ABORTED);
  }
  // Cleared only after the queue is drained, so that aborted callbacks can still release variables
  // and resources through the tables.
  g_browser.store(nullptr);
}

TestBrowser* TestBrowser::current() { return g_browser.load(); }

PPB_GetInterface TestBrowser::getter() { return &getInterfaceThunk; }

// Withheld names win over provided tables, and those win over the built-in ones. A name that is
// both withheld and provided therefore yields null. Tables a plug-in has already fetched keep
// working, since only this lookup consults the settings.
const void* TestBrowser::getInterface(const char* name) const {
  if (!name) return nullptr;
  const std::string wanted(name);
  {
    std::lock_guard lock(configMutex_);
    if (withheld_.count(wanted)) return nullptr;
    if (auto it = provided_.find(wanted); it != provided_.end()) return it->second;
  }
  static const std::map<std::string, const void*> kTables = {
      {PPB_CORE_INTERFACE_1_0, &kCore},
      {PPB_MESSAGING_INTERFACE_1_0, &kMessaging10},
      {PPB_MESSAGING_INTERFACE_1_2, &kMessaging12},
      {PPB_CONSOLE_INTERFACE_1_0, &kConsole},
      {PPB_VAR_INTERFACE_1_2, &kVar},
      {PPB_VAR_DICTIONARY_INTERFACE_1_0, &kDictionary},
      {PPB_VIEW_INTERFACE_1_0, &kView},
      {PPB_INSTANCE_INTERFACE_1_0, &kInstance},
  };
  auto it = kTables.find(wanted);
  return it == kTables.end() ? nullptr : it->second;
}

void TestBrowser::withhold(const std::string& name) {
  std::lock_guard lock(configMutex_);
  withheld_.insert(name);
}

void TestBrowser::provide(const std::string& name, const void* table) {
  std::lock_guard lock(configMutex_);
  if (table) {
    provided_[name] = table;
  } else {
    provided_.erase(name);
  }
}

// The observer is not owned. A sender on another thread that fetched the old pointer just before
// the change may still call it, so the old observer has to outlive such calls.
void TestBrowser::setObserver(Observer* observer) {
  std::lock_guard lock(configMutex_);
  observer_ = observer;
}

void TestBrowser::notifyPosted(PP_Instance instance, PP_Var message, const char* via) {
  const VarTree tree = snapshot(message);
  Observer* observer = nullptr;
  {
    std::lock_guard lock(configMutex_);
    observer = observer_;
  }
  if (observer) observer->posted(instance, tree, via);
}

// The new value starts with one reference, which belongs to the caller. Ids start at 1 and only
// count up, so the id of a released value never comes to mean a newer one.
PP_Var TestBrowser::newValueLocked(PP_VarType type, std::string text) {
  const int64_t id = nextValue_++;
  values_.emplace(id, Value{type, 1, std::move(text), {}});
  PP_Var var{};
  var.type = type;
  var.value.as_id = id;
  return var;
}

PP_Var TestBrowser::makeString(std::string_view utf8) {
  std::lock_guard lock(varMutex_);
  return newValueLocked(PP_VARTYPE_STRING, std::string(utf8));
}

PP_Var TestBrowser::makeDictionary() {
  std::lock_guard lock(varMutex_);
  return newValueLocked(PP_VARTYPE_DICTIONARY, std::string());
}

bool TestBrowser::setEntry(const PP_Var& dictionary, std::string_view key, const PP_Var& value) {
  std::lock_guard lock(varMutex_);
  return dictionaryLocked(dictionary) && setEntryLocked(dictionary, std::string(key), value);
}

// Returns false, with nothing changed, if the dictionary is unknown or the value's id is no longer
// alive. Otherwise the dictionary takes its own reference and the caller keeps the one it had.
bool TestBrowser::setEntryLocked(const PP_Var& dictionary, const std::string& key, const PP_Var& value) {
  Value* d = dictionaryLocked(dictionary);
  if (!d) return false;
  if (referenced(value) && !values_.count(value.value.as_id)) return false;
  // Taken before the old entry is released, because both may be the same value. If the dictionary
  // holds the only reference, the count goes 1, 2, 1; the other order would reach 0 and erase the
  // value just stored.
  addRefLocked(value);
  PP_Var old = undefinedVar();
  auto it = d->entries.find(key);
  if (it != d->entries.end()) {
    old = it->second;
    it->second = value;
  } else {
    d->entries.emplace(key, value);
  }
  // Comes last because the cascade may free the dictionary or the string that key refers to. An
  // undefined old value, for a new key, makes this a no-op.
  releaseLocked(old);
  return true;
}

// Checks the stored type as well as the variable's own, since the caller fills in both type and
// id. The pointer holds only while varMutex_ is held and the value is not released.
TestBrowser::Value* TestBrowser::dictionaryLocked(const PP_Var& var) {
  if (var.type != PP_VARTYPE_DICTIONARY) return nullptr;
  auto it = values_.find(var.value.as_id);
  return it == values_.end() || it->second.type != PP_VARTYPE_DICTIONARY ? nullptr : &it->second;
}

const TestBrowser::Value* TestBrowser::stringLocked(const PP_Var& var) const {
  if (var.type != PP_VARTYPE_STRING) return nullptr;
  auto it = values_.find(var.value.as_id);
  return it == values_.end() || it->second.type != PP_VARTYPE_STRING ? nullptr : &it->second;
}

// Runs without holding varMutex_, since the methods it calls each take it. The result holds one
// reference for the caller.
PP_Var TestBrowser::build(const VarTree& tree) {
  PP_Var var = undefinedVar();
  var.type = tree.type;
  switch (tree.type) {
    case PP_VARTYPE_BOOL: var.value.as_bool = tree.boolValue ? PP_TRUE : PP_FALSE; break;
    case PP_VARTYPE_INT32: var.value.as_int = tree.intValue; break;
    case PP_VARTYPE_DOUBLE: var.value.as_double = tree.doubleValue; break;
    case PP_VARTYPE_STRING: return makeString(tree.text);
    case PP_VARTYPE_DICTIONARY: {
      PP_Var dict = makeDictionary();
      for (const auto& [key, child] : tree.entries) {
        PP_Var value = build(child);
        setEntry(dict, key, value);
        // Drops the reference build returned, leaving the dictionary's as the only one: a string
        // child goes from 1 to 2 in setEntry and back to 1 here.
        release(value);
      }
      return dict;
    }
    default: break;
  }
  return var;
}

VarTree TestBrowser::snapshot(const PP_Var& var) const {
  std::lock_guard lock(varMutex_);
  return snapshotLocked(var, 0);
}

VarTree TestBrowser::snapshotLocked(const PP_Var& var, int depth) const {
  VarTree tree;
  tree.type = var.type;
  switch (var.type) {
    case PP_VARTYPE_BOOL: tree.boolValue = var.value.as_bool != PP_FALSE; break;
    case PP_VARTYPE_INT32: tree.intValue = var.value.as_int; break;
    case PP_VARTYPE_DOUBLE: tree.doubleValue = var.value.as_double; break;
    case PP_VARTYPE_STRING:
    case PP_VARTYPE_DICTIONARY: {
      auto it = values_.find(var.value.as_id);
      // The outermost value has depth 0, so strings and dictionaries at depths 0 to 63 are copied
      // and those at 64 become undefined. A dictionary that holds itself thus yields 64 nested
      // copies, then an undefined entry.
      if (it == values_.end() || it->second.type != var.type || depth >= kMaxSnapshotDepth) {
        tree.type = PP_VARTYPE_UNDEFINED;  // a released or unknown value
        break;
      }
      tree.text = it->second.text;
      for (const auto& [key, child] : it->second.entries)
        tree.entries.emplace_back(key, snapshotLocked(child, depth + 1));
      break;
    }
    default: break;
  }
  return tree;
}

void TestBrowser::addRef(const PP_Var& var) {
  std::lock_guard lock(varMutex_);
  addRefLocked(var);
}

void TestBrowser::addRefLocked(const PP_Var& var) {
  if (!referenced(var)) return;
  if (auto it = values_.find(var.value.as_id); it != values_.end()) ++it->second.refs;
}

void TestBrowser::release(const PP_Var& var) {
  std::lock_guard lock(varMutex_);
  releaseLocked(var);
}

// Unknown ids and uncounted types are skipped, so a caller need not check first.
void TestBrowser::releaseLocked(const PP_Var& var) {
  // Iterative, so that a deep dictionary cannot exhaust the stack.
  std::vector<PP_Var> work{var};
  while (!work.empty()) {
    const PP_Var current = work.back();
    work.pop_back();
    if (!referenced(current)) continue;
    auto it = values_.find(current.value.as_id);
    // Only the last reference goes on to the entries. A string stored under two keys has a count
    // of 2 and is pushed twice, so it reaches 0 on the second visit.
    if (it == values_.end() || --it->second.refs > 0) continue;
    // The children are copied to the work list before the erase, which destroys the map that holds
    // them.
    for (const auto& [key, child] : it->second.entries) work.push_back(child);
    values_.erase(it);
  }
}

size_t TestBrowser::liveVars() const {
  std::lock_guard lock(varMutex_);
  return values_.size();
}

PP_Resource TestBrowser::makeView(const PP_Rect& rect, const PP_Rect& clip) {
  std::lock_guard lock(varMutex_);
  const PP_Resource id = nextResource_++;
  resources_.emplace(id, Resource{1, rect, clip, nullptr});
  return id;
}

PP_Resource TestBrowser::addResource(std::shared_ptr<void> object) {
  std::lock_guard lock(varMutex_);
  const PP_Resource id = nextResource_++;
  resources_.emplace(id, Resource{1, PP_Rect{}, PP_Rect{}, std::move(object)});
  return id;
}

// Returns a shared owner, so the object stays alive for the caller even if another thread releases
// the resource's last reference meanwhile.
std::shared_ptr<void> TestBrowser::resourceObject(PP_Resource resource) const {
  std::lock_guard lock(varMutex_);
  auto it = resources_.find(resource);
  return it == resources_.end() ? nullptr : it->second.object;
}

void TestBrowser::releaseResource(PP_Resource resource) {
  std::shared_ptr<void> last;
  {
    std::lock_guard lock(varMutex_);
    auto it = resources_.find(resource);
    if (it == resources_.end() || --it->second.refs > 0) return;
    // Moved out so that erasing the entry under the lock does not destroy the object; the local
    // pointer carries it past the end of the lock's scope.
    last = std::move(it->second.object);
    resources_.erase(it);
  }
  // The object goes outside the lock: its end may call back into the runtime.
  last.reset();
}

void TestBrowser::setTimeTicks(std::function<double()> source) {
  std::lock_guard lock(configMutex_);
  timeTicks_ = std::move(source);
}

double TestBrowser::timeTicks() const {
  std::function<double()> source;
  {
    std::lock_guard lock(configMutex_);
    // Copied so that the source runs without configMutex_ held and may replace itself through
    // setTimeTicks.
    source = timeTicks_;
  }
  if (source) return source();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

size_t TestBrowser::liveResources() const {
  std::lock_guard lock(varMutex_);
  return resources_.size();
}

void TestBrowser::queue(PP_CompletionCallback callback, int32_t result) {
  // A callback without a function is dropped here, so the code that runs tasks can call func
  // without checking.
  if (!callback.func) return;
  std::lock_guard lock(queueMutex_);
  tasks_.push_back(Task{callback, result});
}

// Takes one task at a time, so a callback can queue more work or call hold and the next pass sees
// it. With three tasks queued and maxTasks 2, two run, the third stays, and 2 is returned.
size_t TestBrowser::runPending(size_t maxTasks) {
  size_t ran = 0;
  while (ran < maxTasks) {
    Task task{};
    {
      std::lock_guard lock(queueMutex_);
      if (held_ || tasks_.empty()) break;
      task = tasks_.front();
      tasks_.pop_front();
    }
    // Runs with the lock released, since the callback may call queue, hold or pending, which lock
    // queueMutex_ themselves.
    task.callback.func(task.callback.user_data, task.result);
    ++ran;
  }
  return ran;
}

void TestBrowser::hold() {
  std::lock_guard lock(queueMutex_);
  held_ = true;
}

// Only lifts the block; the tasks that gathered meanwhile wait for the next runPending.
void TestBrowser::unhold() {
  std::lock_guard lock(queueMutex_);
  held_ = false;
}

// Counts held tasks too, but not the one being run, which has already left the queue.
size_t TestBrowser::pending() const {
  std::lock_guard lock(queueMutex_);
  return tasks_.size();
}

}  // namespace platform::pepper::testing
