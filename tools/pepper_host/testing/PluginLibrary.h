// A Pepper plug-in library loaded by path, with its three entry points.
#pragma once

#include <string>

#include "platform/pepper/c/PepperPlugin.h"

namespace pepper_host {

class PluginLibrary {
 public:
  // Loads the file; ok() says whether it and its entries were found. The
  // library stays loaded until the process ends: its threads and exit
  // handlers may outlive the module.
  explicit PluginLibrary(const std::string& path);

  bool ok() const { return initialize_ && shutdown_ && getInterface_; }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }
  // The folder the library lies in, without a final slash.
  std::string folder() const;

  int32_t initializeModule(PP_Module module, PPB_GetInterface getInterface) const;
  void shutdownModule() const;
  const void* getInterface(const char* name) const;

 private:
  std::string path_;
  std::string error_;
  PP_InitializeModule_Func initialize_ = nullptr;
  PP_ShutdownModule_Func shutdown_ = nullptr;
  PP_GetInterface_Func getInterface_ = nullptr;
};

}  // namespace pepper_host
