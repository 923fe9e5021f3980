/*
 * Runs the plug-in module against a test browser and plays the runtime's part towards it. The
 * constructor wires browser, clock and module together and makes the module current; after that,
 * the test's calls go through the module's own plug-in interface tables. What the instances post
 * or log comes back through the observer overrides into one list, guarded by a mutex, which the
 * readers copy and filter and waitForLines waits on.
 */
#include "plugins/liveplayer/testing/InProcessRuntime.h"

#include <stdexcept>

#include "platform/pepper/testing/VarJson.h"

namespace liveplayer::testing {

namespace ppt = platform::pepper::testing;

InProcessRuntime::InProcessRuntime(std::unique_ptr<LiveInstanceFactory> factory,
                                   const std::vector<std::string>& withhold)
    : graphics_(browser_), module_(std::make_unique<CorvaneLiveModule>(std::move(factory))) {
  // Withheld before the module receives the interface getter, so its lookups through setBrowser
  // already miss these names.
  for (const std::string& name : withhold) browser_.withhold(name);
  browser_.setObserver(this);
  // The runtime's ticks are seconds: 1500 ms is reported as 1.5, which tickCount multiplies back.
  // The clock is atomic because the lambda may run on another thread than the one setting it.
  browser_.setTimeTicks([this] { return static_cast<double>(nowMs_.load()) / 1000.0; });
  module_->setBrowser(1, ppt::TestBrowser::getter());
  module_->setCore(static_cast<const PPB_Core_1_0*>(browser_.getInterface(PPB_CORE_INTERFACE_1_0)));
  pp::Module::SetCurrent(module_.get());
}

InProcessRuntime::~InProcessRuntime() {
  // Destroyed while it is still the current module and the observer is still set, so instances
  // going down can use both and their last lines are recorded.
  module_.reset();
  pp::Module::SetCurrent(nullptr);
  browser_.setObserver(nullptr);
}

// Splits the pairs into the two parallel arrays DidCreate takes; the strings stay the caller's and
// are not copied here.
bool InProcessRuntime::create(PP_Instance handle, const std::vector<std::pair<const char*, const char*>>& attributes) {
  const auto* table = static_cast<const PPP_Instance_1_1*>(module_->GetPluginInterface(PPP_INSTANCE_INTERFACE_1_1));
  std::vector<const char*> names;
  std::vector<const char*> values;
  for (const auto& [name, value] : attributes) {
    names.push_back(name);
    values.push_back(value);
  }
  return table->DidCreate(handle, static_cast<uint32_t>(names.size()), names.data(), values.data()) != PP_FALSE;
}

void InProcessRuntime::destroy(PP_Instance handle) {
  const auto* table = static_cast<const PPP_Instance_1_1*>(module_->GetPluginInterface(PPP_INSTANCE_INTERFACE_1_1));
  table->DidDestroy(handle);
}

void InProcessRuntime::view(PP_Instance handle, int32_t width, int32_t height) {
  const auto* table = static_cast<const PPP_Instance_1_1*>(module_->GetPluginInterface(PPP_INSTANCE_INTERFACE_1_1));
  const PP_Rect rect{{0, 0}, {width, height}};
  const PP_Resource view = browser_.makeView(rect, rect);
  table->DidChangeView(handle, view);
  // Gives back the reference makeView returned, once the instance has been told.
  browser_.releaseResource(view);
}

// Goes from text to JSON to a var tree to a PP_Var. Text that fails either of the first two steps
// throws std::invalid_argument before the instance sees anything.
void InProcessRuntime::message(PP_Instance handle, const std::string& value) {
  Json::Value json;
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string error;
  if (!reader->parse(value.data(), value.data() + value.size(), &json, &error)) {
    throw std::invalid_argument("not JSON: " + value);
  }
  const auto tree = ppt::varFromJson(json, error);
  if (!tree) throw std::invalid_argument(error);
  const PP_Var var = browser_.build(*tree);
  const auto* table = static_cast<const PPP_Messaging_1_0*>(module_->GetPluginInterface(PPP_MESSAGING_INTERFACE_1_0));
  table->HandleMessage(handle, var);
  browser_.release(var);
}

void InProcessRuntime::loseContext(PP_Instance handle) {
  // The context is lost first, so an instance reacting to the notice already finds it gone.
  graphics_.loseContext(handle);
  const auto* table =
      static_cast<const PPP_Graphics3D_1_0*>(module_->GetPluginInterface(PPP_GRAPHICS_3D_INTERFACE_1_0));
  if (table) table->Graphics3DContextLost(handle);
}

pp::Instance* InProcessRuntime::instance(PP_Instance handle) const { return module_->InstanceForPPInstance(handle); }

// Records a posted message with level -1; console levels start at 0, so the sign alone tells the
// two kinds apart.
void InProcessRuntime::posted(PP_Instance instance, const ppt::VarTree& message, const char*) {
  std::lock_guard lock(mutex_);
  lines_.push_back(Line{instance, ppt::jsonFromVar(message), -1});
  linesChanged_.notify_all();
}

void InProcessRuntime::console(PP_Instance instance, PP_LogLevel level, const ppt::VarTree& value) {
  std::lock_guard lock(mutex_);
  lines_.push_back(Line{instance, ppt::jsonFromVar(value), static_cast<int>(level)});
  linesChanged_.notify_all();
}

// Returns a copy, so the filters below walk it without holding the lock while other threads go on
// adding.
std::vector<InProcessRuntime::Line> InProcessRuntime::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<Json::Value> InProcessRuntime::posted(PP_Instance handle) const {
  std::vector<Json::Value> values;
  for (const Line& line : lines()) {
    if (line.instance == handle && line.level < 0) values.push_back(line.value);
  }
  return values;
}

std::vector<std::string> InProcessRuntime::console(PP_Instance handle, int level) const {
  std::vector<std::string> texts;
  for (const Line& line : lines()) {
    if (line.instance == handle && line.level == level) texts.push_back(line.value.asString());
  }
  return texts;
}

// The predicate is tried before the first wait, so lines already recorded count. It runs with the
// mutex held and must look only at the vector it is given: calling lines(), posted() or console()
// from it would lock the same mutex again.
void InProcessRuntime::waitForLines(const std::function<bool(const std::vector<Line>&)>& ready) const {
  std::unique_lock lock(mutex_);
  linesChanged_.wait(lock, [&] { return ready(lines_); });
}

void InProcessRuntime::clearLines() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace liveplayer::testing
