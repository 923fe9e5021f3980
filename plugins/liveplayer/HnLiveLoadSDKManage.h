// Loads the outside live-streaming library at run time from the plug-in's
// own folder, resolves its six entries by name and keeps them for the
// adapters. One per process, made on first use; its construction also
// decides, once per process, whether the adapter log is on (its marker file
// in the application-data folder).
//
// The library is libpelora.so for "pelora.dll", looked up in the folder of
// the plug-in's own file (as loaded, through dladdr) and never on a search
// path. It is never unloaded. A library that lacks an entry stays loaded
// with every entry cleared: loadPeloraPlugin reports true from then on, while
// isLoadDll stays false.
#pragma once

#include <memory>

#include "platform/module/Module.h"
#include "plugins/liveplayer/HnLiveSdk.h"

namespace liveplayer {

class HnLiveLoadSDKManage {
 public:
  // Any thread; concurrent first calls make one manager.
  static std::shared_ptr<HnLiveLoadSDKManage> getInstance();

  HnLiveLoadSDKManage(const HnLiveLoadSDKManage&) = delete;
  HnLiveLoadSDKManage& operator=(const HnLiveLoadSDKManage&) = delete;

  // Main thread. Loads and resolves; true at once when a library is loaded.
  bool loadPeloraPlugin();
  // The library and the four create and destroy entries are all there (the
  // two log entries are not needed).
  bool isLoadDll() const;

  CreateHnLivePusher2Fn createHnLivePusher2() const { return createPusher_; }
  DestroyHnLivePusher2Fn destroyHnLivePusher2() const { return destroyPusher_; }
  CreateHnLivePlayer2Fn createHnLivePlayer2() const { return createPlayer_; }
  DestroyHnLivePlayer2Fn destroyHnLivePlayer2() const { return destroyPlayer_; }
  SetPeloraLogCompressEnabledFn setPeloraLogCompressEnabled() const { return setLogCompress_; }
  SetPeloraLogDirPathFn setPeloraLogDirPath() const { return setLogDir_; }

 private:
  HnLiveLoadSDKManage();

  platform::module::ModuleHandle library_ = nullptr;
  CreateHnLivePusher2Fn createPusher_ = nullptr;
  DestroyHnLivePusher2Fn destroyPusher_ = nullptr;
  CreateHnLivePlayer2Fn createPlayer_ = nullptr;
  DestroyHnLivePlayer2Fn destroyPlayer_ = nullptr;
  SetPeloraLogCompressEnabledFn setLogCompress_ = nullptr;
  SetPeloraLogDirPathFn setLogDir_ = nullptr;
};

}  // namespace liveplayer
