// The test host's state and its commands: one plug-in library, its instances
// and the runtime they talk to. Commands arrive on the main thread; what the
// plug-in posts or logs arrives from any thread. See main.cpp for the
// command list.
#pragma once

#include <json/json.h>

#include <memory>
#include <set>
#include <string>

#include "platform/pepper/testing/TestBrowser.h"
#include "tools/pepper_host/testing/EglGraphics.h"
#include "tools/pepper_host/testing/JsonLineOutput.h"
#include "tools/pepper_host/testing/PluginLibrary.h"

namespace pepper_host {

class HostSession : public platform::pepper::testing::TestBrowser::Observer {
 public:
  explicit HostSession(JsonLineOutput& out);
  // Destroys the instances left, shuts the module down and drops the
  // callbacks still queued.
  ~HostSession() override;

  // Runs one command; false when it asks the host to end.
  bool handle(const Json::Value& command);

  void posted(PP_Instance instance, const platform::pepper::testing::VarTree& message, const char* via) override;
  void console(PP_Instance instance, PP_LogLevel level, const platform::pepper::testing::VarTree& value) override;

 private:
  // Runs a command whose name is read; false when it asks the host to end.
  // A malformed field throws BadCommand.
  bool run(const std::string& cmd, const Json::Value& command, Json::Value& reply);
  Json::Value load(const Json::Value& command);
  Json::Value create(const Json::Value& command);
  Json::Value view(const Json::Value& command);
  Json::Value message(const Json::Value& command);
  Json::Value sdk(const Json::Value& command);
  Json::Value mapped(const Json::Value& command);
  Json::Value tick(const Json::Value& command);
  Json::Value lose(const Json::Value& command);
  Json::Value picture(const Json::Value& command);
  Json::Value png(const Json::Value& command);
  void destroy(PP_Instance instance);
  void shutdownModule();
  const void* pluginInterface(const char* name) const;

  JsonLineOutput& out_;
  platform::pepper::testing::TestBrowser browser_;
  EglGraphics graphics_;
  // The runtime's time: it moves only when a "tick" command says so.
  int64_t nowMs_ = 0;
  std::unique_ptr<PluginLibrary> library_;
  bool moduleUp_ = false;
  std::set<PP_Instance> instances_;
  // The handle a create without one takes; wider than a handle, so that it
  // can say that none is left.
  int64_t nextInstance_ = 1;
};

}  // namespace pepper_host
