// The plug-in's module inside a test process: a test runtime with the
// recording 3D runtime, the module made current with the given instance
// factory, and what the instances post and log, kept per instance. The
// runtime's time stands still until the test moves it. One per process at a
// time; the constructing thread is the main thread.
#pragma once

#include <json/json.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/pepper/testing/RecordingGraphics.h"
#include "platform/pepper/testing/TestBrowser.h"
#include "plugins/liveplayer/CorvaneLiveModule.h"

namespace liveplayer::testing {

class InProcessRuntime : public platform::pepper::testing::TestBrowser::Observer {
 public:
  struct Line {
    PP_Instance instance = 0;
    Json::Value value;  // a posted message, or a console line's value
    int level = -1;     // console lines: their level; posted messages: -1
  };

  // `withhold`: interfaces the runtime does not offer.
  explicit InProcessRuntime(std::unique_ptr<LiveInstanceFactory> factory,
                            const std::vector<std::string>& withhold = {});
  // The module goes first, with the instances it still holds.
  ~InProcessRuntime() override;

  platform::pepper::testing::TestBrowser& browser() { return browser_; }
  platform::pepper::testing::RecordingGraphics& graphics() { return graphics_; }

  // Through the module's instance interface, as the runtime does it.
  bool create(PP_Instance handle, const std::vector<std::pair<const char*, const char*>>& attributes = {});
  void destroy(PP_Instance handle);
  void view(PP_Instance handle, int32_t width, int32_t height);
  // `value` as JSON (objects become dictionaries).
  void message(PP_Instance handle, const std::string& value);
  // Loses the context the element shows and tells the instance.
  void loseContext(PP_Instance handle);
  pp::Instance* instance(PP_Instance handle) const;

  // Runs the main-thread queue; the count of calls run.
  size_t run(size_t maxTasks = 100000) { return browser_.runPending(maxTasks); }
  void setNowMs(int64_t ms) { nowMs_ = ms; }

  // What reached the page and the console so far (any thread may add).
  std::vector<Line> lines() const;
  std::vector<Json::Value> posted(PP_Instance handle) const;
  std::vector<std::string> console(PP_Instance handle, int level) const;
  void clearLines();
  // Blocks until `ready` holds for the lines so far (the test's time-out is
  // the only limit).
  void waitForLines(const std::function<bool(const std::vector<Line>&)>& ready) const;

  void posted(PP_Instance instance, const platform::pepper::testing::VarTree& message, const char* via) override;
  void console(PP_Instance instance, PP_LogLevel level, const platform::pepper::testing::VarTree& value) override;

 private:
  platform::pepper::testing::TestBrowser browser_;
  platform::pepper::testing::RecordingGraphics graphics_;
  std::unique_ptr<CorvaneLiveModule> module_;
  std::atomic<int64_t> nowMs_{0};
  mutable std::mutex mutex_;
  mutable std::condition_variable linesChanged_;
  std::vector<Line> lines_;
};

}  // namespace liveplayer::testing
